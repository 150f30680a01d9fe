# No wrong step: a change of zone, a dead battery or a signal in the window
# between setting the clock and replacing the record never turns the
# calibration into a wrong clock. Both clocks gain 30 seconds a day.
vm_clock=$VM_HELPERS/vm-clock
fault_library=$VM_HELPERS/libvm-fault.so
export KEP_DAT=$SCRATCH/kep.dat
# The fault library preloaded into a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
day=86400
# in_window: waits (10 s at most) until kep is held up in the rename that
# VM_SLOW names, as VM_SLOW_MARK tells.
export VM_SLOW_MARK=$SCRATCH/slow.mark
in_window() {
    _w=0
    while [ ! -e $VM_SLOW_MARK ] && [ $_w -lt 100 ]; do sleep 0.1; _w=$((_w + 1)); done
    sleep 0.2
}
# The true time, counted from a mark on by the guest's uptime (hundredths).
up_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }
mark_true() { true_base=$1; true_up=$(up_cs); }
true_is() { echo $((true_base + ($(up_cs) - true_up + 50) / 100)); }

# A calibration measured under one zone: started, and a day later 30
# seconds fast, its reference typed (the true time of that zone).
calibrate_under() {
    rm -f "$KEP_DAT"
    $vm_clock set "$(utc_epoch '2026-12-14 01:00:00')"
    TZ=$1 run $KEP -nq
    true_time=$(($(sys_epoch) + day))
    date -u -s "@$((true_time + 30))" >/dev/null
    TZ=$1 run $KEP -q -r "$(TZ=$1 date -d "@$true_time" +%H:%M:%S)"
}

# The zone changed between the reference and the correction an hour later:
# the record's moments are read on the scale they were written on, so -d
# finds an hour since the reference and takes off the second gained in it.
# vm-case: zone_tokyo_to_utc zone_utc_to_tokyo zone_tokyo_to_utc_period zone_utc_to_tokyo_period
for change in "Asia/Tokyo UTC tokyo_to_utc" "UTC Asia/Tokyo utc_to_tokyo"; do
    set -- $change
    calibrate_under $1
    date -u -s "@$(($(sys_epoch) + 3600 + 1))" >/dev/null
    true_now=$(($(sys_epoch) - 1))
    TZ=$2 run $KEP -d
    if [ "$rc" != 255 ] && near "$(sys_epoch)" "$true_now" 1; then
        pass zone_$3
    else
        fail zone_$3 "exit $rc, err '$err', the clock $(($(sys_epoch) - true_now)) s off: $out"
    fi
    case "$out" in *"It was 1 hour"*"since the last adjustment"*) pass zone_$3_period ;;
    *) fail zone_$3_period "$out" ;; esac
done

# A dead battery: the clock starts at 2000-01-01 after a boot. -d refuses
# (the reference lies after now) and changes nothing; once the right time
# is set, -d corrects as it would have.
# vm-case: dead_battery_refused dead_battery_leaves_clock_and_record dead_battery_then_right
calibrate_under UTC
cp "$KEP_DAT" $SCRATCH/before.dat
$vm_clock set "$(utc_epoch '2000-01-01 00:00:00')"
run $KEP -d
case "$rc/$err" in "255/The last reference or adjustment ("*") lies after the current time - no adjustment made.
Use -rr if the clock is right now, or -n to start a new calibration.") pass dead_battery_refused ;;
*) fail dead_battery_refused "exit $rc, err '$err', out '$out'" ;; esac
if near "$(sys_epoch)" "$(utc_epoch '2000-01-01 00:00:00')" 2 && cmp -s "$KEP_DAT" $SCRATCH/before.dat; then
    pass dead_battery_leaves_clock_and_record
else
    fail dead_battery_leaves_clock_and_record "clock $(date -u), record $(od -An -tx1 "$KEP_DAT")"
fi
# The administrator sets the right time, a day after the reference; the
# clock has gained its 30 seconds since.
true_now=$((true_time + day))
date -u -s "@$((true_now + 30))" >/dev/null
run $KEP -dq
expect_near dead_battery_then_right "$(sys_epoch)" "$true_now" 1

# A signal while the clock is set and the record not yet replaced (the
# record's second rename, after the one that notes the step, held up two
# seconds): it takes effect after both, so the clock and the record agree,
# and the next -d finds the clock right.
# vm-case: term_in_window_ends_after_commit term_in_window_once hup_in_window_ends_after_commit hup_in_window_once
for signal in TERM HUP; do
    name=$(echo $signal | tr A-Z a-z)
    calibrate_under UTC
    date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
    mark_true $(($(sys_epoch) - 30))
    rm -f $VM_SLOW_MARK
    VM_SLOW=rename@2 LD_PRELOAD=$fault_library $KEP -dq </dev/null >/dev/null 2>&1 &
    kep_pid=$!
    in_window
    kill -$signal $kep_pid
    wait $kep_pid
    status=$?
    case $signal in TERM) expected=143 ;; HUP) expected=129 ;; esac
    if [ $status = $expected ] && near "$(sys_epoch)" "$(true_is)" 1; then
        pass ${name}_in_window_ends_after_commit
    else
        fail ${name}_in_window_ends_after_commit "status $status, the clock $(($(sys_epoch) - $(true_is))) s off"
    fi
    run $KEP -d
    case "$out" in *"is correct - no adjustment made."*) pass ${name}_in_window_once ;;
    *) fail ${name}_in_window_once "exit $rc, out '$out', err '$err', the clock $(($(sys_epoch) - $(true_is))) s off" ;; esac
