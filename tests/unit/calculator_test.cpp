// The calculator's printing and its operand checks, on the real output
// path (standard output and standard error of this process; the Linux
// backend buffers standard output, so each case flushes it).
#include <gtest/gtest.h>

#include <string>

#include "calendar/calculator.h"
#include "calendar/duration.h"
#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "format/language_table.h"
#include "platform/linux/standard_output.h"
#include "shared/options.h"

namespace {

// One side of a calculation. The helpers below fill either the stamp or the span and leave the
// other empty; a test that wants both sets the second by hand.
struct Operand {
    DateTime stamp;
    Duration span;
};

Operand time_of(int hour, int minute, int second = 0) {
    Operand o{unfilled_stamp(), Duration{}};
    o.stamp.time = TimeOfDay{static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second)};
    return o;
}

// The time is filled in as midnight, so two such dates lie whole days apart.
Operand date_of(int day, int month, int year) {
    Operand o{unfilled_stamp(), Duration{}};
    o.stamp.time = TimeOfDay{0, 0, 0};
    o.stamp.date = CalendarDate{static_cast<int16_t>(day), static_cast<int16_t>(month), static_cast<int16_t>(year)};
    return o;
}

// Days come first here because most cases need only them; Duration itself starts with the seconds.
Operand span_of(int32_t days, uint32_t seconds = 0, int months = 0, int years = 0) {
    return Operand{unfilled_stamp(),
                   Duration{seconds, days, static_cast<int16_t>(months), static_cast<int16_t>(years)}};
}

struct Printed {
    std::string out;
    std::string err;
};

// The calculator reads the global options and conventions, so they are saved, set to known values
// and put back. The comma is what the expected "9,946,650" relies on.
class Calculator : public ::testing::Test {
protected:
    void SetUp() override {
        saved_options_ = options;
        saved_conventions_ = conventions;
        options = Options{};
        conventions.thousands_separator = ',';
    }
    void TearDown() override {
        options = saved_options_;
        conventions = saved_conventions_;
    }

    // The operands are copies, so a case can be run again with the same values; last_one_ keeps
    // operand one as calculate() left it, which is where a moved time ends up. The flush has to
    // come before the capture is read, or the text would still be in the backend's buffer. True is
    // expected even where an error is reported.
    Printed calc(Operand one, char op, Operand two, char unit = 0) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(calculate(&one.stamp, &one.span, op, &two.stamp, &two.span, unit, &last_format_));
        linux_platform::flush_standard_output();
        last_one_ = one;
        Printed p;
        p.out = ::testing::internal::GetCapturedStdout();
        p.err = ::testing::internal::GetCapturedStderr();
        return p;
    }

    std::string convert(Operand one, char unit) {
        ::testing::internal::CaptureStdout();
        convert_operand(&one.stamp, &one.span, unit);
        linux_platform::flush_standard_output();
        return ::testing::internal::GetCapturedStdout();
    }

    Operand last_one_{};
    const char* last_format_ = nullptr;

private:
    Options saved_options_{};
    Conventions saved_conventions_{};
};

}  // namespace

TEST_F(Calculator, SpansBetweenTwoTimesOrTwoDurations) {
    struct Case {
        Operand one;
        char op;
        Operand two;
        char unit;
        const char* wordy;
        const char* compact;
    };
    // Between two times or two spans both signs give the distance, without a sign: 1d - 3d is 2
    // days. The year 2000 has 366 days, which is 52 x 7 + 2. In the last case 60000 years do not
    // fit 16 bits: at 365.2425 days a year they are 21914550 days, 32767 years take 11967900 of
    // them, and 9946650 are left.
    const Case cases[] = {
        {time_of(12, 0), '-', time_of(13, 30), 0, "1 hour and 30 minutes.\n", "1h 30m\n"},
        {time_of(12, 0), '+', time_of(13, 0), 0, "1 hour.\n", "1h\n"},
        {time_of(12, 0), '-', time_of(12, 0), 0, "There's no time!\n", "0\n"},
        {date_of(1, 1, 2000), '-', date_of(1, 1, 2001), 0, "1 year.\n", "1y\n"},
        {date_of(1, 1, 2000), '-', date_of(1, 1, 2001), 'd', "366 days.\n", "366d\n"},
        {date_of(1, 1, 2000), '-', date_of(1, 1, 2001), 'w', "52 weeks and 2 days.\n", "52w 2d\n"},
        {date_of(1, 3, 2001), '+', date_of(31, 1, 2001), 0, "29 days.\n", "29d\n"},
        {span_of(3), '+', span_of(0, 4 * 3600), 0, "3 days and 4 hours.\n", "3d 4h\n"},
        {span_of(1), '-', span_of(3), 0, "2 days.\n", "2d\n"},
        {span_of(0, 0, 0, 30000), '+', span_of(0, 0, 0, 30000), 'y', "32767 years and 9,946,650 days.\n",
         "32767y 9,946,650d\n"},
    };
    for (const Case& c : cases) {
        options.brief_level = 0;
        const Printed wordy = calc(c.one, c.op, c.two, c.unit);
        EXPECT_EQ(wordy.out, c.wordy);
        EXPECT_EQ(wordy.err, "");
        options.brief_level = 1;
        EXPECT_EQ(calc(c.one, c.op, c.two, c.unit).out, c.compact) << c.wordy;
    }
}

