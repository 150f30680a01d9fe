/* The drift harness's clocks (see guest/drift.sh). The truth is
 * CLOCK_MONOTONIC_RAW plus a constant C that the harness carries (and moves
 * on over an off period); every time here is seconds since 1970.
 *   vm-drift start EPOCH       sets the system clock to EPOCH and prints C,
 *                              so that the truth is EPOCH at that moment
 *   vm-drift truth C           the true time now
 *   vm-drift sample C          the true time and the system clock's error
 *                              (system - truth) on one line
 *   vm-drift at C T [CMD...]   waits until the true time T, then runs CMD in
 *                              its place (with LD_PRELOAD=$VM_DRIFT_PRELOAD)
 *   vm-drift rtc-error C       at the RTC's next tick: its reading (as UTC)
 *                              less the truth then
 *   vm-drift rtc-write C E     writes the RTC in phase so that it reads the
 *                              truth plus E: the value V at the true V.5 - E,
 *                              as this guest's Intel-style CMOS clock counts
 *                              its first second half a second after a write
 *   vm-drift frequency [PPM]   the kernel's frequency in ppm, set first when
 *                              given (under the shim: as kep sees and sets it)
 *   vm-drift boot PPM PHASE UP the kernel's part of a boot: the frequency back
 *                              to PPM (the hardware's), tick 10000, no slew
 *                              pending, STA_UNSYNC; then, PHASE seconds after
 *                              the RTC's tick, the system clock set to the
 *                              RTC's second plus half a second, as the
 *                              kernel's hctosys does; prints the nanoseconds
 *                              the shim must take off the monotonic clocks
 *                              and the raw one so that both read UP now */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#include "rtc_reading.h"

static int die(const char* what) {
    fprintf(stderr, "vm-drift: %s: %s\n", what, strerror(errno));
    return 2;
}

static long double seconds_of(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (long double)t.tv_sec + (long double)t.tv_nsec / 1e9L;
}

static long double truth(long double c) { return seconds_of(CLOCK_MONOTONIC_RAW) + c; }

/* Sleeps on CLOCK_MONOTONIC, which runs at the kernel's frequency (within
 * ±500 ppm of the raw clock), short of the moment and then again, and
 * spins through the last millisecond. */
static void wait_until(long double c, long double when) {
    for (;;) {
        const long double left = when - truth(c);
        if (left <= 0) return;
        if (left > 0.002L) {
            const long double nap = left * (1 - 600e-6L) - 0.001L;
            const struct timespec t = {(time_t)nap, (long)((nap - (long double)(time_t)nap) * 1e9L)};
            nanosleep(&t, NULL);
        }
    }
}

static int open_rtc(void) { return open("/dev/rtc0", O_RDONLY | O_CLOEXEC); }

static int rtc_error(long double c) {
    const int fd = open_rtc();
    if (fd < 0) return die("/dev/rtc0");
    if (wait_tick(fd) != 0) return die("RTC update interrupt");
    const long double at = truth(c);
    const long long reading = read_rtc(fd);
    if (reading < 0) return die("RTC_RD_TIME");
    printf("%.6Lf\n", (long double)reading - at);
    return 0;
}

static int rtc_write(long double c, long double error) {
    const int fd = open_rtc();
    if (fd < 0) return die("/dev/rtc0");
    const long long value = (long long)(truth(c) + error) + 1;
    wait_until(c, (long double)value + 0.5L - error);
    return set_rtc(fd, (time_t)value) == 0 ? 0 : die("RTC_SET_TIME");
}

static int boot(double ppm, double phase, double up) {
    struct timex reset;
    memset(&reset, 0, sizeof reset);
    reset.modes = ADJ_FREQUENCY | ADJ_TICK | ADJ_STATUS | ADJ_OFFSET | ADJ_MAXERROR | ADJ_ESTERROR;
    reset.freq = (long)(ppm * 65536.0);
    reset.tick = 10000;
    reset.status = STA_UNSYNC;
    reset.maxerror = 16000000;
    reset.esterror = 16000000;
    if (adjtimex(&reset) < 0) return die("adjtimex");
    struct timex slew;
    memset(&slew, 0, sizeof slew);
    slew.modes = ADJ_OFFSET_SINGLESHOT;  // an offset of 0 ends any adjtime() slew
    if (adjtimex(&slew) < 0) return die("adjtimex");
    const int fd = open_rtc();
    if (fd < 0) return die("/dev/rtc0");
    if (wait_tick(fd) != 0) return die("RTC update interrupt");
    const long double tick = seconds_of(CLOCK_MONOTONIC_RAW);
    wait_until(-tick, phase);
    const long long reading = read_rtc(fd);
    if (reading < 0) return die("RTC_RD_TIME");
    const struct timespec set = {(time_t)reading, 500000000L};
    if (clock_settime(CLOCK_REALTIME, &set) != 0) return die("clock_settime");
    struct timespec mono, raw;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    const long long up_ns = (long long)(up * 1e9);
    printf("%lld %lld\n", (long long)mono.tv_sec * 1000000000LL + mono.tv_nsec - up_ns,
           (long long)raw.tv_sec * 1000000000LL + raw.tv_nsec - up_ns);
    return 0;
}

int main(int argc, char** argv) {
    const char* what = argc >= 2 ? argv[1] : "";
    const long double c = argc >= 3 ? strtold(argv[2], NULL) : 0;
    if (argc == 3 && strcmp(what, "start") == 0) {
        const struct timespec set = {(time_t)strtoll(argv[2], NULL, 10), 0};
        if (clock_settime(CLOCK_REALTIME, &set) != 0) return die("clock_settime");
        printf("%.9Lf\n", (long double)set.tv_sec - seconds_of(CLOCK_MONOTONIC_RAW));
        return 0;
    }
    if (argc == 3 && strcmp(what, "truth") == 0) {
        printf("%.6Lf\n", truth(c));
        return 0;
    }
    if (argc == 3 && strcmp(what, "sample") == 0) {
        const long double system = seconds_of(CLOCK_REALTIME);
        const long double now = truth(c);
        printf("%.3Lf %.6Lf\n", now, system - now);
        return 0;
    }
    if (argc >= 4 && strcmp(what, "at") == 0) {
        wait_until(c, strtold(argv[3], NULL));
        if (argc == 4) return 0;
        const char* preload = getenv("VM_DRIFT_PRELOAD");
        if (preload != NULL) setenv("LD_PRELOAD", preload, 1);
        execv(argv[4], argv + 4);
        return die(argv[4]);
    }
    if ((argc == 2 || argc == 3) && strcmp(what, "frequency") == 0) {
        struct timex t;
        memset(&t, 0, sizeof t);
        if (argc == 3) t.modes = ADJ_FREQUENCY;
        if (argc == 3) t.freq = (long)(atof(argv[2]) * 65536.0);
        if (adjtimex(&t) < 0) return die("adjtimex");
        printf("%.3f\n", t.freq / 65536.0);
        return 0;
    }
    if (argc == 3 && strcmp(what, "rtc-error") == 0) return rtc_error(c);
    if (argc == 4 && strcmp(what, "rtc-write") == 0) return rtc_write(c, strtold(argv[3], NULL));
    if (argc == 5 && strcmp(what, "boot") == 0) return boot(atof(argv[2]), atof(argv[3]), atof(argv[4]));
    fprintf(stderr,
            "usage: vm-drift start EPOCH | truth C | sample C | at C T [CMD...] | rtc-error C | rtc-write C E |"
            " frequency [PPM] | boot PPM PHASE UP\n");
    return 2;
}
