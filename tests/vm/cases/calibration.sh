# Calibration with real settings of the clock: -n starts it, the clock is
# moved by date -s to simulate a day's drift, -r with the true time reports
# the error and the rate and sets the clock, -d a day later sets the clock by
# the predicted correction, -v reports it. The guest keeps UTC. Each program
# start takes a good part of a second in the guest, and the record keeps whole
# seconds: the figures are checked to within a second.
record=${KEP%/*}/kep.dat
day=86400

# figure TEXT WORDS: the whole number after WORDS in TEXT (or "none").
figure() {
    _f=$(echo "$1" | tr '\n' ' ' | sed -n "s/.*$2 \([0-9]*\).*/\1/p")
    echo "${_f:-none}"
}
# expect_figure NAME TEXT WORDS EXPECTED: that number within 1 of EXPECTED.
expect_figure() {
    _n=$(figure "$2" "$3")
    if [ "$_n" != none ] && near "$_n" "$4" 1; then pass "$1"; else fail "$1" "$2"; fi
}

t0=$(sys_epoch)
rtc=$(($(rtc_epoch) - $(uptime_s)))
run $KEP -n
case $out/$rc in
    "Calibration started 11:05:"[01][0-9]" 3/7/01./66") pass n_starts ;;
    *) fail n_starts "$out/$rc" ;;
esac
[ -s "$record" ] && pass n_writes_record || fail n_writes_record "no $record"

# A day later the clock is 30 seconds fast.
date -u -s "@$((t0 + day + 30))" >/dev/null
run $KEP -r 11:05:09
now=$(sys_epoch)
expect_near r_sets_true_time "$now" "$((t0 + day))" 1
expect_figure r_reports_gain "$out" "during which time the clock gained" 30
expect_figure r_reports_rate "$out" "The clock gains" 30

# Another day: again 30 seconds fast; -d takes them off.
date -u -s "@$((now + day + 30))" >/dev/null
run $KEP -d
expect_near d_sets_predicted_time "$(sys_epoch)" "$((now + day))" 1
expect_figure d_reports_correction "$out" "(a gain of" 30
# The RTC follows the corrected clock, so that the next start keeps it.
expect_near d_sets_rtc "$(rtc_epoch)" "$(sys_epoch)" 1

run $KEP -v
expect_figure v_reports_rate "$out" "The clock gains" 30

# A slow clock, in the German edition (a record of its own).
cp $KEP_DE $SCRATCH/kep-de
reset_clocks
run $SCRATCH/kep-de -n
date -u -s "@$((t0 + 2 * day - 60))" >/dev/null
run $SCRATCH/kep-de -r 11:05:09
expect_near r_de_sets_true_time "$(sys_epoch)" "$((t0 + 2 * day))" 1
expect_figure r_de_reports_loss "$out" "The clock loses" 30
date -u -s "@$((t0 + 3 * day - 30))" >/dev/null
run $SCRATCH/kep-de -d
expect_near d_de_sets_predicted_time "$(sys_epoch)" "$((t0 + 3 * day))" 1
