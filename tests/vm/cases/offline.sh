# An offline machine whose clock kep keeps: every setting of the system
# clock reaches the RTC, in phase, in the scale /etc/adjtime names, so that
# the next start (the kernel setting the system clock from the RTC; here
# `hwclock -s`) keeps it. Both clocks gain 30 seconds a day, as one
# calibrated rate can correct.
vm_clock=$VM_HELPERS/vm-clock
day=86400

# The guest's RTC as kep's scale sees it: UTC unless /etc/adjtime says LOCAL.
rtc_in_utc() { if grep -q LOCAL /etc/adjtime 2>/dev/null; then echo $(($(rtc_epoch) - $(date +%z | awk '{ s = substr($0, 1, 1) == "-" ? -1 : 1; print s * (substr($0, 2, 2) * 3600 + substr($0, 4, 2) * 60) }'))); else rtc_epoch; fi; }
# follows NAME: the RTC holds the system clock's time, within a second.
follows() { expect_near "$1" "$(rtc_in_utc)" "$(sys_epoch)" 1; }
# drifts DAYS: DAYS pass while both clocks gain 30 seconds a day, each from
# where it was (the RTC keeps its distance from the system clock, in whole
# seconds), and the true time with them.
drifts() {
    true_time=$((true_time + $1 * day))
    _behind=$($vm_clock lag | awk '{ printf "%d", ($1 >= 0 ? $1 + 500 : $1 - 500) / 1000 }')
    $vm_clock step $(($1 * (day + 30)))
    $vm_clock rtc-follow "$_behind"
}
# reboot: the kernel takes the system clock from the RTC, at its tick.
reboot() { $vm_clock ahead-of-rtc 0; }
# The true time: what it was when counted, and the guest's uptime since (in
# hundredths), to the nearest second.
up_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }
true_now() { echo $((true_time + ($(up_cs) - counted_at + 50) / 100)); }

for scale in UTC LOCAL; do
    if [ $scale = LOCAL ]; then
        printf '0.0 0 0\n0\nLOCAL\n' >/etc/adjtime
        export TZ=Europe/Berlin
    fi
    rm -f "${KEP%/*}/kep.dat"
    $vm_clock set "$(utc_epoch '2026-12-14 09:00:00')"
    hwclock -u -w
    # vm-case: operand_time_sets_rtc_UTC operand_date_sets_rtc_UTC n_time_sets_rtc_UTC r_time_sets_rtc_UTC d_sets_rtc_UTC
    # vm-case: operand_time_sets_rtc_LOCAL operand_date_sets_rtc_LOCAL n_time_sets_rtc_LOCAL r_time_sets_rtc_LOCAL d_sets_rtc_LOCAL
    run $KEP -q 10:30:00
    follows operand_time_sets_rtc_$scale
    run $KEP -q 15/12/2026
    follows operand_date_sets_rtc_$scale
    run $KEP -q -n 11:00:00
    follows n_time_sets_rtc_$scale
    date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
    run $KEP -q -r 11:00:00
    follows r_time_sets_rtc_$scale
    date -u -s "@$(($(sys_epoch) + day + 30))" >/dev/null
    run $KEP -q -d
    follows d_sets_rtc_$scale
    # -k keeps the RTC as it runs; -s sets only the system clock.
    # vm-case: k_keeps_rtc_UTC s_leaves_rtc_UTC k_keeps_rtc_LOCAL s_leaves_rtc_LOCAL
    rtc=$(($(rtc_epoch) - $(uptime_s)))
    run $KEP -q -k 08:00
    expect_near k_keeps_rtc_$scale "$(($(rtc_epoch) - $(uptime_s)))" "$rtc" 1
    run $KEP -q -s
    expect_near s_leaves_rtc_$scale "$(($(rtc_epoch) - $(uptime_s)))" "$rtc" 1
done
rm -f /etc/adjtime
unset TZ

# Right after a setting, -tt finds the two clocks together.
# vm-case: tt_after_set tt_after_set_de
$vm_clock ahead-of-rtc 600
run $KEP -q 10:30:00
run $KEP -tt
tt=$(lag_of "$out")
if [ "$tt" != none ] && near "$tt" 0 10; then pass tt_after_set; else fail tt_after_set "$out"; fi
$vm_clock ahead-of-rtc -300
run $KEP_DE -q 11:30:00
run $KEP_DE -tt
tt=$(lag_of "$out")
if [ "$tt" != none ] && near "$tt" 0 10; then pass tt_after_set_de; else fail tt_after_set_de "$out"; fi

# A week of daily corrections with a start after each, then a weekend with
# the machine switched off (the RTC alone running on): the clock stays
# within 2 seconds of the true time throughout.
rm -f "${KEP%/*}/kep.dat"
$vm_clock set "$(utc_epoch '2026-12-14 10:00:00')"
hwclock -u -w
true_time=$(sys_epoch)
counted_at=$(up_cs)
run $KEP -q -n
drifts 1
reboot
run $KEP -q -r "$(date -u -d "@$(true_now)" +%H:%M:%S)"
worst=0
for d in 1 2 3 4 5 6 weekend; do
    if [ $d = weekend ]; then drifts 2; else drifts 1; fi
    reboot
    run $KEP -q -d
    error=$(($(sys_epoch) - $(true_now)))
    [ ${error#-} -gt ${worst#-} ] && worst=$error
    # vm-case: week_day_1 week_day_2 week_day_3 week_day_4 week_day_5 week_day_6 week_day_weekend
    if [ "$rc" != 255 ] && near "$error" 0 2; then
        pass week_day_$d
    else
        fail week_day_$d "exit $rc, err '$err', the clock $error s off the true time"
    fi
done
echo "offline week: the clock at most $worst s off"
