# The RTC tells whole seconds only: -tt catches it at the start of a second
# and so reports the system clock's lead or lag to a hundredth. The helper
# sets the system clock a known fraction off the RTC at the RTC's update
# interrupt. A stopped RTC (its divider held in reset through CMOS
# register A) ends the wait after its bound with a message.

# lag_of OUTPUT: the reported difference in hundredths, negative when the
# RTC is ahead.
lag_of() {
    echo "$1" | tr , . | awk '/The RTC time is (behind|ahead) by/ {
        for (i = 1; i <= NF; i++) if ($i == "by") v = $(i + 1)
        v = int(v * 100 + 0.5); if ($0 ~ /ahead/) v = -v; print v; found = 1 }
        END { if (!found) print "none" }'
}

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
sys=$(sys_epoch)
run $KEP -q -s
expect stopped_rtc_s_changes_nothing "$rc" 255
expect_near stopped_rtc_s_leaves_system "$(sys_epoch)" "$((sys + 2))" 1
cmos_write 10 38
