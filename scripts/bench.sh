#!/usr/bin/env bash
# Benchmarks of kep, run by hand (not a test: the figures belong to the
# machine). Measures everything in one run against its anchor and writes
# the figures into docs/benchmarks.md, between its two marker lines (the
# text around them stays); with -n it only prints them.
#
#   scripts/bench.sh [-n] [BUILD_DIR] [RUNS]      (defaults: build, 400)
#
# (a) start-up: kep -b against the floors (scripts/bench/floor.c: the
#     clock, one strftime line, the terminal test; once without a locale,
#     once after setlocale(LC_ALL, "")) and date, in the C, C.UTF-8,
#     en_US.UTF-8 and de_DE.UTF-8 locales (those generated), RUNS
#     interleaved runs of each pair; medians, the ratio of the medians and
#     the median of the pairs' ratios, the peak resident set;
# (b) the running clock and the monitor on a pseudo-terminal for 20 s:
#     wake-ups (context switches), CPU time and, for -c, how late after the
#     second each redraw comes, against a loop that sleeps to the next
#     second (scripts/bench/tick.c); on the host and on a virtual PC;
# (c) sizes: the installed programs (stripped, as make install and the
#     package install them), the floors, date, both KEP.COM images;
# (d) the system calls of kep -b and of the locale floor, side by side;
# (e) the calculator's cost of one more term: instructions (callgrind) of
#     `kep 1s + 1s + ...` at 1,000 and 10,000 terms, the slope between them,
#     beside dateutils.dadd adding as many durations (skipped where valgrind
#     or dateutils is missing).
#
# Nothing here sets a clock: KEP_HOST_CLOCK=readonly throughout.
set -euo pipefail
write=yes
if [ "${1:-}" = -n ]; then write=no; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-400}
[ -x "$build/kep" ] || { echo "no $build/kep: build first (make build)" >&2; exit 2; }
export KEP_HOST_CLOCK=readonly
unset KEP_MACHINE KEP_DAT LANG LANGUAGE LC_ALL LC_CTYPE LC_TIME LC_NUMERIC LC_MESSAGES

work=$(mktemp -d "${TMPDIR:-/tmp}/kep-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/kep" "$work/kep"   # its calibration file stays in the scratch folder
kep=$work/kep
cc -O2 -o "$work/measure" "$root/scripts/bench/measure.c" -lutil
cc -O2 -o "$work/floor" "$root/scripts/bench/floor.c"
cc -O2 -DWITH_LOCALE -o "$work/floor-locale" "$root/scripts/bench/floor.c"
cc -O2 -o "$work/tick" "$root/scripts/bench/tick.c"
measure=$work/measure
field() { sed -n "s/^$1 //p" "$2"; }
locales=()
for l in C C.UTF-8 en_US.UTF-8 de_DE.UTF-8; do
    [ "$l" = C ] || locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || continue
    locales+=("$l")
done

report=$work/report
{
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') by \`scripts/bench.sh\` (load average $(cut -d' ' -f1-3 /proc/loadavg))."
echo
echo "- machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "- kernel: $(uname -sr); $(ldd --version 2>&1 | head -n 1)"
echo

echo "### (a) Start-up: \`kep -b\` against its floors and \`date\`, $runs interleaved runs of each pair"
echo
echo "| locale | against | kep -b | the other | ratio of medians | median of pair ratios | peak memory kep / other |"
echo "|---|---|---|---|---|---|---|"
for l in "${locales[@]}"; do
    for other in floor-locale floor date; do
        case $other in
            date) against=("date" "+%X %x"); name="\`date '+%X %x'\`" ;;
            floor) against=("$work/floor"); name="dynamic C floor" ;;
            floor-locale) against=("$work/floor-locale"); name="setlocale floor" ;;
        esac
        LC_ALL=$l "$measure" startup "$runs" "$kep" -b -- "${against[@]}" >"$work/a"
        echo "| $l | $name | $(field median_a_us "$work/a") µs | $(field median_b_us "$work/a") µs" \
             "| **$(field ratio "$work/a")** | $(field pair_ratio "$work/a")" \
             "| $(field peak_a_kb "$work/a") / $(field peak_b_kb "$work/a") KB |"
    done
done
echo

echo "### (b) Waiting: 20 s on a pseudo-terminal"
echo
echo "Wake-ups are the context switches of the process (\`/proc/PID/status\`), CPU its time on a CPU"
echo "(\`/proc/PID/schedstat\`), both counted over 20 s after 0.5 s for the start; \"late\" is how long after"
echo "the second began the frame showing it reached the terminal."
echo
echo "| run | wake-ups in 20 s | per second | CPU | late: median | 95th percentile | largest |"
echo "|---|---|---|---|---|---|---|"
row() {
    local name=$1 file=$2
    local median p95 max
    median=$(field median_ms "$file"); p95=$(field p95_ms "$file"); max=$(field max_ms "$file")
    echo "| $name | $(field wakeups "$file") | **$(field wakeups_per_s "$file")** | $(field cpu_ms "$file") ms" \
         "| ${median:+$median ms} | ${p95:+$p95 ms} | ${max:+$max ms} |"
}
"$measure" pty 20 "$work/tick" >"$work/b"; row "sleep-to-the-second loop (anchor)" "$work/b"
"$measure" pty 20 "$kep" -c >"$work/b"; row "\`kep -c\`, host" "$work/b"
"$measure" pty 20 "$kep" -m >"$work/b"; row "\`kep -m\`, host" "$work/b"
# A virtual PC whose clocks run from the host's local time now: its seconds
# begin with the host's.
machine=$work/machine
running_machine() {
    local now when
    now=$(date +%s); when=$(date -d "@$now" '+%Y-%m-%d %H:%M:%S')
    printf 'system: %s.00 running %s\nrtc: %s running %s\ncountry: none\n' "$when" "$now" "$when" "$now" >"$machine"
}
running_machine; KEP_MACHINE=$machine "$measure" pty 20 "$kep" -c >"$work/b"; row "\`kep -c\`, virtual PC" "$work/b"
running_machine; KEP_MACHINE=$machine "$measure" pty 20 "$kep" -c -t >"$work/b"; row "\`kep -c -t\`, virtual PC (its RTC)" "$work/b"
running_machine; KEP_MACHINE=$machine "$measure" pty 20 "$kep" -m >"$work/b"; row "\`kep -m\`, virtual PC" "$work/b"
echo

