# The drift harness (busybox sh, sourced by a case after lib.sh): a machine
# whose system clock really runs DRIFT_PPM fast, booted and shut down within
# one guest boot, and lived with on a schedule. The truth is
# CLOCK_MONOTONIC_RAW plus a constant DRIFT_C, moved on over each off period;
# all times here are true seconds since 1970 or local times in DRIFT_ZONE.
#
# The hardware: the guest kernel's frequency is DRIFT_PPM at every boot, and
# the shim (libvm-drift-shim.so, preloaded into kep only) hides it from kep,
# so kep sees only the frequency it set itself. While the machine is off the
# RTC gathers DRIFT_OFF_PPM of the off time (written in phase at the boot);
# a boot then sets the system clock from it as the kernel does, and kep sees
# a new boot id and monotonic clocks that restarted.
#
# The policy: DRIFT_POLICY=kep (the boot unit's and the timer's commands,
# taken from the package's units, references with kep -r) or refs (the
# clock set with kep to the typed time at each reference, nothing else).
#
# A scenario: drift_start "DATE TIME", then steps such as drift_new,
# drift_reference "DATE TIME" [TYPED], drift_off "DATE TIME" "DATE TIME"
# [dead], drift_boot, drift_set "DATE TIME", drift_zone ZONE, drift_view,
# drift_until, and drift_finish. Before each step the machine runs on to
# its moment: the error is sampled every DRIFT_STEP true seconds (and a
# second before and right after every event) into DRIFT_SAMPLES as
# "TRUE ERROR EVENT" lines, and the timer's command runs at each local
# noon. drift_figures reads the samples.
DRIFT_PPM=${DRIFT_PPM:-35}
DRIFT_OFF_PPM=${DRIFT_OFF_PPM:--20}
DRIFT_ZONE=${DRIFT_ZONE:-UTC}
DRIFT_POLICY=${DRIFT_POLICY:-kep}
DRIFT_STEP=${DRIFT_STEP:-1800}
DRIFT=$VM_HELPERS/vm-drift
DRIFT_SHIM=$VM_HELPERS/libvm-drift-shim.so
DRIFT_UNITS=${DRIFT_UNITS:-/opt/units}

drift_calc() { awk "BEGIN { printf \"$1\", $2 }"; }
drift_epoch() { date -d "$1" +%s; }
drift_truth() { $DRIFT truth "$DRIFT_C"; }
drift_note() { echo "== $(date -d @"$(drift_truth | cut -d. -f1)" '+%Y-%m-%d %H:%M:%S %Z') $*" >>"$DRIFT_LOG"; }
drift_sample() { echo "$($DRIFT sample "$DRIFT_C") $1" >>"$DRIFT_SAMPLES"; }

# kep as the machine runs it (output to the log); drift_kep_at starts it at
# the true second T, as one who types at that second.
drift_kep() {
    drift_note "kep $*"
    LD_PRELOAD=$DRIFT_SHIM "$KEP" "$@" >>"$DRIFT_LOG" 2>&1
    echo "-> $?" >>"$DRIFT_LOG"
}
drift_kep_at() {
    _at=$1
    shift
    VM_DRIFT_PRELOAD=$DRIFT_SHIM $DRIFT at "$DRIFT_C" "$_at" "$KEP" "$@" >>"$DRIFT_LOG.out" 2>&1
    _rc=$?
    drift_note "kep $* (at the true second)"
    cat "$DRIFT_LOG.out" >>"$DRIFT_LOG" && rm -f "$DRIFT_LOG.out"
    echo "-> $_rc" >>"$DRIFT_LOG"
}

# The kep commands a unit's Exec line (ExecStart, ExecStop) runs, while the
# calibration file it is conditioned on exists.
drift_unit() {
    [ "$DRIFT_POLICY" = kep ] && [ -e "${KEP%/*}/kep.dat" ] || return 0
    if [ -f "$DRIFT_UNITS/$1" ]; then
        sed -n "s|^$2=[-@:+!]*/usr/bin/kep\(.*\)|\1|p" "$DRIFT_UNITS/$1"
    elif [ "$2" = ExecStart ]; then
        echo " -d"
    fi | while read -r _args; do drift_kep $_args; done
}

# The machine runs on to the true time T: samples on the grid and, for the
# timer, its command at each local noon.
drift_until() {
    while [ "$DRIFT_NEXT" -lt "$1" ]; do
        $DRIFT at "$DRIFT_C" "$DRIFT_NEXT"
        drift_sample -
        if [ "$(date -d @"$DRIFT_NEXT" +%H:%M)" = 12:00 ]; then
            drift_unit kep.service ExecStart
            drift_sample timer
        fi
        DRIFT_NEXT=$((DRIFT_NEXT + DRIFT_STEP))
    done
    $DRIFT at "$DRIFT_C" "$1"
}
drift_grid() { DRIFT_NEXT=$((($(drift_truth | cut -d. -f1) / DRIFT_STEP + 1) * DRIFT_STEP)); }

# The kernel's part of a boot and the new boot's identity, as kep sees them.
# The phase at which the kernel reads the RTC differs from boot to boot.
drift_power_on() {
    DRIFT_PHASE=$(drift_calc %.3f "(0.15 + 0.35 * $DRIFT_BOOTS) % 1")
    set -- $($DRIFT boot "$DRIFT_PPM" "$DRIFT_PHASE" 2)
    export VM_DRIFT_MONO_NS=$1 VM_DRIFT_RAW_NS=$2
    cat /proc/sys/kernel/random/uuid >"$VM_DRIFT_BOOT_ID"
    DRIFT_BOOTS=$((DRIFT_BOOTS + 1))
}

