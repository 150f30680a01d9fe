// The DOS backend's seams, checked on the host: the registers it passes to
// DOS and the BIOS, what it reads back, and its text handling. (DOSBox
// ignores every setting of the clock and the RTC, so the set paths are
// proved here rather than by reading the clock back.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/services.h"

using dos::Registers;
using platform::RtcDate;
using platform::RtcTime;
using platform::SystemDate;
using platform::SystemTime;

TEST(DosServices, SettingTheSystemClockPassesTheFieldsInTheRegistersDosReads) {
    // The four values differ from one another, so a field put in the wrong register fails at least
    // one check below.
    const Registers t = dos::set_time_request(SystemTime{13, 5, 9, 10});
    EXPECT_EQ(t.ah(), 0x2D);
    EXPECT_EQ(t.ch(), 13);
    EXPECT_EQ(t.cl(), 5);
    EXPECT_EQ(t.dh(), 9);
    EXPECT_EQ(t.dl(), 10);
    // A date is laid out unlike a time: the year takes the whole of CX, while month and day share
    // DX. The weekday passed in is 0 and no register is checked for it.
    const Registers d = dos::set_date_request(SystemDate{2001, 7, 3, 0});
    EXPECT_EQ(d.ah(), 0x2B);
    EXPECT_EQ(d.cx(), 2001);
    EXPECT_EQ(d.dh(), 7);
    EXPECT_EQ(d.dl(), 3);
    Registers refused{};
    // AL carries the answer, 0xFF for refused and 0x00 for accepted. AH is 0x2B in both values, so
    // a test of the whole of AX against zero would call both of them refused.
    refused.eax = 0x2BFF;
    EXPECT_FALSE(dos::set_accepted(refused));
    refused.eax = 0x2B00;
    EXPECT_TRUE(dos::set_accepted(refused));
}

TEST(DosServices, ReadingTheSystemClockTakesEachFieldFromItsRegister) {
    Registers r{};
    r.ecx = 0x0D05;  // CH 13, CL 5
    r.edx = 0x0963;  // DH 9, DL 99
    const SystemTime t = dos::time_from(r);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 9);
    EXPECT_EQ(t.hundredths, 99);
    // AH still holds the function number 0x2A, so the weekday has to come from AL alone. In DX,
    // 0x0703 splits into DH 7 and DL 3, while the year is the full 16 bits of CX.
    r.eax = 0x2A02;  // AL 2: Tuesday
    r.ecx = 2001;
    r.edx = 0x0703;
    const SystemDate d = dos::date_from(r);
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.weekday, 2);
}

TEST(DosServices, RefusesWhatDosRefusesAndWhatDosBoxWouldWronglyAccept) {
    struct TimeCase {
        SystemTime time;
        bool settable;
    } times[] = {
        {{0, 0, 0, 0}, true},         {{23, 59, 59, 99}, true}, {{24, 0, 0, 0}, false},
        {{255, 255, 255, 10}, false},  // a time that was not given
        {{12, 60, 0, 0}, false},      {{12, 0, 60, 0}, false},  {{12, 0, 0, 100}, false},
    };
    for (const auto& c : times) {
        EXPECT_EQ(dos::time_is_settable(c.time), c.settable) << int(c.time.hour) << ":" << int(c.time.minute) << ":"
                                                             << int(c.time.second) << "." << int(c.time.hundredths);
    }
    // The accepted years run from 1980 to 2099, and the rows stand on both sides of each end. The
    // only century year in that range is 2000, a leap year because 400 divides it, so 29 February
    // passes in 2000 and 2004 and fails in 2001.
    struct DateCase {
        uint16_t year;
        uint8_t month, day;
        bool settable;
    } dates[] = {
        {1980, 1, 1, true},       {2099, 12, 31, true}, {1979, 12, 31, false}, {2100, 1, 1, false},
        {2001, 2, 31, false},     {2001, 2, 29, false}, {2000, 2, 29, true},   {2004, 2, 29, true},
        {2001, 4, 31, false},     {2001, 0, 1, false},  {2001, 13, 1, false},  {2001, 1, 0, false},
        {65535, 255, 255, false},  // a date that was not given
    };
    for (const auto& c : dates) {
        // Month and day are bytes, which a stream would print as characters; the casts make a
        // failure show numbers.
        EXPECT_EQ(dos::date_is_settable(SystemDate{c.year, c.month, c.day, 0}), c.settable)
            << c.year << "-" << int(c.month) << "-" << int(c.day);
    }
}

