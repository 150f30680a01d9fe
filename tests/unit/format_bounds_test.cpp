// The engine never writes past the caller's buffer and never reads outside
// a table, whatever the format and whatever the stamp.
#include <cstring>
#include <vector>

#include "unit/format_fixture.h"

namespace {

// Being non-zero, it also reveals a stray terminating NUL written just past the end.
constexpr char kCanary = '\x5A';

// Expands into exactly size bytes followed by a guard zone; fails when the
// guard is touched or the text is not terminated inside the buffer.
std::string expand_bounded(const std::string& format, size_t size, const DateTime& stamp) {
    // The 64 extra bytes belong to the vector, so a small overrun lands in memory the test owns
    // and can inspect.
    std::vector<char> memory(size + 64, kCanary);
    char* result = format_stamp(memory.data(), size, format.c_str(), &stamp);
    EXPECT_EQ(result, memory.data());
    for (size_t i = size; i < memory.size(); ++i) {
        if (memory[i] != kCanary) {
            ADD_FAILURE() << "wrote past " << size << " bytes for \"" << format << "\"";
            break;
        }
    }
    // With no room there is no place for a NUL, so only the untouched guard can be checked.
    if (size == 0) return "";
    // The search stops at size, and the string is built only if a NUL was found; otherwise its
    // constructor would read on into the guard.
    const void* nul = std::memchr(memory.data(), '\0', size);
    EXPECT_NE(nul, nullptr) << "\"" << format << "\" in " << size;
    return nul != nullptr ? std::string(memory.data()) : std::string();
}

}  // namespace

TEST_F(FormatTest, ALongRunOfApproximateTimesIsCutShort) {
    std::string format;
    for (int i = 0; i < 2500; ++i) format += "$a";  // 5,000 characters
    const std::string full = "five past one";
    std::string line = expand_bounded(format, 256, stamp_at(13, 5, 9));
    ASSERT_EQ(line.size(), 255u);
    std::string repeated;
    while (repeated.size() < 255) repeated += full;
    // In full the text would be 2500 * 13 = 32,500 characters. The 255 that fit are 19 whole
    // phrases (247) and the first 8 characters of the next, so the cut falls inside a phrase.
    EXPECT_EQ(line, repeated.substr(0, 255));
}

TEST_F(FormatTest, EveryCodeAndPrefixInEveryBufferSize) {
    // Besides the real codes the list holds "x", which is none, and "$" and "%", which must
    // survive any prefix.
    const char* const codes = "aAbBcCdDhHlmMnpstTwyYx$%";
    const char* const prefixes[] = {"", "+", "-", "0", "1", "2", "3", "-0", "+03", "12", "-+32"};
    const DateTime stamps[] = {
        stamp_at(13, 5, 9),
        stamp_at(0, 0, 0, 31, 12, 2000),
        stamp_at(-1, -1, -1, -1, -1, -1),         // nothing given
        stamp_at(165, 165, 165, 165, 13, 16665),  // an RTC reading of FFh bytes
        stamp_at(32767, -32768, 32767, -32768, 0, -32768),
    };
    // The weekday is not part of the stamp but process-wide state, so it is varied separately; the
    // fixture restores it.
    for (int16_t weekday : {int16_t{2}, int16_t{-1}, int16_t{7}, int16_t{32767}}) {
        current_weekday = weekday;
        for (const DateTime& stamp : stamps) {
            for (const char* prefix : prefixes) {
                for (const char* c = codes; *c != '\0'; ++c) {
                    const std::string format = std::string("<$") + prefix + *c + ">";
                    const std::string full = expand_bounded(format, 256, stamp);
                    // Runs from no room at all to exactly enough for the text and its NUL. Each
                    // cut must be the first size - 1 characters of the full text, so truncation
                    // may not change what comes before it.
                    for (size_t size = 0; size <= full.size() + 1; ++size) {
                        const std::string cut = expand_bounded(format, size, stamp);
                        ASSERT_EQ(cut, full.substr(0, size == 0 ? 0 : size - 1)) << format << " in " << size;
                    }
                }
            }
        }
    }
}

TEST_F(FormatTest, ValuesOutsideTheTablesPrintAsNumbers) {
    const DateTime month13 = stamp_at(13, 5, 9, 3, 13, 2001);
    // The number still fills the column of the names: with "1" it is right-aligned in 9, the
    // length of "September".
    EXPECT_EQ(expand("$M|$0M|$1M|$m", month13), "13|13|       13|13");
    EXPECT_EQ(expand("$M", stamp_at(0, 0, 0, 1, 0, 2001)), "0");
    EXPECT_EQ(expand("$M", stamp_at(0, 0, 0, 1, -1, 2001)), "-1");
    EXPECT_EQ(expand("$y $w", month13), "? ?");
    current_weekday = 9;
    // Nine columns again, the length of "Wednesday", here padded on the right by "-".
    EXPECT_EQ(expand("$D|$-0D|"), "9|9        |");
    current_weekday = -1;
    EXPECT_EQ(expand("$D"), "-1");
}
