// When to write the RTC so that its seconds tick with the system clock's.
//
// An RTC counts whole seconds from a moment of its own: the seconds it was
// given increment a fixed time after the write. The MC146818 (the PC's CMOS
// clock, driver rtc_cmos) holds its divider in reset while it is written and
// begins its first update cycle half a second after the divider is released;
// most other chips increment one second after the write, plus the time the
// write takes to reach them over their bus. The kernel's own RTC sync uses
// the same two figures. So the value S written at system time S + 0.5 (the
// MC146818) or S - 0.01 (others) next increments at the system clock's S + 1.
#ifndef KEP_PLATFORM_LINUX_RTC_PHASE_H
#define KEP_PLATFORM_LINUX_RTC_PHASE_H

#include <stdint.h>
#include <time.h>

namespace linux_platform {
namespace rtc_phase {

constexpr long kNanosecondsPerSecond = 1000000000L;

// The longest wait for the moment of a write, on the monotonic clock: the
// ending signals are held across it.
constexpr int64_t kWaitBoundNanoseconds = 1500000000LL;

// From a write to the RTC's next increment of its seconds, in nanoseconds,
// for the driver named (the first word of /sys/class/rtc/rtcN/name).
long increment_after_write(const char* driver);

struct Write {
    timespec at;    // the system clock's moment to write at
    int64_t value;  // the seconds to write then (the scale of `seconds` below)
};

// The first write at or after now that makes the RTC read `seconds` when
// the system clock read `when` (to the nearest whole second: the RTC's
// seconds are the system clock's plus a whole number) and increment its
// seconds when the system clock's do.
Write plan(const timespec& now, int64_t seconds, const timespec& when, long increment);

}  // namespace rtc_phase
}  // namespace linux_platform

#endif
