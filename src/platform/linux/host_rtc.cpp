// The host's hardware clock through the kernel's RTC driver:
//   /dev/rtc0, ioctl RTC_RD_TIME / RTC_SET_TIME with a struct rtc_time
//   (tm-like binary fields: tm_year from 1900, tm_mon from 0).
// The kernel speaks binary; the interface above speaks BCD, two decimal
// digits a byte, with the century in a byte of its own. Like hwclock, the
// third line of /etc/adjtime says whether the RTC keeps UTC ("UTC", also
// when the file is missing) or local time ("LOCAL"); a UTC clock is turned
// into local time here, as the PC's RTC always holds local time.
// RTC_RD_TIME failing with EINVAL is the driver's "the clock holds no valid
// time": that is the BIOS's "not running". RTC_UIE_ON arms the update
// interrupt, which a read() then waits for; a driver without one refuses it
// (EINVAL, or ENOTTY), and the caller polls the seconds instead. The device
// is opened for each reading and closed at once, so that other readers are
// kept out only for a moment; a setting holds it from before its wait for
// the moment that puts the RTC in phase with the system clock (at most a
// second and a half) to the write.
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos_rules.h"
#include "platform/linux/host.h"
#include "platform/linux/rtc_phase.h"
#include "platform/linux/time_scale.h"
#include "platform/shared/civil_time.h"
#include "platform/shared/program_name.h"

