# The record's extension cannot be damaged or forged into a wrong step, and
# a mended dead battery steps nothing wrong. Both clocks gain 30 seconds a
# day; the guest keeps UTC.
export KEP_DAT=$SCRATCH/kep.dat
vm_clock=$VM_HELPERS/vm-clock
vm_record=$VM_HELPERS/vm-record
day=86400
remedy="Use -rr if the clock is right now, or -n to start a new calibration."

# calibrated: a calibration started a day ago, its reference typed 30
# seconds after the clock, then half a day on: -d would set it back 15 s.
calibrated() {
    rm -f "$KEP_DAT"
    $vm_clock set "$(utc_epoch '2026-12-14 01:00:00')"
    run $KEP -nq
    true_time=$(($(sys_epoch) + day))
    date -u -s "@$((true_time + 30))" >/dev/null
    run $KEP -q -r "$(date -u -d "@$true_time" +%H:%M:%S)"
    date -u -s "@$(($(sys_epoch) + day / 2 + 15))" >/dev/null
    cp "$KEP_DAT" $SCRATCH/before.dat
}

expect_size() { expect "$1" "$(stat -c %s "$KEP_DAT")" "$2"; }

calibrated
# The guarded record and, after it, the clock model's block.
expect_size guarded_record_size 256

# refused NAME REASON: -d refuses with that reason and changes nothing.
refused() {
    _before=$(sys_epoch)
    run $KEP -d
    case "$rc/$err" in "255/Calibration file $KEP_DAT is damaged: $2 - no adjustment made.
$remedy") ;;
    *) fail $1 "exit $rc, err '$err', out '$out'"; return ;; esac
    if near "$(sys_epoch)" "$_before" 1 && cmp -s "$KEP_DAT" $SCRATCH/damaged.dat; then pass $1; else
        fail $1 "the clock moved $(($(sys_epoch) - _before)) s or the record changed"
    fi
}

# A flipped bit of the zone field (65536), as a damaged sector leaves it.
# vm-case: flipped_zone_refused forged_carried_refused forged_zone_refused forged_note_refused
calibrated
$vm_record -r "$KEP_DAT" 20=65536 && cp "$KEP_DAT" $SCRATCH/damaged.dat
refused flipped_zone_refused "its extension fails its check"
# Forged by one who can write root's file, the guard made to match.
calibrated
$vm_record "$KEP_DAT" 88=2147483647 && cp "$KEP_DAT" $SCRATCH/damaged.dat
refused forged_carried_refused "its carried time is more than its rate leaves uncorrected"
calibrated
$vm_record "$KEP_DAT" 20=2592000 && cp "$KEP_DAT" $SCRATCH/damaged.dat
refused forged_zone_refused "its zone offset is beyond any zone's"
# A same-boot note of a 5,000,000-second step, its record after the same.
calibrated
reference=$($vm_record -g "$KEP_DAT" 0)
now_ms=$(($(sys_epoch) * 1000))
boot=$(tr -d '-' </proc/sys/kernel/random/boot_id)
le() { echo $((0x$(echo "$1" | cut -c7-8)$(echo "$1" | cut -c5-6)$(echo "$1" | cut -c3-4)$(echo "$1" | cut -c1-2))); }
$vm_record "$KEP_DAT" 24=$reference 28=$((reference + 5000000)) 32=$((-30 + 5000000)) 36=$((86430 + 43215)) \
    44=5000000 48=$((now_ms & 0xFFFFFFFF)) 52=$((now_ms >> 32)) 56=1000 60=0 \
    64=$(le "$(echo $boot | cut -c1-8)") 68=$(le "$(echo $boot | cut -c9-16)") \
    72=$(le "$(echo $boot | cut -c17-24)") 76=$(le "$(echo $boot | cut -c25-32)") && cp "$KEP_DAT" $SCRATCH/damaged.dat
refused forged_note_refused "its note of a step does not follow from its record"

