// Drift calibration on the real binaries: start, references, drift
// correction and view, byte for byte on standard output and standard error,
// in the exit code and in the calibration file. The virtual PC's clock is
// frozen and moved by the tests between runs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;

namespace {

// Days from 1980-01-01 of a civil date (an independent oracle, not the
// program's own calendar).
int64_t days_since_1980(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - 3652;  // 1970 to 1980: 3652 days
}

// "2001-07-03 13:05:09" as epoch seconds since 1980.
int32_t epoch(const std::string& when) {
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << when;
    return static_cast<int32_t>(days_since_1980(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

// The same for any year, and the low 32 bits that a record keeps of it.
int64_t moment(const std::string& when) {
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << when;
    return days_since_1980(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}
int32_t low_bits(int64_t m) {
    const uint32_t bits = static_cast<uint32_t>(m);
    return bits <= 0x7FFFFFFFu ? static_cast<int32_t>(bits) : -static_cast<int32_t>(~bits) - 1;
}
// A record's extension: a copy of the reference time, then the clock time
// carried to it.
std::string extension(int32_t reference_time, int32_t carried) {
    std::string bytes;
    for (const int32_t v : {reference_time, carried}) {
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF);
    }
    return bytes;
}

std::string when_of(int64_t e) {
    int64_t days = e / 86400, rest = e % 86400;
    // Walk from 1980 by years and months: slow but plainly right.
    int y = 1980, m = 1;
    while (days >= days_since_1980(y + 1, 1, 1)) ++y;
    while (m < 12 && days >= days_since_1980(y, m + 1, 1)) ++m;
    const int64_t d = days - days_since_1980(y, m, 1) + 1;
    char text[64];  // (room for any int, as the compiler counts at -O0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, static_cast<int>(d),
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

// The system clock's date and time on the machine file's "system:" line.
std::string system_clock(const std::string& machine) {
    const std::string key = "system: ";
    size_t at = machine.compare(0, key.size(), key) == 0 ? 0 : machine.find("\n" + key);
    if (at == std::string::npos) return "";
    if (at != 0) at += 1;
    return machine.substr(at + key.size(), 19);
}

class Calibration : public KepTest {
protected:
    // Starts kep with no output captured, so that a test can kill it at
    // any moment or run it many times quickly.
    pid_t spawn(const std::vector<std::string>& args, const std::string& folder = "") {
        return start(args, "", "", folder);
    }
    int run_quietly(const std::vector<std::string>& args, const std::string& folder = "") {
        int status = 0;
        waitpid(spawn(args, folder), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string path() const { return calibration_path(); }
    void remove_calibration() { std::filesystem::remove(calibration_path()); }
    void expect(const Result& r, const std::string& out, int code, const std::string& what) {
        EXPECT_EQ(r.out, out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.code, code) << what;
    }
};

TEST_F(Calibration, StartWritesTheMomentAndTwoZeroTotals) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string start;
    } cases[] = {
        {{"-n", "-q"}, "", "2001-07-03 13:05:09"},
        {{"-n"}, "Calibration started 13:05:09 3/7/01.\n", "2001-07-03 13:05:09"},
        {{"-r"}, "Calibration started 13:05:09 3/7/01.\n", "2001-07-03 13:05:09"},  // no file yet
        {{"-n", "10:00"}, "Calibration started 10:00:00 3/7/01.\n", "2001-07-03 10:00:00"},
        {{"-r", "10:00"}, "Calibration started 10:00:00 3/7/01.\n", "2001-07-03 10:00:00"},
        {{"-nq", "9:30", "1/6/2001"}, "", "2001-06-01 09:30:00"},
    };
    for (const auto& c : cases) {
        freeze("2001-07-03 13:05:09");
        remove_calibration();
        const Result r = run(c.args);
        const int code = (epoch(c.start) % 86400) / 600;
        expect(r, c.out, code, c.args[0]);
        EXPECT_EQ(calibration_bytes(), record(epoch(c.start), 0, 0)) << c.args[0];
        EXPECT_EQ(system_clock(machine()), c.start) << c.args[0];
    }
    // A new start replaces any earlier calibration, damaged or not.
    for (const std::string& old : {record(1, -30, 86430), std::string("\x01\x02\x03", 3)}) {
        set_calibration_bytes(old);
        freeze("2001-07-03 13:05:09");
        expect(run({"-n", "-q"}), "", 78, "over an old file");
        EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 13:05:09"), 0, 0));
    }
}

TEST_F(Calibration, TheFileLiesBesideTheProgramWhateverTheCurrentFolder) {
    const std::string elsewhere = dir() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    EXPECT_EQ(run_quietly({"-nq"}, elsewhere), 78);
    EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 13:05:09"), 0, 0));
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/kep.dat"));
}

TEST_F(Calibration, FirstReferenceADayLaterMeasuresTheGain) {
    freeze("2001-07-02 10:00:00");
    run({"-n", "-q"});
    freeze("2001-07-03 10:00:30");
    expect(run({"-r", "10:00"}),
           "Calibration started 10:00:00 2/7/01.\n"
           "Calibration ended   10:00:00 3/7/01.\n"
           "System time was     10:00:30 3/7/01.\n"
           "\n"
           "Calibration period was 1 day,\n"
           "during which time the clock gained 30 seconds.\n"
           "\n"
           "The clock gains 30.00 seconds a day.\n",
           60, "-r 10:00");
    EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 10:00:00"), -30, 86430));
    EXPECT_EQ(system_clock(machine()), "2001-07-03 10:00:00");
}

TEST_F(Calibration, FirstReferenceInGermanShowsEachStampsOwnWeekday) {
    set_calibration_bytes(record(epoch("2001-07-02 10:00:00"), 0, 0));  // a Monday
    freeze("2001-07-03 09:59:40");                                      // a Tuesday
    expect(run_de({"-r", "10:00", "-b"}),
           "Calibration started Mo, 2.07.01 10:00:00.\n"
           "Calibration ended   Di, 3.07.01 10:00:00.\n"
           "System time was     Di, 3.07.01 9:59:40.\n"
           "\n"
           "Calibration period was 1d,\n"
           "during which time the clock lost 20s.\n"
           "\n"
           "The clock loses 20,00 seconds a day.\n",
           60, "kep-de -r 10:00 -b");
    EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 10:00:00"), 20, 86380));
}

TEST_F(Calibration, LaterReferencesAddToTheTotals) {
    const int32_t start = epoch("2001-07-03 10:00:00");
    const struct {
        std::string clock;
        std::string out;
        int32_t total_correction, total_elapsed;
    } cases[] = {
        {"2001-07-04 10:00:45",
         "Correct time: 10:00:00 4/7/01\nSystem  time: 10:00:45 4/7/01\n\n"
         "It was 1 day since the last adjustment\nor reference (which was at 10:00:00 3/7/01),\n"
         "resulting in a gain of 45 seconds.\n\nThe clock gains 37.50 seconds a day.\n",
         -75, 172875},
        {"2001-07-04 09:59:40",
         "Correct time: 10:00:00 4/7/01\nSystem  time: 9:59:40 4/7/01\n\n"
         "It was 1 day since the last adjustment\nor reference (which was at 10:00:00 3/7/01),\n"
         "resulting in a loss of 20 seconds.\n\nThe clock gains 5.00 seconds a day.\n",
         -10, 172810},
        {"2001-07-04 09:59:30",  // back at no error at all
         "Correct time: 10:00:00 4/7/01\nSystem  time: 9:59:30 4/7/01\n\n"
         "It was 1 day since the last adjustment\nor reference (which was at 10:00:00 3/7/01),\n"
         "resulting in a loss of 30 seconds.\n\nThe clock loses 0.00 seconds a day.\n",
         0, 172800},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(record(start, -30, 86430));
        freeze(c.clock);
        expect(run({"-r", "10:00"}), c.out, 60, c.clock);
        EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-04 10:00:00"), c.total_correction, c.total_elapsed))
            << c.clock;
    }
}

TEST_F(Calibration, AReferenceInTheSecondTheClockShowsSetsItAndMeasuresNothing) {
    const int32_t start = epoch("2001-07-03 13:05:09");
    const struct {
        std::string bytes;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {record(start, 0, 0),
         {"-r", "14:05:09"},
         "The current time is correct - no reference made.\n\n"
         "Calibration has been in progress for 1 hour\n(started at 13:05:09 3/7/01).\n"},
        {record(start, -30, 86430),
         {"-r", "14:05:09"},
         "The current time is correct - no reference made.\n\n"
         "Last reference was 1 hour ago\n(at 13:05:09 3/7/01).\n"},
        {record(start, -30, 86430),
         {"-br", "14:05:09"},
         "The current time is correct - no reference made.\n\n"
         "Last reference was 1h ago (at 13:05:09 3/7/01).\n"},
        {record(start, -30, 86430), {"-qr", "14:05:09"}, ""},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(c.bytes);
        freeze("2001-07-03 14:05:09");
        expect(run(c.args), c.out, 84, c.args[0]);
        EXPECT_EQ(calibration_bytes(), c.bytes) << c.args[0];
        // The typed time is still set: the clock's hundredths are a setting's.
        EXPECT_NE(machine().find("system: 2001-07-03 14:05:09.10\n"), std::string::npos) << c.args[0] << machine();
    }
    // A clock that refuses the setting: the reason, and no report.
    set_calibration_bytes(record(start, 0, 0));
    set_machine("system: 2001-07-03 14:05:09.00\nrtc: 2001-07-03 14:05:09\ncountry: none\nfaults: time\n");
    const Result refused = run({"-r", "14:05:09"});
    EXPECT_EQ(refused.code, 255);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kep: Unable to set the system clock: Input/output error\nThe clock was not changed.\n");
    EXPECT_EQ(calibration_bytes(), record(start, 0, 0));
}

TEST_F(Calibration, TheCurrentTimeAsReferenceMovesOnlyTheReferencePoint) {
    const int32_t start = epoch("2001-07-03 13:05:09");
    const int32_t now = epoch("2001-07-03 14:05:09");
    const std::string previous =
        "\n\nPrevious reference or adjustment was at 13:05:09 3/7/01,\nwhich was 1 hour ago.\n";
    const struct {
        std::vector<std::string> args;
        int32_t total_correction, total_elapsed;
        std::string out;
    } cases[] = {
        {{"-rr"}, 0, 0, "Calibration restarted 14:05:09 3/7/01." + previous},
        {{"-r"}, 0, 0, "Calibration restarted 14:05:09 3/7/01." + previous},
        {{"-rr"}, -30, 86430, "Reference set to 14:05:09 3/7/01." + previous},
        {{"-rr", "10:00"}, -30, 86430, "Reference set to 14:05:09 3/7/01." + previous},  // the time is ignored
        {{"-rrq"}, 12, 86400, ""},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(record(start, c.total_correction, c.total_elapsed));
        freeze("2001-07-03 14:05:09");
        expect(run(c.args), c.out, 84, c.args[0]);
        EXPECT_EQ(calibration_bytes(), record(now, c.total_correction, c.total_elapsed)) << c.args[0];
        EXPECT_EQ(system_clock(machine()), "2001-07-03 14:05:09") << c.args[0];
    }
}

TEST_F(Calibration, AReferenceTakesTheDateFromTheClock) {
    // A day later and 30 seconds fast, the date typed dropped.
    set_calibration_bytes(record(epoch("2001-07-02 13:04:39"), -30, 86430));
    freeze("2001-07-03 13:05:09");
    expect(run({"-r", "13:04:39", "15/6/2001", "-q"}), "", 78, "-r 13:04:39 15/6/2001");
    EXPECT_EQ(system_clock(machine()), "2001-07-03 13:04:39");
    EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 13:04:39"), -60, 86430 + 86430));
}

TEST_F(Calibration, AReferenceBeyondWhatAClockDriftsMeasuresNothing) {
    // Three hours off after four (a mistyped time, or a clock that lost its
    // time): the clock is set to the time typed, but the totals keep what
    // they measured, and the reference point moves to it, as -rr moves it.
    const std::string totals = record(epoch("2001-07-03 09:00:00"), -30, 86430);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-r", "10:00", "-q"}, ""},
        {{"-r", "10:00"},
         "Correct time: 10:00:00 3/7/01\nSystem  time: 13:05:09 3/7/01\n\nIt was 1 hour since the last adjustment\n"
         "or reference (which was at 9:00:00 3/7/01),\nresulting in a gain of 3 hours, 5 minutes and 9 seconds.\n"},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(totals);
        freeze("2001-07-03 13:05:09");
        const Result r = run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.err,
                  "A gain of 3 hours, 5 minutes and 9 seconds since the last reference is beyond what a clock drifts: "
                  "nothing was measured, and the reference point was moved to the typed time.\n");
        EXPECT_EQ(r.code, 60);
        EXPECT_EQ(system_clock(machine()), "2001-07-03 10:00:00");
        EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-03 10:00:00"), -30, 86430));
    }
}

TEST_F(Calibration, ATimeTheClockRefusesIsNoReference) {
    const std::string bytes = record(epoch("2001-07-03 09:00:00"), -30, 86430);
    for (const char* time : {"25:00", "10:60", "10:00:75"}) {
        set_calibration_bytes(bytes);
        freeze("2001-07-03 13:05:09");
        const Result r = run({"-r", time});
        EXPECT_EQ(r.out, "") << time;
        EXPECT_EQ(r.err, "The reference time is not a valid time of day - no reference made.\n") << time;
        EXPECT_EQ(r.code, 255) << time;
        EXPECT_EQ(calibration_bytes(), bytes) << time;
        EXPECT_EQ(system_clock(machine()), "2001-07-03 13:05:09") << time;
    }
}

TEST_F(Calibration, DriftCorrectionSetsTheClockToTheRatesPrediction) {
    const int32_t start = epoch("2001-07-03 01:00:00");
    const struct {
        std::string bytes;
        std::string clock;
        std::vector<std::string> args;
        std::string out;
        std::string clock_after;
        std::string bytes_after;
    } cases[] = {
        // -30 x 43215 / 86430 = -15: set back 15 seconds, the rate kept.
        {record(start, -30, 86430),
         "2001-07-03 13:00:15",
         {"-d"},
         "Expected time: 13:00:00 3/7/01\nCurrent  time: 13:00:15 3/7/01 (a gain of 15 seconds)\n\n"
         "It was 12 hours since the last adjustment\n(which was at 1:00:00 3/7/01).\n",
         "2001-07-03 13:00:00",
         record(start + 43200, -45, 129645)},
        {record(start, -30, 86430),
         "2001-07-03 13:00:15",
         {"-dq"},
         "",
         "2001-07-03 13:00:00",
         record(start + 43200, -45, 129645)},
        {record(start, -30, 86430),
         "2001-07-03 13:00:15",
         {"-db"},
         "Expected time: 13:00:00 3/7/01\nCurrent  time: 13:00:15 3/7/01 (a gain of 15s)\n\n"
         "It was 12h since the last adjustment\n(which was at 1:00:00 3/7/01).\n",
         "2001-07-03 13:00:00",
         record(start + 43200, -45, 129645)},
        // -30 x 2880 / 86430 = -0.9997: less than a second, nothing done.
        {record(start, -30, 86430),
         "2001-07-03 01:48:00",
         {"-d"},
         "Current time (1:48:00) is correct - no adjustment made.\n\n"
         "It has been 48 minutes since the last adjustment\n(which was at 1:00:00 3/7/01).\n",
         "2001-07-03 01:48:00",
         record(start, -30, 86430)},
        {record(start, 30, 86370),
         "2001-07-03 12:59:45",
         {"-d"},
         "Expected time: 13:00:00 3/7/01\nCurrent  time: 12:59:45 3/7/01 (a loss of 15 seconds)\n\n"
         "It was 12 hours since the last adjustment\n(which was at 1:00:00 3/7/01).\n",
         "2001-07-03 13:00:00",
         record(start + 43200, 45, 129555)},
        // 300 x 100 days does not fit in 32 bits: the correction is still 300.
        {record(start, 300, 8640000),
         "2001-10-11 01:00:00",
         {"-d"},
         "Expected time: 1:05:00 11/10/01\nCurrent  time: 1:00:00 11/10/01 (a loss of 5 minutes)\n\n"
         "It was 100 days and 5 minutes since the last adjustment\n(which was at 1:00:00 3/7/01).\n",
         "2001-10-11 01:05:00",
         record(start + 8640300, 600, 17280000)},
        // No reference yet: only the time in progress.
        {record(start, 0, 0),
         "2001-07-03 02:00:00",
         {"-d"},
         "Calibration started at 1:00:00 3/7/01\nand has been in progress for 1 hour.\n",
         "2001-07-03 02:00:00",
         record(start, 0, 0)},
        {record(start, 0, 0), "2001-07-03 02:00:00", {"-dq"}, "", "2001-07-03 02:00:00", record(start, 0, 0)},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(c.bytes);
        freeze(c.clock);
        const int code = (epoch(c.clock_after) % 86400) / 600;  // from the clock as it is left
        expect(run(c.args), c.out, code, c.clock + " " + c.args[0]);
        EXPECT_EQ(system_clock(machine()), c.clock_after) << c.clock << " " << c.args[0];
        EXPECT_EQ(calibration_bytes(), c.bytes_after) << c.clock << " " << c.args[0];
    }
}

TEST_F(Calibration, APredictionTheClockCannotTakeIsNotMade) {
    // A loss of 1 % a day (the most a record may claim) a second before
    // 2100: the expected time lies in 2100, whose date the clock cannot
    // take; the record must not claim an adjustment.
    const std::string bytes = record(low_bits(moment("2099-12-31 23:58:00")), 864, 86400 - 864);
    set_calibration_bytes(bytes);
    freeze("2099-12-31 23:59:59");
    const Result r = run({"-d"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The expected time is outside the range of the clock - no adjustment made.\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(calibration_bytes(), bytes);
    EXPECT_EQ(system_clock(machine()), "2099-12-31 23:59:59");
}

// A step that the record cannot justify is never made: each of these sets
// nothing and writes nothing, says why, and points to the remedy.
TEST_F(Calibration, AnImplausibleCalibrationStepsNothing) {
    const std::string remedy = "Use -rr if the clock is right now, or -n to start a new calibration.\n";
    const std::string after = "lies after the current time - no adjustment made.\n";
    const int32_t noon = epoch("2001-07-03 12:00:00");
    const struct {
        std::string what;
        std::string bytes;
        std::string clock;
        bool german;
        std::string err;
    } cases[] = {
        // -n at 12:00, then -r 21:10 meant as 12:10: "loses 84829.09 seconds a day".
        {"a typo in the reference", record(epoch("2001-07-03 21:10:00"), 32400, 600), "2001-07-04 21:10:00", false,
         "The calibration's rate (84829.09 seconds a day) is beyond what a clock drifts - no adjustment made.\n" +
             remedy},
        {"a typo, German figures", record(epoch("2001-07-03 21:10:00"), 32400, 600), "2001-07-04 21:10:00", true,
         "The calibration's rate (84829,09 seconds a day) is beyond what a clock drifts - no adjustment made.\n" +
             remedy},
        // One second after -n, a reference a minute off: no correct time covered.
        {"a minute off after a second", record(noon + 1 - 60, -60, 1), "2001-07-04 12:00:00", false,
         "The calibration's rate (-87864.41 seconds a day) is beyond what a clock drifts - no adjustment made.\n" +
             remedy},
        {"nothing covered at all", record(noon, -60, 60), "2001-07-04 12:00:00", false,
         "The calibration's rate cannot be worked out from its record - no adjustment made.\n" + remedy},
        // Just beyond 1 % (864 seconds a day): refused; at 1 % it is taken.
        {"beyond one percent", record(noon, 865, 86400 - 865), "2001-07-04 12:00:00", false,
         "The calibration's rate (865.00 seconds a day) is beyond what a clock drifts - no adjustment made.\n" +
             remedy},
        // A dead battery: the clock started again at the start of 2000.
        {"a clock reset to 2000", record(epoch("2001-07-03 10:00:00"), -30, 86430), "2000-01-01 00:00:05", false,
         "The last reference or adjustment (10:00:00 3/7/01) " + after + remedy},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(c.bytes);
        freeze(c.clock);
        const Result r = c.german ? run_de({"-d"}) : run({"-d"});
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.code, 255) << c.what;
        EXPECT_EQ(system_clock(machine()), c.clock) << c.what;
        EXPECT_EQ(calibration_bytes(), c.bytes) << c.what;
    }
    // At 1 % exactly the rate is taken: 864 seconds a day, a day on.
    set_calibration_bytes(record(noon, 864, 86400 - 864));
    freeze("2001-07-04 11:45:36");
    const Result r = run({"-dq"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(system_clock(machine()), "2001-07-04 12:00:00");
}

TEST_F(Calibration, APredictionPastTheClocksLastYearIsNotMade) {
    // 15 seconds slow at 23:59:50 on the last day of 2099: the expected
    // time falls in 2100, which the clock refuses.
    const std::string bytes = record(low_bits(moment("2099-12-31 11:59:35")), 30, 86370);
    set_calibration_bytes(bytes);
    freeze("2099-12-31 23:59:50");
    const Result r = run({"-d"});
    EXPECT_EQ(r.err, "The expected time is outside the range of the clock - no adjustment made.\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(calibration_bytes(), bytes);
    EXPECT_EQ(system_clock(machine()), "2099-12-31 23:59:50");
}

TEST_F(Calibration, ViewReportsWhateverQuietSays) {
    const int32_t start = epoch("2001-07-03 13:05:09");
    const std::string gains =
        "Last reference or adjustment was at 13:05:09 3/7/01,\nwhich was 1 hour ago.\n\n"
        "The clock gains 30.00 seconds a day.\n";
    const struct {
        std::string bytes;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {record(start, -30, 86430), {"-v"}, gains + "(An overall gain of 30 seconds\n over 1 day.)\n"},
        {record(start, -30, 86430), {"-vq"}, gains + "(An overall gain of 30 seconds\n over 1 day.)\n"},
        {record(start, -30, 86430),
         {"-vb"},
         "Last reference or adjustment was at 13:05:09 3/7/01,\nwhich was 1h ago.\n\n"
         "The clock gains 30.00 seconds a day.\n(An overall gain of 30s over 1d.)\n"},
        {record(start, 0, 86400),
         {"-v"},
         "Last reference or adjustment was at 13:05:09 3/7/01,\nwhich was 1 hour ago.\n\n"
         "The clock loses 0.00 seconds a day.\n(An overall loss of less than a second\n over 1 day.)\n"},
        // No correct time measured: no rate, and no division by zero.
        {record(start, -86400, 86400),
         {"-v"},
         "Last reference or adjustment was at 13:05:09 3/7/01,\nwhich was 1 hour ago.\n\n"
         "The clock's rate cannot be worked out: no time has been measured yet.\n"
         "(An overall gain of 1 day\n over less than a second.)\n"},
        {record(start, 0, 0),
         {"-vq"},
         "Calibration started at 13:05:09 3/7/01\nand has been in progress for 1 hour.\n"},
    };
    for (const auto& c : cases) {
        set_calibration_bytes(c.bytes);
        freeze("2001-07-03 14:05:09");
        expect(run(c.args), c.out, 84, c.args[0]);
        EXPECT_EQ(calibration_bytes(), c.bytes) << c.args[0];
    }
}

TEST_F(Calibration, WithoutAFileCorrectionAndViewSaySoAndGoOn) {
    for (const char* option : {"-d", "-dq", "-v", "-vq"}) {
        expect(run({option, "-eh"}), "Calibration has not been started.\n", 13, option);
        EXPECT_FALSE(calibration_exists()) << option;
        EXPECT_EQ(system_clock(machine()), "2001-07-03 13:05:09") << option;
    }
    expect(run({"-dv"}), "Calibration has not been started.\nCalibration has not been started.\n", 78, "-dv");
}

TEST_F(Calibration, AReadOnlyFileFailsWhereItWouldBeWritten) {
    const std::string bytes = record(epoch("2001-07-03 09:00:00"), -30, 86430);
    set_calibration_bytes(bytes);
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    freeze("2001-07-03 13:05:39");

    // A reference reads the file and reports, then cannot create it again.
    Result r = run({"-r", "13:05:09"});
    EXPECT_EQ(r.out,
              "Correct time: 13:05:09 3/7/01\nSystem  time: 13:05:39 3/7/01\n\n"
              "It was 4 hours, 5 minutes and 9 seconds since the last adjustment\n"
              "or reference (which was at 9:00:00 3/7/01),\nresulting in a gain of 30 seconds.\n\n"
              "The clock gains 51.27 seconds a day.\n");
    EXPECT_EQ(r.err, "Unable to create calibration file " + path() + "!\n");
    EXPECT_EQ(r.code, 255);

    for (const char* option : {"-rr", "-d", "-n"}) {
        freeze("2001-07-03 13:05:39");
        r = run({option});
        const std::string verb = std::string(option) == "-n" ? "create" : "open";
        EXPECT_EQ(r.out, std::string(option) == "-n" ? "Calibration started 13:05:39 3/7/01.\n" : "") << option;
        EXPECT_EQ(r.err, "Unable to " + verb + " calibration file " + path() + "!\n") << option;
        EXPECT_EQ(r.code, 255) << option;
        EXPECT_EQ(system_clock(machine()), "2001-07-03 13:05:39") << option;
    }
    EXPECT_EQ(calibration_bytes(), bytes);
    expect(run({"-vb"}),
           "Last reference or adjustment was at 9:00:00 3/7/01,\nwhich was 4h 5m 39s ago.\n\n"
           "The clock gains 30.00 seconds a day.\n(An overall gain of 30s over 1d.)\n",
           78, "-v on a read-only file");
}

TEST_F(Calibration, AShortFileIsDamagedNotData) {
    for (const std::string& bytes : {std::string(), std::string("\x05\x1d\x73\x28\x00", 5), std::string(11, '\0')}) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"-d"}, {"-v"}, {"-rr"}, {"-r", "10:00"}}) {
            set_calibration_bytes(bytes);
            freeze("2001-07-03 13:05:09");
            const Result r = run(args);
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_EQ(r.err, "Calibration file " + path() + " is damaged (" + std::to_string(bytes.size()) +
                                 " bytes, expected 12).\n")
                << args[0] << " " << bytes.size();
            EXPECT_EQ(r.code, 255) << args[0];
            EXPECT_EQ(calibration_bytes(), bytes) << args[0];
        }
    }
}

// --- The record in any year, and the moment of an adjustment -------------

TEST_F(Calibration, ACalibrationRunsAcrossTheEndOf31BitSeconds) {
    freeze("2047-12-31 12:00:00");
    expect(run({"-n"}), "Calibration started 12:00:00 31/12/47.\n", 72, "-n");
    freeze("2048-01-20 11:59:50");
    expect(run({"-r", "12:00"}),
           "Calibration started 12:00:00 31/12/47.\n"
           "Calibration ended   12:00:00 20/1/48.\n"
           "System time was     11:59:50 20/1/48.\n"
           "\n"
           "Calibration period was 20 days,\n"
           "during which time the clock lost 10 seconds.\n"
           "\n"
           "The clock loses 0.50 seconds a day.\n",
           72, "-r 12:00");
    EXPECT_EQ(calibration_bytes(), record(low_bits(moment("2048-01-20 12:00:00")), 10, 1727990));
    EXPECT_LT(low_bits(moment("2048-01-20 12:00:00")), 0);  // past the sign bit
}

TEST_F(Calibration, CorrectionAndViewAcrossTheEndOf31BitSeconds) {
    // -30 x 864300 / 86430 = -300: exact, nothing carried.
    set_calibration_bytes(record(low_bits(moment("2048-01-10 12:00:00")), -30, 86430));
    freeze("2048-01-20 12:05:00");
    expect(run({"-d"}),
           "Expected time: 12:00:00 20/1/48\nCurrent  time: 12:05:00 20/1/48 (a gain of 5 minutes)\n\n"
           "It was 10 days since the last adjustment\n(which was at 12:00:00 10/1/48).\n",
           72, "-d");
    EXPECT_EQ(system_clock(machine()), "2048-01-20 12:00:00");
    EXPECT_EQ(calibration_bytes(), record(low_bits(moment("2048-01-20 12:00:00")), -330, 950730));
    freeze("2048-01-20 13:00:00");
    expect(run({"-vb"}),
           "Last reference or adjustment was at 12:00:00 20/1/48,\nwhich was 1h ago.\n\n"
           "The clock gains 30.00 seconds a day.\n(An overall gain of 5m 30s over 11d.)\n",
           78, "-v");
}

TEST_F(Calibration, ACalibrationStartedAfter2048ReadsBackItsStart) {
    for (const std::string start : {"2050-06-01 10:00:00", "2099-12-31 10:00:00"}) {
        freeze(start);
        ASSERT_EQ(run({"-nq"}).code, 60);
        EXPECT_EQ(calibration_bytes(), record(low_bits(moment(start)), 0, 0));
        freeze(when_of(moment(start) + 3600));
        const std::string day = start == "2050-06-01 10:00:00" ? "1/6/50" : "31/12/99";
        expect(run({"-v"}), "Calibration started at 10:00:00 " + day + "\nand has been in progress for 1 hour.\n", 66,
               start);
    }
}

TEST_F(Calibration, AnAdjustmentKeepsTheTotalsEveryBuildReads) {
    // -30 x 43200 / 86430 = -14.99: 14 seconds corrected. The record's
    // reference is the moment the clock was set to, and the 12 bytes gain
    // the correction and the whole 43200 seconds since the reference. (The
    // host carries the 0.99 seconds left to the next correction; the
    // virtual PC, as DOS, keeps the 12 bytes alone.)
    const int32_t ten = epoch("2001-07-03 10:00:00");
    const int32_t adjusted = epoch("2001-07-03 21:59:46");
    set_calibration_bytes(record(ten, -30, 86430));
    freeze("2001-07-03 22:00:00");
    expect(run({"-d"}),
           "Expected time: 21:59:46 3/7/01\nCurrent  time: 22:00:00 3/7/01 (a gain of 14 seconds)\n\n"
           "It was 11 hours, 59 minutes and 46 seconds since the last adjustment\n(which was at 10:00:00 3/7/01).\n",
           131, "-d");
    EXPECT_EQ(system_clock(machine()), "2001-07-03 21:59:46");
    const std::string adjusted_record = record(adjusted, -44, 86430 + 43200);
    EXPECT_EQ(calibration_bytes(), adjusted_record);

    // The view names the real moment, and the rate of the totals:
    // 44 x 86400 / 129586.
    freeze("2001-07-03 22:30:00");
    expect(run({"-vb"}),
           "Last reference or adjustment was at 21:59:46 3/7/01,\nwhich was 30m 14s ago.\n\n"
           "The clock gains 29.34 seconds a day.\n(An overall gain of 44s over 1d 11h 59m 46s.)\n",
           135, "-v");
    EXPECT_EQ(calibration_bytes(), adjusted_record);

    // The next day's correction: -44 x 86414 / 129630 = -29.33.
    freeze("2001-07-04 22:00:00");
    expect(run({"-d"}),
           "Expected time: 21:59:31 4/7/01\nCurrent  time: 22:00:00 4/7/01 (a gain of 29 seconds)\n\n"
           "It was 23 hours, 59 minutes and 45 seconds since the last adjustment\n(which was at 21:59:46 3/7/01).\n",
           131, "-d again");

    // A reference from the current time keeps the totals.
    set_calibration_bytes(adjusted_record);
    freeze("2001-07-03 22:30:00");
    expect(run({"-rr"}),
           "Reference set to 22:30:00 3/7/01.\n\nPrevious reference or adjustment was at 21:59:46 3/7/01,\n"
           "which was 30 minutes and 14 seconds ago.\n",
           135, "-rr");
    const int32_t half_past = epoch("2001-07-03 22:30:00");
    EXPECT_EQ(calibration_bytes(), record(half_past, -44, 129630));

    // A reference with a correct time adds its error and the clock time since.
    set_calibration_bytes(adjusted_record);
    freeze("2001-07-04 22:00:30");
    ASSERT_EQ(run({"-rq", "22:00"}).err, "");
    EXPECT_EQ(calibration_bytes(), record(epoch("2001-07-04 22:00:00"), -74, 129630 + 86444));
}

TEST_F(Calibration, BothEditionsShareARecordPast2048) {
    const int32_t ten = low_bits(moment("2048-01-20 10:00:00"));  // a Monday
    const int32_t adjusted = low_bits(moment("2048-01-20 21:59:46"));
    set_calibration_bytes(record(ten, -30, 86430));
    freeze("2048-01-20 22:00:00");
    expect(run_de({"-d", "-b"}),
           "Expected time: Mo, 20.01.48 21:59:46\nCurrent  time: Mo, 20.01.48 22:00:00 (a gain of 14s)\n\n"
           "It was 11h 59m 46s since the last adjustment\n(which was at Mo, 20.01.48 10:00:00).\n",
           131, "kep-de -d");
    EXPECT_EQ(calibration_bytes(), record(adjusted, -44, 129630));
    freeze("2048-01-21 22:00:00");
    expect(run_de({"-v", "-b"}),
           "Last reference or adjustment was at Mo, 20.01.48 21:59:46,\nwhich was 1d 14s ago.\n\n"
           "The clock gains 29,34 seconds a day.\n(An overall gain of 44s over 1d 11h 59m 46s.)\n",
           132, "kep-de -v");
    // The English edition reads what the German one wrote: -44 x 86414 /
    // 129630 = -29.33.
    expect(run({"-dq"}), "", 131, "kep -d");
    EXPECT_EQ(system_clock(machine()), "2048-01-21 21:59:31");
}

TEST_F(Calibration, AnExtensionOfAnotherReferenceIsNotCarried) {
    // What a writer of the 12 bytes alone leaves when it rewrites a record
    // in place: its own fields, then the extension of the record before.
    const int32_t ten = epoch("2001-07-03 10:00:00");
    const std::string plain = record(ten, -30, 86430);
    for (const std::string& bytes : {plain, plain + extension(ten - 2866, 2866), plain + extension(ten, 0)}) {
        set_calibration_bytes(bytes);
        freeze("2001-07-04 10:00:30");
        expect(run({"-dq"}), "", 60, std::to_string(bytes.size()) + " bytes");
        EXPECT_EQ(system_clock(machine()), "2001-07-04 10:00:00") << bytes.size();
        EXPECT_EQ(calibration_bytes().substr(0, 12), record(epoch("2001-07-04 10:00:00"), -60, 172860));
    }
}

// --- A correction whose record cannot be written -------------------------

TEST_F(Calibration, AFailedCorrectionLeavesTheClockAndTheRecordAgreeing) {
    // -d would set the clock back 14 seconds (as above). One step fails: of
    // the record's replacement, through the fault library preloaded into
    // kep (VM_FAULT), or of the virtual PC's clock, through the machine
    // file's "faults:" line. The clock and the record must agree
    // afterwards, and a second -d must correct exactly once.
    const int32_t ten = epoch("2001-07-03 10:00:00");
    const int32_t adjusted = epoch("2001-07-03 21:59:46");
    const std::string old_record = record(ten, -30, 86430);
    const std::string new_record = record(adjusted, -44, 129630);
    const std::string unwritten = "Unable to write calibration file " + path() + "!\n";
    const std::string not_changed = "The clock was not changed.\n";
    const std::string refused = "kep: Unable to set the system clock: Input/output error\n";
    const struct {
        std::string file_faults;   // VM_FAULT
        std::string clock_faults;  // the machine file's faults:
        std::string err;
        std::string clock_after;
    } cases[] = {
        {"write", "", unwritten + not_changed, "2001-07-03 22:00:00"},
        {"fsync", "", unwritten + not_changed, "2001-07-03 22:00:00"},
        {"rename", "", unwritten + not_changed, "2001-07-03 22:00:00"},  // set, then put back
        {"", "time", refused + not_changed, "2001-07-03 22:00:00"},
        // The rename fails and so does putting the clock back: they
        // disagree, and the message says so.
        {"rename", "time@2",
         unwritten + refused + "The clock was adjusted by 14 seconds (back); the calibration file " + path() +
             " could not be updated.\n",
         "2001-07-03 21:59:46"},
    };
    for (const auto& c : cases) {
        const std::string label = c.file_faults + "/" + c.clock_faults;
        set_calibration_bytes(old_record);
        freeze("2001-07-03 22:00:00");
        const std::string machine_text = machine();
        if (!c.clock_faults.empty()) set_machine(machine_text + "faults: " + c.clock_faults + "\n");
        kep_test::RunOptions faulty;
        if (!c.file_faults.empty()) faulty = kep_test::with_fault_library(c.file_faults);
        const Result r = run({"-d"}, faulty);
        EXPECT_EQ(r.out, "") << label;
        EXPECT_EQ(r.err, c.err) << label;
        EXPECT_EQ(r.code, 255) << label;
        EXPECT_EQ(system_clock(machine()), c.clock_after) << label;
        EXPECT_EQ(calibration_bytes(), old_record) << label;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name.find("kep.dat") == std::string::npos || name == "kep.dat" || name == "kep.dat.lock")
                << label << ": " << name << " left behind";
        }
        if (c.clock_after != "2001-07-03 22:00:00") continue;
        // The faults gone, a second -d makes the one correction.
        std::string healed = machine();
        if (healed.find("faults:") != std::string::npos) healed.erase(healed.find("faults:"));
        set_machine(healed);
        expect(run({"-dq"}), "", 131, label + ", then -d");
        EXPECT_EQ(system_clock(machine()), "2001-07-03 21:59:46") << label;
        EXPECT_EQ(calibration_bytes(), new_record) << label;
        expect(run({"-dq"}), "", 131, label + ", then -d twice");
        EXPECT_EQ(system_clock(machine()), "2001-07-03 21:59:46") << label;
    }
}

TEST_F(Calibration, AClockThatTakesTheTimeButNotTheDateIsPutBack) {
    // Five seconds after midnight, set back 14 seconds: the time is set,
    // the date refused; the clock returns to where it was.
    const int32_t start = epoch("2001-07-03 12:00:05");
    set_calibration_bytes(record(start, -30, 86430));
    freeze("2001-07-04 00:00:05");
    set_machine(machine() + "faults: date@1\n");
    const Result r = run({"-d"});
    EXPECT_EQ(r.err, "kep: Unable to set the system clock: Input/output error\nThe clock was not changed.\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(system_clock(machine()), "2001-07-04 00:00:05");
    EXPECT_EQ(calibration_bytes(), record(start, -30, 86430));
}

TEST_F(Calibration, FaultsAreOnlyWhatTheMachineFileSays) {
    // The machine's own clocks may refuse; the steps of writing a file are
    // no part of the machine (the fault library fails those).
    for (const char* faults : {"time sideways", "write", "fsync date", "rename@1"}) {
        set_machine(machine() + "faults: " + faults + "\n");
        const Result r = run({"-v"});
        EXPECT_EQ(r.code, 255) << faults;
        EXPECT_NE(r.err.find("expected \"faults: STEP[@N] ...\" with the steps time, date"), std::string::npos)
            << faults << ": " << r.err;
        std::string healed = machine();
        healed.erase(healed.find("faults:"));
        set_machine(healed);
    }
}

// --- Robustness: runs at once, kills, a year of corrections ---------------

TEST_F(Calibration, RunsAtOnceNeverInterleaveTheirUpdates) {
    const int32_t start = epoch("2001-07-03 01:00:00");
    set_calibration_bytes(record(start, -30, 86430));
    freeze("2001-07-03 13:00:15");
    // However they interleave, the first correction sets the clock and every
    // later one, reading the record that it left, finds the clock correct.
    std::vector<Result> results(32);
    std::vector<std::thread> runs;
    for (size_t i = 0; i < results.size(); ++i) {
        runs.emplace_back([this, &results, i] {
            results[i] = run(i % 4 == 3 ? std::vector<std::string>{"-v"} : std::vector<std::string>{"-dq"});
        });
    }
    for (std::thread& t : runs) t.join();
    for (const Result& r : results) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 78);
    }
    EXPECT_EQ(calibration_bytes(), record(start + 43200, -45, 129645));
    EXPECT_EQ(system_clock(machine()), "2001-07-03 13:00:00");
}

