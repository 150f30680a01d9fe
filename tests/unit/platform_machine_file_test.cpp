/*
 * Checks the text form of a virtual PC's settings in both directions, on strings alone, with no
 * file or clock involved. Text goes through parse_machine into a Machine, and render_machine or
 * system_line_text turns it back into lines. The refusal table pins down which inputs fail and
 * what the message says. The rewriting tests rest on one rule: a line is rebuilt from its fields
 * when its changed flag is set, and otherwise comes out as it was read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/shared/civil_time.h"
#include "platform/virtual_pc/machine_file.h"

using linux_platform::CivilTime;
using linux_platform::Machine;
using linux_platform::parse_machine;
using linux_platform::render_machine;
using linux_platform::RtcLine;

namespace {

int64_t local(int64_t y, int mo, int d, int h, int mi, int s, int64_t micros = 0) {
    return linux_platform::civil_to_micros(CivilTime{y, mo, d, h, mi, s, micros});
}

// A failed parse is recorded without stopping the test, so the checks that follow still run, on
// whatever the parse left in m. A fatal ASSERT is not possible here, since gtest allows it just in
// functions returning void.
Machine parsed(const std::string& text) {
    Machine m;
    linux_platform::Text error;
    EXPECT_TRUE(parse_machine(text, &m, &error)) << error.c_str() << "\n" << text;
    return m;
}

}  // namespace

TEST(PlatformMachineFile, ReadsEveryKindOfLine) {
    const Machine m = parsed(
        "# a comment\n"
        "\n"
        "system: 2001-07-03 13:05:09.25 running 1766400000.5   # the DOS clock\n"
        "  rtc: 2001-13-03 25:05:09\n"
        "country: 0 - . 12 ' ' ,\n"
        "keys: x y\n");
    EXPECT_EQ(m.system.value, local(2001, 7, 3, 13, 5, 9, 250000));
    EXPECT_TRUE(m.system.running);
    // The digits after the point are a decimal fraction, so ".5" is 500000 us, not 5.
    EXPECT_EQ(m.system.since, 1766400000500000);
    EXPECT_EQ(m.system_comment, "# the DOS clock");
    // The RTC holds what it is given, an impossible month and hour included.
    EXPECT_EQ(m.rtc.state, RtcLine::State::frozen);
    // Each pair of digits becomes one byte with the same hex digits: "2001" is split into 0x20 and
    // 0x01, and month "13" is kept as 0x13.
    EXPECT_EQ(m.rtc.century, 0x20);
    EXPECT_EQ(m.rtc.year, 0x01);
    EXPECT_EQ(m.rtc.month, 0x13);
    EXPECT_EQ(m.rtc.hour, 0x25);
    EXPECT_FALSE(m.country.none);
    // The fields stand in the order date order, date separator, time separator, 12 or 24,
    // thousands separator, decimal separator. The 12 is stored as time format 0. A blank has to be
    // quoted, because blanks part the fields.
    EXPECT_EQ(m.country.info.date_order, 0);
    EXPECT_EQ(m.country.info.date_separator, '-');
    EXPECT_EQ(m.country.info.time_separator, '.');
    EXPECT_EQ(m.country.info.time_format, 0);
    EXPECT_EQ(m.country.info.thousands_separator, ' ');
    EXPECT_EQ(m.country.info.decimal_separator, ',');
    EXPECT_EQ(m.keys, "x y");
}

TEST(PlatformMachineFile, DefaultsAndOtherForms) {
    // Lines may end in CR LF, the fraction of a second may be left out, and so may the country and
    // keys lines. A bare "stopped" leaves the RTC's fields at zero.
    Machine m = parsed("system: 1999-12-31 23:59:59\r\nrtc: stopped\r\n");
    EXPECT_EQ(m.system.value, local(1999, 12, 31, 23, 59, 59));
    EXPECT_FALSE(m.system.running);
    EXPECT_EQ(m.rtc.state, RtcLine::State::stopped);
    EXPECT_EQ(m.rtc.hour, 0);
    EXPECT_TRUE(m.country.none);
    EXPECT_EQ(m.keys, "");

    m = parsed("system: 2001-07-03 13:05:09\nrtc: 2001-07-03 13:05:09 stopped\ncountry: none\nkeys:\n");
    EXPECT_EQ(m.rtc.state, RtcLine::State::stopped);
    EXPECT_EQ(m.rtc.second, 0x09);

    // A lone apostrophe is a separator of its own here and does not open a quoted blank.
    m = parsed("system: 2001-07-03 13:05:09\nrtc: 2001-07-03 13:05:09 running 12\ncountry: 2 # ' 24 # #\n");
    EXPECT_EQ(m.rtc.state, RtcLine::State::running);
    EXPECT_EQ(m.rtc.since, 12000000);
    EXPECT_EQ(m.country.info.date_separator, '#');  // a separator, not a comment
    EXPECT_EQ(m.country.info.decimal_separator, '#');
}

// A time of the right shape with an impossible value gives "not a real date", while a wrong shape
// gives the expected form of the line. So 24:00:00 and 29 February 2001 fall in the first group,
// and 2001-7-3 or a fraction of one digit in the second. Line numbers count from 1; a missing line
// has none to report.
TEST(PlatformMachineFile, RefusesWhatItCannotRead) {
    const std::string ok_rtc = "rtc: 2001-07-03 13:05:09\n";
    const std::string ok_system = "system: 2001-07-03 13:05:09\n";
    struct Case {
        std::string text;
        const char* error;  // a part of the message
    };
    // The name with odd bytes is built with its length, 14, because it holds a NUL at which a
    // plain C string would end. The message must show such bytes as \x escapes.
    const Case cases[] = {
        {ok_rtc, "no \"system:\" line"},
        {ok_system, "no \"rtc:\" line"},
        {ok_system + ok_rtc + "clock: 1\n", "line 3: unknown setting \"clock\""},
        {std::string("\x01\x00garbage\xFF: 1\n", 14) + ok_system + ok_rtc,
         "line 1: unknown setting \"\\x01\\x00garbage\\xff\""},
        {ok_system + ok_system + ok_rtc, "line 2: \"system\" is given twice"},
        {"just words\n" + ok_system + ok_rtc, "line 1: expected \"name: value\""},
        {"system: 2001-02-29 13:05:09\n" + ok_rtc, "line 1: not a real date"},
        {"system: 2001-07-03 24:00:00\n" + ok_rtc, "line 1: not a real date"},
        {"system: 2001-7-3 13:05:09\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03 13:05:09.5\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03 13:05:09 running\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03 13:05:09 running -5\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03 13:05:09 running 1.2.3\n" + ok_rtc, "line 1: expected \"system:"},
        {"system: 2001-07-03 13:05:09 later\n" + ok_rtc, "line 1: expected \"system:"},
        {ok_system + "rtc: 2001-07-03 13:5:09\n", "line 2: expected \"rtc:"},
        {ok_system + "rtc: 2001-07-03 13:05:0G\n", "line 2: expected \"rtc:"},
        {ok_system + "rtc: stopped now\n", "line 2: expected \"rtc:"},
        {ok_system + ok_rtc + "country: 1 / : 24 ,\n", "line 3: expected \"country:"},
        {ok_system + ok_rtc + "country: 1 / : 25 , .\n", "line 3: expected \"country:"},
        {ok_system + ok_rtc + "country: x / : 24 , .\n", "line 3: expected \"country:"},
        {ok_system + ok_rtc + "country: 1 // : 24 , .\n", "line 3: expected \"country:"},
        {ok_system + ok_rtc + "country: 99999 / : 24 , .\n", "line 3: expected \"country:"},
        {ok_system + ok_rtc + "country: 1 / : 24 , . extra\n", "line 3: expected \"country:"},
    };
    for (const Case& c : cases) {
        Machine m;
        linux_platform::Text error;
        EXPECT_FALSE(parse_machine(c.text, &m, &error)) << c.text;
        // The table holds just the telling part of each message, so a search is enough and the
        // rest of the wording may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error.c_str() << "\nfor:\n" << c.text;
    }
}

TEST(PlatformMachineFile, RewritesOnlyTheLinesThatChanged) {
    const std::string text =
        "# my test PC\n"
        "system: 2001-07-03 13:05:09.00   # frozen\n"
        "rtc:   2001-07-03   13:05:09\n"
        "country:  1 / : 24 , .\n";
    Machine m = parsed(text);
    // With no flag set the text comes back byte for byte, uneven blanks and the ".00" included.
    EXPECT_EQ(render_machine(m), text);
    m.system.value = local(2001, 7, 3, 10, 30, 0, 100000);
    m.system_changed = true;
    // The rebuilt line shows 100000 us as ".10" and keeps its comment, now two blanks after the
    // value instead of three. The rtc line keeps its own spacing because its flag is not set.
    EXPECT_EQ(render_machine(m),
              "# my test PC\n"
              "system: 2001-07-03 10:30:00.10  # frozen\n"
              "rtc:   2001-07-03   13:05:09\n"
              "country:  1 / : 24 , .\n");
}

TEST(PlatformMachineFile, WrittenLinesReadBackTheSame) {
    Machine m = parsed("system: 2001-07-03 13:05:09\nrtc: stopped\nkeys: abc\n");
    m.system = {local(2099, 12, 31, 23, 59, 59, 990000), true, 1766400000123456};
    // Month 0x1A is not BCD. It is written as the hex digits "1A" and must read back as the same
    // byte, so that a rewrite never alters what the RTC holds.
    m.rtc = {RtcLine::State::running, 0x20, 0x99, 0x1A, 0x31, 0x23, 0x59, 0x59, 1766400000000001};
    m.keys = "";
    m.system_changed = m.rtc_changed = m.keys_changed = true;
    const std::string text = render_machine(m);
    // The part below a second is padded to six digits: 1 us past the second is ".000001", where an
    // unpadded ".1" would read back as 100000 us.
    EXPECT_EQ(text,
              "system: 2099-12-31 23:59:59.99 running 1766400000.123456\n"
              "rtc: 2099-1A-31 23:59:59 running 1766400000.000001\n"
              "keys:\n");
    const Machine again = parsed(text);
    EXPECT_EQ(again.system.value, m.system.value);
    EXPECT_EQ(again.system.since, m.system.since);
    EXPECT_EQ(again.rtc.month, 0x1A);
    EXPECT_EQ(again.rtc.since, m.rtc.since);
}

// Cutting the value to hundredths alone would put the clock back by up to 9999 us at a rewrite.
// The start moment takes up the part cut off: 1000.000000 - 0.003456 = 999.996544.
TEST(PlatformMachineFile, ARunningClockKeepsItsPaceWhenWrittenInHundredths) {
    // 13:05:09.123456 at T shows the same as 13:05:09.12 at T - 3456 us.
    linux_platform::SystemClockLine line{local(2001, 7, 3, 13, 5, 9, 123456), true, 1000000000};
    EXPECT_EQ(linux_platform::system_line_text(line), "system: 2001-07-03 13:05:09.12 running 999.996544");
}