done

# kill -9, which no handler sees, at moments across the whole correction
# (both renames held up two seconds): the next run in the same boot tells
# from the clock whether the noted step was made, and the clock ends right
# and the record agreeing with it, corrected once.
# vm-case: kill_9_leaves_clock_and_record_agreeing
bad=
for delay in 0.1 0.5 0.9 1.3 1.7 2.1 2.5 2.9 3.3 3.7 4.1 4.5; do
    calibrate_under UTC
    date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
    mark_true $(($(sys_epoch) - 30))
    VM_SLOW=rename LD_PRELOAD=$fault_library $KEP -dq </dev/null >/dev/null 2>&1 &
    kep_pid=$!
    sleep $delay
    kill -9 $kep_pid 2>/dev/null
    wait $kep_pid 2>/dev/null
    run $KEP -dq
    first=$rc
    run $KEP -d
    case "$out" in *"is correct - no adjustment made."*) right=yes ;; *) right=no ;; esac
    if [ "$first" = 255 ] || [ $right = no ] || ! near "$(sys_epoch)" "$(true_is)" 1; then
        bad="$bad [after ${delay}s: exit $first, then '$out' '$err', the clock $(($(sys_epoch) - $(true_is))) s off]"
    fi
done
if [ -z "$bad" ]; then pass kill_9_leaves_clock_and_record_agreeing; else fail kill_9_leaves_clock_and_record_agreeing "$bad"; fi

# Killed after the clock was set, then the machine restarted (here: the
# noted boot made another's): whether the step was made cannot be told, so
# -d refuses and points to -rr; after -rr it corrects again.
# vm-case: cut_short_before_restart_refused cut_short_before_restart_leaves_clock cut_short_then_rr
calibrate_under UTC
date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
rm -f $VM_SLOW_MARK
VM_SLOW=rename@2 LD_PRELOAD=$fault_library $KEP -dq </dev/null >/dev/null 2>&1 &
kep_pid=$!
in_window
kill -9 $kep_pid
wait $kep_pid 2>/dev/null
$VM_HELPERS/vm-record "$KEP_DAT" 64=-1 68=-1 72=-1 76=-1
sys=$(sys_epoch)
run $KEP -d
case "$rc/$err" in "255/The last adjustment was cut short before the machine was restarted"*"Use -rr if the clock is right now, or -n to start a new calibration.") pass cut_short_before_restart_refused ;;
*) fail cut_short_before_restart_refused "exit $rc, err '$err', out '$out', record $(stat -c %s "$KEP_DAT") bytes" ;; esac
expect_near cut_short_before_restart_leaves_clock "$(sys_epoch)" "$sys" 1
run $KEP -rrq
date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
true_now=$(($(sys_epoch) - 30))
run $KEP -dq
if [ "$rc" != 255 ] && near "$(sys_epoch)" "$true_now" 1; then pass cut_short_then_rr; else fail cut_short_then_rr "exit $rc, err '$err'"; fi

# Across midnight: a clock that loses 30 seconds a day, measured at noon,
# a day and a half later shows 23:59:15 and is set 45 seconds forward into
# the next day. The time and the date are one setting, so a signal in the
# window cannot leave the clock a day behind.
# vm-case: midnight_term_in_window
rm -f "$KEP_DAT"
$vm_clock set "$(utc_epoch '2026-12-13 12:00:00')"
run $KEP -nq
date -u -s "@$(($(sys_epoch) + day - 30))" >/dev/null
run $KEP -q -r 12:00:00
date -u -s "@$(($(sys_epoch) + day + day / 2 - 45))" >/dev/null
mark_true $(($(sys_epoch) + 45))
rm -f $VM_SLOW_MARK
VM_SLOW=rename@2 LD_PRELOAD=$fault_library $KEP -dq </dev/null >/dev/null 2>&1 &
kep_pid=$!
in_window
kill -TERM $kep_pid
wait $kep_pid
status=$?
if [ $status = 143 ] && near "$(sys_epoch)" "$(true_is)" 1 && [ "$(date -u +%Y-%m-%d)" = 2026-12-16 ]; then
    pass midnight_term_in_window
else
    fail midnight_term_in_window "status $status, clock $(date -u), $(($(sys_epoch) - $(true_is))) s off"
fi