TEST(DosServices, TheRtcIsWrittenAndReadInBcdWithItsCenturyByte) {
    // The fields are BCD already and go into the registers unconverted: 0x23 is hour 23 here,
    // though its binary value is 35.
    const Registers t = dos::rtc_set_time_request(RtcTime{0x23, 0x59, 0x58});
    EXPECT_EQ(t.ah(), 0x03);
    EXPECT_EQ(t.ch(), 0x23);
    EXPECT_EQ(t.cl(), 0x59);
    EXPECT_EQ(t.dh(), 0x58);
    EXPECT_EQ(t.dl(), 0x00) << "standard time: kep knows no daylight saving";
    const Registers d = dos::rtc_set_date_request(RtcDate{0x20, 0x01, 0x07, 0x03});
    EXPECT_EQ(d.ah(), 0x05);
    EXPECT_EQ(d.ch(), 0x20);
    EXPECT_EQ(d.cl(), 0x01);
    EXPECT_EQ(d.dh(), 0x07);
    EXPECT_EQ(d.dl(), 0x03);
    Registers r{};
    r.ecx = 0x1901;
    r.edx = 0x1231;
    const RtcDate read = dos::rtc_date_from(r);
    EXPECT_EQ(read.century, 0x19);
    EXPECT_EQ(read.year, 0x01);
    EXPECT_EQ(read.month, 0x12);
    EXPECT_EQ(read.day, 0x31);
    // The same registers are read again as a time. CH, CL and DH now mean hour, minute and second,
    // so the month byte 0x12 of the date comes back as second 0x12.
    const RtcTime read_time = dos::rtc_time_from(r);
    EXPECT_EQ(read_time.hour, 0x19);
    EXPECT_EQ(read_time.minute, 0x01);
    EXPECT_EQ(read_time.second, 0x12);
    EXPECT_EQ(dos::request(0x02).ah(), 0x02);
}

TEST(DosServices, CountryInformationTakesTheFirstCharacterOfEachField) {
    uint8_t block[dos::kCountryBlockSize] = {};
    block[0] = 1;  // day-month-year
    block[7] = '.';
    block[8] = 'x';  // a second character is ignored
    block[9] = ',';
    block[0x0B] = '.';
    block[0x0D] = ':';
    block[0x11] = 0x01;
    const platform::CountryInfo info = dos::country_from_block(block);
    EXPECT_EQ(info.date_order, 1);
    EXPECT_EQ(info.thousands_separator, '.');
    EXPECT_EQ(info.decimal_separator, ',');
    EXPECT_EQ(info.date_separator, '.');
    EXPECT_EQ(info.time_separator, ':');
    EXPECT_EQ(info.time_format, 0x01);
    // The byte after it is zero, so a 16-bit read of the field would give 255. Getting -1 shows
    // that only the low byte counts and that it is signed.
    block[0] = 0xFF;
    EXPECT_EQ(dos::country_from_block(block).date_order, -1) << "the low byte, sign-extended";
    // AL 0 asks DOS for the current country rather than a numbered one, and DX carries the offset
    // of the buffer to be filled.
    const Registers r = dos::country_request(0x1234);
    EXPECT_EQ(r.ax(), 0x3800);
    EXPECT_EQ(r.dx(), 0x1234);
}

