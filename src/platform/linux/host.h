// The Linux host backend: the kernel's clock read as local time, the
// hardware clock through /dev/rtc0, the country conventions from the locale.
//
// KEP_HOST_CLOCK=readonly is the guard that keeps tests and CI (which run as
// root, with the right to set the clock) away from the real clocks: every
// set of the system clock or the RTC then ends the run with a message
// before any call that could change a clock.
#ifndef KEP_PLATFORM_LINUX_HOST_H
#define KEP_PLATFORM_LINUX_HOST_H

#include <stdint.h>

#include "platform/platform.h"

namespace linux_platform {
namespace host {

void system_get_time(platform::SystemTime* out);
void system_get_date(platform::SystemDate* out);
bool system_set_time(const platform::SystemTime* in);
bool system_set_date(const platform::SystemDate* in);
uint32_t tick_count();
// A timerfd at the system clock's next whole second, cancelled by a
// setting of the clock, and the terminal, in one poll (second_wait.cpp).
platform::SecondWait wait_for_second_or_key(uint32_t bound_milliseconds);

bool rtc_get_time(platform::RtcTime* out);
bool rtc_get_date(platform::RtcDate* out);
void rtc_set_time(const platform::RtcTime* in);
void rtc_set_date(const platform::RtcDate* in);
platform::RtcUpdate rtc_wait_for_update(uint32_t bound_milliseconds);

// From the environment's locale (LC_ALL, LC_TIME, LC_NUMERIC, LANG), read
// without changing the process's own locale. false for the C/POSIX locale.
bool country_info(platform::CountryInfo* out);

// KEP_HOST_CLOCK is "readonly".
bool clocks_read_only();
// Ends the run when the guard is set; what names the clock.
void refuse_when_read_only(const char* what);

}  // namespace host
}  // namespace linux_platform

#endif
