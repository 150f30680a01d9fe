// Calendar arithmetic against independent oracles: a Julian-day formula and
// Sakamoto's weekday rule, over every day of the years 1..9999.
#include <gtest/gtest.h>

#include "calendar/duration.h"
#include "calendar/stamp.h"

namespace {

// Takes day, month, year, whereas stamp below takes the year first. The casts are needed because
// brace initialization rejects narrowing from int.
CalendarDate date(int day, int month, int year) {
    return CalendarDate{static_cast<int16_t>(day), static_cast<int16_t>(month), static_cast<int16_t>(year)};
}

DateTime stamp(int year, int month, int day, int hour, int minute, int second) {
    return DateTime{{static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second)},
                    date(day, month, year)};
}

// Fliegel and Van Flandern's Julian day number of a Gregorian date;
// 1 January of the year 1 is Julian day 1721426.
long julian_day(long y, long m, long d) {
    // Truncating division makes this -1 for January and February and 0 from March on, so those two
    // months count with the year before and a leap day ends the year.
    const long a = (m - 14) / 12;
    // The added 4800 keeps the dividends positive, so truncation acts as rounding down. For 1
    // January of the year 1: 1753200 + 336 - 36 + 1 - 32075 = 1721426.
    return (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 - (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075;
}

// Sakamoto's rule, 0 = Sunday.
int weekday(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February precede the leap day, so they use the previous year's leap count. For
    // 22 June 2001: 2001 + 500 - 20 + 5 + 3 + 22 = 2511, and 2511 % 7 = 5, a Friday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

int month_length(int y, int m) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return (m == 2 && leap) ? 29 : lengths[m - 1];
}

}  // namespace

TEST(Stamp, EveryDayOfTheYears1To9999AgreesWithIndependentCalendars) {
    int32_t expected_day_number = 0;
    for (int y = 1; y <= 9999; ++y) {
        int into_year = 0;
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= month_length(y, m); ++d, ++into_year) {
                const CalendarDate given = date(d, m, y);
                const int32_t n = to_day_number(&given);
                ++expected_day_number;
                // Subtracting 1721425 makes 1 January of the year 1 day number 1. The running
                // count below checks the same number without a formula, so a gap or a repeat shows
                // too.
                ASSERT_EQ(n, julian_day(y, m, d) - 1721425) << d << "/" << m << "/" << y;
                ASSERT_EQ(n, expected_day_number) << d << "/" << m << "/" << y;
                ASSERT_EQ(day_of_week(&given), weekday(y, m, d)) << d << "/" << m << "/" << y;
                ASSERT_EQ(day_of_year(&given), into_year) << d << "/" << m << "/" << y;
                // Starting from -1 in each field exposes one that from_day_number leaves
                // unwritten.
                CalendarDate back = date(-1, -1, -1);
                from_day_number(n, &back);
                ASSERT_TRUE(back.day == d && back.month == m && back.year == y) << d << "/" << m << "/" << y;
            }
        }
    }
    // 9999 years of 365 days plus 2499 - 99 + 24 = 2424 leap days.
    EXPECT_EQ(expected_day_number, 3652059);
}

