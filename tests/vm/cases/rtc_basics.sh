# -t reads the RTC honouring /etc/adjtime; -t with operands sets it.
# vm-rtc-base: 2001-07-03T11:05:09

rm -f /etc/adjtime
run $KEP -t -f '$H:$0n'
expect rtc_read_no_adjtime "$out" "11:05"
