# vm-rtc-base: 2026-03-28T11:00:00
# Calibration under a real zone with summer time (Europe/Berlin, 2026: it
# begins at 01:00 UTC on 29 March, 02:00 becoming 03:00, and ends at 01:00
# UTC on 25 October, 03:00 becoming 02:00 so that 02:00 to 03:00 is shown
# twice). Calibration counts in local standard time: a change of summer
# time is no error of the clock, no setting to be found and no reason for a
# correction. A time service keeping the clock stops -d. Both editions.
export TZ=Europe/Berlin
clock=$VM_HELPERS/vm-clock
ntp=$VM_HELPERS/vm-ntp

# set_utc "YYYY-MM-DD HH:MM:SS": sets the system clock, just into that
# second, so that the run that follows reads the same second.
set_utc() { $clock set "$(utc_epoch "$1").02"; }
# clock_at NAME "YYYY-MM-DD HH:MM:SS": the system clock is there (UTC), +/- 3 s
# (what matters here is hours; the runs before may have taken a while).
clock_at() { expect_near "$1" "$(sys_epoch)" "$(utc_epoch "$2")" 3; }
# Hundredths of a second: of the system clock, and since boot (which no
# setting of the clock moves).
clock_cs() { $clock now | sed 's/^\([0-9]*\)\.\([0-9][0-9]\).*/\1\2/'; }
boot_cs() { cut -d' ' -f1 /proc/uptime | tr -d .; }
# stepped CMD...: runs it as run does and sets $step to how far it set the
# system clock, in hundredths of a second.
stepped() {
    _c0=$(clock_cs) _b0=$(boot_cs)
    run "$@"
    _c1=$(clock_cs) _b1=$(boot_cs)
    step=$((_c1 - _c0 - (_b1 - _b0)))
}
# has TEXT: standard output of the last run contains it.
has() { case $out in *"$1"*) return 0 ;; esac; return 1; }

for edition in en de; do
    if [ $edition = en ]; then
        kep=$KEP day="1 day" hour_ten="1 hour and 10 minutes" point=. seconds=seconds minutes="3 minutes and 5"
        three_minutes="3 minutes" almost_three="2 minutes and 59 seconds"
    else
        kep=$KEP_DE day="1 Tag" hour_ten="1 Stunde und 10 Minuten" point=, seconds=Sekunden minutes="3 Minuten und 5"
        three_minutes="3 Minuten" almost_three="2 Minuten und 59 Sekunden"
    fi
    export KEP_DAT=$SCRATCH/$edition.dat

    # Spring: started at noon on Saturday, referenced a day later at 13:00
    # summer time, when the clock was right: no error, and the day is a day.
    # vm-case: spring_right_clock_en spring_right_clock_de spring_right_clock_sets_en spring_right_clock_sets_de
    rm -f "$KEP_DAT"
    set_utc '2026-03-28 11:00:00'
    run $kep -nq
    set_utc '2026-03-29 11:00:00'
    run $kep -r 13:00:00
    if [ "$rc" = 78 ] && has "The current time is correct - no reference made." &&
        has "Calibration has been in progress for $day
