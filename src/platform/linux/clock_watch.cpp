// Watching for a setting of the host's system clock, and asking whether a
// time service keeps it.
//
// A timerfd on CLOCK_REALTIME, armed for the far future with
// TFD_TIMER_CANCEL_ON_SET, becomes readable (its read fails with ECANCELED)
// whenever the kernel's clock is set: by date -s, hwclock -s, a time service
// stepping it, but also on resume from suspend. What was set is judged by
// the distance between CLOCK_REALTIME and CLOCK_BOOTTIME, which changes by
// exactly the step (resume moves both alike) and not at all when local time
// moves for summer time. That change is also the step reported: however
// long the process was stopped or waiting for the processor between two
// looks at the clocks adds nothing to it. The wait sleeps in poll() on the
// timerfd and the terminal, so the process wakes only for the caller's
// steps, a key and the kernel's notice. Where no timerfd can be had, the
// distance is still compared at each step.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/timerfd.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/backend.h"
#include "platform/linux/console.h"
#include "platform/linux/host.h"
#include "platform/platform.h"
#include "platform/shared/program_name.h"

namespace linux_platform {

namespace {

struct Watch {
    int timer = -1;
    int64_t distance = 0;        // CLOCK_REALTIME - CLOCK_BOOTTIME, nanoseconds
    int64_t step = 0;            // the change of distance last reported as a setting
    bool terminal_gone = false;  // hung up: polling it would return at once, for ever
};

Watch watch;

int64_t nanoseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t realtime_distance() { return nanoseconds(CLOCK_REALTIME) - nanoseconds(CLOCK_BOOTTIME); }

// Armed for a moment that never comes, so that only a setting wakes it.
void arm(int timer) {
    itimerspec far{};
    far.it_value.tv_sec = static_cast<time_t>(0x7FFFFFFF);
    timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
}

}  // namespace

}  // namespace linux_platform

namespace platform {

using namespace linux_platform;

bool clock_watch_start() {
    if (machine_path() != nullptr) return false;
    watch.timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (watch.timer >= 0) arm(watch.timer);
    watch.distance = realtime_distance();
    watch_console(true);
    return true;
}

ClockWatch clock_watch_wait(uint32_t milliseconds, uint32_t least_step_milliseconds) {
    const uint32_t start = elapsed_milliseconds();
    for (;;) {
        if (key_pending()) return ClockWatch::key;
        const uint32_t spent = elapsed_milliseconds() - start;
        const int timeout = spent >= milliseconds ? 0 : static_cast<int>(milliseconds - spent);
        pollfd waits[2] = {{watch.timer, POLLIN, 0}, {watch.terminal_gone ? -1 : terminal_key_descriptor(), POLLIN, 0}};
        const int ready = poll(waits, 2, timeout);
        if (ready < 0 && errno != EINTR) return ClockWatch::quiet;
        if ((waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) watch.terminal_gone = true;
        if (watch.timer >= 0 && (waits[0].revents & POLLIN) != 0) {
            uint64_t expirations = 0;
            // Fails with ECANCELED after a setting; the timer must be armed
            // again to hear the next one.
            (void)!read(watch.timer, &expirations, sizeof expirations);
            arm(watch.timer);
        }
        const int64_t distance = realtime_distance();
        const int64_t step = distance - watch.distance;
        const int64_t least = static_cast<int64_t>(least_step_milliseconds) * 1000000;
        if (step > least || step < -least) {
            watch.distance = distance;
            watch.step = step;
            return ClockWatch::set;
        }
        // Slewing by a time service moves the distance slowly; follow it.
        watch.distance = distance;
        if (ready == 0 || elapsed_milliseconds() - start >= milliseconds) return ClockWatch::quiet;
    }
}

int64_t clock_watch_step_milliseconds() {
    const int64_t half = watch.step < 0 ? -500000 : 500000;
    return (watch.step + half) / 1000000;
}

void clock_watch_stop() {
    watch_console(false);
    if (watch.timer >= 0) close(watch.timer);
    watch.timer = -1;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int64_t milliseconds_of(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The kernel's random identity of this boot ("6c0f...-...", 32 hex digits).
platform::BootIdentity boot_clock(BootClock* out) {
    if (machine_path() != nullptr) return BootIdentity::none;
    static const char kPath[] = "/proc/sys/kernel/random/boot_id";
    const int fd = open(kPath, O_RDONLY | O_CLOEXEC);
    char text[64] = {};
    const ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    const int error = n < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    size_t digits = 0;
    for (ssize_t i = 0; i < n && digits < 32; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) continue;
        if (digits % 2 == 0) out->boot[digits / 2] = 0;
        out->boot[digits / 2] = static_cast<uint8_t>(out->boot[digits / 2] | (digits % 2 == 0 ? d << 4 : d));
        ++digits;
    }
    if (digits != 32) {
        char reason[200];
        snprintf(reason, sizeof reason, "Unable to read this boot's identity %s: %s", kPath,
                 error != 0 ? strerror(error) : "not a boot identity");
        char message[232];
        named_message(message, sizeof message, reason);
        host::report_clock_failure(message);
        return BootIdentity::unreadable;
    }
    // Read as close together as the calls allow: their difference is what
    // a setting of the clock moves.
    out->running_ms = milliseconds_of(CLOCK_MONOTONIC);
    out->boot_ms = milliseconds_of(CLOCK_BOOTTIME);
    out->real_ms = milliseconds_of(CLOCK_REALTIME);
    return BootIdentity::known;
}

bool rtc_absent() {
    if (machine_path() != nullptr) return false;
    if (access("/dev/rtc0", F_OK) == 0) return false;
    return errno == ENOENT || errno == ENODEV || errno == ENXIO;
}

bool clock_frequency(int32_t* ppb) {
    if (machine_path() != nullptr) return false;
    timex reading{};
    if (adjtimex(&reading) < 0) return false;
    // The kernel's unit: ppm with 16 binary places.
    *ppb = static_cast<int32_t>((static_cast<int64_t>(reading.freq) * 1000) / 65536);
    return true;
}

SetResult set_clock_frequency(int32_t ppb) {
    if (machine_path() != nullptr) {
        char message[160];
        named_message(message, sizeof message, "Unable to set the kernel's frequency: the machine has none");
        host::report_clock_failure(message);
        return SetResult::failed;
    }
    if (host::refused_as_read_only("kernel's frequency")) return SetResult::failed;
    timex change{};
    change.modes = ADJ_FREQUENCY;  // alone: the status (STA_UNSYNC) stays
    change.freq = static_cast<long>((static_cast<int64_t>(ppb) * 65536) / 1000);
    if (adjtimex(&change) < 0) {
        char reason[160];
        snprintf(reason, sizeof reason, "Unable to set the kernel's frequency: %s", strerror(errno));
        char message[192];
        named_message(message, sizeof message, reason);
        host::report_clock_failure(message);
        return SetResult::failed;
    }
    return SetResult::done;
}

bool clock_kept_by_time_service() {
    if (machine_path() != nullptr) return false;
    timex status{};
    if (adjtimex(&status) < 0) return false;
    return (status.status & STA_UNSYNC) == 0;
}

}  // namespace platform
