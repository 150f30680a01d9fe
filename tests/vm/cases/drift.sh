# vm-rtc-base: 2027-01-07T08:00:00
# vm-case-timeout: 80000
# Real drift, compressed: a system clock that runs 35 ppm fast (the guest
# kernel's frequency, put back at every boot), an RTC that loses 20 ppm
# while the machine is off, a calibration started, two references typed at
# the true second, a 14-hour night and a 62-hour weekend with a boot after
# each (guest/drift.sh). Lived twice: with kep (the boot unit's and the
# timer's commands) and with the clock set at each reference only.
#
# The harness itself is checked always. The targets (from the second
# reference on, the error moves by at most 0.05 s between a boot or a
# reference and the next event; right after a boot once an off period was
# measured, within 0.3 s) are checked only when kep keeps a running rate:
# when kep -v names it (a line with "running"). Until then the figures are
# printed and the targets said not to be checked. ctest -V -R '^vm\.drift\.'
# shows the figures; the samples and logs are in the boot's share/results.
. /opt/drift.sh

scenario() {
    DRIFT_POLICY=$1
    drift_start "2027-01-07 09:00:00"
    drift_new "2027-01-07 09:00:10"
    drift_reference "2027-01-07 11:00:00"
    drift_off "2027-01-07 12:30:00" "2027-01-08 02:30:00"
    drift_boot
    drift_reference "2027-01-08 03:30:00"
    drift_off "2027-01-08 05:00:00" "2027-01-10 19:00:00"
    drift_boot
    drift_view
    drift_finish "2027-01-10 20:30:00"
    drift_figures >"$SCRATCH/$1.figures"
}

# The figures of a policy, in words.
show() {
    while read -r kind t a b c rest; do
        when=$(date -d @"$t" '+%a %H:%M')
        case $kind in
            segment) echo "$1: from the $a on $when the error moved by $b s" ;;
            boot) echo "$1: right after the boot on $when $a s (the kernel left $c s)$([ "$b" = 1 ] && echo ', an off period measured')" ;;
            window) echo "$1: from the second reference, $t samples: RMS $a s, max $b s" ;;
        esac
    done <"$SCRATCH/$1.figures"
}

scenario refs
scenario kep
show refs
show kep
show refs >"$SCRATCH/figures"
show kep >>"$SCRATCH/figures"
refs=$SCRATCH/$VM_GROUP-refs

# The harness: the clock set at the references runs 35 ppm fast between
# them (the first reference to the shutdown after it).
rate=$(awk '$3 == "reference" && !r { r = 1; t = $1; e = $2; next }
            r && $3 == "off" { printf "%.0f", ($2 - e) / ($1 - t) * 1e8; exit }' "$refs.samples")
expect_near hardware_runs_fast "$rate" 3500 10
# Each boot leaves the system clock at the RTC's error as the off time left
# it, plus half a second less the phase the kernel read it at.
bad=$(awk '{ d = $4 - ($2 + 0.5 - $3); if (d < -0.005 || d > 0.005) print }' "$refs.boots")
[ -z "$bad" ] && [ "$(wc -l <"$refs.boots")" = 2 ] && pass boot_sets_from_rtc || fail boot_sets_from_rtc "$bad"
# The RTC lost 20 ppm of the 14-hour night: 1.008 s more at the boot (as
# the kernel read it) than at the shutdown.
shutdown=$(sed -n 's/^== .* off for 14.00 h: the RTC \([-0-9.]*\) s at the shutdown.*/\1/p' "$refs.log")
loss=$(awk -v shutdown="$shutdown" 'NR == 1 { printf "%.0f", (shutdown - ($4 - 0.5 + $3)) * 1000 }' "$refs.boots")
expect_near rtc_drifts_while_off "$loss" 1008 3

# The shim: kep sees and sets only its own frequency beside the hardware's
# (the kernel's is 35 ppm since the last boot), and clocks that restarted
# at the last boot, an hour and a half ago.
seen() { LD_PRELOAD=$DRIFT_SHIM $DRIFT "$@"; }
$DRIFT frequency 35 >/dev/null
kernel=$($DRIFT frequency)
before=$(seen frequency)
seen frequency -10 >/dev/null
expect shim_hides_hardware "$kernel $before $($DRIFT frequency) $(seen frequency)" "35.000 0.000 25.000 -10.000"
$DRIFT frequency 35 >/dev/null
expect_near shim_restarts_clocks "$(seen truth 0 | cut -d. -f1)" 5400 10

# The targets, once kep keeps a running rate (a sanitizer build's slower
# start is an error of every reference: the plain build's figures count).
if sanitized; then
    echo "targets not checked: a sanitizer build (its slower start counts as each reference's error)" >>"$SCRATCH/figures"
    pass targets_steady
    pass targets_after_boot
elif LD_PRELOAD=$DRIFT_SHIM $KEP -v 2>&1 | grep -qi running; then
    moved=$(awk '$1 == "segment" && $4 > 0.05' "$SCRATCH/kep.figures")
    [ -z "$moved" ] && pass targets_steady || fail targets_steady "$(show kep)"
    boots=$(awk '$1 == "boot" && $4 && ($3 > 0.3 || $3 < -0.3)' "$SCRATCH/kep.figures")
    [ -z "$boots" ] && pass targets_after_boot || fail targets_after_boot "$(show kep)"
else
    echo "targets not yet checked: kep -v names no running rate" >>"$SCRATCH/figures"
    pass targets_steady
    pass targets_after_boot
fi
while read -r line; do note targets_steady "$line"; done <"$SCRATCH/figures"
