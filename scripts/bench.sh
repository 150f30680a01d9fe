#!/usr/bin/env bash
# Benchmarks of kep, run by hand (not a test: the figures depend on the
# machine). Writes a report on standard output; docs/benchmarks.md keeps one.
#
#   scripts/bench.sh [BUILD_DIR] [RUNS]      (defaults: build, 400)
#
# (a) start-up: kep -bb on the host clock against date +%Y%m%d%H%M%S, RUNS
#     runs each, interleaved; the ratio of the medians and the peak memory;
# (b) CPU time of kep -c and kep -m over 10 s of wall time on a virtual PC
#     whose clocks run (each is stopped by a key put into the machine file);
# (c) how late after the second changes the running clock redraws, and how
#     late rtc_read_time_at_tick (through -tt) sees the RTC's new second.
#
# Nothing here sets a clock: KEP_HOST_CLOCK=readonly throughout, and (b) and
# (c) run on a virtual PC.
set -euo pipefail
build=${1:-build}
runs=${2:-400}
kep=$(cd "$build" && pwd)/kep
[ -x "$kep" ] || { echo "no $kep: build first (make build)" >&2; exit 2; }
export KEP_HOST_CLOCK=readonly LC_ALL=C
unset KEP_MACHINE KEP_DAT

work=$(mktemp -d "${TMPDIR:-/tmp}/kep-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$kep" "$work/kep"   # its calibration file stays in the scratch folder
kep=$work/kep

# The measuring helper: fork, exec, wait4 (for the child's CPU time and peak
# resident set) and clock_gettime, without a shell in between.
cat >"$work/measure.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(clockid_t id) {
    struct timespec t;
    clock_gettime(id, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* v, int n) {
    qsort(v, n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static double percentile(double* v, int n, double p) {
    qsort(v, n, sizeof *v, cmp);
    return v[(int)(p * (n - 1))];
}

/* Runs argv with standard output (and error, unless err_fd >= 0) on
   /dev/null; returns the wall time; fills *usage. */
static double run(char** argv, struct rusage* usage, int err_fd, pid_t* child) {
    const double start = now(CLOCK_MONOTONIC);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err_fd >= 0 ? err_fd : null, 2);
        setsid();  /* no controlling terminal: the console is standard error */
        execvp(argv[0], argv);
        _exit(127);
    }
    if (child) { *child = pid; return start; }
    int status;
    wait4(pid, &status, 0, usage);
    return now(CLOCK_MONOTONIC) - start;
}

/* startup RUNS A... -- B...: interleaved runs, alternating which goes first. */
static int startup(int runs, char** a, char** b) {
    double* ta = calloc(runs, sizeof *ta);
    double* tb = calloc(runs, sizeof *tb);
    double* ra = calloc(runs, sizeof *ra);
    double* rb = calloc(runs, sizeof *rb);
    for (int i = 0; i < runs; ++i) {
        struct rusage ua, ub;
        if (i % 2) { tb[i] = run(b, &ub, -1, NULL); ta[i] = run(a, &ua, -1, NULL); }
        else { ta[i] = run(a, &ua, -1, NULL); tb[i] = run(b, &ub, -1, NULL); }
        ra[i] = ua.ru_maxrss;
        rb[i] = ub.ru_maxrss;
    }
    const double ma = median(ta, runs), mb = median(tb, runs);
    /* peak resident set of each run: the median run's, and the largest */
    const double pa = median(ra, runs), pb = median(rb, runs);
    printf("median_a_us %.0f\nmedian_b_us %.0f\nratio %.3f\npeak_a_kb %.0f\npeak_b_kb %.0f\n"
           "max_peak_a_kb %.0f\nmax_peak_b_kb %.0f\n",
           ma * 1e6, mb * 1e6, ma / mb, pa, pb, ra[runs - 1], rb[runs - 1]);
    return 0;
}

/* Replaces the machine file by its text plus one line, in one step. */
static void add_line(const char* machine, const char* line) {
    char text[8192], temporary[4096];
    FILE* in = fopen(machine, "r");
    size_t n = in ? fread(text, 1, sizeof text - 256, in) : 0;
    if (in) fclose(in);
    n += snprintf(text + n, sizeof text - n, "%s\n", line);
    snprintf(temporary, sizeof temporary, "%s.new", machine);
    FILE* out = fopen(temporary, "w");
    fwrite(text, 1, n, out);
    fclose(out);
    rename(temporary, machine);
}

/* cpu SECONDS MACHINE CMD...: runs CMD, puts a key into the machine file
   after SECONDS (or, with MACHINE "-", sends it SIGTERM), and reports the
   child's CPU time over its wall time. */
static int cpu(double seconds, const char* machine, char** argv) {
    pid_t pid;
    const double start = run(argv, NULL, -1, &pid);
    struct timespec pause = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
    if (strcmp(machine, "-") == 0) kill(pid, SIGTERM);
    else add_line(machine, "keys: x");
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    const double wall = now(CLOCK_MONOTONIC) - start;
    const double used = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    printf("wall_s %.2f\ncpu_ms %.1f\npercent %.3f\npeak_kb %ld\n", wall, used * 1e3,
           100 * used / wall, usage.ru_maxrss);
    return 0;
}

/* redraw SECONDS ORIGIN MACHINE CMD...: CMD's console (standard error) is a
   pipe; each frame "\rHH:MM:SS" that shows a new second is stamped as it
   arrives. The virtual clock showed 00:00:00 of its frame count at the Unix
   time ORIGIN, so second s of the clock began at ORIGIN + (s - first). */
static int redraw(double seconds, double origin, const char* machine, char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t pid;
    run(argv, NULL, fds[1], &pid);
    close(fds[1]);
    const double end = now(CLOCK_REALTIME) + seconds;
    double late[4096];
    int count = 0, previous = -1, frames = 0;
    char frame[64];
    size_t used = 0;
    while (now(CLOCK_REALTIME) < end) {
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        const double arrived = now(CLOCK_REALTIME);
        if (c == '\r') { used = 0; continue; }
        if (used + 1 < sizeof frame) frame[used++] = c;
        if (used == 8) {
            frame[used] = 0;
            int h, m, s;
            if (sscanf(frame, "%d:%d:%d", &h, &m, &s) == 3) {
                const int second = h * 3600 + m * 60 + s;
                ++frames;
                /* the first frame is the start, not a change of second */
                if (previous >= 0 && second != previous && count < 4096) {
                    late[count++] = arrived - (origin + second);
                }
                previous = second;
            }
            used = 0;
        }
    }
    add_line(machine, "keys: x");
    int status;
    waitpid(pid, &status, 0);
    if (count == 0) { printf("changes 0\n"); return 1; }
    const double middle = median(late, count), p95 = percentile(late, count, 0.95);
    printf("frames %d\nchanges %d\nmedian_ms %.2f\np95_ms %.2f\nmax_ms %.2f\n", frames, count,
           middle * 1e3, p95 * 1e3, late[count - 1] * 1e3);
    return 0;
}

/* exited CMD...: runs CMD once and prints the Unix time at which it ended. */
static int exited(char** argv) {
    struct rusage usage;
    run(argv, &usage, -1, NULL);
    printf("%.6f\n", now(CLOCK_REALTIME));
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 3 && strcmp(argv[1], "startup") == 0) {
        int split = 3;
        while (split < argc && strcmp(argv[split], "--") != 0) ++split;
        if (split >= argc - 1) return 2;
        argv[split] = NULL;
        return startup(atoi(argv[2]), argv + 3, argv + split + 1);
    }
    if (argc > 4 && strcmp(argv[1], "cpu") == 0) return cpu(atof(argv[2]), argv[3], argv + 4);
    if (argc > 5 && strcmp(argv[1], "redraw") == 0)
        return redraw(atof(argv[2]), atof(argv[3]), argv[4], argv + 5);
    if (argc > 2 && strcmp(argv[1], "exited") == 0) return exited(argv + 2);
    fprintf(stderr, "usage: measure startup|cpu|redraw|exited ...\n");
    return 2;
}
EOF
cc -O2 -o "$work/measure" "$work/measure.c"
measure=$work/measure
field() { sed -n "s/^$1 //p" "$2"; }

