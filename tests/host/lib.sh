# Shared by the host tests: the real binaries on this machine, with its own
# clock (never set: KEP_HOST_CLOCK=readonly) and no virtual PC. Each test
# gets private copies of kep and kep-de, so that their calibration file lies
# in a folder of its own.
#
#   . lib.sh KEP KEP_DE      then: check NAME WANT_OUT WANT_CODE -- COMMAND...
#                            and at the end: finish
set -u
export KEP_HOST_CLOCK=readonly
unset KEP_MACHINE KEP_DAT LANG LANGUAGE LC_ALL LC_CTYPE LC_TIME LC_NUMERIC LC_MESSAGES
# A build with AddressSanitizer would refuse to start behind libfaketime's
# LD_PRELOAD; the two work together when the link-order check is off.
case ${ASAN_OPTIONS:-} in *verify_asan_link_order=0*) ;; *) export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ;; esac

[ $# -ge 2 ] || { echo "usage: $0 KEP KEP_DE" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kep-host-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/kep"
cp "$2" "$work/kep-de"
kep=$work/kep
kep_de=$work/kep-de
failures=0
skipped=0

skip_all() { echo "SKIPPED: $*"; exit 77; }

# The outcome of one run: $out_file, $err_file, $code.
out_file=$work/stdout
err_file=$work/stderr
run() {
    "$@" >"$out_file" 2>"$err_file" </dev/null
    code=$?
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# check NAME WANT_OUT WANT_CODE -- COMMAND...: standard output must be
# WANT_OUT (a newline is added unless it is empty), standard error empty
# and the exit code WANT_CODE.
check() {
    local name=$1 want_out=$2 want_code=$3
    shift 4
    run "$@"
    # CHECK_WITHOUT: an extended regular expression of lines left out of the
    # output compared.
    if [ -n "${CHECK_WITHOUT:-}" ]; then
        grep -Ev "$CHECK_WITHOUT" "$out_file" >"$out_file.kept" || true
        mv "$out_file.kept" "$out_file"
    fi
    if [ -n "$want_out" ]; then printf '%s\n' "$want_out"; fi >"$work/want"
    if ! cmp -s "$work/want" "$out_file"; then
        fail "$name: standard output"
        echo "  want: $(od -An -c "$work/want" | tr -s ' ')"
        echo "  got:  $(od -An -c "$out_file" | tr -s ' ')"
    fi
    if [ -s "$err_file" ]; then fail "$name: standard error: $(cat "$err_file")"; fi
    if [ "$code" != "$want_code" ]; then fail "$name: exit code $code, want $want_code"; fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# Epoch seconds of a naive local stamp "YYYY-MM-DD HH:MM:SS": seconds since
# 1980-01-01 00:00:00, as the calibration file counts them.
epoch() {
    echo $(( $(date -u -d "$1" +%s) - $(date -u -d '1980-01-01 00:00:00' +%s) ))
}

# The 12 bytes of a calibration record of three little-endian 32-bit fields.
record() {
    local v u i
    for v in "$@"; do
        u=$(( v & 0xFFFFFFFF ))
        for i in 0 8 16 24; do printf "\\x$(printf %02x $(( (u >> i) & 0xFF )))"; done
    done
}

# The calibration file's three fields, as signed numbers.
record_fields() {
    od -An -N12 -td4 --endian=little "$1" | tr -s ' ' | sed 's/^ //;s/ $//'
}

# The zone the record's moments are on: its extension's last field, the
# scale's seconds east of UTC ("none" for a record without one).
record_zone() {
    [ "$(stat -c %s "$1")" -ge 24 ] || { echo none; return; }
    od -An -j20 -N4 -td4 --endian=little "$1" | tr -d ' '
}
