# A time or a date operand sets the system clock and leaves the RTC alone;
# an impossible one changes nothing. Both editions; the guest keeps UTC.

# same_rtc NAME BEFORE: the RTC still runs from where it was (no set).
same_rtc() {
    expect_near "$1" "$(rtc_epoch)" "$2" 2
}
# rtc_follows NAME: the RTC was set with the system clock (the guest keeps
# it in UTC), so the next start of the machine keeps the setting.
rtc_follows() {
    expect_near "$1" "$(rtc_epoch)" "$(sys_epoch)" 1
}

for edition in en de; do
    if [ $edition = en ]; then kep=$KEP; else kep=$KEP_DE; fi

    # vm-case: time_operand_sets_system_en time_operand_sets_rtc_en time_operand_exit_en
    # vm-case: time_operand_sets_system_de time_operand_sets_rtc_de time_operand_exit_de
    run $kep -q 12:00:30
    expect_near time_operand_sets_system_$edition "$(sys_epoch)" "$(utc_epoch '2001-07-03 12:00:30')" 1
    rtc_follows time_operand_sets_rtc_$edition
    expect time_operand_exit_$edition "$rc/$err" "72/"

    # vm-case: date_operand_sets_system_en date_operand_sets_rtc_en
    # vm-case: date_operand_sets_system_de date_operand_sets_rtc_de
    run $kep -q 1/1/2002
    expect date_operand_sets_system_$edition "$(date -u '+%Y-%m-%d %H:%M')/$rc" "2002-01-01 12:00/72"
    rtc_follows date_operand_sets_rtc_$edition

    # Both at once: the last minute of a leap February.
    # vm-case: time_and_date_operands_en time_and_date_operands_de
    run $kep -q 23:59:00 29/2/2004
    expect time_and_date_operands_$edition "$(date -u '+%Y-%m-%d %H:%M')" "2004-02-29 23:59"

    # Impossible values: refused without a message, nothing changes.
    # vm-case: impossible_time_changes_nothing_en impossible_date_changes_nothing_en
    # vm-case: impossible_time_changes_nothing_de impossible_date_changes_nothing_de
    vm_clock=$VM_HELPERS/vm-clock
    $vm_clock set "$(utc_epoch '2001-07-03 11:05:09')"
    rtc=$(rtc_epoch)
    run $kep 25:00
    sys=$(sys_epoch)
    if near "$sys" "$(utc_epoch '2001-07-03 11:05:09')" 1 && [ "$rc" = 66 ] && [ -z "$err" ] && near "$(rtc_epoch)" "$rtc" 2; then
        pass impossible_time_changes_nothing_$edition
    else
        fail impossible_time_changes_nothing_$edition "clock $(date -u), exit $rc, errors '$err', out '$out'"
    fi
    run $kep -q 31/2/2003
    if [ "$(date -u +%Y-%m-%d)" = 2001-07-03 ] && [ "$rc" = 66 ] && [ -z "$err" ]; then
        pass impossible_date_changes_nothing_$edition
    else
        fail impossible_date_changes_nothing_$edition "clock $(date -u), exit $rc, errors '$err'"
    fi
done

# Local time: under TZ=Europe/Berlin (summer, UTC+2) 12:00 is 10:00 UTC.
TZ=Europe/Berlin run $KEP -q 12:00
expect local_time_operand_berlin "$(date -u +%H:%M)" "10:00"
# A date in winter keeps the local time of day (13:00 in summer and in winter
# Berlin), so the UTC time moves by the hour that summer time adds.
TZ=Europe/Berlin run $KEP -q 1/1/2002
expect winter_date_keeps_local_time "$(TZ=Europe/Berlin date '+%d.%m. %H:%M')/$(date -u +%H:%M)" "01.01. 12:00/11:00"
