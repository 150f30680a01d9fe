// The command line and the run order, on the real binaries against a
// frozen virtual PC (Tuesday 3 July 2001 13:05:09 unless a test says otherwise).
#include <sstream>

#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;

namespace {

// The value of the machine file's line that starts with key, up to a comment.
std::string line_value(const std::string& machine, const std::string& key) {
    std::istringstream lines(machine);
    for (std::string line; std::getline(lines, line);) {
        // Without a '#', find gives npos, and npos less the key's length is still a huge count,
        // which substr cuts to the end of the line.
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size(), line.find('#') - key.size());
    }
    // A missing key reads as an empty value, so a test's substr(0, n) stays in range and its
    // comparison fails instead of throwing.
    return "";
}

std::string system_line(const std::string& machine) { return line_value(machine, "system: "); }
std::string rtc_line(const std::string& machine) { return line_value(machine, "rtc: "); }

// Drops the spaces left between a value and its '#' comment; tabs stay.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class RunOrder : public KepTest {};

struct ExitCase {
    std::vector<std::string> args;
    int code;
};

// The default code counts ten-minute steps since midnight: 13:05 gives 13 * 6 + 5 / 10 = 78. An -e
// letter picks another field, and 2001 splits into 20 for Y and 1 for y.
TEST_F(RunOrder, ExitCodesChooseTheField) {
    // In -qehb, -e takes one letter and leaves b as an option of its own. With -eh and -em the
    // later choice wins, so 5 and not 13.
    const ExitCase cases[] = {
        {{"-q"}, 78},        {{"-q", "-eh"}, 13},       {{"-q", "-eD"}, 2}, {{"-q", "-eY"}, 20}, {{"-q", "-ey"}, 1},
        {{"-q", "-ew"}, 27}, {{"-q", "-ed"}, 3},        {{"-q", "-eM"}, 7}, {{"-q", "-em"}, 5},  {{"-q", "-es"}, 9},
        {{"-qehb"}, 13},     {{"-q", "-eh", "-em"}, 5}, {{"-b"}, 78},
    };
    for (const ExitCase& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        // Only rows whose first argument is exactly -q are checked for silence, since -b alone
        // prints the time.
        if (c.args.front() == "-q") {
            EXPECT_EQ(r.out, "") << c.args.back();
        }
        EXPECT_EQ(r.err, "") << c.args.back();
    }
}

// The ends of the ten-minute count: 0 at midnight, and 23 * 6 + 59 / 10 = 143 in the day's last
// minutes.
TEST_F(RunOrder, ExitCodeAtMidnightAndBeforeIt) {
    freeze("2001-12-31 00:00:00");
    EXPECT_EQ(run({"-q"}).code, 0);
    // ISO 8601 puts this Monday in week 1 of 2002; 53 expects weeks that are counted within the
    // calendar year.
    EXPECT_EQ(run({"-q", "-ew"}).code, 53);
    freeze("2001-12-31 23:59:59");
    EXPECT_EQ(run({"-q"}).code, 143);
}

TEST_F(RunOrder, HelpScreensEndTheRunWith255AndChangeNothing) {
    const std::string before = machine();
    // The pairs put the mistake after and before a valid time, so a run that set the clock before
    // it had read every argument would fail the comparison below.
    const std::vector<std::vector<std::string>> help_runs = {
        {"-x"},  {"-e"},    {"-ex"}, {"-e?"}, {"-?"},  {"-f"},          {"-f?"},
        {"-fl"}, {"-flag"}, {"=?"},  {"=x"},  {"-5m"}, {"10:30", "-x"}, {"-x", "10:30"},
    };
    for (const std::vector<std::string>& args : help_runs) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 255) << args.front();
        EXPECT_NE(r.out, "") << args.front();
        EXPECT_EQ(r.err, "") << args.front();
    }
    EXPECT_EQ(machine(), before);
    EXPECT_FALSE(calibration_exists());
}

TEST_F(RunOrder, WhichScreenEachMistakeShows) {
    EXPECT_NE(run({"-x"}).out.find("kep [-aywbctsknrmdvq]"), std::string::npos);
    EXPECT_NE(run({"-ex"}).out.find("Exit code character:"), std::string::npos);
    EXPECT_NE(run({"-f"}).out.find("Format string:"), std::string::npos);
    EXPECT_NE(run({"=?"}).out.find("kep time1|duration1"), std::string::npos);
    // With position 0, rfind can match only at the very start, so this heading must be the first
    // output.
    EXPECT_EQ(run({"-fl"}).out.rfind("Time\n----\n", 0), 0u);
}