TEST_F(Calibration, AKillAtAnyMomentLeavesTheOldRecordOrTheNew) {
    const int32_t start = epoch("2001-07-03 01:00:00");
    const std::string old_record = record(start, -30, 86430);
    const struct {
        std::vector<std::string> args;
        std::string new_record;
    } operations[] = {
        {{"-dq"}, record(start + 43200, -45, 129645)},
        {{"-rq", "13:00:00"}, record(epoch("2001-07-03 13:00:00"), -45, 129645)},
        {{"-rrq"}, record(epoch("2001-07-03 13:00:15"), -30, 86430)},
    };
    std::mt19937 random(20010703);
    for (const auto& op : operations) {
        // How long one whole run takes, so that the kills fall all over it.
        set_calibration_bytes(old_record);
        freeze("2001-07-03 13:00:15");
        const auto begun = std::chrono::steady_clock::now();
        int status = 0;
        run_quietly(op.args);
        const auto whole =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
        ASSERT_EQ(calibration_bytes(), op.new_record) << op.args[0];
        std::set<std::string> seen;
        for (int i = 0; i < 100; ++i) {
            set_calibration_bytes(old_record);
            freeze("2001-07-03 13:00:15");
            const pid_t pid = spawn(op.args);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            const std::string bytes = calibration_bytes();
            ASSERT_TRUE(bytes == old_record || bytes == op.new_record)
                << op.args[0] << ": " << bytes.size() << " bytes after a kill";
            seen.insert(bytes);
        }
        EXPECT_EQ(seen.size(), 2u) << op.args[0] << ": the kills should fall before and after the commit";
    }
}

