# The RTC in the hour repeated when summer time ends (Europe/Berlin, RTC in
# UTC: 25 October 2026, 03:00 CEST becoming 02:00 CET at 01:00 UTC, so that
# 02:00 to 03:00 is shown twice). No RTC time goes through a local-time
# round trip it does not need: -k keeps the RTC as it runs, and a local time
# typed for -t is taken at its occurrence nearer to now, as for the system
# clock. An RTC kept in local time, read in that hour, is taken at the
# occurrence nearer to the system clock's time.
export TZ=Europe/Berlin
clock=$VM_HELPERS/vm-clock
rtc_utc() { rtc_epoch; }

for edition in en de; do
    if [ $edition = en ]; then kep=$KEP; else kep=$KEP_DE; fi
    rm -f /etc/adjtime
    # The first 02:20 (CEST, 00:20 UTC), both clocks there.
    # vm-case: k_in_repeated_hour_keeps_rtc_en k_in_repeated_hour_keeps_rtc_de
    # vm-case: t_in_repeated_hour_nearer_en t_in_repeated_hour_nearer_de
    $clock set "$(utc_epoch '2026-10-25 00:20:00')"
    $clock rtc-follow
    rtc=$(($(rtc_utc) - $(uptime_s)))
    run $kep -q -k 12:00
    expect_near k_in_repeated_hour_keeps_rtc_$edition "$(($(rtc_utc) - $(uptime_s)))" "$rtc" 1
    # 02:40 is 00:40 UTC (its first showing, 20 minutes from now), not 01:40.
    $clock set "$(utc_epoch '2026-10-25 00:20:00')"
    run $kep -q -t 02:40
    expect_near t_in_repeated_hour_nearer_$edition "$(rtc_utc)" "$(utc_epoch '2026-10-25 00:40:00')" 1
    # The second 02:20 (CET, 01:20 UTC): 02:40 now is 01:40 UTC.
    # vm-case: t_in_repeated_hour_later_en t_in_repeated_hour_later_de
    $clock set "$(utc_epoch '2026-10-25 01:20:00')"
    run $kep -q -t 02:40
    expect_near t_in_repeated_hour_later_$edition "$(rtc_utc)" "$(utc_epoch '2026-10-25 01:40:00')" 1

    # An RTC in local time reading 02:30, the system clock at the first
    # 02:20: -s takes the RTC's 02:30 at its first showing (00:30 UTC).
    # vm-case: local_rtc_read_nearer_en local_rtc_read_nearer_de
    printf '0.0 0 0\n0\nLOCAL\n' >/etc/adjtime
    $clock set "$(utc_epoch '2026-10-25 00:20:00')"
    set_rtc "2026-10-25 02:30:00"
    run $kep -q -s
    expect_near local_rtc_read_nearer_$edition "$(sys_epoch)" "$(utc_epoch '2026-10-25 00:30:00')" 1
done
rm -f /etc/adjtime
