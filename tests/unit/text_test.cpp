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
    EXPECT_EQ(end, s);
    EXPECT_EQ(text::to_ulong("4294967295", &end), 4294967295u);
    EXPECT_EQ(text::to_ulong("4294967296", &end), 4294967295u);
    EXPECT_EQ(text::to_ulong("-1", &end), 4294967295u);
    EXPECT_EQ(text::to_ulong("+7", &end), 7u);
    EXPECT_EQ(text::find("yMwdhms", 'h'), 4);
    EXPECT_EQ(text::find("yMwdhms", '\0'), 7);
    EXPECT_EQ(text::find("yMwdhms", 'x'), -1);
}
