/*
 * Pins down the English wording of approximate times, mostly by calling the formatter through
 * phrase(), which also compares the returned length with the text. The cases cover rounding to
 * five minutes, the choice of hour, the capital, stamps out of range and a short buffer. Only the
 * last test goes through the format engine, so it takes its moment from the fixture.
 */
#include <cstring>

#include "format/edition.h"
#include "unit/format_fixture.h"

namespace {

struct Phrase {
    int h, m, s;
    const char* text;
};

}  // namespace

TEST(EnglishApproximateTime, EveryStepOfAnHour) {
    const char* steps[13] = {"three o'clock",     "five past three",        "ten past three",  "a quarter past three",
                             "twenty past three", "twenty-five past three", "half past three", "twenty-five to four",
                             "twenty to four",    "a quarter to four",      "ten to four",     "five to four",
                             "four o'clock"};
    // Up to step 6 (3:30) the phrase names the current hour; from step 7 (3:35) it counts towards
    // the next one.
    for (int step = 0; step < 13; ++step) EXPECT_EQ(phrase(3, step * 5, 0), steps[step]) << step;
    // The switch lies halfway between two steps: 2 min 29 s rounds down to 0, 2 min 30 s rounds up
    // to 5.
    EXPECT_EQ(phrase(3, 2, 29), "three o'clock");
    EXPECT_EQ(phrase(3, 2, 30), "five past three");
}

TEST(EnglishApproximateTime, MidnightMiddayAndTheWrap) {
    // Rounding comes before the hour is named, so 23:57:30 becomes 24:00 and wraps to midnight,
    // and 12:57:30 is already "one o'clock".
    const Phrase cases[] = {
        {0, 0, 0, "midnight o'clock"},
        {0, 5, 0, "five past midnight"},
        {0, 25, 0, "twenty-five past midnight"},
        {0, 30, 0, "half past midnight"},
        {0, 35, 0, "twenty-five to one"},
        {0, 45, 0, "a quarter to one"},
        {1, 0, 0, "one o'clock"},
        {11, 35, 0, "twenty-five to midday"},
        {12, 0, 0, "midday o'clock"},
        {12, 25, 0, "twenty-five past midday"},
        {12, 30, 0, "half past midday"},
        {12, 40, 0, "twenty to one"},
        {12, 57, 30, "one o'clock"},
        {13, 2, 30, "five past one"},
        {23, 35, 0, "twenty-five to midnight"},
        {23, 57, 30, "midnight o'clock"},
        {23, 59, 59, "midnight o'clock"},
    };
    for (const Phrase& c : cases) EXPECT_EQ(phrase(c.h, c.m, c.s), c.text) << c.h << ":" << c.m;
}

TEST(EnglishApproximateTime, CapitalAndLength) {
    int n = 0;
    EXPECT_EQ(phrase(0, 0, 0, 'A', &n), "Midnight o'clock");
    // The terminating NUL is not counted: 8 + 1 + 7 letters.
    EXPECT_EQ(n, 16);
    EXPECT_EQ(phrase(0, 45, 0, 'A'), "A quarter to one");
    EXPECT_EQ(phrase(1, 0, 0, 'a', &n), "one o'clock");
    EXPECT_EQ(n, 11);
}

TEST(EnglishApproximateTime, ATimeOutsideTheDayStillNamesAnHour) {
    // A stamp not given (-1) or a broken clock: never a word outside the row.
    EXPECT_EQ(phrase(-1, -1, -1), "eleven o'clock");  // 22:58:59
    EXPECT_EQ(phrase(25, 0, 0), "one o'clock");
    EXPECT_EQ(phrase(3, 99, 0), "twenty to five");  // 4:39
    EXPECT_EQ(phrase(32767, 32767, 32767).empty(), false);
}

TEST(EnglishApproximateTime, StaysInsideItsRoom) {
    const DateTime stamp = stamp_at(3, 25, 0);  // "twenty-five past three"
    char out[16];
    std::memset(out, 'Z', sizeof out);
    // Room includes the NUL, so 8 leaves seven characters; the result is the length written, not
    // the 22 of the full phrase.
    EXPECT_EQ(format_approximate_time(out, 8, &stamp, 'A'), 7);
    EXPECT_STREQ(out, "Twenty-");
    EXPECT_EQ(out[8], 'Z');
    EXPECT_EQ(format_approximate_time(out, 0, &stamp, 'A'), 0);
    EXPECT_EQ(out[0], 'T');  // room 0: nothing written, not even a NUL
}

TEST_F(FormatTest, ApproximateCodes) {
    EXPECT_EQ(expand("The time is $a."), "The time is five past one.");
    EXPECT_EQ(expand("$A."), "Five past one.");
    EXPECT_EQ(expand("$1a|$-A"), "five past one|Five past one");  // no prefix acts
}
