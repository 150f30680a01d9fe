// Private to the calendar subsystem: the counting rules that the stamps,
// the durations and the duration text share, each written once, in 64 bits
// so that no caller's range overflows them. Where a width is part of the
// behaviour (the 16-bit year of days_through_year) the caller keeps its own
// view over these.
//
// days_in_years and days_in_months stay out of line (noinline): in the
// 16-bit DOS build each of their 64-bit divisions is a call, which the
// inliner takes for one cheap instruction; a copy in every caller cost that
// image 0.9 KB.
#ifndef KEP_CALENDAR_DAY_COUNT_H
#define KEP_CALENDAR_DAY_COUNT_H

#include <stdint.h>

constexpr int64_t kSecondsPerDay = 86400;

// Floor division and remainder for a positive divisor. The remainder is
// formed from a % b itself: a - floor_div(a, b) * b overflows for an a
// near the type's limit.
inline int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
inline int64_t floor_mod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// 365·y + ⌊y/4⌋ − ⌊y/100⌋ + ⌊y/400⌋: the days of the first y Gregorian
// years (y >= 0), and equally of the first y years of a span in the
// duration calendar, whose year n is long when n is a leap year. A
// negative y gets the same expression with truncating division.
__attribute__((noinline)) inline int64_t days_in_years(int64_t y) { return 365 * y + y / 4 - y / 100 + y / 400; }

// The most whole years whose days fit into total (total >= 0): the y with
// days_in_years(y) <= total < days_in_years(y + 1).
inline int64_t whole_years_in(int64_t total) {
    int64_t y = total * 400 / 146097;  // at most one above the answer
    while (y > 0 && days_in_years(y) > total) --y;
    while (days_in_years(y + 1) <= total) ++y;
    return y;
}

// Days of the first m months of a duration-calendar year: 30, 31, 30 ...
__attribute__((noinline)) inline int64_t days_in_months(int64_t m) { return 30 * m + floor_div(m, 2); }

#endif
