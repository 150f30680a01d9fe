# The RTC through /dev/rtc0: -t reads it honouring /etc/adjtime's third line
# (UTC, LOCAL, or no file: UTC), -t with a time or a date sets it, -s copies
# it into the system clock, -k sets the system clock and gives the RTC back
# its time. The zone is Europe/Berlin, in summer UTC+2, in winter UTC+1.
export TZ=Europe/Berlin
minutes='$Y-$0m-$0d $0H:$0n'
adjtime() { printf '0.0 0 0.0\n0\n%s\n' "$1" >/etc/adjtime; }

rm -f /etc/adjtime
run $KEP -t -f "$minutes"
expect read_without_adjtime_is_utc "$out" "2001-07-03 13:05"
adjtime UTC
run $KEP -t -f "$minutes"
expect read_adjtime_utc "$out" "2001-07-03 13:05"
run $KEP_DE -t -f "$minutes"
expect read_adjtime_utc_de "$out" "2001-07-03 13:05"
adjtime LOCAL
run $KEP -t -f "$minutes"
expect read_adjtime_local "$out" "2001-07-03 11:05"
# The exit code comes from the RTC: 11:05 is interval 66.
expect read_exit_code_from_rtc "$rc" 66

# Setting the time: kept as UTC or as local time; the system clock stays.
for mode in UTC LOCAL none; do
    reset_clocks
    if [ $mode = none ]; then rm -f /etc/adjtime; else adjtime $mode; fi
    sys=$(sys_epoch)
    run $KEP -q -t 08:00:30
    if [ $mode = LOCAL ]; then expected="2001-07-03 08:00:3"; else expected="2001-07-03 06:00:3"; fi
    # vm-case: set_time_adjtime_UTC set_time_adjtime_LOCAL set_time_adjtime_none
    expect set_time_adjtime_$mode "$(rtc_text | cut -c1-18)/$rc/$err" "$expected/48/"
    # vm-case: set_time_leaves_system_UTC set_time_leaves_system_LOCAL set_time_leaves_system_none
    expect_near set_time_leaves_system_$mode "$(sys_epoch)" "$sys" 1
done

# Setting the date keeps the RTC's time of day; in winter Berlin is UTC+1.
reset_clocks
adjtime UTC
run $KEP -q -t 1/1/2002
expect set_date_adjtime_utc "$(rtc_text | cut -c1-16)" "2002-01-01 12:05"
expect set_date_leaves_system "$(date -u +%Y-%m-%d)" "2001-07-03"
reset_clocks
adjtime LOCAL
run $KEP_DE -q -t 1/1/2002
expect set_date_adjtime_local_de "$(rtc_text | cut -c1-16)" "2002-01-01 11:05"
reset_clocks
adjtime UTC
run $KEP -q -t 14:30 24/12/2003
expect set_time_and_date "$(rtc_text | cut -c1-16)" "2003-12-24 13:30"

# -s: the system clock from the RTC, caught at the start of its second.
for mode in UTC LOCAL; do
    reset_clocks
    adjtime $mode
    set_rtc "2002-01-01 12:05:00"
    up=$(uptime_s)
    run $KEP -q -s
    if [ $mode = UTC ]; then expected=$(utc_epoch "2002-01-01 12:05:00"); else expected=$(utc_epoch "2002-01-01 11:05:00"); fi
    # vm-case: s_copies_rtc_UTC s_copies_rtc_LOCAL
    expect_near s_copies_rtc_$mode "$(sys_epoch)" "$((expected + $(uptime_s) - up))" 1
done
adjtime UTC
run $KEP -s -f "$ISO"
expect s_shows_system_clock "$(echo "$out" | cut -c1-16)/$(date +'%Y-%m-%d %H:%M')" \
    "$(date +'%Y-%m-%d %H:%M')/$(date +'%Y-%m-%d %H:%M')"
# The RTC is caught at its tick and the system clock set to that second's
# start (DOS sets 10 hundredths; the host's clock takes the second exactly):
# measured at the RTC's update interrupt.
reset_clocks
for ms in 500 -300; do
    $VM_HELPERS/vm-clock ahead-of-rtc $ms
    $KEP -q -s
    # vm-case: s_catches_rtc_second_500 s_catches_rtc_second_-300
    expect_near s_catches_rtc_second_$ms "$($VM_HELPERS/vm-clock lag)" 0 30
done
# The wait polls the RTC's seconds about every 5 ms: it sees the new second
# within a hundredth of the update interrupt, so the clock is 0 to 10 ms behind.
$VM_HELPERS/vm-clock ahead-of-rtc 500
$KEP -q -s
expect_near tick_caught_within_a_hundredth "$($VM_HELPERS/vm-clock lag)" -5 6

# -k: the system clock to the time given, the RTC left running as it was.
for edition in en de; do
    if [ $edition = en ]; then kep=$KEP; else kep=$KEP_DE; fi
    reset_clocks
    adjtime UTC
    rtc=$(($(rtc_epoch) - $(uptime_s)))
    run $kep -q -k 09:00
    # vm-case: k_sets_system_en k_sets_system_de k_keeps_rtc_en k_keeps_rtc_de
    expect k_sets_system_$edition "$(date +%H:%M)/$rc" "09:00/54"
    expect_near k_keeps_rtc_$edition "$(($(rtc_epoch) - $(uptime_s)))" "$rtc" 1
done
reset_clocks
run $KEP -q -k 1/1/2002
expect k_date_sets_system "$(date +%Y-%m-%d)" "2002-01-01"
expect k_date_keeps_rtc "$(rtc_text | cut -c1-10)" "2001-07-03"
run $KEP -k
expect k_without_operand_refused "$rc" 255

# Every field of the reading and of a setting above 15, where binary and
# BCD differ (TZ unset: local time is UTC).
unset TZ
rm -f /etc/adjtime
set_rtc "2039-12-28 19:47:38"
run $KEP -t -f "$ISO"
case $out in
    "2039-12-28 19:47:3"[89] | "2039-12-28 19:47:4"[01]) pass read_all_fields ;;
    *) fail read_all_fields "$out" ;;
esac
run $KEP -q -t 21:59:48 29/11/2038
case $(rtc_text) in
    "2038-11-29 21:59:4"[89] | "2038-11-29 21:59:5"[01]) pass set_all_fields ;;
    *) fail set_all_fields "$(rtc_text)" ;;
esac

# The guest's RTC driver takes years up to 2069 only (the machine's ACPI
# tables name no century register). A date it refuses, given with a time,
# leaves the RTC as it was: not half set with the new time.
reset_clocks
rtc=$(($(rtc_epoch) - $(uptime_s)))
run $KEP -t 23:59:58 31/12/2099
expect refused_date_reported "$rc/$err" "255/kep: Unable to set the real-time clock /dev/rtc0: Invalid argument"
expect_near refused_date_leaves_rtc "$(($(rtc_epoch) - $(uptime_s)))" "$rtc" 1
run $KEP -q -t 12:00 1/1/2069
expect date_in_driver_range_set "$(rtc_text | cut -c1-16)" "2069-01-01 12:00"
