# kep writes the RTC at the point of the system clock's second that makes
# the RTC's seconds tick with the system clock's. This guest's processor is
# an Intel one: the CMOS clock driver holds the divider in reset while it
# writes, and the RTC's first update comes half a second after the write,
# so the value S is written at the system clock's S.5. Each row first puts
# the system clock a known fraction off the RTC (at the RTC's tick), then
# sets the RTC with -t to the system clock's time: whatever the phase was,
# the RTC then ticks within a few milliseconds of the system clock's second
# (vm-clock measures its lead at the update interrupt) and -tt reads the
# two clocks within 0.10 s. Writing at once instead leaves the RTC up to a
# second off.
shim=$VM_HELPERS/libvm-rtc-shim.so

# set_rtc_now PROGRAM: -t with the system clock's time of day, the RTC's
# requests logged; keeps the log in $log.
set_rtc_now() {
    rm -f $SCRATCH/rtc.log
    env LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 VM_RTC_LOG=$SCRATCH/rtc.log \
        "$1" -t "$(date +%H:%M:%S)" >/dev/null 2>&1
    log=$(cat $SCRATCH/rtc.log)
}

# The milliseconds of the system clock's second at which the RTC was set.
written_at_ms() { echo "$log" | sed -n 's/^SET_TIME .* at [0-9]*\.\([0-9][0-9][0-9]\).*/\1/p' | tail -n 1; }

# vm-case: in_phase_after_300 in_phase_after_700 in_phase_after_-400
# vm-case: tt_after_300 tt_after_700 tt_after_-400
for ms in 300 700 -400; do
    $VM_HELPERS/vm-clock ahead-of-rtc $ms
    set_rtc_now $KEP
    lag=$($VM_HELPERS/vm-clock lag)
    at=$(written_at_ms)
    if near "$lag" 0 20 && near "${at:-0}" 500 10; then
        pass in_phase_after_$ms
    else
        fail in_phase_after_$ms "the RTC leads by $lag ms, written at .$at: $log"
    fi
    run $KEP -tt
    tt=$(lag_of "$out")
    if [ "$tt" != none ] && near "$tt" 0 10; then pass tt_after_$ms; else fail tt_after_$ms "$out"; fi
done

$VM_HELPERS/vm-clock ahead-of-rtc 600
set_rtc_now $KEP_DE
expect_near in_phase_de "$($VM_HELPERS/vm-clock lag)" 0 20

# Setting the date keeps the time of day and the phase (the RTC now a day
# ahead: vm-clock's lead is a day less).
$VM_HELPERS/vm-clock ahead-of-rtc 250
set_rtc_now $KEP
$KEP -t 4/7/01 >/dev/null 2>&1
lag=$($VM_HELPERS/vm-clock lag)
case "$(rtc_text)/$lag" in
    "2001-07-04 "*) if near "$((lag + 86400000))" 0 20; then pass date_set_keeps_phase; else fail date_set_keeps_phase "lead $lag ms"; fi ;;
    *) fail date_set_keeps_phase "$(rtc_text), lead $lag ms" ;;
esac
expect_near date_set_keeps_time "$(($(rtc_epoch) - $(sys_epoch)))" 86400 1

# An RTC that keeps local time, in a zone that is not UTC.
printf '0.0 0 0.0\n0\nLOCAL\n' >/etc/adjtime
export TZ=Europe/Berlin
$VM_HELPERS/vm-clock ahead-of-rtc 800
set_rtc_now $KEP
run $KEP -tt
tt=$(lag_of "$out")
if [ "$tt" != none ] && near "$tt" 0 10; then pass tt_local_rtc; else fail tt_local_rtc "$out"; fi
expect_near local_rtc_holds_local "$(($(rtc_epoch) - $(sys_epoch)))" 7200 1
