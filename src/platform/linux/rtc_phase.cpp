#include "platform/linux/rtc_phase.h"

#include <string.h>

namespace linux_platform {
namespace rtc_phase {

long increment_after_write(const char* driver) {
    if (strcmp(driver, "rtc_cmos") == 0) return kNanosecondsPerSecond / 2;
    return kNanosecondsPerSecond + 10000000L;
}

Write plan(const timespec& now, int64_t seconds, const timespec& when, long increment) {
    // The RTC's lead over the system clock, rounded to whole seconds (a half up).
    const int64_t lead = seconds - when.tv_sec - (when.tv_nsec > kNanosecondsPerSecond / 2 ? 1 : 0);
    // The first whole second of the system clock that a write from now on
    // can make the RTC's next increment.
    const int64_t reach = static_cast<int64_t>(now.tv_nsec) + increment;
    const int64_t tick = now.tv_sec + (reach + kNanosecondsPerSecond - 1) / kNanosecondsPerSecond;
    const int64_t at =
        tick * kNanosecondsPerSecond - increment - static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond;
    Write write{};
    write.at.tv_sec = static_cast<time_t>(now.tv_sec + at / kNanosecondsPerSecond);
    write.at.tv_nsec = static_cast<long>(at % kNanosecondsPerSecond);
    write.value = tick - 1 + lead;
    return write;
}

}  // namespace rtc_phase
}  // namespace linux_platform
