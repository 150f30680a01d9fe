# A machine without /dev/rtc0: what needs the RTC ends with the reason and
# exit code 255 before anything is set; the system clock alone still works:
# a time or date typed sets it and says that there is no RTC, -k needs none
# (it keeps the RTC as it is), and the calibration works on the system
# clock alone.
mv /dev/rtc0 /dev/rtc0.hidden
missing="kep: Unable to read the real-time clock /dev/rtc0: No such file or directory"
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
# vm-case: no_rtc_t no_rtc_tt no_rtc_s no_rtc_set
refused no_rtc_t -t
refused no_rtc_tt -tt
refused no_rtc_s -s
refused no_rtc_set -t 08:00
run $KEP -q -k 13:00
expect no_rtc_k "$rc/$err/$(date -u +%H:%M)" "78//13:00"
run $KEP -q 12:00
expect no_rtc_system_clock_still_set "$rc/$err/$(date -u +%H:%M)" \
    "72/There is no real-time clock: only the system clock was set./12:00"
# A calibration: 30 seconds gained a day, measured and taken off.
run $KEP -nq
start=$(sys_epoch)
date -u -s "@$((start + 86400 + 30))" >/dev/null
run $KEP -q -r "$(date -u -d "@$((start + 86400))" +%H:%M:%S)"
now=$(sys_epoch)
date -u -s "@$((now + 86400 + 30))" >/dev/null
run $KEP -d
if [ "$rc" != 255 ] && [ -z "$err" ] && near "$(sys_epoch)" $((now + 86400)) 1; then
    pass no_rtc_d_corrects_system_clock
else
    fail no_rtc_d_corrects_system_clock "exit $rc, err '$err', out '$out', clock $(($(sys_epoch) - now - 86400)) s off"
fi
mv /dev/rtc0.hidden /dev/rtc0
