/* An LD_PRELOAD library that fails one step of replacing the calibration
 * file, or of setting the clock, with EIO (EPERM for the clock), as a full
 * disk, a failing device or a missing right would. The host's end-to-end
 * tests preload it too: kep itself has no way to fail a file's step.
 *   VM_FAULT=STEP[@N] ...   the steps write, fsync, rename, settime, flock;
 *                           every time, or only the Nth time in the run
 * settime is any setting of the system clock: clock_settime, or a step by
 * an offset (clock_adjtime or adjtimex with ADJ_SETOFFSET), counted together.
 * write and fsync fail only on a file whose name holds "kep.dat" (the
 * record's temporary), rename only into such a name, so standard output and
 * other files are untouched; flock fails with ENOLCK, as on NFS without its
 * lock manager.
 *   VM_SLOW=rename[@N]      the rename into the record's name (every one, or
 *                           the Nth) waits two seconds first, so that a test can
 *                           signal or kill kep while it has set the clock and
 *                           not yet the record
 *   VM_SLOW=flock           the first flock (the calibration file's lock,
 *                           opened) waits VM_SLOW_SECONDS (default 2) first,
 *                           so that a test can replace the lock meanwhile
 *   VM_SLOW_MARK=FILE       made when such a wait begins, so that the test
 *                           knows the moment has come
 *   VM_CLOCK_LOG=FILE       appends "real US MONO_US" for each reading of the
 *                           system clock (clock_gettime, microseconds, with
 *                           CLOCK_MONOTONIC's at once) and "flock" for each lock,
 *                           so that a test can tell which reading a step was
 *                           made from */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/timex.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int seen[5];
static const char* const steps[5] = {"write", "fsync", "rename", "settime", "flock"};

/* Whether this occurrence of step number s is to fail (each call counts). */
static int told(int s) {
    const int occurrence = ++seen[s];
    const char* faults = getenv("VM_FAULT");
    if (faults == NULL) return 0;
    const size_t length = strlen(steps[s]);
    for (const char* p = faults; (p = strstr(p, steps[s])) != NULL; p += length) {
        if (p != faults && p[-1] != ' ') continue;
        const char after = p[length];
        if (after == '\0' || after == ' ') return 1;
        if (after == '@' && atoi(p + length + 1) == occurrence) return 1;
    }
    return 0;
}

/* The next definition of name (the C library's), without casting an object
 * pointer to a function pointer. */
static void next(void* function, size_t size, const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, size);
}

static int names_the_record(int fd) {
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    return strstr(target, "kep.dat") != NULL;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) next(&real, sizeof real, "write");
    if (names_the_record(fd) && told(0)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) next(&real, sizeof real, "fsync");
    if (names_the_record(fd) && told(1)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (real == NULL) next(&real, sizeof real, "rename");
    if (strstr(to, "kep.dat") != NULL && told(2)) {
        errno = EIO;
        return -1;
    }
    static int renames;
    const char* slow = getenv("VM_SLOW");
    const int nth = strstr(to, "kep.dat") != NULL ? ++renames : 0;
    const char* which = slow != NULL ? strstr(slow, "rename") : NULL;
    if (which != NULL && nth != 0 && (which[6] != '@' || atoi(which + 7) == nth)) {
        const char* mark = getenv("VM_SLOW_MARK");
        if (mark != NULL) {
            FILE* made = fopen(mark, "w");
            if (made != NULL) fclose(made);
        }
        const struct timespec second = {2, 0};
        nanosleep(&second, NULL);
    }
    return real(from, to);
}

int clock_settime(clockid_t clock, const struct timespec* when) {
    static int (*real)(clockid_t, const struct timespec*);
    if (real == NULL) next(&real, sizeof real, "clock_settime");
    if (told(3)) {
        errno = EPERM;
        return -1;
    }
    return real(clock, when);
}

int clock_adjtime(clockid_t clock, struct timex* change) {
    static int (*real)(clockid_t, struct timex*);
    if (real == NULL) next(&real, sizeof real, "clock_adjtime");
    if ((change->modes & ADJ_SETOFFSET) != 0 && told(3)) {
        errno = EPERM;
        return -1;
    }
    return real(clock, change);
}

int adjtimex(struct timex* change) {
    static int (*real)(struct timex*);
    if (real == NULL) next(&real, sizeof real, "adjtimex");
    if ((change->modes & ADJ_SETOFFSET) != 0 && told(3)) {
        errno = EPERM;
        return -1;
    }
    return real(change);
}

static void log_line(const char* line) {
    const char* path = getenv("VM_CLOCK_LOG");
    if (path == NULL) return;
    FILE* log = fopen(path, "a");
    if (log == NULL) return;
    fputs(line, log);
    fclose(log);
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static int (*real)(clockid_t, struct timespec*);
    if (real == NULL) next(&real, sizeof real, "clock_gettime");
    const int result = real(clock, now);
    if (clock == CLOCK_REALTIME && result == 0 && getenv("VM_CLOCK_LOG") != NULL) {
        struct timespec mono;
        real(CLOCK_MONOTONIC, &mono);
        char line[80];
        snprintf(line, sizeof line, "real %lld %lld\n", (long long)now->tv_sec * 1000000 + now->tv_nsec / 1000,
                 (long long)mono.tv_sec * 1000000 + mono.tv_nsec / 1000);
        log_line(line);
    }
    return result;
}

/* Makes VM_SLOW_MARK's file and sleeps for the seconds given. */
static void slow_down(int seconds) {
    const char* mark = getenv("VM_SLOW_MARK");
    if (mark != NULL) {
        FILE* made = fopen(mark, "w");
        if (made != NULL) fclose(made);
    }
    struct timespec left = {seconds, 0};
    while (nanosleep(&left, &left) != 0) {
    }
}

int flock(int fd, int operation) {
    static int (*real)(int, int);
    static int flocks;
    if (real == NULL) next(&real, sizeof real, "flock");
    log_line("flock\n");
    const char* slow = getenv("VM_SLOW");
    if (++flocks == 1 && slow != NULL && strstr(slow, "flock") != NULL) {
        const char* seconds = getenv("VM_SLOW_SECONDS");
        slow_down(seconds != NULL ? atoi(seconds) : 2);
    }
    if (told(4)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}