TEST_F(RunOrder, LettersAreFoldedButExitLettersAreNot) {
    // The outputs of two runs can be compared directly because the clock is frozen.
    EXPECT_EQ(run({"-bbb"}).out, run({"-bb"}).out);
    EXPECT_EQ(run({"-B"}).out, run({"-b"}).out);
    EXPECT_EQ(run({"/b/b"}).out, run({"-bb"}).out);
    EXPECT_NE(run({"-q", "-eD"}).code, run({"-q", "-ed"}).code);
}

TEST_F(RunOrder, DisplayKindAndFormat) {
    EXPECT_EQ(run({"-ay"}).out, run({"-y"}).out);
    EXPECT_EQ(run({"-a", "-f", "$H"}).out, "13\n");
    EXPECT_EQ(run({"-f$H:$0n"}).out, "13:05\n");
    const Result r = run({"-f", "$H", "-eh"});
    EXPECT_EQ(r.out, "13\n");
    EXPECT_EQ(r.code, 13);
    EXPECT_EQ(run({"-f", "-b"}).out, "-b\n");  // -f takes the next argument whole
    EXPECT_EQ(run({"$H", "$n"}).out, "5\n");   // the later format wins
    EXPECT_EQ(run({""}).out, "\n");
}

TEST_F(RunOrder, BlankLineOnlyOnATerminal) {
    kep_test::RunOptions tty;
    tty.pty = true;
    EXPECT_EQ(run({"-f", "$H"}, tty).out, "\n13\n");
    EXPECT_EQ(run({"-f", "$H"}).out, "13\n");
    EXPECT_EQ(run({"-q"}, tty).out, "");
}

TEST_F(RunOrder, AGivenTimeOrDateSetsTheClock) {
    Result r = run({"10:30", "-f", "$+T"});
    EXPECT_EQ(r.out, "10:30:00\n");
    // 10 * 6 + 30 / 10 = 63: the code follows the time just set, not the 13:05 at which the run
    // began.
    EXPECT_EQ(r.code, 63);
    EXPECT_EQ(trimmed(system_line(machine())), "2001-07-03 10:30:00.10");
    EXPECT_EQ(trimmed(rtc_line(machine())), "2001-07-03 10:30:00");  // as DOS does on an AT

    r = run({"15/6/2002", "-f", "$B"});
    EXPECT_EQ(r.out, "15/6/2002\n");
    EXPECT_EQ(trimmed(system_line(machine())).substr(0, 10), "2002-06-15");
}

// An impossible operand is no error here: the run goes on, shows the unchanged clock and ends with
// its usual code. The last two years lie just outside the DOS range of 1980 to 2099.
TEST_F(RunOrder, ImpossibleTimesAndDatesChangeNothing) {
    const std::string before = machine();
    for (const char* operand : {"25:00", "10:60", "10:00:60", "31/2/2001", "1/13/2001", "1/1/1979", "1/1/2100"}) {
        const Result r = run({operand, "-f", "$+T $B"});
        EXPECT_EQ(r.out, "13:05:09 3/7/2001\n") << operand;
        EXPECT_EQ(r.code, 78) << operand;
        EXPECT_EQ(r.err, "") << operand;
        EXPECT_EQ(machine(), before) << operand;
    }
}

TEST_F(RunOrder, TheRtcOptionSetsOnlyTheRtc) {
    run({"-t", "10:30"});
    EXPECT_EQ(trimmed(rtc_line(machine())), "2001-07-03 10:30:00");
    EXPECT_EQ(trimmed(system_line(machine())), "2001-07-03 13:05:09.00");
    // The RTC still holds 10:30 from the run before, which shows that setting a date leaves its
    // time alone.
    run({"-t", "1/1/2001"});
    EXPECT_EQ(trimmed(rtc_line(machine())), "2001-01-01 10:30:00");
    EXPECT_EQ(trimmed(system_line(machine())), "2001-07-03 13:05:09.00");
    // The RTC now says 10:30 and the system clock 13:05, so 10 proves that -t also chooses the
    // clock behind the exit code.
    EXPECT_EQ(run({"-t", "-q", "-eh"}).code, 10);
}

TEST_F(RunOrder, DateBeforeTTakesMonthFromTheSystemClockAfterItFromTheRtc) {
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2003-02-01 13:05:09\ncountry: none\n");
    // The month and year come from the system clock; the date is set on the RTC.
    EXPECT_EQ(run({"15", "-t", "-f", "$d/$m/$Y"}).out, "15/7/2001\n");
    EXPECT_EQ(trimmed(rtc_line(machine())).substr(0, 10), "2001-07-15");
    // The first run moved the RTC to July 2001; without this reset its own month, February 2003,
    // could not show in the result.
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2003-02-01 13:05:09\ncountry: none\n");
    run({"-t", "15"});
    EXPECT_EQ(trimmed(rtc_line(machine())).substr(0, 10), "2003-02-15");
}

