# A month with real drift (guest/drift.sh), lived by DRIFT_POLICY (set by
# run.sh before this text): the system clock 35 ppm fast while it runs, the
# RTC losing 20 ppm while the machine is off; four 14-hour nights (the last
# with a dead battery) and a 62-hour weekend, the change to summer time on
# 28 March, a move from Berlin to London, kep -n, four correct references a
# week apart and a mistyped one (a minute off), the timer's command at
# noon and the boot unit's at every boot.
. /opt/drift.sh
DRIFT_PPM=35
DRIFT_OFF_PPM=-20
DRIFT_ZONE=Europe/Berlin

drift_start "2027-03-01 09:00:00"
drift_new "2027-03-01 09:00:30"
drift_off "2027-03-04 18:00:00" "2027-03-05 08:00:00"
drift_boot
drift_reference "2027-03-08 10:00:00"
drift_view
drift_reference "2027-03-15 10:00:00"
drift_view
drift_off "2027-03-17 18:00:00" "2027-03-18 08:00:00"
drift_boot
drift_off "2027-03-19 18:00:00" "2027-03-22 08:00:00"
drift_boot
drift_reference "2027-03-22 10:00:00"
drift_view
drift_off "2027-03-24 18:00:00" "2027-03-25 08:00:00"
drift_boot
drift_reference "2027-03-29 10:00:00"
drift_view
drift_until "$(drift_epoch "2027-03-30 09:00:00")"
drift_zone Europe/London
drift_reference "2027-03-31 10:00:00" 10:01:00
drift_view
drift_off "2027-03-31 18:00:00" "2027-04-01 08:00:00" dead
drift_boot
drift_set "2027-04-01 08:05:00"
drift_until "$(drift_epoch "2027-04-02 12:30:00")"
drift_view
drift_finish "2027-04-02 12:30:00"
pass month