namespace linux_platform {

using dos_rules::from_bcd;
using dos_rules::is_bcd;
using dos_rules::is_real_day;
using dos_rules::to_bcd;
namespace host {

namespace {

constexpr const char* kDevice = "/dev/rtc0";

// "kep: Unable to <action> the real-time clock /dev/rtc0: <errno's reason>".
void report_failure(const char* action) {
    char reason[200];
    snprintf(reason, sizeof reason, "Unable to %s the real-time clock %s: %s", action, kDevice, strerror(errno));
    char message[232];
    named_message(message, sizeof message, reason);
    report_clock_failure(message);
}

// The system clock took a setting that the RTC could not follow.
platform::SetResult rtc_kept(const char* action) {
    char reason[200];
    snprintf(reason, sizeof reason, "Unable to %s the real-time clock %s: %s; it keeps its own time", action, kDevice,
             strerror(errno));
    char message[232];
    named_message(message, sizeof message, reason);
    report_clock_failure(message);
    return platform::SetResult::rtc_kept;
}

platform::SetResult set_failed(const char* action) {
    report_failure(action);
    return platform::SetResult::failed;
}

bool rtc_keeps_utc() {
    FILE* adjtime = fopen("/etc/adjtime", "r");
    if (adjtime == nullptr) return true;
    char line[128] = "";
    for (int i = 0; i < 3; ++i) {
        if (fgets(line, sizeof line, adjtime) == nullptr) {
            line[0] = '\0';
            break;
        }
    }
    fclose(adjtime);
    return strncmp(line, "LOCAL", 5) != 0;
}

// The device admits one opener at a time: while another program (hwclock,
// a time service, another kep) holds it, open fails with EBUSY. Such a hold
// lasts a moment, so it is waited out, for two seconds at most. -1 with
// errno set when it cannot be opened.
int open_quietly() {
    constexpr long kBusyBoundNanoseconds = 2000000000L;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EBUSY) return fd;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) > kBusyBoundNanoseconds) {
            errno = EBUSY;
            return -1;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// The same, having said why when it cannot be opened.
int open_device(const char* action) {
    const int fd = open_quietly();
    if (fd < 0) report_failure(action);
    return fd;
}

// The driver's fields of a reading, and back.
void to_rtc_time(const tm& reading, rtc_time* t) {
    *t = rtc_time{};
    t->tm_year = reading.tm_year;
    t->tm_mon = reading.tm_mon;
    t->tm_mday = reading.tm_mday;
    t->tm_hour = reading.tm_hour;
    t->tm_min = reading.tm_min;
    t->tm_sec = reading.tm_sec;
}

void from_rtc_time(const rtc_time& t, tm* reading) {
    *reading = tm{};
    reading->tm_year = t.tm_year;
    reading->tm_mon = t.tm_mon;
    reading->tm_mday = t.tm_mday;
    reading->tm_hour = t.tm_hour;
    reading->tm_min = t.tm_min;
    reading->tm_sec = t.tm_sec;
}

enum class Reading { valid, invalid, failed };

// The registers as the driver reports them (UTC or local, as kept); invalid
// when they hold no valid time; failed, having said why, when they cannot
// be read.
Reading read_registers(tm* reading) {
    const int fd = open_device("read");
    if (fd < 0) return Reading::failed;
    rtc_time t{};
    const int result = ioctl(fd, RTC_RD_TIME, &t);
    const int saved = errno;
    close(fd);
    if (result != 0) {
        if (saved == EINVAL) return Reading::invalid;
        errno = saved;
        report_failure("read");
        return Reading::failed;
    }
    from_rtc_time(t, reading);
    return Reading::valid;
}

// The driver's name, the first word of the device's name in sysfs
// ("rtc_cmos 00:04"); empty when it cannot be read.
void driver_name(char* name, size_t size) {
    name[0] = '\0';
    FILE* file = fopen("/sys/class/rtc/rtc0/name", "r");
    if (file == nullptr) return;
    if (fgets(name, static_cast<int>(size), file) == nullptr) name[0] = '\0';
    fclose(file);
    name[strcspn(name, " \t\n")] = '\0';
}

int64_t nanoseconds_of(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * rtc_phase::kNanosecondsPerSecond + t.tv_nsec;
}

int64_t monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return nanoseconds_of(now);
}

enum class Waited { at, set, bound };

// Sleeps until the system clock reads `at`, or until the monotonic clock
// passes `deadline`, whichever is first; a setting of the system clock
// during the wait ends it at once (a timerfd cancelled on a setting), so
// that a clock stepped back never makes the wait longer. Where no timerfd
// can be had, a sleep on the monotonic clock for the time it has to go.
Waited wait_until(const timespec& at, int64_t deadline) {
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    const itimerspec moment{{0, 0}, at};
    if (fd < 0 || timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &moment, nullptr) != 0) {
        if (fd >= 0) close(fd);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t rest = nanoseconds_of(at) - nanoseconds_of(now);
        const int64_t left = deadline - monotonic_now();
        const bool bounded = rest > left;
        if (bounded) rest = left;
        timespec sleep{static_cast<time_t>(rest / rtc_phase::kNanosecondsPerSecond),
                       static_cast<long>(rest % rtc_phase::kNanosecondsPerSecond)};
        while (rest > 0 && clock_nanosleep(CLOCK_MONOTONIC, 0, &sleep, &sleep) == EINTR) {
        }
        return bounded ? Waited::bound : Waited::at;
    }
    Waited waited = Waited::bound;
    for (;;) {
        const int64_t left = deadline - monotonic_now();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>((left + 999999) / 1000000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) break;
        uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
            waited = Waited::at;
        } else if (errno == ECANCELED) {
            waited = Waited::set;
        } else if (errno == EAGAIN) {
            continue;
        }
        break;
    }
    close(fd);
    return waited;
}

