// Calendar arithmetic for the Linux backends: the virtual PC keeps its clocks
// as a count of microseconds of naive local time (no zone, no daylight
// saving); both backends check a setting with platform/dos_rules.h before it
// reaches a clock.
#ifndef KEP_PLATFORM_SHARED_CIVIL_TIME_H
#define KEP_PLATFORM_SHARED_CIVIL_TIME_H

#include <stdint.h>

#include "platform/platform.h"

namespace linux_platform {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// Days since 1970-01-01 in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day);
void civil_from_days(int64_t days, int64_t* year, int* month, int* day);
int weekday_from_days(int64_t days);  // 0 = Sunday

// A broken-down naive local time and its microsecond count.
struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
    int64_t micros;  // within the second, 0..999999
};
int64_t civil_to_micros(const CivilTime& t);
CivilTime civil_from_micros(int64_t micros);

// Microseconds since the Unix epoch, from the host's real-time clock.
int64_t unix_now_micros();

}  // namespace linux_platform

#endif
