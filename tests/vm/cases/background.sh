# The monitor as a service, cron or a script runs it: no controlling
# terminal (setsid) and standard input at /dev/null, whose end means that no
# key will come, not a key. It waits for another program's setting (here
# vm-clock, a day after -n, putting a clock 30 s fast right) and records it,
# drawing nothing on a standard error that is no terminal.
run $KEP -nq
date -u -s "@$(($(sys_epoch) + 86400 + 30))" >/dev/null
setsid $KEP -m </dev/null >$SCRATCH/m.out 2>$SCRATCH/m.err &
sleep 2
$VM_HELPERS/vm-clock set "$(($(sys_epoch) - 30))"
waited=0
until grep -q -e Found -e Aborted $SCRATCH/m.out || [ $waited -ge 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
sleep 0.5
out=$(cat $SCRATCH/m.out)
gained=$(echo "$out" | sed -n 's/.*the clock gained \([0-9]*\) seconds\./\1/p')
case $out in
    *"Found."*"The clock gains "*" seconds a day."*)
        if near "${gained:-0}" 30 1; then pass setsid_m_catches_setting; else fail setsid_m_catches_setting "$out"; fi ;;
    *) fail setsid_m_catches_setting "after $waited tenths: '$out'" ;;
esac
expect setsid_m_draws_nothing "$(wc -c <$SCRATCH/m.err)" 0
