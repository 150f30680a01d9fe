// The Linux platform's own Text and List, held against std::string and
// std::vector: every operation the platform code uses gives what the C++
// library's would.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/shared/growable.h"

namespace {

using linux_platform::List;
using linux_platform::Text;
using linux_platform::to_text;

// Copies by length and not up to a terminator, so a wrong size() shows up in the comparison.
std::string str(const Text& t) { return std::string(t.data(), t.size()); }

TEST(Growable, SearchesAgreeWithTheCxxLibrary) {
    const char* const texts[] = {"", "a", "kep.dat", "/usr/local/bin/kep", "a/b/c/", "123-456", "x\0y"};
    const char* const needles[] = {"", "/", "kep", "bin/kep", "zz", "-"};
    const char chars[] = {'/', '.', 'a', '-', 'q'};
    for (const char* raw : texts) {
        const std::string s(raw);
        const Text t(raw);
        SCOPED_TRACE("text \"" + s + "\"");
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t.empty(), s.empty());
        EXPECT_STREQ(t.c_str(), s.c_str());
        // Goes one past the end on purpose: there find has to give npos, while rfind starts from
        // the last character instead. For "a" and from = 2, find('a') gives npos and rfind('a')
        // gives 0.
        for (size_t from = 0; from <= s.size() + 1; ++from) {
            for (char c : chars) {
                EXPECT_EQ(t.find(c, from), s.find(c, from)) << c << " from " << from;
                EXPECT_EQ(t.rfind(c, from), s.rfind(c, from)) << c << " from " << from;
            }
            for (const char* n : needles) {
                if (from > s.size()) continue;  // (std::string's own edge)
                EXPECT_EQ(t.find(n, from), s.find(n, from)) << n << " from " << from;
            }
            EXPECT_EQ(t.find_first_not_of("0123456789", from), s.find_first_not_of("0123456789", from));
        }
        EXPECT_EQ(t.rfind('/'), s.rfind('/'));
        // Stops at size(), where the result is empty; beyond it std::string throws. A count that
        // runs over the end is cut, so "kep.dat" from 5 with count 3 gives "at".
        for (size_t pos = 0; pos <= s.size(); ++pos) {
            for (size_t count : {size_t{0}, size_t{1}, size_t{3}, Text::npos}) {
                EXPECT_EQ(str(t.substr(pos, count)), s.substr(pos, count));
                for (const char* n : needles) {
                    const int want = s.compare(pos, count, n);
                    const int got = t.compare(pos, count, n);
                    // The standard fixes only the sign of compare's result, so the signs are
                    // compared and not the numbers.
                    EXPECT_EQ(got < 0, want < 0) << pos << " " << count << " " << n;
                    EXPECT_EQ(got == 0, want == 0) << pos << " " << count << " " << n;
                }
            }
        }
    }
}

TEST(Growable, EditsAgreeWithTheCxxLibrary) {
    std::string s;
    Text t;
    for (int i = 0; i < 300; ++i) {  // through several regrowths
        const std::string piece = std::to_string(i * 7919);
        s += piece;
        t += piece.c_str();
        s.push_back('/');
        t.push_back('/');
    }
    EXPECT_EQ(str(t), s);
    // Appending a part of itself, across a regrowth.
    s.append(s.data() + 3, 40);
    // The source lies in the text's own buffer. If growing freed that buffer before the copy, the
    // appended bytes would be read from released memory.
    t.append(t.data() + 3, 40);
    EXPECT_EQ(str(t), s);
    Text full("0123456789abcde");  // exactly its first capacity
    // The text is full, so this append has to regrow while its source still points into the old
    // buffer.
    full.append(full.data() + 1, 14);
    EXPECT_EQ(str(full), "0123456789abcde123456789abcde");
    // The erasures take the front, the middle and, with the count left out, everything from a
    // position to the end.
    s.erase(0, 1);
    t.erase(0, 1);
    s.erase(10, 5);
    t.erase(10, 5);
    s.erase(s.size() - 4);
    t.erase(t.size() - 4);
    EXPECT_EQ(str(t), s);
    s.pop_back();
    t.pop_back();
    s.resize(s.size() + 3, 'X');
    t.resize(t.size() + 3, 'X');
    s.append(2, '-');
    t.append(2, '-');
    EXPECT_EQ(str(t), s);
    s.resize(5);
    t.resize(5);
    EXPECT_EQ(str(t), s);
    // After the cut to 5 characters the terminator must have moved too, or c_str() would still
    // show part of the old tail.
    EXPECT_EQ(strlen(t.c_str()), t.size());

    Text copy = t, moved = Text("elsewhere");
    // The cast does what std::move does. The target already holds a text, which has to give way to
    // the new one.
    moved = static_cast<Text&&>(copy);
    EXPECT_EQ(str(moved), s);
    // Stricter than the C++ library, which leaves a moved-from string's contents unspecified; here
    // it must be empty, and usable again as the target of the next assignment.
    EXPECT_TRUE(copy.empty());
    copy = moved;
    copy += moved;
    EXPECT_EQ(str(copy), s + s);
    EXPECT_TRUE("a" + Text("b") + 'c' + "d" == "abcd");
    // A text sorts before a longer one that begins with it; otherwise the first differing
    // character decides, not the length.
    EXPECT_TRUE(Text("ab") < Text("abc"));
    EXPECT_FALSE(Text("b") < Text("abc"));
    EXPECT_TRUE(Text("abc") != "abd");
    // A Text that never held anything must still give a terminated string and searchable contents.
    Text empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.find('a'), Text::npos);
    EXPECT_EQ(empty.rfind('a'), Text::npos);
}

TEST(Growable, NumbersAsText) {
    // INT64_MIN is the hard one: its magnitude, 9223372036854775808, does not fit an int64_t, so
    // simply negating it would overflow.
    const int64_t values[] = {0, 7, -7, 10, 99, 1000000, INT64_MAX, INT64_MIN};
    for (int64_t v : values) EXPECT_EQ(str(to_text(v)), std::to_string(v));
    // Unsigned values must not pass through a signed type of the same width, which would turn both
    // this one and the next into -1.
    EXPECT_EQ(str(to_text(UINT64_MAX)), std::to_string(UINT64_MAX));
    EXPECT_EQ(str(to_text(4294967295u)), "4294967295");
}

TEST(Growable, ListsKeepTheirTextsThroughRegrowth) {
    List<Text> list;
    std::vector<std::string> want;
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 0 to 39, so empty, short and long texts all get carried along as the
        // list grows: entry 40 is empty, entry 41 is "p".
        list.push_back(Text(std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26))));
        want.push_back(std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26)));
    }
    list.pop_back();
    want.pop_back();
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(str(list[i]), want[i]) << i;
    // Taken before the clear, so the checks below show that the copy owns its texts and does not
    // share them with the list.
    const List<Text> copy = list;
    list.clear();
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(copy.size(), want.size());
    size_t i = 0;
    for (const Text& t : copy) EXPECT_EQ(str(t), want[i++]);
    // A list made with a count starts with that many zeroed elements, not with whatever the memory
    // held.
    List<int> numbers(3);
    EXPECT_EQ(numbers[0] + numbers[1] + numbers[2], 0);
}

}  // namespace