# drift_start "DATE TIME": the first boot, both clocks right at that moment,
# no calibration yet; the samples and the log are named after the case and
# the policy, the boots' figures (number, the RTC's error written, the
# phase the kernel read it at, the system clock's error it left) in .boots.
drift_start() {
    DRIFT_SAMPLES=$SCRATCH/$VM_GROUP-$DRIFT_POLICY.samples
    DRIFT_LOG=$SCRATCH/$VM_GROUP-$DRIFT_POLICY.log
    DRIFT_BOOTS=0
    DRIFT_RTC_ERROR=0
    DRIFT_DEAD=
    export TZ=$DRIFT_ZONE VM_DRIFT_PPM=$DRIFT_PPM VM_DRIFT_BOOT_ID=$SCRATCH/boot_id VM_DRIFT_LOG=$DRIFT_LOG
    # A sanitizer build of kep takes the shim only so.
    export ASAN_OPTIONS=verify_asan_link_order=0
    rm -f "${KEP%/*}/kep.dat"
    : >"$DRIFT_SAMPLES"
    : >"$DRIFT_LOG"
    : >"${DRIFT_SAMPLES%.samples}.boots"
    drift_power_on
    DRIFT_C=$($DRIFT start "$(drift_epoch "$1")")
    $DRIFT rtc-write "$DRIFT_C" 0
    drift_note "start: policy $DRIFT_POLICY, running $DRIFT_PPM ppm, the RTC $DRIFT_OFF_PPM ppm while off"
    drift_sample start
    drift_grid
}

# drift_new "DATE TIME": kep -n then, with kep (it takes the clock as right).
drift_new() {
    drift_until "$(drift_epoch "$1")"
    [ "$DRIFT_POLICY" = kep ] && drift_kep -n
    drift_sample new
}

# drift_reference "DATE TIME" [TYPED]: a reference typed at that true second
# (TYPED, if given, is what was typed instead of the right time).
drift_reference() {
    _t=$(drift_epoch "$1")
    drift_until $((_t - 1))
    drift_sample before
    _typed=${2:-$(date -d @"$_t" +%H:%M:%S)}
    if [ "$DRIFT_POLICY" = kep ]; then drift_kep_at "$_t" -r "$_typed"; else drift_kep_at "$_t" "$_typed"; fi
    if [ -n "$2" ]; then drift_sample mistyped; else drift_sample reference; fi
}

# drift_set "DATE TIME": the clock set by hand to that time and date (after
# a dead battery), typed at that true second; no reference.
drift_set() {
    _t=$(drift_epoch "$1")
    drift_until $((_t - 1))
    drift_sample before
    drift_kep_at "$_t" "$(date -d @"$_t" +%H:%M:%S)" "$(date -d @"$_t" +%d/%m/%Y)"
    drift_sample set
}

# drift_view: kep -v into the log, with kep.
drift_view() { [ "$DRIFT_POLICY" = kep ] && drift_kep -v; }

# drift_zone ZONE: the machine moves to another zone.
drift_zone() {
    DRIFT_ZONE=$1
    export TZ=$1
    drift_note "zone $1"
}

# drift_off "DATE TIME" "DATE TIME" [dead]: runs on to the first, shuts
# down then and is off until the second; "dead" when the RTC's battery dies
# meanwhile (it restarts at 2000-01-01 00:00:00 UTC).
drift_off() {
    drift_until "$(drift_epoch "$1")"
    drift_sample off
    drift_unit kep-boot.service ExecStop
    _rtc=$($DRIFT rtc-error "$DRIFT_C")
    _end=$(drift_epoch "$2")
    _off=$(drift_calc %.6f "$_end - $(drift_truth)")
    DRIFT_C=$(drift_calc %.9f "$DRIFT_C + $_off")
    if [ "$3" = dead ]; then
        DRIFT_RTC_ERROR=$((946684800 - _end))
        DRIFT_DEAD=-dead
    else
        DRIFT_RTC_ERROR=$(drift_calc %.6f "$_rtc + $_off * $DRIFT_OFF_PPM / 1000000")
        DRIFT_DEAD=
    fi
    drift_note "off for $(drift_calc %.2f "$_off / 3600") h: the RTC $_rtc s at the shutdown, $DRIFT_RTC_ERROR s at the boot"
}

# drift_boot: the next boot, the RTC as the off time left it; the boot
# unit's command follows the kernel's setting of the clock.
drift_boot() {
    $DRIFT rtc-write "$DRIFT_C" "$DRIFT_RTC_ERROR"
    drift_power_on
    drift_note "boot $DRIFT_BOOTS$DRIFT_DEAD"
    drift_sample kernel$DRIFT_DEAD
    echo "$DRIFT_BOOTS $DRIFT_RTC_ERROR $DRIFT_PHASE $(tail -n 1 "$DRIFT_SAMPLES" | cut -d' ' -f2)" >>"${DRIFT_SAMPLES%.samples}.boots"
    drift_unit kep-boot.service ExecStart
    drift_sample boot$DRIFT_DEAD
    drift_grid
}

# drift_finish "DATE TIME": runs on to then and keeps the samples and the
# log in the results on the share.
drift_finish() {
    drift_until "$(drift_epoch "$1")"
    drift_sample end
    if [ -d /host/results ]; then cp "$DRIFT_SAMPLES" "$DRIFT_LOG" "${DRIFT_SAMPLES%.samples}.boots" /host/results/; fi
}

# drift_figures [FROM [UPTO]]: the figures of the samples (see
# drift-figures.awk), from the FROMth correct reference (2) up to the first
# sample tagged UPTO (mistyped).
drift_figures() { awk -v from="${1:-2}" -v upto="${2:-mistyped}" -f /opt/drift-figures.awk "$DRIFT_SAMPLES"; }
