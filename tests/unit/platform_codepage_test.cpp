#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/linux/codepage.h"

using codepage::cp437_to_utf8;
using codepage::utf8_to_cp437;

namespace {

std::string to_cp437(const std::string& utf8) { return utf8_to_cp437(utf8.data(), utf8.size()); }
std::string to_utf8(const std::string& cp437) { return cp437_to_utf8(cp437.data(), cp437.size()); }

}  // namespace

TEST(PlatformCodepage, EveryByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(to_cp437(to_utf8(one)), one) << "byte " << b;
    }
}

// The system's own converter as an independent witness of the table.
TEST(PlatformCodepage, HighHalfAgreesWithTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter on this system";
    for (int b = 0x80; b < 0x100; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* in_p = in;
        char* out_p = out;
        size_t in_left = 1, out_left = sizeof out;
        ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<size_t>(-1));
        EXPECT_EQ(to_utf8(std::string(1, static_cast<char>(b))), std::string(out, sizeof out - out_left))
            << "byte 0x" << std::hex << b;
    }
    iconv_close(cd);
}

TEST(PlatformCodepage, TextsInAndOut) {
    struct Case {
        const char* utf8;
        const char* cp437;
    };
    EXPECT_EQ(to_cp437("\xE2\x82\xAC"), "?");  // the euro sign has no CP437 form
    const Case cases[] = {
        {"f\xC3\xBCnf", "f\x81nf"},                 // fünf
        {"\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\x8E\x99\x9A\xE1"},  // ÄÖÜß
        {"\xE2\x94\x80\xE2\x95\xAC", "\xC4\xCE"},     // box drawing
        {"\xC2\xA0", "\xFF"},                         // no-break space
        {"\r\n\t\x1B\x7F", "\r\n\t\x1B\x7F"},         // controls pass
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_cp437(c.utf8), c.cp437) << c.utf8;
        EXPECT_EQ(to_utf8(c.cp437), c.utf8);
    }
}

TEST(PlatformCodepage, MalformedUtf8BecomesOneQuestionMarkPerBadPiece) {
    struct Case {
        std::string utf8;
        const char* cp437;
    };
    const Case cases[] = {
        {"a\xFF" "b", "a?b"},               // a byte that starts nothing
        {"\xC3", "?"},                       // cut short at the end
        {"\xC3" "b", "?b"},                  // cut short by an ASCII letter
        {"\xC0\xAF", "??"},                  // overlong "/"
        {"\xE0\x80\xAF", "???"},             // overlong, three bytes
        {"\xED\xA0\x80", "???"},             // a surrogate
        {"\xF4\x90\x80\x80", "????"},        // above U+10FFFF
        {"\xE2\x82", "?"},                   // the euro sign cut short
        {"\xF0\x9F\x98\x80", "?"},           // a valid character CP437 lacks
    };
    for (const Case& c : cases) EXPECT_STREQ(to_cp437(c.utf8).c_str(), c.cp437) << c.utf8;
}
