/*
 * Feeds command-line operands to parse_operand and checks where each one ends up. Text that starts
 * with a digit becomes a time, a date or a duration, depending on its first separator; other text
 * becomes the user's format in the global options. Stamp and duration start out unfilled and are
 * passed to each operand in turn, so a test can also see that the fields an operand does not
 * concern are left alone.
 */
#include <gtest/gtest.h>

#include "calendar/duration.h"
#include "calendar/stamp.h"
#include "cli/operand_parser.h"
#include "clock/clock_source.h"
#include "shared/options.h"

namespace {

struct Parsed {
    DateTime stamp;
    Duration span;
};

// Operands share one stamp and one duration, so later ones add to or replace what earlier ones
// left.
Parsed parse(std::initializer_list<const char*> arguments) {
    Parsed p{unfilled_stamp(), Duration{0, 0, 0, 0}};
    for (const char* a : arguments) parse_operand(a, &p.stamp, &p.span);
    return p;
}

struct TimeCase {
    const char* text;
    int16_t hour, minute, second;
};

TEST(OperandParser, Times) {
    // Missing minutes and seconds become 0, and anything after the third number or after its
    // digits, such as "pm", is ignored. Ranges are not checked: 25 stays 25. 65537 is 65536 + 1
    // and keeps 1; the saturated value has all low 16 bits set, which reads as -1.
    const TimeCase cases[] = {
        {"10:30:15", 10, 30, 15},    {"10:", 10, 0, 0},    {"10:5", 10, 5, 0},   {"12:30pm", 12, 30, 0},
        {"25:00", 25, 0, 0},         {"1:2:3:4", 1, 2, 3}, {"65537:1", 1, 1, 0},  // low 16 bits of the first number
        {"99999999999:1", -1, 1, 0},                                              // strtoul saturates at 2^32 - 1
    };
    for (const TimeCase& c : cases) {
        const Parsed p = parse({c.text});
        EXPECT_EQ(p.stamp.time.hour, c.hour) << c.text;
        EXPECT_EQ(p.stamp.time.minute, c.minute) << c.text;
        EXPECT_EQ(p.stamp.time.second, c.second) << c.text;
        EXPECT_EQ(p.stamp.date.day, -1) << c.text << ": the date is left alone";
    }
}

struct DateCase {
    const char* text;
    int16_t day, month, year;
};

TEST(OperandParser, DatesWithAYear) {
    // The day comes first with each of the three separators. Years 0 to 79 belong to 2000 and 80
    // to 99 to 1900, while 100 and above are taken as written. The day is not checked against the
    // month, so 31 February passes through.
    const DateCase cases[] = {
        {"15/6/2001", 15, 6, 2001}, {"15.6.01", 15, 6, 2001}, {"15-6-1", 15, 6, 2001},    {"15/6/79", 15, 6, 2079},
        {"15/6/80", 15, 6, 1980},   {"15/6/100", 15, 6, 100}, {"31/2/2001", 31, 2, 2001},
    };
    for (const DateCase& c : cases) {
        const Parsed p = parse({c.text});
        EXPECT_EQ(p.stamp.date.day, c.day) << c.text;
        EXPECT_EQ(p.stamp.date.month, c.month) << c.text;
        EXPECT_EQ(p.stamp.date.year, c.year) << c.text;
        EXPECT_EQ(p.stamp.time.hour, -1) << c.text << ": the time is left alone";
    }
}

// The clock is read while the operand is parsed: its month and year are
// the ones read just before or the ones read just after (a run across
// midnight at the end of a month sees both).
TEST(OperandParser, MissingMonthAndYearComeFromTheClock) {
    struct Case {
        const char* text;
        int16_t month;  // -1: the clock's
    };
    for (const Case& c : {Case{"15", -1}, Case{"15/6", 6}}) {
        CalendarDate before{}, after{};
        clock_source.read_date(&before);
        const Parsed p = parse({c.text});
        clock_source.read_date(&after);
        EXPECT_EQ(p.stamp.date.day, 15) << c.text;
        const CalendarDate& d = p.stamp.date;
        // Month and year must come from the same reading. Around New Year 12/2001 and 1/2002 are
        // both right, but 12/2002 is not.
        const auto matches = [&](const CalendarDate& clock) {
            return d.year == clock.year && d.month == (c.month == -1 ? clock.month : c.month);
        };
        EXPECT_TRUE(matches(before) || matches(after))
            << c.text << ": " << d.month << "/" << d.year << ", the clock read " << before.month << "/" << before.year
            << " then " << after.month << "/" << after.year;
    }
}

struct DurationCase {
    // An initializer_list only refers to its array. That array lives as long as the table because
    // the rows are initialized in place; a row returned from a function would be left dangling.
    std::initializer_list<const char*> texts;
    uint32_t seconds;
    int32_t days;
    int16_t months, years;
};

TEST(OperandParser, Durations) {
    // Hours, minutes and seconds add up in seconds, weeks and days in days: "1d2h30m" gives 7200 +
    // 1800 = 9000 s and 1 day, "3w1d" gives 21 + 1 days. Case matters: "M" is months, "m" minutes.
    // Too many seconds stop at the largest uint32_t instead of wrapping to 0.
    const DurationCase cases[] = {
        {{"1d2h30m"}, 9000, 1, 0, 0},
        {{"1h30"}, 3600, 0, 0, 0},  // a last number without a letter is dropped
        {{"90m"}, 5400, 0, 0, 0},
        {{"1h", "30m"}, 5400, 0, 0, 0},
        {{"1y", "2y"}, 0, 0, 0, 2},  // years replace
        {{"2M"}, 0, 0, 2, 0},
        {{"2m"}, 120, 0, 0, 0},
        {{"3w1d"}, 0, 22, 0, 0},
        {{"10h:30"}, 36000, 0, 0, 0},  // the first separator decides
        {{"4294967296s"}, 4294967295u, 0, 0, 0},
        {{"1h1x1m"}, 3600, 0, 0, 0},  // stops at a character that is no unit
    };
    for (const DurationCase& c : cases) {
        const Parsed p = parse(c.texts);
        const char* first = *c.texts.begin();
        EXPECT_EQ(p.span.seconds, c.seconds) << first;
        EXPECT_EQ(p.span.days, c.days) << first;
        EXPECT_EQ(p.span.months, c.months) << first;
        EXPECT_EQ(p.span.years, c.years) << first;
        // "1h" is a length of time, so the hour of the stamp must stay unfilled.
        EXPECT_EQ(p.stamp.time.hour, -1) << first;
    }
}

// The format is stored in the global options, so it is cleared before and after the test. Even a
// sign before a digit, or an empty text, makes the operand a format.
TEST(OperandParser, TextNotStartingWithADigitIsTheFormat) {
    options.user_format = nullptr;
    const Parsed p = parse({"$H:$n"});
    EXPECT_STREQ(options.user_format, "$H:$n");
    EXPECT_EQ(p.stamp.time.hour, -1);
    parse({"+5m"});
    EXPECT_STREQ(options.user_format, "+5m");
    parse({""});
    EXPECT_STREQ(options.user_format, "");
    // The literal is split because "5" is a hex digit and would otherwise become part of the
    // escape. Where char is signed this byte is negative, and it must still count as no digit.
    parse(
        {"\x81"
         "5"});  // a byte outside 7-bit ASCII
    EXPECT_STREQ(options.user_format,
                 "\x81"
                 "5");
    options.user_format = nullptr;
}

}  // namespace