// Writes the RTC so that it reads `seconds` (counted as UTC seconds) when
// the system clock read `when`, and ticks with the system clock (see
// rtc_phase.h): the registers get those seconds as UTC, or as local time
// when to_local. The device is opened before the wait, so that the write
// itself is all that remains at the moment. The whole wait is bounded on
// the monotonic clock (rtc_phase::kWaitBoundNanoseconds), which nobody
// sets, for it runs while the ending signals are held: a wait that woke
// late (the process descheduled), or that a setting of the system clock
// cut short (planned again against the clock as it now reads: once), is
// tried again where the bound leaves room for the next moment, else the
// write is made at once (a late one with the value it was planned for).
// 0, or errno.
int write_in_phase(int64_t seconds, const timespec& when, bool to_local) {
    constexpr long kLateNanoseconds = 5000000L;
    char driver[64];
    driver_name(driver, sizeof driver);
    const long increment = rtc_phase::increment_after_write(driver);
    const int fd = open_quietly();
    if (fd < 0) return errno;
    const int64_t deadline = monotonic_now() + rtc_phase::kWaitBoundNanoseconds;
    rtc_phase::Write write{};
    bool replanned = false;
    bool set_meanwhile = false;  // the last wait ended by a setting of the clock
    for (int attempt = 0;; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const rtc_phase::Write next = rtc_phase::plan(now, seconds, when, increment);
        // No room left for the next moment: the last one's value, late, or
        // after a setting, the new one's at once.
        const bool room = nanoseconds_of(next.at) - nanoseconds_of(now) <= deadline - monotonic_now();
        if (attempt == 0 || room || set_meanwhile) write = next;
        if (attempt > 0 && !room) break;
        set_meanwhile = false;
        const Waited waited = wait_until(write.at, deadline);
        if (waited == Waited::bound) break;
        if (waited == Waited::set) {
            if (replanned) {  // set again: the value for the clock as it reads, at once
                clock_gettime(CLOCK_REALTIME, &now);
                write = rtc_phase::plan(now, seconds, when, increment);
                break;
            }
            replanned = set_meanwhile = true;
            continue;
        }
        clock_gettime(CLOCK_REALTIME, &now);
        if (nanoseconds_of(now) - nanoseconds_of(write.at) <= kLateNanoseconds) break;
    }
    const time_t value = static_cast<time_t>(write.value);
    tm reading{};
    if (to_local) {
        localtime_r(&value, &reading);
    } else {
        gmtime_r(&value, &reading);
    }
    rtc_time t{};
    to_rtc_time(reading, &t);
    const int result = ioctl(fd, RTC_SET_TIME, &t);
    const int saved = errno;
    close(fd);
    return result == 0 ? 0 : saved;
}

void registers_to_local(tm reading, tm* local) {
    if (rtc_keeps_utc()) {
        const time_t seconds = timegm(&reading);
        localtime_r(&seconds, local);
    } else {
        *local = reading;
    }
}

// The RTC's reading as local time.
Reading read_local(tm* local) {
    tm reading{};
    const Reading r = read_registers(&reading);
    if (r == Reading::valid) registers_to_local(reading, local);
    return r;
}

// In phase with the system clock, the RTC to read `local` during the
// system clock's second `second`. A local time shown twice (the hour
// repeated when summer time ends) is taken at its occurrence nearer to
// that second, as for the system clock. 0, or the driver's reason for
// refusing.
int write_local(const tm& local, time_t second) {
    tm reading = local;
    const int64_t as_utc = timegm(&reading);
    const int64_t seconds = rtc_keeps_utc() ? time_scale::unix_from_civil(as_utc - time_scale::kUnixAt1980, second)
                                            : as_utc;
    return write_in_phase(seconds, timespec{second, 0}, false);
}

// The kernel keeps only real times; an impossible BCD value cannot be
// stored. false for such a field.
bool field(uint8_t bcd, int low, int high, int* value) {
    *value = from_bcd(bcd);
    return is_bcd(bcd) && *value >= low && *value <= high;
}

platform::SetResult impossible() {
    errno = EINVAL;
    return set_failed("set");
}

platform::SetResult written(int error) {
    if (error == 0) return platform::SetResult::done;
    if (error < 0) return platform::SetResult::failed;
    errno = error;
    return set_failed("set");
}

}  // namespace

int write_rtc_in_phase(int64_t utc_seconds, const timespec& when) {
    if (clocks_read_only()) return EROFS;
    return write_in_phase(utc_seconds, when, !rtc_keeps_utc());
}

