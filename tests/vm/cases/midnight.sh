# vm-rtc-base: 2026-01-15T22:59:57
# Around local midnight in Berlin (UTC+1 in winter) the RTC, keeping UTC, is
# still on the day before: kep shows and sets local days and times.
export TZ=Europe/Berlin
rm -f /etc/adjtime
day='$Y-$0m-$0d'

run $KEP -t -f "$day"
expect before_local_midnight "$out" "2026-01-15"
sleep 3
run $KEP -t -f '$Y-$0m-$0d $0H'
expect after_local_midnight "$out/$(rtc_text | cut -c1-10)" "2026-01-16 00/2026-01-15"
run $KEP -q -s
expect s_after_local_midnight "$(date '+%Y-%m-%d %H')/$(date -u +%Y-%m-%d)" "2026-01-16 00/2026-01-15"

# A local time on the new day is an hour earlier in UTC, on the old day.
run $KEP -q -t 00:30
expect set_time_on_new_day "$(rtc_text | cut -c1-16)" "2026-01-15 23:30"
# New Year's Day, local, is New Year's Eve in UTC.
run $KEP -q -t 1/1/2027
expect set_new_year "$(rtc_text | cut -c1-13)" "2026-12-31 23"
run $KEP -t -f '$Y-$0m-$0d $0H:$0n'
expect read_new_year "$out" "2027-01-01 00:30"