echo "### (c) Sizes"
echo
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
size() { stat -c %s "$1"; }
echo "| file | bytes |"
echo "|---|---|"
for program in "$prefix"/bin/*; do echo "| installed \`$(basename "$program")\` (stripped) | $(size "$program") |"; done
strip -o "$work/floor.stripped" "$work/floor"
strip -o "$work/floor-locale.stripped" "$work/floor-locale"
echo "| dynamic C floor / setlocale floor (stripped) | $(size "$work/floor.stripped") / $(size "$work/floor-locale.stripped") |"
echo "| \`$(command -v date)\` | $(size "$(command -v date)") |"
for image in "$build"/dos/*/KEP.COM; do
    echo "| \`KEP.COM\`, $(basename "$(dirname "$image")") | $(size "$image") |"
done
echo

echo "### (d) System calls of \`kep -b\` and of the setlocale floor (de_DE.UTF-8)"
echo
if command -v strace >/dev/null; then
    # The call and its path, if it names one; the values of a run are left out.
    calls() {
        sed -E 's/^([a-z_0-9]+)\((AT_FDCWD, )?("[^"]*")?.*/\1 \3/; s/^getrandom .*/getrandom/; s/ $//' "$1" |
            grep -v '^+++\|^---' | sed "s|$work|WORK|g"
    }
    l=de_DE.UTF-8
    [[ " ${locales[*]} " == *" $l "* ]] || l=C
    # kep's exit code is the time of day
    (cd "$work" && LC_ALL=$l strace -o "$work/kep.calls" ./kep -b >/dev/null) || true
    LC_ALL=$l strace -o "$work/floor.calls" "$work/floor-locale" >/dev/null
    calls "$work/kep.calls" >"$work/kep.list"
    calls "$work/floor.calls" >"$work/floor.list"
    echo "Under $l: kep $(wc -l <"$work/kep.list") calls, the floor $(wc -l <"$work/floor.list") (WORK: the scratch folder"
    echo "both ran from)."
    echo
    echo '```'
    printf '%-44s %s\n' "kep -b" "setlocale floor"
    diff --side-by-side --width 100 "$work/kep.list" "$work/floor.list" || true
    echo '```'
else
    echo "(strace is not installed)"
fi
echo

echo "### (e) The calculator: instructions per added term"
echo
# instructions COMMAND...: what callgrind counts for one run.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" "$@" >/dev/null 2>&1 || true
    sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$work/callgrind" | head -n 1
}
# terms N FIRST NEXT: FIRST, then NEXT N-1 times, one argument a word.
terms() {
    local i
    printf '%s\n' "$2"
    for ((i = 1; i < $1; i++)); do printf '%s\n' $3; done
}
dadd=$(command -v dateutils.dadd || true)
if command -v valgrind >/dev/null && [ -n "$dadd" ]; then
    echo "Instructions (callgrind) of one run under C; the slope is (10,000 terms - 1,000 terms) / 9,000."
    echo
    echo "| program | 1,000 terms | 10,000 terms | per added term |"
    echo "|---|---|---|---|"
    slopes=()
    for who in kep dadd; do
        counts=()
        for n in 1000 10000; do
            if [ $who = kep ]; then
                mapfile -t words < <(terms $n 1s "+ 1s")
                counts+=("$(cd "$work" && LC_ALL=C instructions ./kep "${words[@]}")")
            else
                mapfile -t words < <(terms $((n + 1)) 2001-07-03T10:00:00 +1s)
                counts+=("$(LC_ALL=C instructions "$dadd" "${words[@]}")")
            fi
        done
        slope=$(((counts[1] - counts[0]) / 9000))
        slopes+=("$slope")
        name=$([ $who = kep ] && echo "\`kep 1s + 1s + ...\`" || echo "\`dateutils.dadd 2001-07-03T10:00:00 +1s +1s ...\`")
        echo "| $name | ${counts[0]} | ${counts[1]} | **$slope** |"
    done
    echo
    echo "kep's cost per term is $(awk -v k="${slopes[0]}" -v d="${slopes[1]}" 'BEGIN { printf "%.2f", k / d }') times dadd's."
else
    echo "(valgrind or dateutils is not installed)"
fi
} >"$report"

if [ "$write" = no ]; then
    cat "$report"
    exit 0
fi
doc=$root/docs/benchmarks.md
begin='<!-- bench.sh figures begin -->'
end='<!-- bench.sh figures end -->'
grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc" || { echo "$doc has no markers" >&2; exit 1; }
{
    sed "/^$begin\$/q" "$doc"
    cat "$report"
    sed -n "/^$end\$/,\$p" "$doc"
} >"$work/doc"
cp "$work/doc" "$doc"
echo "written: $doc"
