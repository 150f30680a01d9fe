# The RTC tells whole seconds only: -tt catches it at the start of a second
# and so reports the system clock's lead or lag to a hundredth. The helper
# sets the system clock a known fraction off the RTC at the RTC's update
# interrupt. kep waits for that interrupt where the driver offers one (this
# guest's does); the shim preloaded into kep refuses RTC_UIE_ON as a driver
# without update interrupts does, so that kep polls the seconds instead, and
# logs kep's RTC requests to show which way it took. A stopped RTC (its
# divider held in reset through CMOS register A) ends either wait after its
# bound with a message.
shim=$VM_HELPERS/libvm-rtc-shim.so
with_shim() { env LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$@"; }

for ms in 350 730 -400; do
    $VM_HELPERS/vm-clock ahead-of-rtc $ms
    run $KEP -tt
    lag=$(lag_of "$out")
    # vm-case: tt_fraction_350 tt_fraction_730 tt_fraction_-400
    if [ "$lag" != none ] && near "$lag" $((ms / 10)) 10; then
        pass tt_fraction_$ms
    else
        fail tt_fraction_$ms "set $ms ms ahead, -tt said: $out"
    fi
done
$VM_HELPERS/vm-clock ahead-of-rtc 350
run $KEP_DE -tt
lag=$(lag_of "$out")
if [ "$lag" != none ] && near "$lag" 35 10; then pass tt_fraction_de; else fail tt_fraction_de "$out"; fi
expect tt_exit_code_from_rtc "$rc" 66

# Which way: the interrupt (armed once, a few readings) or, refused, polling.
# vm-case: tick_by_update_interrupt tick_polled_without_interrupt
for refuse in 0 1; do
    rm -f $SCRATCH/rtc.log
    $VM_HELPERS/vm-clock ahead-of-rtc 350
    with_shim VM_RTC_LOG=$SCRATCH/rtc.log VM_RTC_NO_UIE=$refuse $KEP -tt >$SCRATCH/tt.out 2>&1
    lag=$(lag_of "$(cat $SCRATCH/tt.out)")
    armed=$(grep -c UIE_ON $SCRATCH/rtc.log)
    reads=$(grep -c RD_TIME $SCRATCH/rtc.log)
    # Waiting for the interrupt takes a few readings; polling, many.
    if [ $refuse = 0 ]; then
        name=tick_by_update_interrupt way=no
        [ "$reads" -le 6 ] && way=yes
    else
        name=tick_polled_without_interrupt way=no
        [ "$reads" -ge 3 ] && way=yes
    fi
    if [ "$lag" != none ] && near "$lag" 35 10 && [ "$armed" = 1 ] && [ $way = yes ]; then
        pass $name
    else
        fail $name "lag $lag, $armed RTC_UIE_ON, $reads RTC_RD_TIME: $(cat $SCRATCH/tt.out)"
    fi
done
# Polling, the new second is seen within a hundredth too.
$VM_HELPERS/vm-clock ahead-of-rtc 500
with_shim VM_RTC_NO_UIE=1 $KEP -q -s
expect_near tick_polled_within_a_hundredth "$($VM_HELPERS/vm-clock lag)" -5 6

# The same with the RTC keeping local time, in a zone that is not UTC.
printf '0.0 0 0.0\n0\nLOCAL\n' >/etc/adjtime
set_rtc "$(date -d @$(($(sys_epoch) + 7200)) -u '+%Y-%m-%d %H:%M:%S')"
TZ=Europe/Berlin run $KEP -tt
lag=$(lag_of "$out")
if [ "$lag" != none ] && near "$lag" 0 150; then pass tt_local_rtc; else fail tt_local_rtc "$out"; fi
rm -f /etc/adjtime

# A stopped RTC: register A's divider bits 6-4 = 111 hold it in reset.
cmos_write() {
    printf "\\$(printf %03o $1)" | dd of=/dev/port bs=1 seek=112 count=1 2>/dev/null
    printf "\\$(printf %03o $2)" | dd of=/dev/port bs=1 seek=113 count=1 2>/dev/null
}
cmos_write 10 112
start=$($VM_HELPERS/vm-clock now)
run $KEP -tt
took=$(echo "$($VM_HELPERS/vm-clock now) $start" | awk '{ printf "%d", ($1 - $2) * 10 }')
expect stopped_rtc_reported "$rc/$err" "255/The real-time clock is not running: its seconds do not change."
if [ "$took" -ge 15 ] && [ "$took" -le 40 ]; then
    pass stopped_rtc_wait_is_bounded
else
    fail stopped_rtc_wait_is_bounded "gave up after $took tenths of a second"
fi
start=$($VM_HELPERS/vm-clock now)
run with_shim VM_RTC_NO_UIE=1 $KEP -tt
took=$(echo "$($VM_HELPERS/vm-clock now) $start" | awk '{ printf "%d", ($1 - $2) * 10 }')
expect stopped_rtc_polled_reported "$rc/$err" "255/The real-time clock is not running: its seconds do not change."
if [ "$took" -ge 15 ] && [ "$took" -le 40 ]; then
    pass stopped_rtc_polled_wait_is_bounded
else
    fail stopped_rtc_polled_wait_is_bounded "gave up after $took tenths of a second"
fi
sys=$(sys_epoch)
run $KEP -q -s
expect stopped_rtc_s_changes_nothing "$rc" 255
expect_near stopped_rtc_s_leaves_system "$(sys_epoch)" "$((sys + 2))" 1
cmos_write 10 38
