/* Loaded with LD_PRELOAD into kep: the simulated machine's hardware and its
 * boots, as kep sees them.
 *   VM_DRIFT_PPM=P       the hardware's own frequency offset in ppm (35 for a
 *                        clock 35 ppm fast): added to every frequency kep sets
 *                        (ADJ_FREQUENCY through adjtimex, ntp_adjtime or
 *                        clock_adjtime) and taken off every one it reads, so
 *                        that kep sees only its own frequency while the
 *                        kernel's clock runs at the hardware's plus kep's
 *   VM_DRIFT_MONO_NS=N   taken off CLOCK_MONOTONIC and CLOCK_BOOTTIME (and
 *                        their coarse and alarm kinds), so that they restart
 *                        at each simulated boot
 *   VM_DRIFT_RAW_NS=N    taken off CLOCK_MONOTONIC_RAW likewise
 *   VM_DRIFT_BOOT_ID=F   the file opened in place of the kernel's boot id
 *   VM_DRIFT_LOG=F       one line per frequency or tick kep sets: what kep
 *                        asked for and what the kernel then runs at
 * Only library calls are seen: a raw system call bypasses the shim, and so
 * does a timerfd on a monotonic clock. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

static const char kBootId[] = "/proc/sys/kernel/random/boot_id";

static long long number(const char* name) {
    const char* text = getenv(name);
    return text == NULL ? 0 : strtoll(text, NULL, 10);
}

/* The hardware's offset in the kernel's unit: ppm with 16 binary places. */
static long hardware_frequency(void) {
    const char* text = getenv("VM_DRIFT_PPM");
    return text == NULL ? 0 : (long)(strtod(text, NULL) * 65536.0);
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void note(const struct timex* asked, const struct timex* done) {
    const char* path = getenv("VM_DRIFT_LOG");
    if (path == NULL) return;
    FILE* log = fopen(path, "a");
    if (log == NULL) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(log, "adjtimex at %lld.%03ld modes %#x", (long long)now.tv_sec, now.tv_nsec / 1000000,
            (unsigned)asked->modes);
    if (asked->modes & ADJ_FREQUENCY)
        fprintf(log, " frequency %.4f ppm (kernel %.4f)", asked->freq / 65536.0, done->freq / 65536.0);
    if (asked->modes & ADJ_TICK) fprintf(log, " tick %ld", asked->tick);
    fprintf(log, "\n");
    fclose(log);
}

/* One request through the real call: the hardware's frequency added to a
 * frequency set and taken off the one reported. */
static int adjust(int (*real)(struct timex*, clockid_t), clockid_t clock, struct timex* buf) {
    const long hardware = hardware_frequency();
    const struct timex asked = *buf;
    /* (ADJ_OFFSET_SINGLESHOT and its reading share no bit with it.) */
    if (buf->modes & ADJ_FREQUENCY) buf->freq += hardware;
    const int result = real(buf, clock);
    if (asked.modes & (ADJ_FREQUENCY | ADJ_TICK)) note(&asked, buf);
    buf->freq -= hardware;
    return result;
}

static int real_adjtimex(struct timex* buf, clockid_t clock) {
    (void)clock;
    static int (*real)(struct timex*) = NULL;
    if (real == NULL) *(void**)&real = next("adjtimex");
    return real(buf);
}

static int real_clock_adjtime(struct timex* buf, clockid_t clock) {
    static int (*real)(clockid_t, struct timex*) = NULL;
    if (real == NULL) *(void**)&real = next("clock_adjtime");
    return real(clock, buf);
}

int adjtimex(struct timex* buf) { return adjust(real_adjtimex, CLOCK_REALTIME, buf); }
int ntp_adjtime(struct timex* buf) { return adjust(real_adjtimex, CLOCK_REALTIME, buf); }
int clock_adjtime(clockid_t clock, struct timex* buf) {
    if (clock != CLOCK_REALTIME) return real_clock_adjtime(buf, clock);
    return adjust(real_clock_adjtime, clock, buf);
}

/* What the simulated boot takes off a monotonic clock, in nanoseconds. */
static long long boot_offset(clockid_t clock) {
    switch (clock) {
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_BOOTTIME:
        case CLOCK_BOOTTIME_ALARM: return number("VM_DRIFT_MONO_NS");
        case CLOCK_MONOTONIC_RAW: return number("VM_DRIFT_RAW_NS");
        default: return 0;
    }
}

static void shift(struct timespec* t, long long nanoseconds) {
    long long total = (long long)t->tv_sec * 1000000000LL + t->tv_nsec + nanoseconds;
    t->tv_sec = (time_t)(total / 1000000000LL);
    t->tv_nsec = (long)(total % 1000000000LL);
}

int clock_gettime(clockid_t clock, struct timespec* t) {
    static int (*real)(clockid_t, struct timespec*) = NULL;
    if (real == NULL) *(void**)&real = next("clock_gettime");
    const int result = real(clock, t);
    const long long offset = boot_offset(clock);
    if (result == 0 && offset != 0) shift(t, -offset);
    return result;
}

/* An absolute wait on a monotonic clock is a moment of kep's boot. */
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* at, struct timespec* left) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*) = NULL;
    if (real == NULL) *(void**)&real = next("clock_nanosleep");
    if ((flags & TIMER_ABSTIME) == 0 || boot_offset(clock) == 0) return real(clock, flags, at, left);
    struct timespec moved = *at;
    shift(&moved, boot_offset(clock));
    return real(clock, flags, &moved, left);
}

/* The boot id's path, or the harness's file in its place. */
static const char* redirected(const char* path) {
    const char* file = getenv("VM_DRIFT_BOOT_ID");
    return file != NULL && path != NULL && strcmp(path, kBootId) == 0 ? file : path;
}

/* The mode argument an open call carries only when it creates a file. */
#define MODE_OF(flags, mode)                                                         \
    do {                                                                             \
        va_list list;                                                                \
        va_start(list, flags);                                                       \
        mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(list, int) : 0; \
        va_end(list);                                                                \
    } while (0)

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...) = NULL;
    if (real == NULL) *(void**)&real = next("open");
    mode_t mode;
    MODE_OF(flags, mode);
    return real(redirected(path), flags, mode);
}
int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...) = NULL;
    if (real == NULL) *(void**)&real = next("open64");
    mode_t mode;
    MODE_OF(flags, mode);
    return real(redirected(path), flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...) = NULL;
    if (real == NULL) *(void**)&real = next("openat");
    mode_t mode;
    MODE_OF(flags, mode);
    return real(folder, redirected(path), flags, mode);
}
int __open_2(const char* path, int flags) {
    static int (*real)(const char*, int) = NULL;
    if (real == NULL) *(void**)&real = next("__open_2");
    return real(redirected(path), flags);
}
FILE* fopen(const char* path, const char* how) {
    static FILE* (*real)(const char*, const char*) = NULL;
    if (real == NULL) *(void**)&real = next("fopen");
    return real(redirected(path), how);
}