TEST(DosServices, TheCommandTailSplitsAsADosCLibraryDoes) {
    struct Case {
        std::string tail;
        std::vector<std::string> arguments;
    } cases[] = {
        {"\r", {}},
        {" -bb\r", {"-bb"}},
        {"  -b \t 10:30  1/1/2001\r", {"-b", "10:30", "1/1/2001"}},
        {" -f \"$H $n\"\r", {"-f", "$H $n"}},
        {" a\"b c\"d e\r", {"ab cd", "e"}},
        {" say \\\"hi\\\"\r", {"say", "\"hi\""}},
        {" \"\"\r", {""}},
        {" -b\rignored after CR", {"-b"}},
    };
    for (const auto& c : cases) {
        // The zeroed buffer supplies the closing NUL, because std::string::copy writes none. It is
        // a writable copy made anew for each case, and it is still alive when the argument strings
        // are built from the returned pointers.
        char tail[130] = {};
        c.tail.copy(tail, sizeof tail - 1);
        char* arguments[16];
        // The length counts the CR and whatever follows it, so the last case shows that splitting
        // stops at the CR and not at the given length.
        const int n = dos::split_command_tail(tail, c.tail.size(), arguments, 16);
        std::vector<std::string> got(arguments, arguments + n);
        EXPECT_EQ(got, c.arguments) << c.tail;
    }
    char tail[] = " a b c d\r";
    char* arguments[2];
    // Four words meet room for two, and the count returned is the number stored, not the number
    // found. The length leaves out the NUL that the literal adds.
    EXPECT_EQ(dos::split_command_tail(tail, sizeof tail - 1, arguments, 2), 2) << "never more than room";
}

TEST(DosServices, NewlinesBecomeCrLfAndNeverOverrunTheBuffer) {
    char out[8];
    size_t produced = 0;
    // The return value counts input characters taken and *produced counts bytes written: 4 in and
    // 6 out here. In the next call "abc" leaves one byte free, so it returns 3 and a caller would
    // go on from the newline.
    EXPECT_EQ(dos::expand_newlines("a\nb\n", 4, out, sizeof out, &produced), 4u);
    EXPECT_EQ(std::string(out, produced), "a\r\nb\r\n");
    // "\n" needs two bytes: it waits for the next buffer rather than split.
    EXPECT_EQ(dos::expand_newlines("abc\n", 4, out, 4, &produced), 3u);
    EXPECT_EQ(std::string(out, produced), "abc");
}

TEST(DosServices, TheTemporaryFileLiesBesideTheFileItReplaces) {
    char out[32];
    ASSERT_TRUE(dos::temporary_path("C:\\SUB\\kep.dat", out, sizeof out));
    EXPECT_STREQ(out, "C:\\SUB\\KEP.$$$");
    ASSERT_TRUE(dos::temporary_path("kep.dat", out, sizeof out));
    EXPECT_STREQ(out, "KEP.$$$");
    ASSERT_TRUE(dos::temporary_path("A:kep.dat", out, sizeof out));
    EXPECT_STREQ(out, "A:KEP.$$$");
    // The folder part alone is 20 characters, so it cannot fit in the 16 bytes declared here. The
    // array itself is larger, so the refusal has to come from the size passed in.
    EXPECT_FALSE(dos::temporary_path("C:\\A\\VERY\\LONG\\PATH\\kep.dat", out, 16));
}

TEST(DosServices, TheCalibrationFileLiesBesideTheProgram) {
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"C:\\KEP\\KEP.COM", "C:\\KEP\\kep.dat"},
        {"C:\\KEP.COM", "C:\\kep.dat"},
        {"TOOLS\\KEP-DE.COM", "TOOLS\\kep.dat"},
        {"KEP.COM", "kep.dat"},      // no directory: the current one
        {"A:KEP.COM", "A:kep.dat"},  // the drive's current directory
    };
    for (const auto& c : cases) {
        char out[128];
        ASSERT_TRUE(dos::path_beside(c.program, "kep.dat", out, sizeof out)) << c.program;
        EXPECT_STREQ(out, c.expected) << c.program;
    }
    // A name that would not fit is refused, not cut short into another one.
    const std::string fits = "C:\\" + std::string(116, 'D') + "\\KEP.COM";  // 120 + "kep.dat" + NUL
    char out[128];
    EXPECT_TRUE(dos::path_beside(fits.c_str(), "kep.dat", out, sizeof out));
    // One more character than the path that just fits: 121 for the folder, 7 for "kep.dat" and the
    // NUL make 129 bytes for a buffer of 128.
    const std::string too_long = "C:\\" + std::string(117, 'D') + "\\KEP.COM";
    EXPECT_FALSE(dos::path_beside(too_long.c_str(), "kep.dat", out, sizeof out));
}
