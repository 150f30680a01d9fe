// -tt: the RTC caught at the tick of its second against the system clock,
// both running on the virtual PC from the same moment.
#include <chrono>
#include <sstream>
#include <vector>

#include "support/kep_runner.h"

using kep_test::Edition;
using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

class Compare : public KepTest {
protected:
    // Both clocks running since a whole Unix second a little in the past, so
    // that the RTC's second ticks while kep waits for it.
    void run_clocks(const std::string& rtc, const std::string& system, const std::string& country = "none") {
        const long since = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count()) -
                           3;
        const std::string t = std::to_string(since);
        set_machine("system: " + system + " running " + t + "\nrtc: " + rtc + " running " + t +
                    "\ncountry: " + country + "\n");
    }

    // The report's two clock lines; the RTC's depends on how long ago the
    // clocks started, so each is returned as seconds of the day.
    struct Report {
        int rtc_seconds = -1;
        int system_seconds = -1;
        std::string system_fraction;  // separator and hundredths
        std::string last_line;
    };
    static Report parse(const std::string& out) {
        Report r;
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const std::string rtc = "RTC time:    ", system = "System time: ";
        if (lines.size() != 4 || out.back() != '\n' || lines[0].rfind(rtc, 0) != 0 || lines[1].rfind(system, 0) != 0 ||
            !lines[2].empty())
            return r;
        const std::string rtc_text = lines[0].substr(rtc.size());
        const std::string system_text = lines[1].substr(system.size());
        if (rtc_text.size() != 8 || system_text.size() != 11) return r;
        r.rtc_seconds = seconds_of(rtc_text);
        r.system_seconds = seconds_of(system_text.substr(0, 8));
        r.system_fraction = system_text.substr(8);
        r.last_line = lines[3];
        return r;
    }
    // "hh:mm:ss", the hour maybe with a leading blank.
    static int seconds_of(const std::string& t) {
        if (t[2] != ':' || t[5] != ':') return -1;
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2));
    }
};

}  // namespace

TEST_F(Compare, RtcAheadBehindAndEqual) {
    const struct {
        const char* rtc;
        const char* system;
        int rtc_minus_system;  // whole seconds between the two clock lines
        const char* fraction;
        const char* last_line;
    } cases[] = {
        {"2001-07-03 12:34:56", "2001-07-03 12:34:55.87", 1, ".87", "The RTC time is ahead by 0.13 seconds."},
        {"2001-07-03 12:34:56", "2001-07-03 12:34:57.50", -1, ".50", "The RTC time is behind by 1.50 seconds."},
        {"2001-07-03 12:34:56", "2001-07-03 12:34:56.00", 0, ".00", "The RTC time is ahead by 0.00 seconds."},
        // Beyond what 16 bits of hundredths hold.
        {"2001-07-03 12:40:00", "2001-07-03 12:34:55.87", 305, ".87", "The RTC time is ahead by 304.13 seconds."},
        {"2001-07-03 01:00:00", "2001-07-03 10:00:00.25", -32400, ".25", "The RTC time is behind by 32400.25 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_line);
        run_clocks(c.rtc, c.system);
        const Result r = run({"-tt"});
        const Report report = parse(r.out);
        EXPECT_EQ(report.last_line, c.last_line) << r.out;
        EXPECT_EQ(report.rtc_seconds - report.system_seconds, c.rtc_minus_system) << r.out;
        EXPECT_EQ(report.system_fraction, c.fraction);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Compare, ReadingsOnEitherSideOfMidnight) {
    run_clocks("2001-07-04 00:05:00", "2001-07-03 23:58:19.87");
    Result r = run({"-tt"});
    EXPECT_EQ(parse(r.out).last_line, "The RTC time is ahead by 400.13 seconds.") << r.out;
    EXPECT_EQ(r.code, 0);  // from the RTC, just after midnight

    run_clocks("2001-07-03 23:58:20", "2001-07-04 00:05:00.87");
    r = run({"-tt"});
    EXPECT_EQ(parse(r.out).last_line, "The RTC time is behind by 400.87 seconds.") << r.out;
    EXPECT_EQ(r.code, 143);
}

TEST_F(Compare, TheExitCodeComesFromTheRtcAndNoDisplayFollows) {
    run_clocks("2001-07-03 10:00:00", "2001-07-03 13:05:09.00");
    const Result r = run({"-tt"});
    EXPECT_EQ(r.code, 60);
    EXPECT_EQ(parse(r.out).last_line, "The RTC time is behind by 11109.00 seconds.") << r.out;
}

TEST_F(Compare, TheCountrysDecimalMark) {
    run_clocks("2001-07-03 12:34:56", "2001-07-03 12:34:55.87", "1 . : 24 . ,");
    Result r = run({"-tt"});
    EXPECT_EQ(parse(r.out).system_fraction, ",87") << r.out;
    EXPECT_EQ(parse(r.out).last_line, "The RTC time is ahead by 0,13 seconds.");

    run_clocks("2001-07-03 12:34:56", "2001-07-03 12:34:55.87");
    r = run_de({"-tt"});
    EXPECT_EQ(parse(r.out).last_line, "The RTC time is ahead by 0,13 seconds.") << r.out;
}
