/*
 * Runs the virtual PC calls against a small text file that describes a machine's system clock,
 * RTC, country settings and typed keys. Most tests write that file, call the functions with its
 * path, then check the returned fields or the text left in the file. The fixture gives each test
 * its own folder, so the file is the only state its calls share. Clocks marked "running" move
 * while a test runs, so they are checked against a window between two readings of the host clock
 * instead of an exact value. Runs that should end the process are made in a child, whose exit code
 * and error text are compared.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/shared/civil_time.h"
#include "platform/virtual_pc/virtual_pc.h"
#include "platform_child.h"

namespace vpc = linux_platform::virtual_pc;
using platform::RtcDate;
using platform::RtcTime;
using platform::SystemDate;
using platform::SystemTime;

namespace {

// SetUp only names the machine file and does not create it. A test that needs content calls
// write() first; the test for a missing file relies on nothing being there.
class PlatformVirtualPc : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/kep-vpc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/machine";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next virtual PC call opens it. Existing content is replaced, not appended
    // to.
    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A negative offset gives a moment in the past: now_text(-1000) is 1000 seconds ago.
    static std::string now_text(double offset_seconds) {
        return unix_text(linux_platform::unix_now_micros() + static_cast<int64_t>(offset_seconds * 1e6));
    }
    static std::string unix_text(int64_t micros) {
        char s[64];
        // The fraction is padded to six digits, or its value would change: 2000005 microseconds
        // must become "2.000005", not "2.5". Expects a moment that is not negative.
        snprintf(s, sizeof s, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                 static_cast<long long>(micros % 1000000));
        return s;
    }

    std::string dir_, path_;
};

// Neither clock line has "running", so the values stand still and a test can compare the whole
// file with this text afterwards.
const std::string kFrozen = "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: none\n";

// A running clock read at some moment between two others shows a value
// between its values at those two, to the unit it shows (a hundredth for
// the system clock, a second for the RTC): a rule that holds however slow
// the machine is. The values are microseconds of naive local time; a time
// of day may be of either day of a window across midnight.
::testing::AssertionResult time_between(int hour, int minute, int second, int hundredths, int64_t unit,
                                        int64_t earliest, int64_t latest) {
    using linux_platform::kMicrosPerDay;
    // Microseconds since midnight. The date is missing from a time of day, so the loop below tries
    // it on each day the window touches.
    const int64_t of_day = ((hour * 60 + minute) * 60 + second) * linux_platform::kMicrosPerSecond + hundredths * 10000;
    // Division truncates towards zero, so a negative remainder needs one day less to get the
    // floor. For earliest = -1 the quotient is 0, but the moment belongs to day -1.
    const int64_t first_day = earliest / kMicrosPerDay - (earliest % kMicrosPerDay < 0 ? 1 : 0);
    for (int64_t day = first_day; day * kMicrosPerDay <= latest; ++day) {
        const int64_t shown = day * kMicrosPerDay + of_day;
        // A shown value stands for the span from itself up to, but not including, one unit later,
        // and passes if that span meets the window. With earliest at 30.505 s, a system clock
        // showing 30.50 passes, since 30.51 is later than 30.505; one showing 30.49 fails.
        if (shown <= latest && shown + unit > earliest) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << hour << ":" << minute << ":" << second << "." << hundredths
                                         << " is not between " << earliest << " and " << latest << " us";
}

::testing::AssertionResult time_between(const SystemTime& t, int64_t earliest, int64_t latest) {
    return time_between(t.hour, t.minute, t.second, t.hundredths, 10000, earliest, latest);
}

// The RTC's fields are BCD.
::testing::AssertionResult time_between(const RtcTime& t, int64_t earliest, int64_t latest) {
    // The high digit counts tens: 0x59 gives 5 * 10 + 9 = 59.
    const auto decimal = [](uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); };
    return time_between(decimal(t.hour), decimal(t.minute), decimal(t.second), 0, linux_platform::kMicrosPerSecond,
                        earliest, latest);
}

int64_t civil(int64_t year, int month, int day, int hour, int minute, int second, int64_t micros = 0) {
    return linux_platform::civil_to_micros(linux_platform::CivilTime{year, month, day, hour, minute, second, micros});
}

::testing::AssertionResult date_between(const SystemDate& d, int64_t earliest, int64_t latest) {
    // The date counts as its midnight and covers the whole day from there, so a window across
    // midnight accepts either of its two dates.
    const int64_t shown = civil(d.year, d.month, d.day, 0, 0, 0);
    if (shown <= latest && shown + linux_platform::kMicrosPerDay > earliest) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.year << "-" << int{d.month} << "-" << int{d.day} << " is not between "
                                         << earliest << " and " << latest << " us";
}

}  // namespace

// The two clock lines hold different times, so a call that read the wrong line would fail here.
// The system clock returns plain numbers (13) and the RTC returns BCD (0x12 for 12). The expected
// tick count is 4710937 hundredths of a second scaled to 857695, rounded down.
TEST_F(PlatformVirtualPc, AFrozenMachineReadsAsWritten) {
    write("system: 2001-07-03 13:05:09.37\nrtc: 2001-07-03 12:34:56\ncountry: 1 . : 24 . ,\n");
    SystemTime t{};
    vpc::system_get_time(path_, &t);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 9);
    EXPECT_EQ(t.hundredths, 37);
    SystemDate d{};
    vpc::system_get_date(path_, &d);
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.weekday, 2);  // a Tuesday
    RtcTime rt{};
    RtcDate rd{};
    EXPECT_EQ(vpc::rtc_get(path_, &rt, &rd), platform::RtcRead::running);
    EXPECT_EQ(rt.hour, 0x12);
    EXPECT_EQ(rt.minute, 0x34);
    EXPECT_EQ(rt.second, 0x56);
    EXPECT_EQ(rd.century, 0x20);
    EXPECT_EQ(rd.year, 0x01);
    platform::CountryInfo c{};
    EXPECT_TRUE(vpc::country_info(path_, &c));
    EXPECT_EQ(c.date_separator, '.');
    EXPECT_EQ(c.decimal_separator, ',');
    // 13:05:09.37 of the day at the PC timer's rate.
    EXPECT_EQ(vpc::tick_count(path_), static_cast<uint32_t>(4710937LL * 1193180 / (65536LL * 100)));
}

TEST_F(PlatformVirtualPc, RunningClocksRunFromTheirMoment) {
    // Both started 90.5 s ago at 23:59:00: now past midnight, by 30.5 s
    // and however long the test takes.
    const int64_t started = linux_platform::unix_now_micros();
    // 23:59:00 plus 90.5 s is 00:00:30.5 on the next day, so one reading has to carry through
    // minute, hour, day, month and year.
    write("system: 2001-12-31 23:59:00.00 running " + unix_text(started - 90500000) +
          "\nrtc: 2001-12-31 23:59:00 running " + unix_text(started - 90500000) + "\n");
    const int64_t at_start = civil(2002, 1, 1, 0, 0, 30, 500000);
    SystemTime t{};
    vpc::system_get_time(path_, &t);
    // The host clock is read again after the virtual one, so the upper limit already includes the
    // time the call took. Taking it before the call could make a correct reading look too late.
    EXPECT_TRUE(time_between(t, at_start, at_start + (linux_platform::unix_now_micros() - started)));
    SystemDate d{};
    vpc::system_get_date(path_, &d);
    EXPECT_EQ(d.year, 2002);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.weekday, 2);
    RtcTime rt{};
    RtcDate rd{};
    vpc::rtc_get(path_, &rt, nullptr);
    EXPECT_TRUE(time_between(rt, at_start, at_start + (linux_platform::unix_now_micros() - started)));
    vpc::rtc_get(path_, nullptr, &rd);
    EXPECT_EQ(rd.year, 0x02);
    // The tick count runs with the clock, about 18.2 a second: each count
    // is that of a moment between the readings of the host's clock around
    // it, and 300 ms apart they differ.
    const auto ticks_at = [&](int64_t unix_micros) {
        // The remainder is taken because the count starts again from zero at midnight. Here it
        // counts from 1 January 00:00, not from the start on the evening before.
        const int64_t of_day = (at_start + (unix_micros - started)) % linux_platform::kMicrosPerDay;
        // Multiplying before dividing keeps the precision. A full day, 86400000000 us, times
        // 1193180 is about 1.03e17, which still fits in 64 bits.
        return static_cast<uint32_t>(of_day * 1193180 / (65536 * linux_platform::kMicrosPerSecond));
    };
    uint32_t counts[2];
    for (int i = 0; i < 2; ++i) {
        // 300 ms is about 5.46 ticks, so two counts rounded down differ by at least 5, the limit
        // checked after the loop. A longer sleep only widens the gap.
        if (i > 0) usleep(300 * 1000);
        const int64_t before = linux_platform::unix_now_micros();
        counts[i] = vpc::tick_count(path_);
        const int64_t after = linux_platform::unix_now_micros();
        EXPECT_GE(counts[i], ticks_at(before));
        EXPECT_LE(counts[i], ticks_at(after));
    }
    EXPECT_GE(counts[1] - counts[0], 5u);
}

// A setting changes only the clock values: comments, spacing and the country line must come back
// as written. The RTC follows the system clock but has no hundredths, so 10:30:00.10 becomes
// 10:30:00 there. Setting the time keeps the date, and setting the date keeps the time.
TEST_F(PlatformVirtualPc, SettingTheSystemClockRewritesItAndTheRtc) {
    write("# test PC\nsystem: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09  # battery\ncountry: 1 / : 24 , .\n");
    const uint32_t before = vpc::tick_count(path_);
    const SystemTime t{10, 30, 0, 10};
    EXPECT_EQ(vpc::system_set_time(path_, &t), platform::SetResult::done);
    EXPECT_EQ(text(),
              "# test PC\nsystem: 2001-07-03 10:30:00.10\nrtc: 2001-07-03 10:30:00  # battery\ncountry: 1 / : 24 , "
              ".\n");
    EXPECT_LT(vpc::tick_count(path_), before);  // set back: the count jumps back
    const SystemDate d{2004, 2, 29, 0};
    EXPECT_EQ(vpc::system_set_date(path_, &d), platform::SetResult::done);
    EXPECT_EQ(text(),
              "# test PC\nsystem: 2004-02-29 10:30:00.10\nrtc: 2004-02-29 10:30:00  # battery\ncountry: 1 / : 24 , "
              ".\n");
}

TEST_F(PlatformVirtualPc, TheSystemClockRefusesWhatDosRefuses) {
    write(kFrozen);
    // The first four each have one field just past its limit: hour 24, minute 60, second 60,
    // hundredths 100. The last has several wrong at once.
    const SystemTime times[] = {
        {24, 0, 0, 10}, {23, 60, 0, 10}, {23, 59, 60, 10}, {12, 0, 0, 100}, {255, 255, 255, 10}};
    for (const SystemTime& t : times) EXPECT_EQ(vpc::system_set_time(path_, &t), platform::SetResult::refused);
    // 2001 is no leap year and April has 30 days. 1979-12-31 and 2100-01-01 are the days just
    // outside the accepted years.
    const SystemDate dates[] = {{2001, 2, 29, 0}, {2000, 4, 31, 0},  {2001, 13, 1, 0}, {2001, 0, 1, 0},
                                {2001, 1, 0, 0},  {1979, 12, 31, 0}, {2100, 1, 1, 0},  {65535, 255, 255, 0}};
    for (const SystemDate& d : dates) EXPECT_EQ(vpc::system_set_date(path_, &d), platform::SetResult::refused);
    // A refused setting must leave the file as it was, byte for byte.
    EXPECT_EQ(text(), kFrozen);
    // The first and last accepted days, and the leap day of 2000, a century year that is a leap
    // year because 400 divides it.
    const SystemDate edges[] = {{1980, 1, 1, 0}, {2099, 12, 31, 0}, {2000, 2, 29, 0}};
    for (const SystemDate& d : edges) EXPECT_EQ(vpc::system_set_date(path_, &d), platform::SetResult::done);
}

TEST_F(PlatformVirtualPc, ARunningClockRunsOnFromTheValueSet) {
    // After 1000 s the clock stands at about 13:21:49, so the date kept by the time setting is
    // still 3 July.
    write("system: 2001-07-03 13:05:09.00 running " + now_text(-1000) + "\nrtc: 2001-07-03 13:05:09 running " +
          now_text(-1000) + "\n");
    const SystemTime t{10, 0, 0, 10};
    const int64_t before = linux_platform::unix_now_micros();
    EXPECT_EQ(vpc::system_set_time(path_, &t), platform::SetResult::done);
    const int64_t after = linux_platform::unix_now_micros();
    // The value set runs from the moment of the setting; the date ran on
    // too before the time was set (1000 s on, still the same day).
    const std::string prefix = "system: 2001-07-03 10:00:00.10 running ";
    const std::string written = text();
    // Has to stop the test on a mismatch, because the scan below starts prefix.size() characters
    // into the text and needs the prefix to be there.
    ASSERT_EQ(written.compare(0, prefix.size(), prefix), 0) << written;
    long long seconds = 0, micros = 0;
    ASSERT_EQ(sscanf(written.c_str() + prefix.size(), "%lld.%6lld", &seconds, &micros), 2) << written;
    const int64_t since = seconds * 1000000 + micros;
    EXPECT_GE(since, before);
    EXPECT_LE(since, after);
    // Read later, it has run on from there.
    const int64_t set = civil(2001, 7, 3, 10, 0, 0, 100000);
    SystemTime now{};
    vpc::system_get_time(path_, &now);
    // The window starts at the value set and is as long as the time since the moment written in
    // the file, not since the call began.
    EXPECT_TRUE(time_between(now, set, set + (linux_platform::unix_now_micros() - since)));
    SystemDate d{};
    vpc::system_get_date(path_, &d);
    EXPECT_EQ(d.day, 3);
}

TEST_F(PlatformVirtualPc, TheRtcTakesAnyBcdAndLeavesTheSystemClockAlone) {
    // BCD digits are written as they stand, so month 0x13 appears as 13 and hour 0x25 as 25,
    // though neither exists on a calendar or clock. The system line is the same as in kFrozen.
    const std::string set = "system: 2001-07-03 13:05:09.00\nrtc: 2001-13-45 25:61:99\ncountry: none\n";
    write(kFrozen);
    const RtcTime both_time{0x25, 0x61, 0x99};
    const RtcDate both_date{0x20, 0x01, 0x13, 0x45};
    vpc::rtc_set(path_, &both_time, &both_date);  // in one setting
    EXPECT_EQ(text(), set);
    write(kFrozen);
    const RtcDate d{0x20, 0x01, 0x13, 0x45};
    // A null pointer leaves that half of the RTC as it was, so a date setting followed by a time
    // setting must end in the same text as the single call above.
    vpc::rtc_set(path_, nullptr, &d);
    const RtcTime t{0x25, 0x61, 0x99};
    vpc::rtc_set(path_, &t, nullptr);
    EXPECT_EQ(text(), set);
    RtcDate back{};
    EXPECT_EQ(vpc::rtc_get(path_, nullptr, &back), platform::RtcRead::running);
    EXPECT_EQ(back.month, 0x13);
    EXPECT_EQ(back.day, 0x45);
    const RtcTime odd{0xFA, 0x00, 0x00};  // not BCD at all: kept exactly
    vpc::rtc_set(path_, &odd, nullptr);
    RtcTime read{};
    vpc::rtc_get(path_, &read, nullptr);
    EXPECT_EQ(read.hour, 0xFA);
}

TEST_F(PlatformVirtualPc, AStoppedRtcSaysSo) {
    write("system: 2001-07-03 13:05:09.00\nrtc: stopped\n");
    // Starts with nonzero fields, so the zero hour expected below can only come from the call: a
    // stopped RTC without a value reads as zero instead of leaving the caller's data alone.
    RtcTime t{1, 1, 1};
    EXPECT_EQ(vpc::rtc_get(path_, &t, nullptr), platform::RtcRead::not_running);
    EXPECT_EQ(t.hour, 0);
    RtcDate d{};
    EXPECT_EQ(vpc::rtc_get(path_, nullptr, &d), platform::RtcRead::not_running);
    // A stopped RTC may also keep a value. The fields are then filled in, and only the result says
    // that the clock does not run.
    write("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09 stopped\n");
    EXPECT_EQ(vpc::rtc_get(path_, &t, &d), platform::RtcRead::not_running);
    EXPECT_EQ(t.second, 0x09);
}

// The file itself is the key queue. read_key takes the first character out of the line, while
// key_pending only looks, so 'x' is still there after the first check. Once empty, the line stays
// as "keys:" without the space.
TEST_F(PlatformVirtualPc, KeysAreReadOneByOne) {
    write(kFrozen + "keys: xy\n");
    EXPECT_TRUE(vpc::key_pending(path_));
    EXPECT_EQ(vpc::read_key(path_), 'x');
    EXPECT_TRUE(vpc::key_pending(path_));
    EXPECT_EQ(vpc::read_key(path_), 'y');
    EXPECT_FALSE(vpc::key_pending(path_));
    EXPECT_EQ(text(), kFrozen + "keys:\n");
}

TEST_F(PlatformVirtualPc, AFileReplacedByAnotherProcessIsSeenAtTheNextRead) {
    write(kFrozen);
    SystemTime t{};
    vpc::system_get_time(path_, &t);
    EXPECT_EQ(t.hour, 13);
    const std::string other = dir_ + "/other";
    std::ofstream(other) << "system: 2001-07-03 13:07:09.00\nrtc: 2001-07-03 13:05:09\n";
    // rename puts a different file under the same name in one step. An implementation that kept
    // the first file open, or kept its content, would still show minute 5.
    ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
    vpc::system_get_time(path_, &t);
    EXPECT_EQ(t.minute, 7);
}

TEST_F(PlatformVirtualPc, AMissingFileIsCreatedRunningFromTheHostsTime) {
    const int64_t before = linux_platform::unix_now_micros();
    SystemDate d{};
    vpc::system_get_date(path_, &d);
    SystemTime t{};
    vpc::system_get_time(path_, &t);
    const int64_t after = linux_platform::unix_now_micros();
    const std::string made = text();
    // The system clock starts at the host's local time of the moment it
    // runs from, made during the first reading.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
    long long seconds = 0, micros = 0;
    const size_t line = made.find("system: ");
    ASSERT_NE(line, std::string::npos) << made;
    ASSERT_EQ(sscanf(made.c_str() + line, "system: %d-%d-%d %d:%d:%d.%d running %lld.%6lld", &year, &month, &day, &hour,
                     &minute, &second, &hundredths, &seconds, &micros),
              9)
        << made;
    const int64_t since = seconds * 1000000 + micros;
    // The moment in the file may be slightly earlier than the first host reading, because the
    // clock shows hundredths and its starting moment is cut down to match: 12.345678 becomes
    // 12.340000.
    EXPECT_GE(since, before - 10000);  // less its part below a hundredth
    EXPECT_LE(since, after);
    const time_t since_seconds = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&since_seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    EXPECT_EQ(year, local.tm_year + 1900);
    EXPECT_EQ(month, local.tm_mon + 1);
    EXPECT_EQ(day, local.tm_mday);
    EXPECT_EQ(hour, local.tm_hour);
    EXPECT_EQ(minute, local.tm_min);
    EXPECT_EQ(second, local.tm_sec);
    EXPECT_EQ(hundredths, micros / 10000);
    // Both readings are of that clock, running.
    const int64_t start = civil(year, month, day, hour, minute, second, hundredths * 10000);
    // What the new clock shows at the host's moment "after": its start plus the time run since.
    // Both readings were made before that, so one window serves for the date and the time.
    const int64_t latest = start + (after - since);
    EXPECT_TRUE(date_between(d, start, latest));
    EXPECT_TRUE(time_between(t, start, latest));
    EXPECT_NE(made.find("\nsystem: "), std::string::npos);
    EXPECT_NE(made.find(" running "), std::string::npos);
    EXPECT_NE(made.find("\ncountry: none\n"), std::string::npos);
    platform::CountryInfo c{};
    EXPECT_FALSE(vpc::country_info(path_, &c));
    RtcTime rt{};
    EXPECT_EQ(vpc::rtc_get(path_, &rt, nullptr), platform::RtcRead::running);
}

TEST_F(PlatformVirtualPc, AMalformedFileEndsTheRunWithTheLineAtFault) {
    // The hour in the second line has one digit where the format wants two. Only the system time
    // is asked for below, yet the bad RTC line still ends the run, so the check covers more than
    // the line being read.
    write("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 1:05:09\n");
    // The failing call ends its process, so it runs in a child; made here it would end the test
    // program itself.
    const auto r = platform_test::run_child([this] {
        SystemTime t{};
        vpc::system_get_time(path_, &t);
    });
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Bad virtual PC file " + path_ +
                         ": line 2: expected \"rtc: YYYY-MM-DD HH:MM:SS [running UNIX-TIME | stopped]\" or "
                         "\"rtc: stopped\"\n");
    // The bad file is neither repaired nor replaced, so its owner can still correct it.
    EXPECT_EQ(text(), "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 1:05:09\n");
}

TEST_F(PlatformVirtualPc, AFileThatCannotBeMadeEndsTheRun) {
    // The folders above the file do not exist either, and they are not created on the way.
    const std::string nowhere = dir_ + "/no/such/folder/machine";
    const auto r = platform_test::run_child([&] {
        SystemTime t{};
        vpc::system_get_time(nowhere, &t);
    });
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to create the virtual PC file " + nowhere + ": No such file or directory\n");
}

TEST_F(PlatformVirtualPc, ConcurrentSettersNeverLoseALine) {
    // Two processes rewrite the file while a third reads it: every read
    // sees a whole, valid file.
    write(kFrozen + "keys:\n");
    auto setter = [this](int hour) {
        // The hour is captured by value because the returned lambda outlives the call that holds
        // the parameter; a reference would dangle.
        return [this, hour] {
            for (int i = 0; i < 100; ++i) {
                const SystemTime t{static_cast<uint8_t>(hour), static_cast<uint8_t>(i % 60), 0, 10};
                vpc::system_set_time(path_, &t);
            }
        };
    };
    // Both setters are started before the reader and waited for only after it, so that the three
    // processes can overlap.
    const pid_t a = fork();
    if (a == 0) {
        setter(1)();
        // Leaves at once. Returning would let the child go on through the rest of this test and
        // the fixture's clean-up, which removes the folder the other processes still use.
        _exit(0);
    }
    const pid_t b = fork();
    if (b == 0) {
        setter(2)();
        _exit(0);
    }
    const auto reader = platform_test::run_child([this] {
        for (int i = 0; i < 300; ++i) {
            SystemTime t{};
            vpc::system_get_time(path_, &t);
            // 13 is the hour first written, 1 and 2 are the setters' hours. Another value would
            // mean a reading of a half-written file.
            if (t.hour != 1 && t.hour != 2 && t.hour != 13) _exit(1);
        }
    });
    int status = 0;
    waitpid(a, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    waitpid(b, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reader.code, 0) << reader.err;
    // The country and keys lines must survive the 200 rewrites, although the setters never mention
    // them.
    EXPECT_EQ(text().find("country: none\nkeys:\n") != std::string::npos, true);
}
