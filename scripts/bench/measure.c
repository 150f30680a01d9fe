/* The measuring helper of scripts/bench.sh: fork, exec, wait4 (for the
   child's CPU time and peak resident set) and clock_gettime, without a
   shell in between; and a pseudo-terminal for the running clock. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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
    /* the ratio pair by pair too, which holds while the machine's speed drifts */
    double* pairs = calloc(runs, sizeof *pairs);
    for (int i = 0; i < runs; ++i) pairs[i] = ta[i] / tb[i];
    const double pair_ratio = median(pairs, runs);
    const double ma = median(ta, runs), mb = median(tb, runs);
    /* peak resident set of each run: the median run's, and the largest */
    const double pa = median(ra, runs), pb = median(rb, runs);
    printf("median_a_us %.0f\nmedian_b_us %.0f\nratio %.3f\npair_ratio %.3f\npeak_a_kb %.0f\npeak_b_kb %.0f\n"
           "max_peak_a_kb %.0f\nmax_peak_b_kb %.0f\n",
           ma * 1e6, mb * 1e6, ma / mb, pair_ratio, pa, pb, ra[runs - 1], rb[runs - 1]);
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

/* The task's time on a CPU (ns) and its context switches, from /proc. */
struct task_counts {
    double cpu_ns;
    long switches;
};

static struct task_counts task_counts(pid_t pid) {
    struct task_counts c = {0, 0};
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    FILE* f = fopen(path, "r");
    if (f) {
        if (fscanf(f, "%lf", &c.cpu_ns) != 1) c.cpu_ns = 0;
        fclose(f);
    }
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    f = fopen(path, "r");
    if (f) {
        long n;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) c.switches += n;
            if (sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) c.switches += n;
        }
        fclose(f);
    }
    return c;
}

/* The seconds field of a frame "  13:05:09" or " 1.05.09 pm", or -1. */
static int frame_second(const char* text, size_t length) {
    for (size_t i = 0; i + 5 <= length; ++i) {
        const char* p = text + i;
        if ((p[0] == ':' || p[0] == '.') && p[1] >= '0' && p[1] <= '5' && p[2] >= '0' && p[2] <= '9' &&
            p[3] == p[0] && p[4] >= '0' && p[4] <= '5' && i + 6 <= length && p[5] >= '0' && p[5] <= '9') {
            return (p[4] - '0') * 10 + (p[5] - '0');
        }
    }
    return -1;
}

/* pty SECONDS CMD...: runs CMD with a new pseudo-terminal as its
   controlling terminal (standard input, output and error) and reads what it
   draws. Each frame ("\r" and a time with seconds) that shows a new second
   is stamped as it arrives, against the moment the host clock began that
   second. After 0.5 s for the start, the child's wake-ups (context
   switches) and CPU time are counted over SECONDS; then a key ends it. A
   cursor position query is answered. */
static int on_pty(double seconds, char** argv) {
    int master, slave;
    char name[256];
    if (openpty(&master, &slave, name, NULL, NULL) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        close(slave);
        const int tty = open(name, O_RDWR); /* becomes the controlling terminal */
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (tty > 2) close(tty);
        execvp(argv[0], argv);
        _exit(127);
    }
    /* the slave stays open here too: a master whose slave is closed (before
       the child opens it) reads as hung up */
    const double start = now(CLOCK_MONOTONIC);
    double* late = calloc(4096, sizeof *late);
    int count = 0, frames = 0, previous = -1, counted = 0, escapes = 0;
    struct task_counts before = {0, 0}, after = {0, 0};
    char piece[256];
    size_t used = 0;
    for (;;) {
        const double t = now(CLOCK_MONOTONIC) - start;
        if (!counted && t >= 0.5) { before = task_counts(pid); counted = 1; }
        if (t >= 0.5 + seconds) break;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        const double arrived = now(CLOCK_REALTIME);
        for (ssize_t i = 0; i <= n; ++i) {
            const int end = i == n || chunk[i] == '\r';
            if (i < n && chunk[i] == 0x1b) ++escapes;
            if (!end) {
                if (used < sizeof piece) piece[used++] = chunk[i];
                continue;
            }
            /* a frame is whole once its seconds have come (a frame cut
               by the end of a chunk goes on in the next one) */
            const int s = frame_second(piece, used);
            if (s < 0 && i == n) break;
            used = 0;
            if (s < 0) continue;
            ++frames;
            if (previous >= 0 && s != previous && count < 4096) {
                const time_t whole = (time_t)arrived;
                struct tm local;
                localtime_r(&whole, &local);
                const double into = arrived - (double)whole;
                if (local.tm_sec == s) late[count++] = into;
                else if ((local.tm_sec + 59) % 60 == s) late[count++] = into + 1;
            }
            previous = s;
        }
        if (used >= 4 && memmem(piece, used, "\033[6n", 4)) {
            (void)!write(master, "\033[1;1R", 6);
            used = 0;
        }
    }
    after = task_counts(pid);
    const double measured = now(CLOCK_MONOTONIC) - start - 0.5;
    (void)!write(master, "x", 1);
    /* drained until the child ends, so that it never blocks on a write;
       one that reads no keys is ended by a signal after a second */
    const double keyed = now(CLOCK_MONOTONIC);
    int signalled = 0;
    for (;;) {
        if (!signalled && now(CLOCK_MONOTONIC) - keyed > 1) {
            kill(pid, SIGTERM);
            signalled = 1;
        }
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) escapes += chunk[i] == 0x1b;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    close(slave);
    printf("seconds %.2f\nwakeups %ld\nwakeups_per_s %.2f\ncpu_ms %.2f\ncpu_percent %.4f\n", measured,
           after.switches - before.switches, (after.switches - before.switches) / measured,
           (after.cpu_ns - before.cpu_ns) / 1e6, 100 * (after.cpu_ns - before.cpu_ns) / 1e9 / measured);
    printf("frames %d\nchanges %d\nescapes %d\n", frames, count, escapes);
    if (count > 0) {
        const double middle = median(late, count), p95 = percentile(late, count, 0.95);
        printf("median_ms %.3f\np95_ms %.3f\nmax_ms %.3f\n", middle * 1e3, p95 * 1e3, late[count - 1] * 1e3);
    }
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
    if (argc > 3 && strcmp(argv[1], "pty") == 0) return on_pty(atof(argv[2]), argv + 3);
    fprintf(stderr, "usage: measure startup|cpu|redraw|exited|pty ...\n");
    return 2;
}
