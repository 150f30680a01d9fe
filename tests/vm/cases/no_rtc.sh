# A machine without /dev/rtc0: what needs the RTC ends with the reason and
# exit code 255 before anything is set; the system clock alone still works.
mv /dev/rtc0 /dev/rtc0.hidden
missing="Unable to read the real-time clock /dev/rtc0: No such file or directory"
sys=$(sys_epoch)
# refused NAME OPTIONS...
refused() {
    _name=$1
    shift
    run $KEP "$@"
    if [ "$rc" = 255 ] && [ "$err" = "$missing" ] && [ -z "$out" ] && near "$(sys_epoch)" "$sys" 2; then
        pass "$_name"
    else
        fail "$_name" "kep $*: exit $rc, out '$out', err '$err', clock $(date -u)"
    fi
}
# vm-case: no_rtc_t no_rtc_tt no_rtc_s no_rtc_k no_rtc_set
refused no_rtc_t -t
refused no_rtc_tt -tt
refused no_rtc_s -s
refused no_rtc_k -k 13:00
refused no_rtc_set -t 08:00
run $KEP -q 12:00
expect no_rtc_system_clock_still_set "$rc/$err/$(date -u +%H:%M)" "72//12:00"
mv /dev/rtc0.hidden /dev/rtc0