platform::RtcRead rtc_get(platform::RtcTime* time, platform::RtcDate* date) {
    if (time != nullptr) *time = platform::RtcTime{0, 0, 0};
    if (date != nullptr) *date = platform::RtcDate{0, 0, 0, 0};
    tm local{};
    const Reading r = read_local(&local);
    if (r == Reading::failed) return platform::RtcRead::failed;
    if (r == Reading::invalid) return platform::RtcRead::not_running;
    if (time != nullptr) {
        time->hour = to_bcd(local.tm_hour);
        time->minute = to_bcd(local.tm_min);
        time->second = to_bcd(local.tm_sec > 59 ? 59 : local.tm_sec);
    }
    if (date != nullptr) {
        const int year = local.tm_year + 1900;
        date->century = to_bcd(year / 100 % 100);
        date->year = to_bcd(year % 100);
        date->month = to_bcd(local.tm_mon + 1);
        date->day = to_bcd(local.tm_mday);
    }
    return platform::RtcRead::running;
}

platform::RtcUpdate rtc_wait_for_update(uint32_t bound_milliseconds) {
    const int fd = open_device("read");
    if (fd < 0) return platform::RtcUpdate::kUnreadable;
    if (ioctl(fd, RTC_UIE_ON, 0) != 0) {
        close(fd);
        return platform::RtcUpdate::kNotSignalled;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int ready = 0;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (waited >= static_cast<long>(bound_milliseconds)) break;
        pollfd p{fd, POLLIN, 0};
        ready = poll(&p, 1, static_cast<int>(bound_milliseconds - waited));
        if (ready >= 0 || errno != EINTR) break;
    }
    unsigned long updates = 0;  // the driver's count of interrupts and their kind
    const bool arrived = ready == 1 && read(fd, &updates, sizeof updates) == static_cast<ssize_t>(sizeof updates);
    ioctl(fd, RTC_UIE_OFF, 0);
    close(fd);
    return arrived ? platform::RtcUpdate::kArrived : platform::RtcUpdate::kNone;
}

// The RTC set to the system clock's moment, in the scale /etc/adjtime names
// (UTC: no local time in between, so no hour is ambiguous), in phase with
// it (rtc_phase.h).
platform::SetResult rtc_follow_system_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    errno = write_in_phase(now.tv_sec, now, !rtc_keeps_utc());
    if (errno == 0) return platform::SetResult::done;
    // No device at all: a machine without an RTC, on its system clock alone.
    if (errno == ENOENT || errno == ENODEV || errno == ENXIO) return platform::SetResult::no_rtc;
    return rtc_kept("set");
}

// The parts given over the RTC's reading: a valid time and a valid date are
// one write, so the RTC is never left half set.
platform::SetResult rtc_set(const platform::RtcTime* given_time, const platform::RtcDate* given_date) {
    if (given_time == nullptr && given_date == nullptr) return platform::SetResult::done;
    if (refused_as_read_only("real-time clock")) return platform::SetResult::failed;
    int hour = 0, minute = 0, second = 0;
    if (given_time != nullptr &&
        (!field(given_time->hour, 0, 23, &hour) || !field(given_time->minute, 0, 59, &minute) ||
         !field(given_time->second, 0, 59, &second))) {
        return impossible();
    }
    int century = 0, year_in = 0, month = 0, day = 0;
    if (given_date != nullptr &&
        (!field(given_date->century, 0, 99, &century) || !field(given_date->year, 0, 99, &year_in) ||
         !field(given_date->month, 1, 12, &month) || !field(given_date->day, 1, 31, &day) ||
         !is_real_day(century * 100 + year_in, month, day))) {
        return impossible();
    }
    // What is not given is the RTC's own, written back as of the system
    // clock's second it was read in; a date alone keeps the RTC's time of
    // day, so it is read again when that second ended during the reading.
    // A clock without a valid time has no date to keep: it starts at
    // 2000-01-01.
    tm local{};
    time_t read_at = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        read_at = time(nullptr);
        const Reading r = read_local(&local);
        if (r == Reading::failed) return platform::SetResult::failed;
        if (r == Reading::invalid) {
            local = tm{};
            local.tm_year = 100;
            local.tm_mday = 1;
        }
        if (given_time != nullptr || time(nullptr) == read_at) break;
    }
    if (given_time != nullptr) {
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
    }
    if (given_date != nullptr) {
        local.tm_year = century * 100 + year_in - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
    }
    return written(write_local(local, read_at));
}

}  // namespace host
}  // namespace linux_platform
