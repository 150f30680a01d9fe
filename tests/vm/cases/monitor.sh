# -m waits for another program to set the clock and takes that setting as
# the reference. A day after -n the clock is 30 s fast; while -m waits, a
# time service (busybox date -s, in another process) puts it right.
run $KEP -n
t0=$(sys_epoch)
date -u -s "@$((t0 + 86400 + 30))" >/dev/null
# No terminal here: the keys are standard input's bytes, and its end would
# end the wait at once, so it is a FIFO held open meanwhile.
mkfifo $SCRATCH/keys
exec 7<>$SCRATCH/keys
$KEP -m <$SCRATCH/keys >$SCRATCH/m.out 2>&1 &
monitor=$!
sleep 2
date -u -s "@$(($(sys_epoch) - 30))" >/dev/null
set_at=$(sys_epoch)
waited=0
while kill -0 $monitor 2>/dev/null && [ $waited -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
if kill -0 $monitor 2>/dev/null; then
    kill $monitor
    fail m_catches_date_s "still waiting 5 s after date -s: $(cat $SCRATCH/m.out)"
else
    wait $monitor
    rc=$?
    out=$(cat $SCRATCH/m.out)
    # The record keeps whole seconds: the 30 s setting shows as 29 to 31.
    gained=$(echo "$out" | sed -n 's/.*the clock gained \([0-9]*\) seconds\./\1/p')
    case $out in
        *"Found."*"Calibration ended   11:05:"[12]*" 4/7/01."*"The clock gains "*" seconds a day."*)
            if near "${gained:-0}" 30 1; then pass m_catches_date_s; else fail m_catches_date_s "$out"; fi ;;
        *) fail m_catches_date_s "exit $rc: $out" ;;
    esac
fi
exec 7>&-
# The setting stays: the clock runs on from where date -s put it.
expect_near m_keeps_setting "$(sys_epoch)" "$((set_at + waited / 10))" 1
run $KEP -v
case $out in
    *"Last reference or adjustment was at 11:05:"[12]*"The clock gains "[23][09]"."*) pass v_after_m ;;
    *) fail v_after_m "$out" ;;
esac