TEST_F(Calculator, AnOperandWithBothATimeAndASpanIsReported) {
    Operand mixed = time_of(12, 0);
    mixed.span.days = 3;
    Printed p = calc(mixed, '+', span_of(1));
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "Operand one can only be time OR duration.\n");

    Operand dated = span_of(2);
    // A date alone, without a time, is enough to make this span a mixed operand.
    dated.stamp.date = CalendarDate{15, 6, 2001};
    p = calc(mixed, '+', dated);
    EXPECT_EQ(p.err, "Operand one can only be time OR duration.\n") << "the first operand is checked first";
    p = calc(time_of(10, 0), '-', dated);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "Operand two can only be time OR duration.\n");
}

TEST_F(Calculator, AMovedTimeTakesItsWeekdayAndTheDefaultFormat) {
    options.brief_level = 1;
    // Set to something other than the expected 6, so that the check below shows calculate() wrote
    // it.
    current_weekday = 0;
    // One month on from 31 January is 31 February; with 28 days in that month, the 3 left over
    // make it 3 March.
    const Printed p = calc(date_of(31, 1, 2001), '+', span_of(0, 0, 1));
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(last_one_.stamp.date.day, 3);
    EXPECT_EQ(last_one_.stamp.date.month, 3);
    EXPECT_EQ(current_weekday, 6) << "3 March 2001 is a Saturday";
    EXPECT_STREQ(last_format_, language_table.default_formats[kDateAndTime][kBrief]);
    EXPECT_EQ(options.user_format, nullptr) << "the run, not the calculator, keeps the format";
    ASSERT_FALSE(p.out.empty());
    EXPECT_EQ(p.out.back(), '\n');

    // 3d - 12:00 is 12:00 less three days: the span may stand first.
    Operand noon = date_of(3, 7, 2001);
    noon.stamp.time.hour = 12;
    calc(span_of(3), '-', noon);
    // Operand one is the span here, and it has to come through unchanged.
    EXPECT_EQ(last_one_.span.days, 3);
}

TEST_F(Calculator, AResultOutsideTheCalendarIsReportedNotWrapped) {
    // 2001 + 32000 is 34001, beyond the calendar and also beyond 16 bits, where it would wrap to
    // -31535.
    const Printed p = calc(date_of(3, 7, 2001), '+', span_of(0, 0, 0, 32000));
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "The result lies outside the years 1 to 9999.\n");
}

TEST_F(Calculator, ConversionsOfOneOperandHaveNoFullStop) {
    Operand christmas = date_of(25, 12, 2001);
    // Takes back the midnight that date_of() filled in, leaving a date without a time.
    christmas.stamp.time = TimeOfDay{-1, -1, -1};
    Operand mixed = time_of(10, 0);
    mixed.span.days = 400;
    struct Case {
        Operand operand;
        char unit;
        const char* text;
    };
    // The numbers: 400 days are 365 + 30 + 5, 12:34 is 12 x 60 + 34 = 754 minutes, and 25 December
    // is day 359 of 2001, 358 days after 1 January.
    const Case cases[] = {
        {span_of(0, 5400), 0, "1 hour and 30 minutes\n"},
        {span_of(400), 0, "1 year, 1 month and 5 days\n"},
        {mixed, 0, "1 year, 1 month and 5 days\n"},  // converted as the span, the time ignored
        {time_of(12, 34, 56), 'm', "754 minutes and 56 seconds\n"},
        {time_of(10, 0), 'm', "600 minutes\n"},
        {christmas, 0, "358 days\n"},  // not normalised into months
        {time_of(0, 0), 0, "There's no time!\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.operand, c.unit), c.text);
}
