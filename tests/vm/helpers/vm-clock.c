/* Sets and reads the guest's clocks more finely than busybox can.
 *   vm-clock now                 the system clock, seconds.nanoseconds since 1970
 *   vm-clock set SECONDS[.FRAC]  sets the system clock
 *   vm-clock step SECONDS        moves the system clock on by whole seconds,
 *                                its fraction kept
 *   vm-clock offset              the system clock less CLOCK_MONOTONIC (slewed as it is), in
 *                                microseconds: what a setting moved it by is
 *                                the change of this, however long it took
 *   vm-clock rtc-follow [BEHIND] sets the RTC (as UTC) in phase with the system
 *                                clock, BEHIND whole seconds behind it (0): the
 *                                value S - BEHIND at the system clock's S.5, as
 *                                this guest's Intel-style CMOS clock counts its
 *                                first second half a second after a write
 *   vm-clock ahead-of-rtc MS     at the RTC's next tick (its update interrupt),
 *                                sets the system clock MS milliseconds ahead of
 *                                the RTC (the RTC taken as UTC)
 *   vm-clock lag                 at the RTC's next tick, the system clock's lead
 *                                over the RTC in milliseconds (the RTC as UTC)
 *   vm-clock uie                 exit 0 when the RTC offers update interrupts */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "rtc_reading.h"

static int die(const char* what) {
    fprintf(stderr, "vm-clock: %s: %s\n", what, strerror(errno));
    return 2;
}

static int set_clock(long long seconds, long nanoseconds) {
    const struct timespec when = {(time_t)seconds, nanoseconds};
    return clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : die("clock_settime");
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "now") == 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        printf("%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "offset") == 0) {
        struct timespec real, raw;
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_MONOTONIC, &raw);
        printf("%lld\n", ((long long)real.tv_sec - raw.tv_sec) * 1000000 + (real.tv_nsec - raw.tv_nsec) / 1000);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "set") == 0) {
        const double when = strtod(argv[2], NULL);
        const long long seconds = (long long)when;
        return set_clock(seconds, (long)((when - (double)seconds) * 1e9));
    }
    if (argc == 3 && strcmp(argv[1], "step") == 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return set_clock((long long)now.tv_sec + strtoll(argv[2], NULL, 10), now.tv_nsec);
    }
    const int fd = open("/dev/rtc0", O_RDONLY);
    if (fd < 0) return die("/dev/rtc0");
    if (argc == 2 && strcmp(argv[1], "uie") == 0) return wait_tick(fd) == 0 ? 0 : 1;
    const int lag = argc == 2 && strcmp(argv[1], "lag") == 0;
    if (lag || (argc == 3 && strcmp(argv[1], "ahead-of-rtc") == 0)) {
        const long milliseconds = lag ? 0 : strtol(argv[2], NULL, 10);
        struct timespec at;
        if (wait_tick(fd) != 0) return die("RTC update interrupt");
        clock_gettime(CLOCK_REALTIME, &at);
        const long long rtc = read_rtc(fd);
        if (rtc < 0) return die("RTC_RD_TIME");
        if (lag) {
            printf("%lld\n", ((long long)at.tv_sec - rtc) * 1000 + at.tv_nsec / 1000000);
            return 0;
        }
        const long long total = rtc * 1000 + milliseconds;
        return set_clock(total / 1000, (total % 1000) * 1000000L);
    }
    if ((argc == 2 || argc == 3) && strcmp(argv[1], "rtc-follow") == 0) {
        const long long behind = argc == 3 ? strtoll(argv[2], NULL, 10) : 0;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        struct timespec at = {now.tv_sec + (now.tv_nsec < 500000000L ? 0 : 1), 500000000L};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, NULL) == EINTR) {
        }
        return set_rtc(fd, (time_t)(at.tv_sec - behind)) == 0 ? 0 : die("RTC_SET_TIME");
    }
    fprintf(stderr,
            "usage: vm-clock now | offset | set SECONDS | step SECONDS | ahead-of-rtc MS | lag | rtc-follow [BEHIND] | "
            "uie\n");
    return 2;
}
