// Durations as text in the English edition, wordy and compact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calendar/duration.h"
#include "calendar/duration_text.h"
#include "clock/conventions.h"
#include "shared/options.h"

namespace {

Duration span(int years, int months, int32_t days, uint32_t seconds = 0) {
    return Duration{seconds, days, static_cast<int16_t>(months), static_cast<int16_t>(years)};
}

// Formatting reads the global options and conventions, so the fixture saves both before a test and
// puts them back afterwards, which gtest does even when an assertion has failed. Without that, a
// separator or brief level set in one test would leak into the next.
class DurationText : public ::testing::Test {
protected:
    void SetUp() override {
        saved_options_ = options;
        saved_conventions_ = conventions;
        // Fixed here so that the expected texts do not depend on the conventions in force before
        // the test.
        conventions.thousands_separator = ',';
    }
    void TearDown() override {
        options = saved_options_;
        conventions = saved_conventions_;
    }
    std::string text(const Duration& d, char unit, int brief_level) {
        options.brief_level = static_cast<int16_t>(brief_level);
        char buffer[kDurationTextRoom];
        // The text is copied into the returned string while the local buffer still exists.
        return format_duration(buffer, sizeof buffer, &d, unit);
    }

private:
    Options saved_options_{};
    Conventions saved_conventions_{};
};

}  // namespace

TEST_F(DurationText, CountsGetTheCountrysThousandsSeparator) {
    struct Case {
        char separator;
        Duration span;
        char unit;
        const char* compact;
    };
    // Groups of three are counted from the right and a minus sign is not a digit: -1500 becomes
    // -1,500. The 100,000 days give 8,640,000,000 seconds, more than 32 bits hold, so the count
    // has to be made in a wider type.
    const Case cases[] = {
        {',', span(0, 0, 999), 'd', "999d"},
        {',', span(0, 0, 1000), 'd', "1,000d"},
        {',', span(0, 0, 1234567), 'd', "1,234,567d"},
        {',', span(0, 0, 0, 4294967295u), 's', "4,294,967,295s"},
        {',', span(0, 0, 100000), 's', "8,640,000,000s"},
        {',', span(0, 0, -1500), 'd', "-1,500d"},
        {'\'', span(0, 0, 1234567), 'd', "1'234'567d"},
        {'\0', span(0, 0, 1234567), 'd', "1234567d"},  // a country that names none
    };
    for (const Case& c : cases) {
        conventions.thousands_separator = c.separator;
        EXPECT_EQ(text(c.span, c.unit, 1), c.compact);
    }
}

TEST_F(DurationText, EveryShapeWordyAndCompact) {
    struct Case {
        Duration span;
        char unit;
        const char* wordy;
        const char* compact;
    };
    // In the duration calendar this is 365 + 30 + 31 + 3 = 429 days, the base of the rows below:
    // 61 weeks and 2 days, or 429 x 24 = 10,296 hours. With 'y' the 2 months and 3 days become 64
    // days.
    const Duration sample = span(1, 2, 3);
    const Case cases[] = {
        {sample, 0, "1 year, 2 months and 3 days", "1y 2M 3d"},
        {sample, 'y', "1 year and 64 days", "1y 64d"},
        {sample, 'M', "14 months and 3 days", "14M 3d"},
        {sample, 'w', "61 weeks and 2 days", "61w 2d"},
        {sample, 'd', "429 days", "429d"},
        {sample, 'h', "10,296 hours", "10,296h"},
        {sample, 'm', "617,760 minutes", "617,760m"},
        {sample, 's', "37,065,600 seconds", "37,065,600s"},
        {span(0, 0, 0, 3600), 0, "1 hour", "1h"},
        {span(0, 0, 2, 1), 0, "2 days and 1 second", "2d 1s"},
        {span(0, 0, 1, 3661), 'd', "1 day, 1 hour, 1 minute and 1 second", "1d 1h 1m 1s"},
        {span(0, 0, 1, 3601), 'm', "1,500 minutes and 1 second", "1,500m 1s"},
        {span(0, 0, 7), 'w', "1 week", "1w"},
        {span(0, 0, 15), 'w', "2 weeks and 1 day", "2w 1d"},
        {span(0, 0, 0), 0, "There's no time!", "0"},
        {span(0, 0, 0), 's', "There's no time!", "0"},
        {span(0, 0, 0), 'x', "There's no time!", "0"},  // any other letter: the default shape
        // Years and months never get separators, the other units do.
        {span(1500, 1200, 1500), 0, "1500 years, 1200 months and 1,500 days", "1500y 1200M 1,500d"},
        // Beyond 32 bits of seconds (about 136 years) the count stays true.
        {span(0, 0, 100000), 's', "8,640,000,000 seconds", "8,640,000,000s"},
        {span(3000, 0, 0), 'M', "36000 months", "36000M"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.span, c.unit, 0), c.wordy) << c.wordy;
        EXPECT_EQ(text(c.span, c.unit, 1), c.compact) << c.wordy;
        // Any level above 0 tried here gives the compact form; 2 must not differ from 1.
        EXPECT_EQ(text(c.span, c.unit, 2), c.compact) << c.wordy;
    }
}

TEST_F(DurationText, SecondsAsDaysAndTime) {
    char buffer[kDurationTextRoom];
    options.brief_level = 0;
    // Zero has its own wording here, unlike the empty span in format_duration.
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, 0), "less than a second");
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, 90061), "1 day, 1 hour, 1 minute and 1 second");
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, -90061), "1 day, 1 hour, 1 minute and 1 second");
    // Days are the largest unit for a count of seconds, so 400 days are not turned into a year and
    // a remainder.
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, 34560000), "400 days");
    // The sign is dropped, but the size of INT32_MIN, 2,147,483,648, does not fit in 32 bits and
    // needs a wider type before negation. It is 24,855 days and 11,648 seconds.
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, INT32_MIN), "24,855 days, 3 hours, 14 minutes and 8 seconds");
    options.brief_level = 1;
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, -90061), "1d 1h 1m 1s");
}

TEST_F(DurationText, NeverWritesPastTheBuffer) {
    // The largest value each field can take, with 11 months, for the longest text a record can
    // need.
    const Duration longest = span(32767, 11, INT32_MAX, 4294967295u);
    for (int level = 0; level <= 1; ++level) {
        options.brief_level = static_cast<int16_t>(level);
        for (size_t size = 0; size <= 40; ++size) {
            char buffer[48];
            // The marks show any write beyond the size given; sizes stop at 40, so at least 8 of
            // the 48 bytes stay as a guard.
            std::memset(buffer, '#', sizeof buffer);
            format_duration(buffer, size, &longest, 'd');
            for (size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "size " << size;
            // Size 0 leaves no room even for the terminator, so there is no string to measure. For
            // other sizes the cut text must still end inside the buffer.
            if (size > 0) {
                ASSERT_LT(std::strlen(buffer), size) << "size " << size;
            }
        }
    }
    // The whole text of the largest record fits the room every caller uses.
    char room[kDurationTextRoom];
    options.brief_level = 0;
    // The span is printed without being normalised: 4,294,967,295 seconds appear as 1,193,046
    // hours, 28 minutes and 15 seconds and are not carried into the days, which are already at
    // their limit.
    const std::string whole = format_duration(room, sizeof room, &longest, 0);
    EXPECT_EQ(whole, "32767 years, 11 months, 2,147,483,647 days, 1,193,046 hours, 28 minutes and 15 seconds");
}