(started at" && [ -z "$err" ]; then
        pass spring_right_clock_$edition
    else
        fail spring_right_clock_$edition "exit $rc, out '$out', errors '$err'"
    fi
    clock_at spring_right_clock_sets_$edition '2026-03-29 11:00:00'

    # The same reference with the clock two seconds fast: a gain of two
    # seconds over one day, 2.00 seconds a day (not 1.92 over 25 hours).
    # vm-case: spring_gain_en spring_gain_de spring_gain_sets_en spring_gain_sets_de
    set_utc '2026-03-29 11:00:02'
    run $kep -r 13:00:00
    if has "Calibration period was $day," && has "the clock gained 2 $seconds." &&
        has "The clock gains 2${point}00 seconds a day." && [ -z "$err" ]; then
        pass spring_gain_$edition
    else
        fail spring_gain_$edition "exit $rc, out '$out', errors '$err'"
    fi
    clock_at spring_gain_sets_$edition '2026-03-29 11:00:00'

    # Autumn: started at 02:30 in summer time, referenced at 02:40 in the
    # repeated hour, an hour and ten minutes later; the typed 02:40 is the
    # one of the moment it is typed, and the clock stays in that hour.
    # vm-case: autumn_repeated_hour_en autumn_repeated_hour_de
    # vm-case: autumn_repeated_hour_sets_en autumn_repeated_hour_sets_de
    rm -f "$KEP_DAT"
    set_utc '2026-10-25 00:30:00'
    run $kep -nq
    set_utc '2026-10-25 01:40:00'
    run $kep -r 02:40:00
    if has "The current time is correct - no reference made." && has "in progress for $hour_ten" &&
        [ -z "$err" ]; then
        pass autumn_repeated_hour_$edition
    else
        fail autumn_repeated_hour_$edition "exit $rc, out '$out', errors '$err'"
    fi
    clock_at autumn_repeated_hour_sets_$edition '2026-10-25 01:40:00'

    # A day after the start, three seconds fast: 3.00 seconds a day, not
    # 3.13 over the 23 hours the wall clock shows.
    # vm-case: autumn_gain_en autumn_gain_de
    set_utc '2026-10-26 00:30:03'
    run $kep -r 01:30:00
    if has "Calibration period was $day," && has "the clock gained 3 $seconds." &&
        has "The clock gains 3${point}00 seconds a day." && [ -z "$err" ]; then
        pass autumn_gain_$edition
    else
        fail autumn_gain_$edition "exit $rc, out '$out', errors '$err'"
    fi

    # -m across each change finds nothing; a key ends it.
    for change in '2026-03-29 01:00:00' '2026-10-25 01:00:00'; do
        season=spring
        [ "${change#2026-10}" != "$change" ] && season=autumn
        # vm-case: monitor_across_spring_en monitor_across_spring_de monitor_across_autumn_en monitor_across_autumn_de
        rm -f "$KEP_DAT"
        $kep -nq
        cp "$KEP_DAT" "$SCRATCH/before.dat"
        $clock set $(($(utc_epoch "$change") - 3))
        result=$($VM_HELPERS/vm-pty "$SCRATCH/monitor.out" 8000 x $kep -m)
        screen=$(tr -d '\r' <"$SCRATCH/monitor.out")
        crossed=no
        [ "$(sys_epoch)" -gt "$(utc_epoch "$change")" ] && crossed=yes
        case $screen in
            *Found*) fail monitor_across_${season}_$edition "found an update: '$screen'" ;;
            *"Aborted."*)
                if [ $crossed = yes ] && cmp -s "$KEP_DAT" "$SCRATCH/before.dat" &&
                    [ "${result%%
*}" != killed ]; then
                    pass monitor_across_${season}_$edition
                else
                    fail monitor_across_${season}_$edition "crossed: $crossed, record changed or '$result'"
                fi
                ;;
            *) fail monitor_across_${season}_$edition "not stopped by the key: '$screen' ($result)" ;;
        esac
    done

    # -m finds a setting of the clock by another process (date -s to four
    # minutes past, two seconds after the wait began, after the change to
    # summer time) and takes it as the reference: the clock lost 3 minutes
    # and 58 seconds (give or take the second of the watch step).
    # vm-case: monitor_finds_date_s_en monitor_finds_date_s_de
    rm -f "$KEP_DAT"
    set_utc '2026-03-29 08:00:00'
    $kep -nq
    set_utc '2026-03-30 08:00:00'
    (sleep 2 && date -u -s '2026-03-30 08:04:00' >/dev/null) &
    $VM_HELPERS/vm-pty "$SCRATCH/monitor.out" 8000 x $kep -m >/dev/null
    wait
    screen=$(tr -d '\r' <"$SCRATCH/monitor.out")
    case $screen in
        *Found.*"Calibration period was $day "*"the clock lost $minutes"*)
            pass monitor_finds_date_s_$edition ;;
        *) fail monitor_finds_date_s_$edition "'$screen'" ;;
    esac

    # hwclock -s from the RTC, which runs three minutes ahead of the system
    # clock, is found as well (the RTC tells whole seconds: 3 minutes, give
    # or take one).
    # vm-case: monitor_finds_hwclock_s_en monitor_finds_hwclock_s_de
    rm -f "$KEP_DAT"
    set_utc '2026-03-30 08:00:00'
    hwclock -u -w
    $kep -nq
    $clock set $(($(utc_epoch '2026-03-30 08:00:00') - 180))
    (sleep 2 && hwclock -u -s) &
    $VM_HELPERS/vm-pty "$SCRATCH/monitor.out" 8000 x $kep -m >/dev/null
    wait
    screen=$(tr -d '\r' <"$SCRATCH/monitor.out")
    case $screen in
        *Found.*"the clock lost $three_minutes"* | *Found.*"the clock lost $almost_three"*) pass monitor_finds_hwclock_s_$edition ;;
        *) fail monitor_finds_hwclock_s_$edition "'$screen'" ;;
    esac

    # A setting that leaves the clock where it was (the kernel still gives
    # notice of it) is no update: the wait goes on until the key.
    # vm-case: monitor_ignores_a_null_setting_en monitor_ignores_a_null_setting_de
    (sleep 2 && $clock set "$($clock now)") &
    $VM_HELPERS/vm-pty "$SCRATCH/monitor.out" 5000 x $kep -m >/dev/null
    wait
    screen=$(tr -d '\r' <"$SCRATCH/monitor.out")
    case $screen in
        *Found*) fail monitor_ignores_a_null_setting_$edition "'$screen'" ;;
        *Aborted.*) pass monitor_ignores_a_null_setting_$edition ;;
        *) fail monitor_ignores_a_null_setting_$edition "not stopped by the key: '$screen'" ;;
    esac

    # A drift correction across the change in autumn: a clock that gains a
    # minute a day is set back by what 25 hours on the scale predict.
    # While a time service keeps the clock, -d steps nothing: the service
    # keeps it right, so the current time becomes the reference (as -rr
    # takes it), and the run succeeds.
    # vm-case: drift_beside_time_service_takes_reference_en drift_beside_time_service_takes_reference_de
    # vm-case: drift_beside_time_service_leaves_the_clock_en drift_beside_time_service_leaves_the_clock_de
    # vm-case: drift_corrects_across_autumn_en drift_corrects_across_autumn_de
    rm -f "$KEP_DAT"
    set_utc '2026-10-23 10:00:00'
    $kep -nq
    set_utc '2026-10-24 10:01:00'
    $kep -rq 12:00:00
    cp "$KEP_DAT" "$SCRATCH/before.dat"
    set_utc '2026-10-25 11:00:00'
    $ntp synced
    stepped $kep -d
    case "$out" in "The system clock is kept by a time service; the current time is taken as the reference."*) said=yes ;; *) said=no ;; esac
    run $kep -v
    case "$out" in "Last reference or adjustment was at 12:00:00 25/10/26,"*|"Last reference or adjustment was at So, 25.10.26 12:00:00,"*) moved=yes ;; *) moved=no ;; esac
    if [ "$rc" != 255 ] && [ $said = yes ] && [ $moved = yes ] && [ -z "$err" ]; then
        pass drift_beside_time_service_takes_reference_$edition
    else
        fail drift_beside_time_service_takes_reference_$edition "exit $rc, said $said, moved $moved ('$out'), errors '$err', $($ntp status)"
    fi
    expect_near drift_beside_time_service_leaves_the_clock_$edition "$step" 0 20
    $ntp unsynced
    cp "$SCRATCH/before.dat" "$KEP_DAT"
    # -60 * 90000 / 86460 = -62.46: the clock goes back 62 seconds, and by
    # up to 0.9 s more or 0.1 s less, as a setting lands a tenth of a second
    # into the second whatever fraction the clock showed.
    set_utc '2026-10-25 11:00:00'
    stepped $kep -dq
    if [ "$rc" != 255 ] && [ -z "$err" ] && near "$step" -6240 55; then
        pass drift_corrects_across_autumn_$edition
    else
        fail drift_corrects_across_autumn_$edition "exit $rc, errors '$err', set by $step hundredths"
    fi
done