TEST_F(Calibration, AYearOfDailyCorrectionsFollowsTheTotalsEveryBuildReads) {
    // The clock gains 30 seconds a day of true time. It is calibrated over
    // one day; then a scheduled job runs kep -d every day at 10:00 by the
    // clock. The virtual PC keeps the 12 bytes alone, as DOS does: each
    // correction is the totals' truncated prediction, folded into them
    // whole. (The host carries what truncation leaves: the calibration's
    // unit tables and the guest show it.)
    const int64_t start = epoch("2001-01-01 10:00:00");
    freeze(when_of(start));
    ASSERT_EQ(run({"-nq"}).code, 60);
    freeze(when_of(start + 86400 + 30));
    ASSERT_EQ(run({"-rq", "10:00"}).err, "");
    int64_t clock_set = epoch(system_clock(machine()));
    ASSERT_EQ(clock_set, start + 86400);
    int64_t reference = clock_set, correction = -30, elapsed = 86430;
    for (int day = 2; day <= 366; ++day) {
        const int64_t clock_run = ((clock_set - 36000) / 86400 + 1) * 86400 + 36000 + (day % 7) * 613;
        freeze(when_of(clock_run));
        const int code = run_quietly({"-dq"});
        ASSERT_GE(code, 59) << "day " << day;
        const int64_t q = correction * (clock_run - reference) / elapsed;
        clock_set = epoch(system_clock(machine()));
        ASSERT_EQ(clock_set, clock_run + q) << "day " << day;
        if (q != 0) {
            elapsed += clock_run - reference;
            correction += q;
            reference = clock_run + q;
        }
        ASSERT_EQ(calibration_bytes(), record(static_cast<int32_t>(reference), static_cast<int32_t>(correction),
                                              static_cast<int32_t>(elapsed)))
            << "day " << day;
    }
}

}  // namespace
