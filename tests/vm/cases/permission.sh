# Without the right to set the clock (an ordinary user; root without
# CAP_SYS_TIME) every setting ends with a clear message and exit code 255,
# nothing on standard output, and both clocks unchanged. KEP_HOST_CLOCK=readonly
# refuses the same way before any call to the system, even for root.

# refused NAME EXPECTED_ERROR COMMAND...: runs it and checks the outcome.
refused() {
    _name=$1 _error=$2
    shift 2
    _sys=$(sys_epoch) _rtc=$(rtc_epoch)
    run "$@"
    if [ "$rc" = 255 ] && [ -z "$out" ] && [ "$err" = "$_error" ] &&
        near "$(sys_epoch)" "$_sys" 2 && near "$(rtc_epoch)" "$_rtc" 2; then
        pass "$_name"
    else
        fail "$_name" "exit $rc, out '$out', err '$err', clock $(date -u), RTC $(rtc_text)"
    fi
}

# The host's own messages begin with the program's name; the RTC's do not yet.
system="kep: Unable to set the system clock: Operation not permitted"
system_de="kep-de: Unable to set the system clock: Operation not permitted"
rtc_read="kep: Unable to read the real-time clock /dev/rtc0: Permission denied"
rtc_set="kep: Unable to set the real-time clock /dev/rtc0: Permission denied"
user="$VM_HELPERS/vm-drop -u 1000"
nocap="$VM_HELPERS/vm-drop -c"

# vm-case: user_time user_date user_rtc_time user_s user_k
refused user_time "$system" $user $KEP 12:00
refused user_date "$system_de" $user $KEP_DE 1/1/2002
refused user_rtc_time "$rtc_read" $user $KEP -t 08:00
refused user_s "$rtc_read" $user $KEP -s
refused user_k "$system" $user $KEP -k 09:00

# Root without CAP_SYS_TIME can read /dev/rtc0 but set nothing.
# vm-case: nocap_time nocap_date nocap_rtc_time nocap_rtc_date nocap_s nocap_k
refused nocap_time "$system" $nocap $KEP 12:00
refused nocap_date "$system_de" $nocap $KEP_DE 1/1/2002
refused nocap_rtc_time "$rtc_set" $nocap $KEP -t 08:00
refused nocap_rtc_date "$rtc_set" $nocap $KEP -t 1/1/2002
refused nocap_s "$system" $nocap $KEP -s
refused nocap_k "$system" $nocap $KEP -k 09:00
# (Its reading lies between the RTC's just before and just after the run.)
rtc_before=$(rtc_text)
run $nocap $KEP -t -f "$ISO"
rtc_after=$(rtc_text)
case "$rc/$out" in "66/$rtc_before"|"66/$rtc_after") pass nocap_reads_rtc ;;
*) fail nocap_reads_rtc "got '$rc/$out', the RTC read '$rtc_before' before and '$rtc_after' after" ;; esac

# Calibration: -n with a time sets the clock with its new record; refused,
# no record is made.
run $nocap $KEP -n 12:00
if [ "$rc" = 255 ] && [ "$err" = "$system
The clock was not changed." ] && [ -z "$out" ] && [ ! -e "${KEP%/*}/kep.dat" ]; then
    pass nocap_calibration_leaves_no_record
else
    fail nocap_calibration_leaves_no_record "exit $rc, err '$err', $(ls -l ${KEP%/*})"
fi

# vm-case: readonly_time readonly_rtc
refused readonly_time "kep: Unable to set the system clock: the host's clocks are read-only (KEP_HOST_CLOCK=readonly)" \
    env KEP_HOST_CLOCK=readonly $KEP 12:00
refused readonly_rtc "kep: Unable to set the real-time clock: the host's clocks are read-only (KEP_HOST_CLOCK=readonly)" \
    env KEP_HOST_CLOCK=readonly $KEP -t 08:00

# A refused correction leaves the calibration record as it was: -r with a
# time and -d set the clock, and must not record a setting that never happened.
record=${KEP%/*}/kep.dat
# keeps_record NAME COMMAND...: refused, and the record unchanged.
# vm-case: nocap_r_keeps_record nocap_d_keeps_record
keeps_record() {
    _name=$1
    shift
    cp "$record" $SCRATCH/before.dat
    run "$@"
    if [ "$rc" = 255 ] && [ "$err" = "${refusal:-$system}" ] && cmp -s $SCRATCH/before.dat "$record"; then
        pass "$_name"
    else
        fail "$_name" "exit $rc, out '$out', err '$err', record $(od -An -tx1 "$record")"
    fi
}
# Both say that the clock stayed as it was.
refusal="$system
The clock was not changed."
run $KEP -n
date -u -s "@$(($(sys_epoch) + 86400 + 30))" >/dev/null
keeps_record nocap_r_keeps_record $nocap $KEP -r 11:05:09
run $KEP -r 11:05:09
date -u -s "@$(($(sys_epoch) + 86400 + 30))" >/dev/null
keeps_record nocap_d_keeps_record $nocap $KEP -d
