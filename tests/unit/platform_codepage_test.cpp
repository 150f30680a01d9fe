#include <gtest/gtest.h>

#include <string>

#include "platform/shared/codepage.h"

namespace {

std::string to_cp437(const std::string& text, const char* charset = "UTF-8") {
    return codepage::to_cp437(text.data(), text.size(), charset);
}
std::string from_cp437(const std::string& cp437, const char* charset = "UTF-8") {
    return codepage::from_cp437(cp437.data(), cp437.size(), charset);
}

}  // namespace

TEST(PlatformCodepage, EveryByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(to_cp437(from_cp437(one)), one) << "byte " << b;
    }
}

// CP437's controls stay the controls a terminal needs (not the PC's glyphs
// for them); its upper half is the PC's letters, lines and symbols.
TEST(PlatformCodepage, ControlsStayAndTheUpperHalfIsThePCs) {
    EXPECT_EQ(from_cp437("\x01\x08\x0D\x1B\x7F"), "\x01\x08\x0D\x1B\x7F");
    EXPECT_EQ(from_cp437("\x80\xE1\xB0\xFF"), "\xC3\x87\xC3\x9F\xE2\x96\x91\xC2\xA0");  // Ç ß ░ no-break space
}

// The same CP437 text in the character sets a locale may name; "?" for
// what the target lacks, and for what CP437 lacks on the way in.
TEST(PlatformCodepage, TextsInAndOutOfEachCharacterSet) {
    struct Case {
        const char* charset;
        const char* host;   // the host's form
        const char* cp437;  // the core's form
        bool both_ways;     // false: the way out only, a character was lost
    };
    const Case cases[] = {
        {"UTF-8", "f\xC3\xBCnf", "f\x81nf", true},                                // fünf
        {"UTF-8", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\x8E\x99\x9A\xE1", true},  // ÄÖÜß
        {"UTF-8", "\xE2\x94\x80\xE2\x95\xAC", "\xC4\xCE", true},                  // box drawing
        {"UTF-8", "\r\n\t\x1B\x7F", "\r\n\t\x1B\x7F", true},                      // controls pass
        {"ISO-8859-1", "f\xFCnf M\xE4rz", "f\x81nf M\x84rz", true},
        {"ISO-8859-1", "\xBD \xB5 \xA0", "\xAB \xE6 \xFF", true},  // ½ µ no-break space
        {"ISO-8859-1", "? ?", "\xC4 \xE0", false},                 // ─ α: no Latin-1 form
        {"ISO-8859-15", "f\xFCnf \xDF", "f\x81nf \xE1", true},
        {"ISO-8859-15", "? \xA3", "\xAB \x9C", false},  // ½ is not in Latin-9; £ is
        {"CP850", "f\x81nf", "f\x81nf", true},
        {"EUC-JP", "\xA6\xC1 ?", "\xE0 \xB0", false},  // α; ░ has no EUC-JP form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(from_cp437(c.cp437, c.charset), c.host) << c.charset << " " << c.host;
        if (c.both_ways) {
            EXPECT_EQ(to_cp437(c.host, c.charset), c.cp437) << c.charset << " " << c.host;
        }
    }
    EXPECT_EQ(to_cp437("\xE2\x82\xAC"), "?");                             // the euro sign has no CP437 form
    EXPECT_EQ(to_cp437("\xA4", "ISO-8859-15"), "?");                      // nor in Latin-9
    EXPECT_EQ(codepage::to_cp437("\xE2\x80\xAF", 3, "UTF-8", ' '), " ");  // a replacement of one's own
}

// A character set the C library cannot convert (its converter modules
// missing, as in a minimal container): ASCII passes, and every other byte
// is the replacement rather than a byte of the wrong character set.
TEST(PlatformCodepage, ACharacterSetWithoutAConverterKeepsOnlyAscii) {
    EXPECT_EQ(from_cp437("f\x81nf", "NO-SUCH-SET"), "f?nf");
    EXPECT_EQ(to_cp437("f\xC3\xBCnf", "NO-SUCH-SET"), "f??nf");
    EXPECT_EQ(from_cp437("plain\x1b[0m", "NO-SUCH-SET"), "plain\x1b[0m");
}

TEST(PlatformCodepage, MalformedUtf8BecomesOneQuestionMarkPerBadPiece) {
    struct Case {
        std::string utf8;
        const char* cp437;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a?b"},        // a byte that starts nothing
        {"\xC3", "?"},  // cut short at the end
        {"\xC3"
         "b",
         "?b"},                                 // cut short by an ASCII letter
        {"\xC0\xAF", "??"},                     // overlong "/"
        {"\xE0\x80\xAF", "???"},                // overlong, three bytes
        {"\xED\xA0\x80", "???"},                // a surrogate
        {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
        {"\xE2\x82", "?"},                      // the euro sign cut short
        {"\xF0\x9F\x98\x80", "?"},              // a valid character CP437 lacks
        {"\xF0\x9F\x98\x80\xC3\xBC", "?\x81"},  // ...and the next one is read in full
    };
    for (const Case& c : cases) EXPECT_STREQ(to_cp437(c.utf8).c_str(), c.cp437) << c.utf8;
}

// A stateful target returns to ASCII before the replacement and at the end.
TEST(PlatformCodepage, AStatefulCharacterSetEndsInItsInitialState) {
    const std::string jis = from_cp437("\xE0\x81\xE0", "ISO-2022-JP");  // α ü α
    EXPECT_EQ(jis, "\x1B$B&A\x1B(B?\x1B$B&A\x1B(B");
}
