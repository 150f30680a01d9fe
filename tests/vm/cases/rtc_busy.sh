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
expect busy_for_good_reported "$rc/$err" "255/kep: Unable to read the real-time clock /dev/rtc0: Device or resource busy"
if [ "$took" -ge 18 ] && [ "$took" -le 40 ]; then
    pass busy_wait_is_bounded
else
    fail busy_wait_is_bounded "gave up after $took tenths of a second"
fi

# Held for good while the system clock is set: a time typed still sets it,
# and one line says that the RTC keeps its own time (the usual exit code);
# -d, whose record assumes that the clocks agree, undoes its whole step.
# vm-case: busy_operand_sets_system busy_operand_says_rtc_kept busy_d_undone busy_d_keeps_record
reset_clocks
hold_rtc 10
rtc=$(($(rtc_epoch) - $(uptime_s)))
run $KEP -q 12:00:30
kill $holder
wait 2>/dev/null
expect_near busy_operand_sets_system "$(sys_epoch)" "$(utc_epoch '2001-07-03 12:00:30')" 3
expect busy_operand_says_rtc_kept "$rc/$err" \
    "72/kep: Unable to set the real-time clock /dev/rtc0: Device or resource busy; it keeps its own time"
export KEP_DAT=$SCRATCH/busy.dat
reset_clocks
run $KEP -nq
date -u -s "@$(($(sys_epoch) + 86400 + 30))" >/dev/null
run $KEP -q -r "$(date -u -d "@$(($(sys_epoch) - 30))" +%H:%M:%S)"
date -u -s "@$(($(sys_epoch) + 86400 + 30))" >/dev/null
cp "$KEP_DAT" $SCRATCH/busy.before
before=$(sys_epoch) up_before=$(uptime_s)
hold_rtc 10
run $KEP -d
kill $holder
wait 2>/dev/null
case "$rc/$err" in "255/kep: Unable to set the real-time clock /dev/rtc0: Device or resource busy; it keeps its own time
The clock was not changed.") undone=yes ;; *) undone=no ;; esac
if [ $undone = yes ] && near "$(sys_epoch)" $((before + $(uptime_s) - up_before)) 2; then
    pass busy_d_undone
else
    fail busy_d_undone "exit $rc, err '$err', the clock $(($(sys_epoch) - before - $(uptime_s) + up_before)) s moved"
fi
if cmp -s "$KEP_DAT" $SCRATCH/busy.before; then pass busy_d_keeps_record; else fail busy_d_keeps_record "$(od -An -tx1 "$KEP_DAT")"; fi
unset KEP_DAT
