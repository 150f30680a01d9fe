/* Loaded with LD_PRELOAD into kep: watches and alters its RTC requests.
 *   VM_RTC_NO_UIE=1     RTC_UIE_ON fails with EINVAL, as it does for a driver
 *                       without update interrupts
 *   VM_RTC_LOG=FILE     appends one line per RTC request: UIE_ON, RD_TIME, and
 *                       "SET_TIME VALUE at SYSTEM" (the registers' reading as
 *                       seconds since 1970, the system clock when it was made)
 *   VM_RTC_NO_SET=1     RTC_SET_TIME fails with EIO, as a failing device would
 *   VM_RTC_STEP_IN_WAIT=SECONDS
 *                       the first wait for a moment of the system clock (a
 *                       clock_nanosleep on CLOCK_REALTIME, or an absolute
 *                       timerfd, once armed) moves the system clock by that
 *                       many seconds as it begins, as another program setting
 *                       the clock while kep waits to write the RTC would */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static void note(const char* what) {
    const char* path = getenv("VM_RTC_LOG");
    if (path == NULL) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, what, strlen(what)) < 0 || write(fd, "\n", 1) < 0) {
        /* a lost line shows as a missing request */
    }
    close(fd);
}

/* The system clock moved as VM_RTC_STEP_IN_WAIT says, the first time. */
static void step_in_wait(void) {
    static int stepped = 0;
    const char* step = getenv("VM_RTC_STEP_IN_WAIT");
    if (step == NULL || stepped) return;
    stepped = 1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += strtol(step, NULL, 10);
    clock_settime(CLOCK_REALTIME, &now);
    note("STEPPED");
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "clock_nanosleep");
    if (clock == CLOCK_REALTIME && (flags & TIMER_ABSTIME) != 0) step_in_wait();
    return real(clock, flags, request, remain);
}

int timerfd_settime(int fd, int flags, const struct itimerspec* value, struct itimerspec* old) {
    static int (*real)(int, int, const struct itimerspec*, struct itimerspec*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "timerfd_settime");
    const int result = real(fd, flags, value, old);
    if ((flags & TFD_TIMER_ABSTIME) != 0) step_in_wait();
    return result;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    static int (*real)(int, unsigned long, ...) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "ioctl");
    if (request == RTC_UIE_ON) {
        note("UIE_ON");
        const char* refuse = getenv("VM_RTC_NO_UIE");
        if (refuse != NULL && strcmp(refuse, "1") == 0) {
            errno = EINVAL;
            return -1;
        }
    } else if (request == RTC_RD_TIME) {
        note("RD_TIME");
    } else if (request == RTC_SET_TIME) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const struct rtc_time* t = argument;
        struct tm reading;
        memset(&reading, 0, sizeof reading);
        reading.tm_year = t->tm_year;
        reading.tm_mon = t->tm_mon;
        reading.tm_mday = t->tm_mday;
        reading.tm_hour = t->tm_hour;
        reading.tm_min = t->tm_min;
        reading.tm_sec = t->tm_sec;
        char line[80];
        snprintf(line, sizeof line, "SET_TIME %lld at %lld.%09ld", (long long)timegm(&reading), (long long)now.tv_sec,
                 now.tv_nsec);
        note(line);
        const char* refuse = getenv("VM_RTC_NO_SET");
        if (refuse != NULL && strcmp(refuse, "1") == 0) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, request, argument);
}
