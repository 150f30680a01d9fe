# The calibration record on the host backend: a -d whose record cannot be
# written (a write, flush or rename of its replacement fails, or the clock
# refuses) leaves the clock and the record agreeing, and the next -d then
# corrects once; calibrations after 2048 and past 2106. Faults come from the
# vm-fault library (LD_PRELOAD). The guest keeps UTC.

export KEP_DAT=$SCRATCH/kep.dat
fault_library=$VM_HELPERS/libvm-fault.so
# A sanitized build lets a library come before its runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
vm_clock=$VM_HELPERS/vm-clock

# A record whose -d now sets the clock back 15 seconds: -30 x 43215 / 86430.
calibrated_twelve_hours_ago() {
    _reference=$(($(sys_epoch) - 315532800 - 43215))  # seconds since 1980
    { le32 $_reference; le32 -30; le32 86430; } >"$KEP_DAT"
    cp "$KEP_DAT" "$SCRATCH/before.dat"
}

# no_temporaries: nothing but the record, its copy and its lock in the folder.
no_temporaries() {
    ls -a "$SCRATCH" | grep -v -e '^\.' -e '^kep\.dat$' -e '^kep\.dat\.lock$' -e '^before\.dat$' | tr '\n' ' '
}

for edition in en de; do
    if [ $edition = en ]; then kep=$KEP; else kep=$KEP_DE; fi
    for step in write fsync rename settime; do
        # vm-case: failed_d_on_write_en failed_d_on_fsync_en failed_d_on_rename_en failed_d_on_settime_en
        # vm-case: failed_d_on_write_de failed_d_on_fsync_de failed_d_on_rename_de failed_d_on_settime_de
        # vm-case: next_d_after_write_en next_d_after_fsync_en next_d_after_rename_en next_d_after_settime_en
        # vm-case: next_d_after_write_de next_d_after_fsync_de next_d_after_rename_de next_d_after_settime_de
        calibrated_twelve_hours_ago
        before=$(sys_epoch)
        VM_FAULT=$step LD_PRELOAD=$fault_library run $kep -d
        clock=$(sys_epoch)
        left=$(no_temporaries)
        case "$err" in *"The clock was not changed.") said=yes ;; *) said=no ;; esac
        if [ "$rc" = 255 ] && [ $said = yes ] && [ -z "$out" ] && near "$clock" "$before" 1 &&
            cmp -s "$KEP_DAT" "$SCRATCH/before.dat" && [ -z "$left" ]; then
            pass failed_d_on_${step}_$edition
        else
            fail failed_d_on_${step}_$edition "exit $rc, errors '$err', out '$out', clock $((clock - before)) s, left '$left', record $(cmp -s "$KEP_DAT" "$SCRATCH/before.dat" && echo same || echo changed)"
        fi
        # The fault gone, -d corrects once; straight after, it finds the clock right.
        run $kep -dq
        first=$(sys_epoch)
        run $kep -d
        second=$(sys_epoch)
        case "$out" in *"is correct - no adjustment made."*) right=yes ;; *) right=no ;; esac
        if near "$first" $((before - 15)) 2 && near "$second" "$first" 1 && [ $right = yes ] &&
            ! cmp -s "$KEP_DAT" "$SCRATCH/before.dat"; then
            pass next_d_after_${step}_$edition
        else
            fail next_d_after_${step}_$edition "clock moved $((first - before)) s, then $((second - first)) s; out '$out'"
        fi
    done

    # The rename of the new record fails (the second: the first notes the
    # step), and so does putting the clock back (the second clock_settime:
    # the correction set the time and the date as one): the message says
    # that they disagree. The note of the step stays in the record, so the
    # next run, in the same boot, finds the step made and takes the record
    # that goes with the clock: no second correction.
    # vm-case: unfixable_d_says_so_en unfixable_d_says_so_de
    # vm-case: unfixable_d_settled_next_en unfixable_d_settled_next_de
    calibrated_twelve_hours_ago
    before=$(sys_epoch)
    VM_FAULT="rename@2 settime@2" LD_PRELOAD=$fault_library run $kep -d
    clock=$(sys_epoch)
    case "$err" in *"The clock was adjusted by 15 "*" (back); the calibration file $KEP_DAT could not be updated.") said=yes ;; *) said=no ;; esac
    if [ "$rc" = 255 ] && [ $said = yes ] && near "$clock" $((before - 15)) 1; then
        pass unfixable_d_says_so_$edition
    else
        fail unfixable_d_says_so_$edition "exit $rc, errors '$err', clock $((clock - before)) s"
    fi
    run $kep -d
    case "$rc/$out" in 255/*) settled=no ;; *"is correct - no adjustment made."*) settled=yes ;; *) settled=no ;; esac
    if [ $settled = yes ] && near "$(sys_epoch)" "$clock" 1; then
        pass unfixable_d_settled_next_$edition
    else
        fail unfixable_d_settled_next_$edition "exit $rc, out '$out', errors '$err', clock $(($(sys_epoch) - clock)) s"
    fi
done

# Calibrations in the years after the 32-bit record's first end.
$vm_clock set "$(utc_epoch '2047-12-31 12:00:00')"
run $KEP -nq
$vm_clock set "$(utc_epoch '2048-01-20 11:59:50')"
run $KEP -r 12:00
case "$out" in *"period was 20 days,"*"lost 10 seconds."*"loses 0.50 seconds a day."*) pass reference_across_2048 ;;
*) fail reference_across_2048 "exit $rc, out '$out', errors '$err'" ;; esac

$vm_clock set "$(utc_epoch '2050-06-01 10:00:00')"
run $KEP_DE -nq
$vm_clock set "$(utc_epoch '2050-06-01 11:00:00')"
run $KEP -v
# (The lines after them name the clock model's rates, none measured yet.)
expect start_in_2050_viewed "$(echo "$out" | head -n 2)" "Calibration started at 10:00:00 1/6/50
and has been in progress for 1 hour."

# Past 2106, where seconds since 1970 outgrow 32 bits too: the record keeps
# its moments, but the guest's RTC takes no year past 2099, so a reference
# or a correction that would set the clock cannot reach it and is undone,
# the record unchanged.
$vm_clock set "$(utc_epoch '2107-02-28 10:00:00')"
run $KEP -nq
cp "$KEP_DAT" $SCRATCH/2107.dat
$vm_clock set "$(utc_epoch '2107-03-01 10:00:30')"
run $KEP_DE -r 10:00
case "$rc/$err" in "255/kep-de: Unable to set the real-time clock /dev/rtc0: Invalid argument; it keeps its own time
The clock was not changed.") pass reference_past_2106 ;;
*) fail reference_past_2106 "exit $rc, out '$out', errors '$err'" ;; esac
if near "$(sys_epoch)" "$(utc_epoch '2107-03-01 10:00:30')" 1 && cmp -s "$KEP_DAT" $SCRATCH/2107.dat; then
    pass reference_past_2106_undone
else
    fail reference_past_2106_undone "clock $(date -u), record $(od -An -tx1 "$KEP_DAT")"
fi
# The reference taken without setting the clock (-rr) measures nothing,
# but starts the next period: the record's moments past 2106 read back.
run $KEP -rr
run $KEP -v
case "$out" in *"Calibration started at 10:00:3"[01]" 1/3/07"*) pass record_past_2106 ;;
*) fail record_past_2106 "exit $rc, out '$out', errors '$err'" ;; esac