TEST(Stamp, FixedPointsAndLinearDays) {
    EXPECT_EQ(is_leap_year(1900), 0);
    EXPECT_EQ(is_leap_year(2000), 1);
    EXPECT_EQ(is_leap_year(2001), 0);
    EXPECT_EQ(is_leap_year(2004), 1);
    EXPECT_EQ(days_through_year(0), 0);
    EXPECT_EQ(days_through_year(1979), 722814);
    // These offsets count February as 30 days, so March starts at 61. A day of the year from March
    // on must therefore lose 2 in a common year and 1 in a leap year: 1 March 2001 is 61 - 2 = 59,
    // counted from 0.
    const uint16_t offsets[] = {0, 31, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(month_offset(static_cast<int16_t>(m)), offsets[m - 1]) << m;

    const CalendarDate first = date(1, 1, 1980), friday = date(22, 6, 2001);
    EXPECT_EQ(to_day_number(&first), kEpochDayNumber);
    EXPECT_EQ(day_of_week(&first), 2);
    EXPECT_EQ(to_day_number(&friday), 730658);
    EXPECT_EQ(day_of_week(&friday), 5);

    // A day beyond its month runs on; day 0 is the last of the month before.
    const CalendarDate feb31 = date(31, 2, 2001), mar3 = date(3, 3, 2001);
    const CalendarDate mar0 = date(0, 3, 2001), feb28 = date(28, 2, 2001);
    EXPECT_EQ(to_day_number(&feb31), to_day_number(&mar3));
    EXPECT_EQ(to_day_number(&mar0), to_day_number(&feb28));
}

TEST(Stamp, DayAndWeekOfYear) {
    struct Case {
        CalendarDate date;
        int day_of_year;
        int week;
    };
    // Days of the year count from 0 and weeks from 1. The expected week is day_of_year / 7 + 1,
    // whatever weekday the year begins on: day 6 is in week 1, day 7 in week 2, and day 364 opens
    // week 53.
    const Case cases[] = {
        {date(1, 1, 2001), 0, 1},      {date(7, 1, 2001), 6, 1},      {date(8, 1, 2001), 7, 2},
        {date(29, 2, 2000), 59, 9},    {date(1, 3, 2001), 59, 9},     {date(1, 3, 2000), 60, 9},
        {date(30, 12, 2001), 363, 52}, {date(31, 12, 2001), 364, 53}, {date(31, 12, 2000), 365, 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_of_year(&c.date), c.day_of_year) << c.date.day << "/" << c.date.month << "/" << c.date.year;
        EXPECT_EQ(week_of_year(&c.date), c.week) << c.date.day << "/" << c.date.month << "/" << c.date.year;
    }
}

TEST(Stamp, EpochSecondsAndMoments) {
    const DateTime epoch = stamp(1980, 1, 1, 0, 0, 0);
    const DateTime y2k = stamp(2000, 1, 1, 0, 0, 0);
    const DateTime noon = stamp(2001, 6, 22, 12, 0, 0);
    const DateTime last = stamp(2048, 1, 19, 3, 14, 7);
    EXPECT_EQ(to_epoch_seconds(&epoch), 0);
    EXPECT_EQ(to_epoch_seconds(&y2k), 631152000);
    // 730658 - 722815 = 7843 days of 86400 seconds, plus 43200 for noon.
    EXPECT_EQ(to_epoch_seconds(&noon), 677678400);
    EXPECT_EQ(to_epoch_seconds(&last), INT32_MAX);

    struct Case {
        int32_t e;
        DateTime expected;
    };
    // The -1 case needs division that rounds down: truncation would give day 0 and second -1
    // instead of 23:59:59 on the day before.
    const Case cases[] = {
        {86399, stamp(1980, 1, 1, 23, 59, 59)},
        {677678400, noon},
        {INT32_MAX, last},
        {-1, stamp(1979, 12, 31, 23, 59, 59)},  // before the epoch: still a time of day
    };
    for (const Case& c : cases) {
        DateTime got = unfilled_stamp();
        from_epoch_seconds(c.e, &got);
        EXPECT_TRUE(got.time.hour == c.expected.time.hour && got.time.minute == c.expected.time.minute &&
                    got.time.second == c.expected.time.second && got.date.day == c.expected.date.day &&
                    got.date.month == c.expected.date.month && got.date.year == c.expected.date.year)
            << c.e;
    }

    // A moment: the seconds of the day and the day number of a stamp.
    EXPECT_EQ(seconds_of_day(&noon.time), 43200);
    EXPECT_EQ(to_day_number(&noon.date), 730658);
    // The first value is the second of the day and the second the day number, the same two figures
    // checked just above.
    const Duration m{43200u, 730658, 0, 0};
    DateTime back = unfilled_stamp();
    from_moment(&m, &back);
    EXPECT_EQ(to_epoch_seconds(&back), to_epoch_seconds(&noon));

    const DateTime none = unfilled_stamp();
    EXPECT_TRUE(none.time.hour == -1 && none.time.minute == -1 && none.time.second == -1 && none.date.day == -1 &&
                none.date.month == -1 && none.date.year == -1);
}

TEST(Stamp, DayNumbersFarOutsideTheCalendarStillReturn) {
    // Nothing checks ranges, but no day number may hang the year search.
    const int32_t numbers[] = {0, -1, -5000000, INT32_MIN, 3652060, 12000000, INT32_MAX};
    for (int32_t n : numbers) {
        CalendarDate d = date(-1, -1, -1);
        // The result is not examined; the test passes by coming back from each call. 3652060 is
        // the first day after 31 December 9999.
        from_day_number(n, &d);
        SUCCEED() << n;
    }
}
