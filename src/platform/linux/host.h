// The Linux host backend: the kernel's clock read as local time, the
// hardware clock through /dev/rtc0, the country conventions from the locale.
//
// KEP_HOST_CLOCK=readonly is the guard that keeps tests and CI (which run as
// root, with the right to set the clock) away from the real clocks: every
// set of the system clock or the RTC then fails with a message before any
// call that could change a clock.
#ifndef KEP_PLATFORM_LINUX_HOST_H
#define KEP_PLATFORM_LINUX_HOST_H

#include <stdint.h>
#include <time.h>

#include "platform/platform.h"

namespace linux_platform {
namespace host {

void system_get_time(platform::SystemTime* out);
void system_get_date(platform::SystemDate* out);
// The parts given as one clock_settime, the RTC following unless told.
platform::SetResult system_set(const platform::SystemTime* time, const platform::SystemDate* date, platform::Rtc rtc);
// The system clock moved by exactly milliseconds, its fraction kept, the RTC
// following unless told.
platform::SetResult system_step(int64_t milliseconds, platform::Rtc rtc);
uint32_t tick_count();
// A timerfd at the system clock's next whole second, cancelled by a
// setting of the clock, and the terminal, in one poll (second_wait.cpp).
platform::SecondWait wait_for_second_or_key(uint32_t bound_milliseconds);

// One reading of the registers, as local time; failed, having said why,
// when the device cannot be opened or read.
platform::RtcRead rtc_get(platform::RtcTime* time, platform::RtcDate* date);
// The parts given (null: not given) as one write of the registers.
platform::SetResult rtc_set(const platform::RtcTime* time, const platform::RtcDate* date);
// The RTC set to the system clock's moment: done, rtc_kept (said why) or
// no_rtc (there is no device).
platform::SetResult rtc_follow_system_clock();
platform::RtcUpdate rtc_wait_for_update(uint32_t bound_milliseconds);

// Sets the RTC so that it reads utc_seconds (its registers in UTC or in
// local time, as /etc/adjtime says) at the moment the system clock read
// `when`, its seconds ticking with the system clock's: it waits (up to a
// second and a half) for the point of the system clock's second that the
// driver's first update after a write calls for (rtc_phase.h), and writes
// then. Whole seconds apart from the system clock: a fraction in the
// difference is rounded. 0, or errno: the device's (EBUSY after the wait),
// the driver's refusal, EROFS under the read-only guard (nothing touched).
// It ends nothing: the caller decides what a refusal means.
int write_rtc_in_phase(int64_t utc_seconds, const timespec& when);

// From the environment's locale (LC_ALL, LC_TIME, LC_NUMERIC, LANG), read
// without changing the process's own locale. false for the C/POSIX locale.
bool country_info(platform::CountryInfo* out);

// KEP_HOST_CLOCK is "readonly".
bool clocks_read_only();
// true, having said so, when the guard is set; what names the clock.
bool refused_as_read_only(const char* what);
// Writes "Unable to <action> ...: <reason>" as one line on standard error.
void report_clock_failure(const char* message);

}  // namespace host
}  // namespace linux_platform

#endif
