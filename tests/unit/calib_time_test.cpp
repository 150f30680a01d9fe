/*
 * Checks the conversion between calendar stamps and seconds counted from the start of 1980, and
 * the signed 32-bit field a moment is stored in. Storing keeps the low 32 bits, so one field value
 * stands for moments 2^32 seconds apart. Recalling therefore takes the current time as well and
 * picks the candidate nearest to it, from 2^31 seconds back to 2^31 - 1 ahead.
 */
#include <gtest/gtest.h>

#include <string>

#include "calendar/stamp.h"
#include "calib/calibration_time.h"

namespace {

// One full turn of the stored field; the 64-bit operand keeps the shift from overflowing an int.
constexpr int64_t kWrap = int64_t{1} << 32;

TEST(CalibrationMoments, StampsToSecondsSince1980AndBackInAnyYear) {
    const struct {
        DateTime stamp;
        int64_t moment;
    } cases[] = {
        {{{0, 0, 0}, {1, 1, 1980}}, 0},
        {{{12, 0, 0}, {22, 6, 2001}}, 677678400},
        {{{3, 14, 7}, {19, 1, 2048}}, 2147483647},  // the last that 31 bits hold
        {{{3, 14, 8}, {19, 1, 2048}}, 2147483648},
        {{{12, 0, 0}, {20, 1, 2048}}, 2147601600},
        {{{23, 59, 59}, {31, 12, 2099}}, 3786911999},
        {{{6, 28, 16}, {7, 2, 2116}}, 4294967296},  // past 2^32 seconds
        {{{23, 59, 59}, {31, 12, 1979}}, -1},       // a host clock before 1980
    };
    for (const auto& c : cases) {
        EXPECT_EQ(civil_seconds_of(&c.stamp), c.moment) << c.moment;
        DateTime back{};
        civil_stamp_at(c.moment, &back);
        EXPECT_EQ(back.time.hour, c.stamp.time.hour) << c.moment;
        EXPECT_EQ(back.time.minute, c.stamp.time.minute) << c.moment;
        EXPECT_EQ(back.time.second, c.stamp.time.second) << c.moment;
        EXPECT_EQ(back.date.day, c.stamp.date.day) << c.moment;
        EXPECT_EQ(back.date.month, c.stamp.date.month) << c.moment;
        EXPECT_EQ(back.date.year, c.stamp.date.year) << c.moment;
    }
}

TEST(CalibrationMoments, ARecordedMomentIsTheOneNearestToNow) {
    const struct {
        int64_t moment;
        int64_t now;
        const char* what;
    } cases[] = {
        {677678400, 677678400 + 86400, "2001, a day later"},
        {0, 2147483647, "1980 read just before the 31-bit end: as every earlier build read it"},
        {2147483647, 0, "the far end read back from 1980"},
        {2147483000, 2147483648 + 1728000, "a period across 19 January 2048"},
        {2208988800, 2208988800 + 3600, "2050"},
        {3786911999, 3786911999 + 400, "into 2100"},
        {kWrap - 10, kWrap + 10, "across 2^32 seconds (2116)"},
        {kWrap + 5000, kWrap + 5000 - 86400, "a clock set back behind the reference"},
        {-1, 5, "a host clock before 1980"},
        {1000, int64_t{1000} + 2147483647, "the farthest past: 68 years"},
        {int64_t{1000} + 2147483647, 1000, "the farthest future"},
    };
    for (const auto& c : cases) {
        // Across the wrap, for example, 2^32 - 10 is stored as -10. With now at 2^32 + 10, whose
        // low bits are 10, the difference is -20, and now - 20 gives the moment back.
        EXPECT_EQ(recalled_moment(stored_moment(c.moment), c.now), c.moment) << c.what;
    }
    // Records from 1980 to 2048 keep their field's value exactly.
    EXPECT_EQ(stored_moment(677678400), 677678400);
    // The largest moment whose stored value is still the moment itself; one second more turns the
    // field negative.
    EXPECT_EQ(stored_moment(2147483647), 2147483647);
    // Later ones keep the low 32 bits.
    EXPECT_EQ(stored_moment(2147483648), INT32_MIN);
    EXPECT_EQ(stored_moment(kWrap + 7), 7);
    // Exactly half the circle away counts as the past.
    EXPECT_EQ(recalled_moment(stored_moment(0), 2147483648), 0);
}

}  // namespace
