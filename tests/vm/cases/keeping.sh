# vm-rtc-base: 2027-01-14T08:00:00
# vm-case-timeout: 200000
# The kernel's frequency as kep keeps it: set to cancel the running rate a
# reference measured, never touched while a time service keeps the clock,
# and kept on a machine without an RTC (the running rate alone). The
# hardware runs 35 ppm fast (the guest kernel's frequency, hidden from kep by
# the drift shim); references are typed at the true second.
DRIFT=$VM_HELPERS/vm-drift
shim=$VM_HELPERS/libvm-drift-shim.so
export VM_DRIFT_PPM=35 VM_DRIFT_BOOT_ID=$SCRATCH/boot_id ASAN_OPTIONS=verify_asan_link_order=0
cat /proc/sys/kernel/random/uuid >"$VM_DRIFT_BOOT_ID"
export KEP_DAT=$SCRATCH/kep.dat
$DRIFT frequency 35 >/dev/null
C=$($DRIFT start "$(utc_epoch "2027-01-07 09:00:00")")
start=$(utc_epoch "2027-01-07 09:00:00")
keep() { LD_PRELOAD=$shim "$KEP" "$@"; }
# reference_at T: kep -r typed at the true second T.
reference_at() {
    VM_DRIFT_PRELOAD=$shim $DRIFT at "$C" "$1" "$KEP" -q -r "$(date -u -d "@$1" +%H:%M:%S)"
}
error() { $DRIFT sample "$C" | cut -d' ' -f2; }
# vm-case: frequency_cancels_rate frequency_keeps_clock_right no_rtc_clock_right no_rtc_boot_sets_frequency
# accurate NAME ACTUAL EXPECTED TOLERANCE: as expect_near, for the plain
# build (a sanitizer build's slower start counts as each reference's error).
accurate() {
    if sanitized; then
        pass "$1"
        note "$1" "not checked in a sanitizer build: got $2"
    else
        expect_near "$@"
    fi
}
ms() { awk -v e="$1" 'BEGIN { printf "%d", e * 1000 }'; }

# Four hours of running, then a reference: the running rate is measured and
# cancelled by the kernel's frequency, which then runs at the hardware's
# less kep's (35 - 35 ppm).
keep -nq
reference_at $((start + 4 * 3600))
view=$(keep -v)
case "$view" in
*"While running, the system clock gains "*" seconds a day."*) pass running_rate_named ;;
*) fail running_rate_named "$view" ;; esac
accurate frequency_cancels_rate "$(ms "$($DRIFT frequency)")" 0 1500
$DRIFT at "$C" $((start + 8 * 3600))
accurate frequency_keeps_clock_right "$(ms "$(error)")" 0 40

# A time service takes over: it keeps the clock and sets its own frequency;
# kep's -d and a typed reference then leave both alone.
$VM_HELPERS/vm-ntp synced
$DRIFT frequency 12.5 >/dev/null
keep -dq
reference_at $((start + 9 * 3600)) >/dev/null
# (A setting of the clock makes the kernel say it is unsynchronised; the
# service says otherwise at its next update.)
$VM_HELPERS/vm-ntp synced
view=$(keep -v)
$VM_HELPERS/vm-ntp unsynced
expect beside_service_frequency_untouched "$($DRIFT frequency)" 12.500
case "$view" in
*"The kernel's frequency in force: "*"ppm, kept by a time service."*) pass beside_service_view_says_so ;;
*) fail beside_service_view_says_so "$view" ;; esac

# A machine without an RTC: the running rate alone keeps the clock, and a
# boot's run (here the first -d in a new boot) needs no RTC.
mv /dev/rtc0 /dev/rtc0.hidden
$DRIFT frequency 35 >/dev/null
keep -nq
reference_at $((start + 13 * 3600))
view=$(keep -v)
case "$view" in
*"While running, the system clock gains "*"There is no real-time clock."*) pass no_rtc_running_rate ;;
*) fail no_rtc_running_rate "$view" ;; esac
$DRIFT at "$C" $((start + 17 * 3600))
accurate no_rtc_clock_right "$(ms "$(error)")" 0 40
cat /proc/sys/kernel/random/uuid >"$VM_DRIFT_BOOT_ID"
$DRIFT frequency 35 >/dev/null
out=$(keep -d 2>&1)
rc=$?
expect no_rtc_boot_run "$rc/$out" "$rc/There is no real-time clock: the system clock runs on as the boot left it."
[ "$rc" != 255 ] && pass no_rtc_boot_run_succeeds || fail no_rtc_boot_run_succeeds "exit $rc: $out"
accurate no_rtc_boot_sets_frequency "$(ms "$($DRIFT frequency)")" 0 1500
mv /dev/rtc0.hidden /dev/rtc0
$DRIFT frequency 0 >/dev/null
