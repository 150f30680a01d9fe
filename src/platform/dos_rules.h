// What DOS refuses, and the RTC's BCD bytes: one copy for every backend
// that plays DOS's part (the DOS program checks before int 21h because
// DOSBox's DOS lets some impossible dates through, the Linux host and the
// virtual PC refuse the same settings, and the fuzzers' in-memory machine
// follows them). Freestanding and header-only: it builds into the DOS
// image, the Linux programs and the fuzz targets alike.
#ifndef KEP_PLATFORM_DOS_RULES_H
#define KEP_PLATFORM_DOS_RULES_H

#include <stdint.h>

#include "platform/platform.h"

namespace dos_rules {

constexpr bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 0 for a month outside 1..12.
constexpr int days_in_month(int64_t year, int month) {
    return month < 1 || month > 12                                 ? 0
           : month == 2                                            ? (is_leap_year(year) ? 29 : 28)
           : month == 4 || month == 6 || month == 9 || month == 11 ? 30
                                                                   : 31;
}

constexpr bool is_real_day(int64_t year, int month, int day) { return day >= 1 && day <= days_in_month(year, month); }

// DOS refuses hour > 23, minute or second > 59, hundredths > 99 ...
constexpr bool is_time_of_day(int64_t hour, int64_t minute, int64_t second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}
constexpr bool accepts(const platform::SystemTime& t) {
    return is_time_of_day(t.hour, t.minute, t.second) && t.hundredths <= 99;
}

// ... and a date that is not a real day or a year outside 1980..2099.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;
constexpr bool accepts(const platform::SystemDate& d) {
    return d.year >= kFirstYear && d.year <= kLastYear && is_real_day(d.year, d.month, d.day);
}

// BCD: two decimal digits to a byte.
// 0..99 make two digits; anything else (a field typed out of range, a part
// not given: -1) the low byte of the same arithmetic, as DOS would take it.
constexpr uint8_t to_bcd(int value) { return static_cast<uint8_t>(((value / 10) * 16 + value % 10) & 0xFF); }
constexpr int from_bcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }
constexpr bool is_bcd(uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

}  // namespace dos_rules

#endif