TEST_F(RunOrder, SetFromRtcAndKeepRtc) {
    // The RTC must really tick here, counting from the host's present time, because -s waits for
    // its second to change and gives up on a frozen one.
    const std::string host_now = std::to_string(time(nullptr));
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 09:00:00 running " + host_now + "\ncountry: none\n");
    Result r = run({"-s", "-f", "$+T"});
    EXPECT_EQ(r.code, 54) << r.err;  // 09:00 or 09:00:0x after the RTC's tick
    // Sixteen characters reach the minute; the seconds depend on when the tick came.
    EXPECT_EQ(system_line(machine()).substr(0, 16), "2001-07-03 09:00");

    r = run({"-k"});
    EXPECT_EQ(r.err, "It would help to specify a time and/or date.\n");
    EXPECT_EQ(r.code, 255);

    r = run({"-k", "10:00", "-f", "$H:$0n"});
    EXPECT_EQ(r.out, "10:00\n");
    EXPECT_EQ(system_line(machine()).substr(0, 19), "2001-07-03 10:00:00");
    EXPECT_EQ(rtc_line(machine()).substr(0, 14), "2001-07-03 09:");  // the RTC kept its own time
}

TEST_F(RunOrder, DurationsAloneShowTheTimeLaterAndSetNothing) {
    const std::string before = machine();
    // The output moves on an hour but the code stays 78, that of the clock; 14:05 would give 84.
    Result r = run({"1h", "-f", "$H:$0n"});
    EXPECT_EQ(r.out, "14:05\n");
    EXPECT_EQ(r.code, 78);
    // A time alone would set the clock; with a duration after it, it is only the start of a sum:
    // 10:00 + 90m = 11:30.
    r = run({"10:00", "90m", "-f", "$H:$0n"});
    EXPECT_EQ(r.out, "11:30\n");
    EXPECT_EQ(machine(), before);
}

TEST_F(RunOrder, ConversionsAndTheUnitReset) {
    EXPECT_EQ(run({"10:00", "=m"}).out, "600 minutes\n");
    EXPECT_EQ(run({"5m", "+", "10m", "="}).out, "15 minutes.\n");
    // The unit given by =m does not outlast the + after it: otherwise the sum would read as 90
    // minutes.
    EXPECT_EQ(run({"1h", "=m", "+", "30m"}).out, "1 hour and 30 minutes.\n");
    // Without an operand the time since the year began is converted: 181 days to the end of June
    // and 2 whole days of July make 183.
    EXPECT_EQ(run({"=d"}).out, "183 days, 13 hours, 5 minutes and 9 seconds\n");
}

TEST_F(RunOrder, RunningClockStopsAtAKeyAndSetsTheClockFirst) {
    // The key is queued before the start, so the running clock finds it and ends without anyone
    // typing.
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: none\nkeys: x\n");
    Result r = run({"-c", "12:00"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\n");  // the console is standard error on the virtual PC
    EXPECT_EQ(r.code, 72);
    EXPECT_EQ(trimmed(system_line(machine())), "2001-07-03 12:00:00.10");
    EXPECT_EQ(machine().find("keys: x"), std::string::npos);  // the key was read
}

}  // namespace

namespace {

class ClockAccess : public KepTest {};

TEST_F(ClockAccess, AnRtcThatIsNotRunningIsReportedNotWaitedFor) {
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: stopped\ncountry: none\n");
    const std::string before = machine();
    // Each of these needs a ticking RTC. The last also names a time, and the comparison below
    // shows that it is not set when the RTC fails.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-s"}, {"-tt"}, {"-k", "10:00"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 255) << args.front();
        EXPECT_EQ(r.err, "The real-time clock is not running.\n") << args.front();
        EXPECT_EQ(machine(), before) << args.front();
    }
}

TEST_F(ClockAccess, AFrozenRtcWhoseSecondNeverChangesEndsTheWait) {
    // Frozen: its second never changes, so the wait for the tick is bounded.
    const Result r = run({"-s"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "The real-time clock is not running: its seconds do not change.\n");
    EXPECT_FALSE(r.timed_out);
}

TEST_F(ClockAccess, RtcFieldsAreBcdWithTheirOwnCentury) {
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 1999-12-31 23:59:58\ncountry: none\n");
    EXPECT_EQ(run({"-t", "-f", "$Y-$0m-$0d $D"}).out, "1999-12-31 Friday\n");  // weekday from the date
    // The system clock's 2001 would give 20, so 19 can only come from the RTC's century.
    EXPECT_EQ(run({"-t", "-q", "-eY"}).code, 19);
}

}  // namespace
