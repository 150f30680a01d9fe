# -m measures the setting, not the time it was kept from running: the step
# is the jump of CLOCK_REALTIME against CLOCK_BOOTTIME, which runs on while
# the process is stopped. A day after -n the monitor is stopped (SIGSTOP:
# a ^Z stops it the same way, but a program started in the background of
# this script is in an orphaned process group, which SIGTSTP does not
# stop), the clock is stepped 2 s forward while it is, and 20 s later it
# is continued: the reference records the 2 s, not the 22 s since it last
# looked at the clock. A pause without a setting is no setting at all.

# monitor_across_pause SIGNAL STEP: -m stopped with SIGNAL, the clock stepped
# by STEP seconds (none when 0) in the pause, then continued; when STEP is
# 0, the clock is stepped by 3 s after the continue instead. Leaves what -m
# wrote in $out, and in $still whether it still waited after a pause alone.
# No terminal here: the keys are standard input's bytes, and its end would
# end the wait at once, so it is a FIFO held open meanwhile.
mkfifo $SCRATCH/keys
exec 7<>$SCRATCH/keys
monitor_across_pause() {
    date -u -s "@$(($(sys_epoch) + 86400))" >/dev/null
    $KEP -m <$SCRATCH/keys >$SCRATCH/m.out 2>&1 &
    monitor=$!
    sleep 1
    kill -$1 $monitor
    sleep 1
    [ $2 != 0 ] && date -u -s "@$(($(sys_epoch) + $2))" >/dev/null
    sleep 20
    kill -CONT $monitor
    still=
    if [ $2 = 0 ]; then
        sleep 2
        kill -0 $monitor 2>/dev/null && still=yes
        date -u -s "@$(($(sys_epoch) + 3))" >/dev/null
    fi
    waited=0
    while kill -0 $monitor 2>/dev/null && [ $waited -lt 50 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill $monitor 2>/dev/null
    wait $monitor
    out=$(cat $SCRATCH/m.out)
}

# lost_of: the seconds the reference says the clock lost (negative: gained),
# as the first reference after -n and the later ones word it.
lost_of() {
    echo "$out" | sed -n 's/.*the clock lost \([0-9]*\) seconds\..*/\1/p; s/.*the clock gained \([0-9]*\) seconds\..*/-\1/p
        s/.*a loss of \([0-9]*\) seconds\..*/\1/p; s/.*a gain of \([0-9]*\) seconds\..*/-\1/p' | head -n 1
}

run $KEP -n
# vm-case: stopped_first_reference stopped_later_reference
for name in stopped_first_reference stopped_later_reference; do
    monitor_across_pause STOP 2
    lost=$(lost_of)
    case $out in
        *"Found."*) if [ "${lost:-none}" = 2 ]; then pass $name; else fail $name "$out"; fi ;;
        *) fail $name "$out" ;;
    esac
done
# The rate those references measured: 2 seconds a day, not the pause.
run $KEP -v
case $out in
    *"The clock loses "[0-3]"."*" seconds a day."*) pass rate_after_pauses ;;
    *) fail rate_after_pauses "$out" ;;
esac

monitor_across_pause STOP 0
if [ "$still" = yes ]; then pass pause_alone_is_no_setting; else fail pause_alone_is_no_setting "$out"; fi
expect step_after_pause_measured "$(lost_of)" 3