# The remedy: -rr takes the 12 bytes on the clock as it is, and the next
# -d corrects again; -v shows the 12 bytes and warns.
# vm-case: damaged_view_warns damaged_rr_mends damaged_then_d_corrects
calibrated
$vm_record -r "$KEP_DAT" 20=65536
run $KEP -v
case "$rc/$err" in 255/*) fail damaged_view_warns "exit 255, err '$err'" ;;
*"is damaged: its extension fails its check; its first 12 bytes are shown."*) pass damaged_view_warns ;;
*) fail damaged_view_warns "err '$err', out '$out'" ;; esac
run $KEP -rrq
expect damaged_rr_mends "$rc/$(stat -c %s "$KEP_DAT")" "$rc/256"
date -u -s "@$(($(sys_epoch) + day / 2 + 15))" >/dev/null
want=$(($(sys_epoch) - 15))
run $KEP -dq
expect_near damaged_then_d_corrects "$(sys_epoch)" "$want" 1

# A record of the earlier version (24 bytes: the zone, the carried time
# left out of the total elapsed) is read as it was written and rewritten
# guarded.
# vm-case: earlier_record_corrected earlier_record_rewritten
calibrated
head -c 12 "$KEP_DAT" >$SCRATCH/plain.dat
{ cat $SCRATCH/plain.dat; head -c 4 $SCRATCH/plain.dat; printf '\0\0\0\0\0\0\0\0'; } >"$KEP_DAT"
want=$(($(sys_epoch) - 15))
run $KEP -dq
expect_near earlier_record_corrected "$(sys_epoch)" "$want" 1
expect_size earlier_record_rewritten 104

# A dead battery mended the wrong way round: -rr on the clock still at
# 2000, then the right time set: -d refuses (nine thousand days since a
# reference, far longer than measured) and sets nothing.
# vm-case: rr_then_set_refused rr_then_set_unmoved
calibrated
right=$(sys_epoch)
$vm_clock set "$(utc_epoch '2000-01-01 00:00:00')"
run $KEP -rrq
$vm_clock set "$right"
run $KEP -d
case "$rc/$err" in "255/It is "*" since the last reference or adjustment ("*"), far longer than the calibration has measured ("*") - no adjustment made.
$remedy") pass rr_then_set_refused ;;
*) fail rr_then_set_refused "exit $rc, err '$err', out '$out'" ;; esac
expect_near rr_then_set_unmoved "$(sys_epoch)" "$right" 1

# The other way: the date set, the time still wrong by seven hours, then
# the right time typed as a reference: the clock is set, nothing is
# measured, the reference point moves; the next -d corrects by the rate.
# vm-case: date_then_r_sets_clock date_then_r_says_why date_then_r_keeps_totals date_then_r_then_d
calibrated
right=$(sys_epoch)
totals=$(head -c 12 "$KEP_DAT" | tail -c 8 | od -An -tx1)
$vm_clock set $((right - 25200))
run $KEP -r "$(date -u -d "@$right" +%H:%M:%S)"
expect_near date_then_r_sets_clock "$(sys_epoch)" "$right" 1
case "$err" in "A loss of 7 hours since the last reference is beyond what a clock drifts: nothing was measured, and the reference point was moved to the typed time.") pass date_then_r_says_why ;;
*) fail date_then_r_says_why "exit $rc, err '$err'" ;; esac
expect date_then_r_keeps_totals "$(head -c 12 "$KEP_DAT" | tail -c 8 | od -An -tx1)" "$totals"
date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
want=$(($(sys_epoch) - 30))
run $KEP -dq
expect_near date_then_r_then_d "$(sys_epoch)" "$want" 1

# A reference before 1980 is refused as one after now is.
# vm-case: before_1980_refused
calibrated
$vm_record "$KEP_DAT" 0=-126230400 12=-126230400 24=126230399
run $KEP -d
case "$rc/$err" in "255/The last reference or adjustment ("*") lies before 1980 - no adjustment made.
$remedy") pass before_1980_refused ;;
*) fail before_1980_refused "exit $rc, err '$err'" ;; esac
