/*
 * Checks number parsing, character search and decimal output against fixed expectations, chiefly
 * at the edges: saturation at 32 bits, input without digits, and output buffers that are too
 * small.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

TEST(Text, NumbersReadLikeA32BitCLibrary) {
    const char* end = nullptr;
    EXPECT_EQ(text::to_long("  42x", &end), 42);
    EXPECT_EQ(*end, 'x');
    EXPECT_EQ(text::to_long("99999999999", &end), INT32_MAX);
    EXPECT_EQ(text::to_long("-99999999999", &end), INT32_MIN);
    const char* s = "abc";
    EXPECT_EQ(text::to_long(s, &end), 0);
    // With no digits to read, the end pointer goes back to the start of the input.
    EXPECT_EQ(end, s);
    EXPECT_EQ(text::to_ulong("4294967295", &end), 4294967295u);
    EXPECT_EQ(text::to_ulong("4294967296", &end), 4294967295u);
    // The minus sign negates modulo 2^32.
    EXPECT_EQ(text::to_ulong("-1", &end), 4294967295u);
    EXPECT_EQ(text::to_ulong("+7", &end), 7u);
    EXPECT_EQ(text::find("yMwdhms", 'h'), 4);
    // The terminator counts as findable, at the index equal to the length.
    EXPECT_EQ(text::find("yMwdhms", '\0'), 7);
    EXPECT_EQ(text::find("yMwdhms", 'x'), -1);
}

TEST(Text, DecimalWithAndWithoutGroups) {
    struct Case {
        int64_t value;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {0, ',', "0"},
        {999, ',', "999"},
        {1000, ',', "1,000"},
        {-1234567, '.', "-1.234.567"},
        {1234567, '\0', "1234567"},
        {INT64_MIN, ',', "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        // The longest case takes 26 characters and a terminator.
        char out[28];
        EXPECT_EQ(text::decimal(c.value, c.separator, out, sizeof out), text::length(c.text));
        EXPECT_STREQ(out, c.text);
    }
    char small[4];
    EXPECT_EQ(text::decimal(123456, ',', small, sizeof small), 3u);  // cut short, never overrun
    EXPECT_STREQ(small, "123");
}