# A virtual PC whose clocks both run from a whole second of the host clock:
# the clocks' seconds then change when the host's do.
machine=$work/machine
export KEP_MACHINE=$machine
running_machine() {
    local origin=$1
    printf 'system: 2001-07-03 00:00:00.00 running %s\nrtc: 2001-07-03 00:00:00 running %s\ncountry: none\n' \
        "$origin" "$origin" >"$machine"
}

echo "# kep benchmarks"
echo
echo "- machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "- kernel: $(uname -sr); $(ldd --version 2>&1 | head -n 1)"
echo "- kep: $(stat -c %s "$build/kep") bytes; shared libraries: $(ldd "$build/kep" 2>/dev/null | awk '/=>/ { print $1 }' | paste -sd ' ')"
echo

echo "## (a) start-up, $runs runs each, interleaved"
env -u KEP_MACHINE "$measure" startup "$runs" "$kep" -bb -- date +%Y%m%d%H%M%S >"$work/a"
echo "- kep -bb (host clock): median $(field median_a_us "$work/a") µs;" \
     "peak memory $(field peak_a_kb "$work/a") KB (median run), $(field max_peak_a_kb "$work/a") KB (largest)"
echo "- date +%Y%m%d%H%M%S:   median $(field median_b_us "$work/a") µs;" \
     "peak memory $(field peak_b_kb "$work/a") KB (median run), $(field max_peak_b_kb "$work/a") KB (largest)"
