# Sourced before each case file in the guest (busybox sh). Each case reports
# itself once with `pass NAME` or `fail NAME "detail"`; the host turns each
# NAME into the CTest test vm.<group>.<NAME>. A case that is announced in the
# file but never reported counts as failed.

pass() {
    echo "pass $1" >>"$VM_RESULTS"
    echo "PASS $1"
}

fail() {
    echo "fail $1 $2" | tr '\n' ' ' >>"$VM_RESULTS"
    echo >>"$VM_RESULTS"
    echo "FAIL $1: $2"
}

# note NAME TEXT: a line that the host shows with the case's verdict (figures
# a case measured).
note() {
    echo "note $1 $2" | tr '\n' ' ' >>"$VM_RESULTS"
    echo >>"$VM_RESULTS"
    echo "NOTE $1: $2"
}

# run CMD...: runs it, keeping its output in $out, its errors in $err and its
# exit code in $rc.
run() {
    "$@" >"$SCRATCH/.out" 2>"$SCRATCH/.err"
    rc=$?
    out=$(cat "$SCRATCH/.out")
    err=$(cat "$SCRATCH/.err")
}

# expect NAME ACTUAL EXPECTED: passes when both texts are equal.
expect() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got '$2', expected '$3'"; fi
}

# near ACTUAL EXPECTED TOLERANCE: integers within the tolerance (true/false).
near() {
    _d=$(($1 - $2))
    [ ${_d#-} -le "$3" ]
}

# expect_near NAME ACTUAL EXPECTED TOLERANCE
expect_near() {
    if near "$2" "$3" "$4"; then pass "$1"; else fail "$1" "got $2, expected $3 +/- $4"; fi
}

# The guest's clocks, read with its own tools: seconds since 1970 of the
# system clock, and of the RTC as the kernel reads it (the RTC taken as UTC).
sys_epoch() { date +%s; }
rtc_epoch() { cat /sys/class/rtc/rtc0/since_epoch; }
# Whole seconds since the guest started: for what runs on unset.
uptime_s() { cut -d. -f1 /proc/uptime; }
# The RTC's reading as busybox hwclock shows it ("YYYY-MM-DD HH:MM:SS", as stored).
rtc_text() { echo "$(cat /sys/class/rtc/rtc0/date) $(cat /sys/class/rtc/rtc0/time)"; }
# Seconds since 1970 of a UTC time "YYYY-MM-DD HH:MM:SS".
utc_epoch() { date -u -d "$1" +%s; }

# le32 N: the four bytes of a little-endian 32-bit field.
le32() {
    _v=$(($1 & 0xFFFFFFFF))
    printf "\\$(printf %o $((_v & 255)))\\$(printf %o $(((_v >> 8) & 255)))\\$(printf %o $(((_v >> 16) & 255)))\\$(printf %o $(((_v >> 24) & 255)))"
}

# reset_clocks [SECONDS]: both clocks to that time (default: the boot's start
# time), the RTC keeping UTC.
reset_clocks() {
    date -u -s "@${1:-$VM_BASE_EPOCH}" >/dev/null && hwclock -u -w
}

# set_rtc "YYYY-MM-DD HH:MM:SS": the RTC's registers to that reading, with the
# guest's own tools; the system clock is put back where it was.
set_rtc() {
    _now=$(date +%s)
    date -u -s "$1" >/dev/null && hwclock -u -w
    date -u -s "@$_now" >/dev/null
}

# lag_of OUTPUT: the difference -tt reported in OUTPUT, in hundredths,
# negative when the RTC is ahead; "none" when it reported none.
lag_of() {
    echo "$1" | tr , . | awk '/The RTC time is (behind|ahead) by/ {
        for (i = 1; i <= NF; i++) if ($i == "by") v = $(i + 1)
        v = int(v * 100 + 0.5); if ($0 ~ /ahead/) v = -v; print v; found = 1 }
        END { if (!found) print "none" }'
}

# The format that shows a reading in full.
ISO='$Y-$0m-$0d $0H:$0n:$0s'

# Whether $KEP is a sanitizer build: it starts a good part of a virtual
# second slower in the guest, which a reference typed at the true second
# counts as the clock's error, so that the drift cases' accuracy is the
# plain build's to show.
sanitized() { grep -q __asan_init "$KEP"; }
