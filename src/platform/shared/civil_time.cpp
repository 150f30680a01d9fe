/*
 * Converts between calendar dates, day numbers relative to 1970-01-01 and microsecond counts, and
 * reads the host clock in the same unit. The microsecond functions handle whole days through the
 * day functions and do the time of day themselves. Counts before 1970 are rounded down to the day,
 * so the time of day comes out non-negative.
 */
#include "platform/shared/civil_time.h"

#include <time.h>

namespace linux_platform {

// The era arithmetic of the public-domain days_from_civil/civil_from_days
// algorithms: a 400-year era of 146097 days, years starting in March.
int64_t days_from_civil(int64_t year, int month, int day) {
    // January and February belong to the year that began the previous March, which puts the leap
    // day at the end of a year.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1 and
    // yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;                                                  // [0, 399]
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                          // [0, 146096]
    // For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so
    // the result is 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t days, int64_t* year, int* month, int* day) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                       // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

int weekday_from_days(int64_t days) {
    // 1970-01-01 was a Thursday.
    const int64_t w = (days + 4) % 7;
    // % keeps the sign of its left side: day -5 gives -1, which becomes 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int64_t civil_to_micros(const CivilTime& t) {
    const int64_t days = days_from_civil(t.year, t.month, t.day);
    return days * kMicrosPerDay + (t.hour * 3600 + t.minute * 60 + t.second) * kMicrosPerSecond + t.micros;
}

CivilTime civil_from_micros(int64_t micros) {
    int64_t days = micros / kMicrosPerDay;
    int64_t rest = micros % kMicrosPerDay;
    // -1 microsecond divides into day 0 and rest -1, which becomes day -1 at 23:59:59.999999.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    CivilTime t{};
    civil_from_days(days, &t.year, &t.month, &t.day);
    const int64_t seconds = rest / kMicrosPerSecond;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.micros = rest % kMicrosPerSecond;
    return t;
}

int64_t unix_now_micros() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

}  // namespace linux_platform