echo "- ratio of medians kep/date: $(field ratio "$work/a")"
if [ -x /usr/bin/time ]; then
    echo "- /usr/bin/time -f %M: kep $(env -u KEP_MACHINE /usr/bin/time -f %M "$kep" -bb 2>&1 >/dev/null | tail -n 1) KB," \
         "date $(/usr/bin/time -f %M date +%Y%m%d%H%M%S 2>&1 >/dev/null | tail -n 1) KB"
fi
running_machine "$(date +%s)"
"$measure" startup "$runs" "$kep" -bb -- date +%Y%m%d%H%M%S >"$work/a2"
echo "- kep -bb on the virtual PC: median $(field median_a_us "$work/a2") µs, peak $(field peak_a_kb "$work/a2") KB"
echo

echo "## (b) CPU time over 10 s of wall time, virtual PC with running clocks"
for option in -c -m; do
    running_machine "$(date +%s)"
    "$measure" cpu 10 "$machine" "$kep" "$option" >"$work/b"
    echo "- kep $option: $(field cpu_ms "$work/b") ms of CPU in $(field wall_s "$work/b") s:" \
         "$(field percent "$work/b") % of one core"
done
env -u KEP_MACHINE "$measure" cpu 10 - "$kep" -c >"$work/b"
echo "- for comparison, kep -c on the host clock (no terminal; ended by SIGTERM):" \
     "$(field cpu_ms "$work/b") ms of CPU in $(field wall_s "$work/b") s: $(field percent "$work/b") % of one core"
echo

echo "## (c) lateness after the second changes, virtual PC with running clocks"
origin=$(( $(date +%s) + 1 ))
running_machine "$origin"
# The running clock's frames are HH:MM:SS of a clock that showed 00:00:00 at
# the Unix time origin.
"$measure" redraw 10 "$origin" "$machine" "$kep" -c >"$work/c"
echo "- running clock (-c): $(field changes "$work/c") changes of second;" \
     "late by median $(field median_ms "$work/c") ms, 95th percentile $(field p95_ms "$work/c") ms," \
     "at most $(field max_ms "$work/c") ms"
# -tt reads the system clock at once after rtc_read_time_at_tick has seen
# the RTC's second change; both clocks change second together here, so the
# system clock's hundredths are how late the RTC's new second was seen. The
# run's end, measured from the start of the second, bounds it from above.
hundredths=()
ends=()
for _ in $(seq 20); do
    "$kep" -tt >"$work/tt"
    hundredths+=("$(sed -n 's/^System time: .*[.,]\([0-9][0-9]\)$/\1/p' "$work/tt")")
    end=$("$measure" exited "$kep" -q -tt)
    ends+=("$(awk -v e="$end" -v o="$origin" 'BEGIN { f = e - o; printf "%.2f", (f - int(f)) * 1000 }')")
done
sorted() { printf '%s\n' "$@" | sort -n | paste -sd ' '; }
echo "- rtc_read_time_at_tick (-tt), 20 runs: hundredths of the system clock when the RTC's new second was seen:" \
     "$(sorted "${hundredths[@]}")"
echo "- the same runs' end (process exit), ms after the second began: $(sorted "${ends[@]}")"
