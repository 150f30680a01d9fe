/* What the guest helpers vm-clock and vm-drift share of the RTC: its
 * update interrupt, and its reading as seconds since 1970 (the RTC keeps
 * UTC in the guest) and back. */
#ifndef KEP_VM_RTC_READING_H
#define KEP_VM_RTC_READING_H

#include <linux/rtc.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

/* Waits for the RTC's next update interrupt: the moment its reading begins. */
static int wait_tick(int fd) {
    unsigned long data = 0;
    if (ioctl(fd, RTC_UIE_ON, 0) != 0) return -1;
    const ssize_t got = read(fd, &data, sizeof data);
    ioctl(fd, RTC_UIE_OFF, 0);
    return got == (ssize_t)sizeof data ? 0 : -1;
}

/* The RTC's reading in seconds since 1970, or -1 where it cannot be read. */
static long long read_rtc(int fd) {
    struct rtc_time t;
    memset(&t, 0, sizeof t);
    if (ioctl(fd, RTC_RD_TIME, &t) != 0) return -1;
    struct tm reading;
    memset(&reading, 0, sizeof reading);
    reading.tm_year = t.tm_year;
    reading.tm_mon = t.tm_mon;
    reading.tm_mday = t.tm_mday;
    reading.tm_hour = t.tm_hour;
    reading.tm_min = t.tm_min;
    reading.tm_sec = t.tm_sec;
    return (long long)timegm(&reading);
}

/* Sets the RTC to a second since 1970; 0, or -1 where it does not take it. */
static int set_rtc(int fd, time_t second) {
    struct tm reading;
    gmtime_r(&second, &reading);
    struct rtc_time t;
    memset(&t, 0, sizeof t);
    t.tm_year = reading.tm_year;
    t.tm_mon = reading.tm_mon;
    t.tm_mday = reading.tm_mday;
    t.tm_hour = reading.tm_hour;
    t.tm_min = reading.tm_min;
    t.tm_sec = reading.tm_sec;
    return ioctl(fd, RTC_SET_TIME, &t) == 0 ? 0 : -1;
}

#endif
