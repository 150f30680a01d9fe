# /dev/rtc0 admits one opener at a time. Another program holding it for a
# moment (hwclock, a time service, a second kep) is waited out; one that
# holds it for good ends the run with the reason after a bounded wait.

# hold_rtc SECONDS: a program holding the device that long, started and
# holding it when this returns; its process id in $holder.
hold_rtc() {
    sleep "$1" </dev/rtc0 &
    holder=$!
    while [ "$(readlink /proc/$holder/fd/0)" != /dev/rtc0 ]; do :; done
}

# A holder for half a second.
hold_rtc 0.5
run $KEP -t -f "$ISO"
expect busy_moment_read "$rc/$err" "66/"
wait
hold_rtc 0.5
run $KEP -q -t 08:00
expect busy_moment_set "$rc/$err/$(rtc_text | cut -c12-16)" "48//08:00"
wait
reset_clocks

# A holder that comes while -tt polls the RTC's second.
(sleep 0.3; sleep 0.3 </dev/rtc0) &
run $KEP -tt
case $rc/$err/$out in
    "66//"*"The RTC time is "*) pass busy_during_tick_wait ;;
    *) fail busy_during_tick_wait "exit $rc, err '$err', out '$out'" ;;
esac
wait

# Two at once: each gets its reading.
$KEP -tt >$SCRATCH/a.out 2>&1 &
run $KEP -tt
wait $!
other=$?
case $rc/$other/$err in
    "66/66/") pass two_at_once ;;
    *) fail two_at_once "exit $rc and $other: '$err' '$(cat $SCRATCH/a.out)'" ;;
esac

# Held for good: the reason, after about two seconds.
hold_rtc 10
start=$($VM_HELPERS/vm-clock now)
run $KEP -t
took=$(echo "$($VM_HELPERS/vm-clock now) $start" | awk '{ printf "%d", ($1 - $2) * 10 }')
kill $holder
expect busy_for_good_reported "$rc/$err" "255/Unable to read the real-time clock /dev/rtc0: Device or resource busy"
if [ "$took" -ge 18 ] && [ "$took" -le 40 ]; then
    pass busy_wait_is_bounded
else
    fail busy_wait_is_bounded "gave up after $took tenths of a second"
fi
