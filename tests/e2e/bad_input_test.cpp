// Bad input and faults, end to end on the real binaries: every row states
// what kep must answer (the right output, or a clear message and exit code
// 255), and that the calibration file (and, unless the row sets a clock,
// the virtual PC) is left exactly as it was. The frozen PC shows
// "13:05:09  Tuesday, 3 July, 2001" and returns 78.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

namespace fs = std::filesystem;

constexpr char kNow[] = "13:05:09  Tuesday, 3 July, 2001\n";
constexpr int kNowCode = 78;

std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

class BadInput : public KepTest {
protected:
    void SetUp() override {
        KepTest::SetUp();
        set_calibration_bytes(kRecord);
    }

    // A calibration started at 2001-06-26 10:00:00 with one reference.
    const std::string kRecord = record(678016800, 30, 86430);

    std::string help(const std::string& screen) { return run({screen}).out; }

    // Runs a bash script in the test's folder with kep's environment; the
    // script redirects kep's own handles where a row needs it.
    // The script and what it reports live beside the folder, not in it: a
    // row may have made the folder read-only.
    Result shell(const std::string& script) {
        const std::string side = dir() + ".shell";
        fs::create_directories(side);
        const std::string file = side + "/script";
        kep_test::write_file(file, "export KEP_MACHINE=" + quoted(machine_path()) +
                                       " KEP_HOST_CLOCK=readonly LC_ALL=C\nunset LANG LANGUAGE\ncd " +
                                       quoted(dir()) + "\n" + script + " 2>" + quoted(side + "/err") +
                                       "\necho $? > " + quoted(side + "/code") + "\n");
        Result r;
        const int status = std::system(("bash " + quoted(file)).c_str());
        r.code = status == 0 ? std::stoi(kep_test::read_file(side + "/code")) : -1;
        r.err = kep_test::read_file(side + "/err");
        fs::remove_all(side);
        return r;
    }

    // Only the programs, the two files and their lock files: nothing
    // half-written is left behind.
    void expect_no_temporary_files() { expect_no_temporary_files_but({}); }
    void expect_no_temporary_files_but(const std::vector<std::string>& also) {
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "kep" || name == "kep-de" || name == "machine" || name == "kep.dat" ||
                        name == "machine.lock" || name == "kep.dat.lock" ||
                        std::find(also.begin(), also.end(), name) != also.end())
                << name;
        }
    }

    static std::string quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // The prefix that runs a command as an ordinary user, so that file
    // permissions hold even when the tests run as the superuser.
    std::string as_user() {
        if (geteuid() != 0) return "";
        fs::permissions(dir(), fs::perms::all, fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(dir())) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
        }
        return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
};

// --- Arguments ----------------------------------------------------------------

struct ArgumentRow {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int code;
    std::string machine_after;  // empty: the virtual PC is unchanged
    std::string err = "";
};

TEST_F(BadInput, ArgumentsOfEveryShape) {
    const std::string before = machine();
    // Setting the system clock sets the RTC too, as DOS does on an AT.
    const std::string ten_oclock = "system: 2001-07-03 10:00:00.10\nrtc: 2001-07-03 10:00:00\ncountry: none\n";
    const std::string kOutside = "The result lies outside the years 1 to 9999.\n";
    const std::vector<ArgumentRow> rows = {
        {"a long literal format is cut to the display buffer",
         {"-f", std::string(100000, 'x')}, std::string(255, 'x') + "\n", kNowCode, ""},
        {"a long expanding format is cut at a character",
         {"-f", repeated("$H", 5000)}, repeated("13", 127) + "1\n", kNowCode, ""},
        {"a long format text as an operand", {std::string(100000, 'y')}, std::string(255, 'y') + "\n", kNowCode, ""},
        {"a long number reads as its clamped value: day -1, no date", {std::string(100000, '1')}, kNow, kNowCode, ""},
        {"a long run of zeros is still 10:00", {"10:" + std::string(100000, '0')},
         "10:00:00  Tuesday, 3 July, 2001\n", 60, ten_oclock},
        {"32768 b letters are still Concise", {"-" + std::string(32768, 'b')}, "20010703130509\n", kNowCode, ""},
        {"65536 q letters are still quiet", {"-" + std::string(65536, 'q')}, "", kNowCode, ""},
        {"an empty argument is an empty format", {""}, "\n", kNowCode, ""},
        {"empty arguments around an option", {"", "-b", ""}, "\n", kNowCode, ""},
        {"an overflowing hour is clamped and refused", {"99999999999:1"}, kNow, kNowCode, ""},
        {"an overflowing minute is clamped and refused", {"1:99999999999"}, kNow, kNowCode, ""},
        {"an overflowing second is clamped and refused", {"1:1:99999999999"}, kNow, kNowCode, ""},
        {"an overflowing day", {"99999999999/1"}, kNow, kNowCode, ""},
        {"an overflowing month", {"1/99999999999"}, kNow, kNowCode, ""},
        {"an overflowing year", {"1/1/99999999999"}, kNow, kNowCode, ""},
        {"4294967296s is clamped to 2^32-1 seconds", {"4294967296s"}, "19:33:24  Friday, 9 August, 2137\n",
         kNowCode, ""},
        {"the clamped seconds converted", {"4294967296s", "=d"}, "49,710 days, 6 hours, 28 minutes and 15 seconds\n",
         kNowCode, ""},
        {"a day count taken modulo 2^32 is a day back", {"4294967295d"}, "13:05:09  Monday, 2 July, 2001\n",
         kNowCode, ""},
        {"years keep their low 16 bits", {"65536y"}, kNow, kNowCode, ""},
        {"a sum of the largest spans", {"4294967295s", "+", "4294967295s", "=s"}, "8,589,934,590 seconds.\n",
         kNowCode, ""},
        {"a span back past the year 1", {"1/1/100", "-", "100000d"}, "", kNowCode, "", kOutside},
        {"the largest count of years is past 9999", {"32767y"}, "", kNowCode, "", kOutside},
        {"hours taken modulo 2^32: an hour less than 2^32 seconds", {"99999999999h"},
         "18:33:25  Friday, 9 August, 2137\n", kNowCode, ""},
        {"weeks taken modulo 2^32: a week back", {"99999999999w"}, "13:05:09  Tuesday, 26 June, 2001\n", kNowCode,
         ""},
        {"hour 25", {"25:00"}, kNow, kNowCode, ""},
        {"minute 60", {"10:60"}, kNow, kNowCode, ""},
        {"31 February", {"31/2/2001"}, kNow, kNowCode, ""},
        {"day 0", {"0/1/2001"}, kNow, kNowCode, ""},
        {"29 February of a common year", {"29/2/2001"}, kNow, kNowCode, ""},
        {"before 1980", {"31/12/1979"}, kNow, kNowCode, ""},
        {"year 0 is 2000: 1 January converts to nothing", {"1/1/0", "=d"}, "There's no time!\n", kNowCode, ""},
        {"\"=\" twice", {"10:00", "=", "="}, "10 hours\n", kNowCode, ""},
        {"\"=mm\" is \"=m\"", {"10:00", "=mm"}, "600 minutes\n", kNowCode, ""},
    };
    for (const ArgumentRow& row : rows) {
        const Result r = run(row.args);
        EXPECT_EQ(r.out, row.out) << row.what;
        EXPECT_EQ(r.err, row.err) << row.what;
        EXPECT_EQ(r.code, row.code) << row.what;
        EXPECT_EQ(machine(), row.machine_after.empty() ? before : row.machine_after) << row.what;
        EXPECT_EQ(calibration_bytes(), kRecord) << row.what;
        set_machine(before);
    }
}

TEST_F(BadInput, TheGermanEditionTakesTheSameBadArguments) {
    const std::string before = machine();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-" + std::string(32768, 'b')}, {"-f", std::string(100000, 'x')}, {"-f", repeated("$M$D", 3000)},
             {std::string(100000, '1')}, {"99999999999:1"}, {"1/1/99999999999"}, {"4294967296s", "=y"}, {"-a"},
             {"-aq", "-eD"}, {""}}) {
        const Result r = run_de(args);
        EXPECT_EQ(r.code, args[0] == "-aq" ? 2 : kNowCode) << args[0].substr(0, 20);
        EXPECT_EQ(r.err, "") << args[0].substr(0, 20);
        EXPECT_LE(r.out.size(), 256u) << args[0].substr(0, 20);
        EXPECT_EQ(machine(), before);
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, TextOutsideAsciiInEitherLocale) {
    struct Row {
        std::string format;
        std::string locale;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"\xC3\xA4 $H", "C", "\xC3\xA4 13\n"},          // passed through as bytes
        {"\xC3\xA4 $H", "C.UTF-8", "\xC3\xA4 13\n"},    // through code page 437 and back
        {"\xFF\xFE$H", "C", "\xFF\xFE" "13\n"},
        {"\xFF\xFE$H", "C.UTF-8", "??13\n"},            // not UTF-8 at all
        {"\xC3$H", "C.UTF-8", "?13\n"},                  // a sequence cut short
        {"\xE2\x82\xAC$H", "C.UTF-8", "?13\n"},          // no code page 437 form
        {"\xF4\x90\x80\x80$H", "C.UTF-8", "????13\n"},   // beyond Unicode: each byte
        {"\xED\xA0\x80$H", "C.UTF-8", "???13\n"},        // a surrogate: each byte
    };
    for (const Row& row : rows) {
        RunOptions o;
        o.env["LC_ALL"] = row.locale;
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-f", row.format},
                                                     std::vector<std::string>{row.format}}) {
            const Result r = run(args, o);
            EXPECT_EQ(r.out, row.out) << row.locale << " " << args.size();
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.code, kNowCode);
        }
        // Option groups and "=" arguments with such bytes are mistakes.
        EXPECT_EQ(run({"-" + row.format}, o).code, 255);
        EXPECT_EQ(run({"=" + row.format}, o).code, 255);
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, EveryUnknownLetterShowsItsHelpScreen) {
    const std::string before = machine();
    const std::string usage = help("-?");
    ASSERT_NE(usage, "");
    const std::string letters = "abcdefkmnqrstvwy/";
    for (int c = 1; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        if (letters.find(lower) != std::string::npos) continue;
        const Result r = run({std::string("-") + ch});
        EXPECT_EQ(r.out, usage) << "character " << c;
        EXPECT_EQ(r.err, "") << "character " << c;
        EXPECT_EQ(r.code, 255) << "character " << c;
    }
    // Late in a group of good letters, after "/", and the letters that
    // only "-e" and "=" take, unfolded.
    const std::string exit_help = help("-e?");
    const std::string calculator_help = help("=?");
    for (const char ch : std::string("x?0 \x7F\x80\xFF")) {
        EXPECT_EQ(run({std::string("/bq/") + ch}).out, usage) << static_cast<int>(ch);
        EXPECT_EQ(run({std::string("-e") + ch}).out, exit_help) << static_cast<int>(ch);
        EXPECT_EQ(run({"10:00", std::string("=") + ch}).out, calculator_help) << static_cast<int>(ch);
    }
    EXPECT_EQ(run({"-eH"}).out, exit_help);  // "h" is an exit letter, "H" is not
    EXPECT_EQ(run({"-eS"}).out, exit_help);
    EXPECT_EQ(run({"10:00", "=H"}).out, calculator_help);
    EXPECT_EQ(run({"10:00", "=D"}).out, calculator_help);
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(calibration_bytes(), kRecord);
}

// --- The program's own path ---------------------------------------------------

TEST_F(BadInput, ProgramInALongOrOddFolder) {
    struct Row {
        std::string folder;
        bool fits;  // the calibration file's path can be built
    };
    std::string deep = dir();
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(200, 'd');
    const std::vector<Row> rows = {
        {dir() + "/odd \\ folder 'with' \"quotes\" $HOME \xE4\xFF", true},
        {dir() + "/-f", true},
        {deep, false},
    };
    for (const Row& row : rows) {
        fs::create_directories(row.folder);
        fs::copy_file(dir() + "/kep", row.folder + "/kep", fs::copy_options::overwrite_existing);
        const std::string program = quoted(row.folder + "/kep");
        // A display needs no calibration file wherever the program lies.
        Result r = shell(program + " -q -eh");
        EXPECT_EQ(r.code, 13) << row.folder << r.err;
        EXPECT_EQ(r.err, "");
        r = shell(program + " -q -n");
        if (row.fits) {
            EXPECT_EQ(r.code, kNowCode) << row.folder << r.err;
            EXPECT_EQ(kep_test::read_file(row.folder + "/kep.dat"), record(678632709, 0, 0));
        } else {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.err, "The program's directory name is too long to hold the calibration file's path.\n");
            EXPECT_FALSE(fs::exists(row.folder + "/kep.dat"));
        }
        // A program started under another name still finds its own folder.
        r = shell("(exec -a '' " + program + " -v) >/dev/null");
        EXPECT_EQ(r.code, row.fits ? kNowCode : 255) << row.folder << r.err;
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

// --- The calibration file -------------------------------------------------------

struct CalibrationRow {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // "" : the run succeeds
};

TEST_F(BadInput, CalibrationFilesThatCannotBeUsed) {
    const std::string path = calibration_path();
    const std::string damaged5 = "Calibration file " + path + " is damaged (5 bytes, expected 12).\n";
    const std::string damaged0 = "Calibration file " + path + " is damaged (0 bytes, expected 12).\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<CalibrationRow> rows;
    };
    const std::vector<Case> cases = {
        {"short",
         "abcde",
         {{"view", {"-v"}, damaged5}, {"drift", {"-d"}, damaged5}, {"reference", {"-rr"}, damaged5},
          {"reference at a time", {"-r", "13:05:09"}, damaged5}}},
        {"empty", "", {{"view", {"-v"}, damaged0}, {"drift", {"-d"}, damaged0}}},
        {"garbage",
         std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\x80\xFF\xFF\xFF\xFF", 12),
         {{"drift", {"-d"}, "The expected time is outside the range of the clock - no adjustment made.\n"}}},
    };
    for (const Case& c : cases) {
        for (const CalibrationRow& row : c.rows) {
            set_calibration_bytes(c.bytes);
            const Result r = run(row.args);
            EXPECT_EQ(r.err, row.err) << c.what << " " << row.what;
            EXPECT_EQ(r.code, 255) << c.what << " " << row.what;
            EXPECT_EQ(calibration_bytes(), c.bytes) << c.what << " " << row.what;
        }
    }
}

TEST_F(BadInput, AMissingFileIsToldAndNotMade) {
    fs::remove(calibration_path());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-v"}, {"-d"}, {"-dq"}, {"-vq"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.out, "Calibration has not been started.\n") << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.code, kNowCode) << args[0];
        EXPECT_FALSE(calibration_exists()) << args[0];
    }
}

// Whatever follows the record is read by nobody and copied nowhere: a view
// leaves the file as it is, a rewrite holds the record alone.
TEST_F(BadInput, ALongerFileIsReadToItsRecordAndRewrittenAsTheRecord) {
    const std::string bytes = kRecord + "trailing bytes";
    set_calibration_bytes(bytes);
    const Result view = run({"-v"});
    EXPECT_EQ(view.code, kNowCode) << view.err;
    EXPECT_EQ(calibration_bytes(), bytes);
    const Result again = run({"-rr", "-q"});
    EXPECT_EQ(again.code, kNowCode) << again.err;
    EXPECT_EQ(calibration_bytes().size(), 12u);
}

TEST_F(BadInput, GarbageRecordsAreReportedNotCrashedOn) {
    // Extreme values in every field: each report runs to its end.
    for (const std::string& bytes :
         {record(INT32_MIN, INT32_MIN, INT32_MIN), record(INT32_MAX, INT32_MAX, INT32_MAX),
          record(INT32_MIN, INT32_MAX, -1), record(0, -86400, 86400), record(678020709, 0, 1)}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-v"}, {"-bv"}}) {
            freeze("2001-07-03 13:05:09");
            set_calibration_bytes(bytes);
            const Result r = run(args);
            EXPECT_EQ(r.code, kNowCode) << r.err;
            EXPECT_FALSE(r.timed_out);
            EXPECT_NE(r.out, "");
            EXPECT_EQ(calibration_bytes(), bytes);
        }
        // The drift correction may set the clock anywhere, or refuse to.
        freeze("2001-07-03 13:05:09");
        set_calibration_bytes(bytes);
        const Result d = run({"-d"});
        EXPECT_FALSE(d.timed_out);
        EXPECT_TRUE(d.code >= 0 && d.code <= 255) << d.code;
        if (d.code == 255) {
            EXPECT_NE(d.err, "");
            EXPECT_EQ(calibration_bytes(), bytes);
        }
    }
}

TEST_F(BadInput, CalibrationFileThatCannotBeOpenedOrWritten) {
    const std::string path = calibration_path();
    // A folder where the file should be: nothing can open it.
    fs::remove(path);
    fs::create_directory(path);
    const std::string folder = "Reason: it is a folder, not a regular file.\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-v"}, {"-d"}, {"-rr"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.err, "Unable to open calibration file " + path + "!\n" + folder) << args[0];
        EXPECT_EQ(r.code, 255);
    }
    const Result n = run({"-n", "-q"});
    EXPECT_EQ(n.err, "Unable to create calibration file " + path + "!\n" + folder);
    EXPECT_EQ(n.code, 255);
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    // Unreadable and read-only files, for an ordinary user.
    set_calibration_bytes(kRecord);
    const std::string user = as_user();
    chmod(path.c_str(), 0);
    Result r = shell(user + "./kep -v >/dev/null");
    EXPECT_EQ(r.err, "Unable to open calibration file " + path + "!\n");
    EXPECT_EQ(r.code, 255);
    chmod(path.c_str(), 0444);
    r = shell(user + "./kep -rr -q");
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.err, "");
    r = shell(user + "./kep -n -q");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to create calibration file " + path + "!\n");
    chmod(path.c_str(), 0644);
    EXPECT_EQ(calibration_bytes(), kRecord);
    expect_no_temporary_files();
}

TEST_F(BadInput, ACalibrationFileNamedElsewhereThatCannotBeUsed) {
    struct Row {
        std::string named;
        std::string view_err;  // "" : "-v" finds no calibration and says so
        std::string start_err;
    };
    const std::string missing = dir() + "/no such folder/k.dat";
    const std::string kFolder = "Reason: it is a folder, not a regular file.\n";
    const std::string too_long = "The calibration file's name is too long.\n";
    const std::vector<Row> rows = {
        {dir(), "Unable to open calibration file " + dir() + "!\n" + kFolder,
         "Unable to create calibration file " + dir() + "!\n" + kFolder},
        {missing, "", "Unable to create calibration file " + missing + "!\n"},
        {dir() + "/" + std::string(5000, 'k'), too_long, too_long},
    };
    for (const Row& row : rows) {
        RunOptions o;
        o.env["KEP_DAT"] = row.named;
        const Result view = run({"-v"}, o);
        EXPECT_EQ(view.err, row.view_err) << row.named.substr(0, 80);
        EXPECT_EQ(view.code, row.view_err.empty() ? kNowCode : 255);
        if (row.view_err.empty()) {
            EXPECT_EQ(view.out, "Calibration has not been started.\n");
        }
        const Result start = run({"-n", "-q"}, o);
        EXPECT_EQ(start.err, row.start_err) << row.named.substr(0, 80);
        EXPECT_EQ(start.code, 255);
        // The file beside the program is not the one named: it stays.
        EXPECT_EQ(calibration_bytes(), kRecord);
    }
}

// --- The virtual PC -------------------------------------------------------------

TEST_F(BadInput, VirtualPcFilesThatCannotBeUsed) {
    struct Row {
        const char* what;
        std::string text;
        std::string err;
    };
    const std::string bad = "Bad virtual PC file " + machine_path() + ": ";
    const std::vector<Row> rows = {
        {"empty", "", bad + "no \"system:\" line\n"},
        {"no rtc", "system: 2001-07-03 13:05:09.00\n", bad + "no \"rtc:\" line\n"},
        {"not a real date", "system: 2001-02-30 13:05:09.00\nrtc: 2001-07-03 13:05:09\n",
         bad + "line 1: not a real date and time\n"},
        {"given twice", "system: 2001-07-03 13:05:09.00\nsystem: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\n",
         bad + "line 2: \"system\" is given twice\n"},
        {"unknown setting", "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncolour: red\n",
         bad + "line 3: unknown setting \"colour\"\n"},
    };
    for (const Row& row : rows) {
        set_machine(row.text);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-v"}, {"10:00"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.err, row.err) << row.what;
            EXPECT_EQ(r.out, "") << row.what;
            EXPECT_EQ(r.code, 255) << row.what;
            EXPECT_EQ(machine(), row.text) << row.what;
        }
    }
    // Binary garbage, and a folder in the file's place.
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
    set_machine(garbage);
    Result r = run({});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err.rfind(bad, 0), 0u) << r.err;
    EXPECT_EQ(machine(), garbage);
    fs::remove(machine_path());
    fs::create_directory(machine_path());
    r = run({});
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.err, "");
    fs::remove(machine_path());
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, AReadOnlyVirtualPcShowsButCannotBeSet) {
    const std::string before = machine();
    const std::string user = as_user();
    // The file and its folder are read-only (the file is replaced whole
    // when a clock is set, so the folder decides).
    chmod(machine_path().c_str(), 0444);
    chmod(dir().c_str(), 0555);
    Result r = shell(user + "./kep -q -eh");
    EXPECT_EQ(r.code, 13) << r.err;
    r = shell(user + "./kep 10:00 >/dev/null");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to write the virtual PC file " + machine_path() + ": Permission denied\n");
    chmod(dir().c_str(), 0777);
    EXPECT_EQ(machine(), before);
}

TEST_F(BadInput, RtcThatIsStoppedOrHoldsImpossibleValues) {
    struct Row {
        const char* what;
        std::string rtc;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int code;
    };
    const std::string stopped = "The real-time clock is not running.\n";
    const std::string standing = "The real-time clock is not running: its seconds do not change.\n";
    const std::vector<Row> rows = {
        {"stopped, set from it", "stopped", {"-s"}, "", stopped, 255},
        {"stopped, kept", "stopped", {"-k", "10:00"}, "", stopped, 255},
        {"stopped, compared", "stopped", {"-tt"}, "", stopped, 255},
        {"standing still, set from it", "2001-07-03 13:05:09", {"-s"}, "", standing, 255},
        {"month 13 shows as a number", "2001-13-03 13:05:09", {"-t", "-f", "$d $M $Y $m"}, "3 13 2001 13\n", "", kNowCode},
        {"month 13 exit code", "2001-13-03 13:05:09", {"-t", "-q", "-eM"}, "", "", 13},
        {"invalid BCD digits", "2001-07-3A 1F:05:09", {"-t", "-f", "$H:$n $d"}, "25:5 40\n", "", 150},
        {"invalid BCD century", "FF99-07-03 13:05:09", {"-t", "-f", "$Y"}, "16599\n", "", kNowCode},
        {"all nines", "9999-99-99 99:99:99", {"-t", "-b"}, "99:99:99 99/99/99\n", "", 0xFF & (99 * 60 + 99) / 10},
    };
    for (const Row& row : rows) {
        set_machine("system: 2001-07-03 13:05:09.00\nrtc: " + row.rtc + "\ncountry: none\n");
        const std::string before = machine();
        const Result r = run(row.args);
        EXPECT_EQ(r.out, row.out) << row.what;
        EXPECT_EQ(r.err, row.err) << row.what;
        EXPECT_EQ(r.code, row.code) << row.what;
        EXPECT_EQ(calibration_bytes(), kRecord) << row.what;
    }
}

// --- Standard output ------------------------------------------------------------

TEST_F(BadInput, OutputThatCannotBeWrittenIsReported) {
    for (const char* redirect : {">&-", ">/dev/full"}) {
        const std::string reason = redirect[1] == '/' ? "No space left on device" : "Bad file descriptor";
        for (const char* args : {"-b", "-?", "-v", "-fl", "10:00 =m", "-f $H"}) {
            const Result r = shell(std::string("./kep ") + args + " " + redirect);
            EXPECT_EQ(r.code, 255) << args << " " << redirect;
            EXPECT_EQ(r.err, "kep: cannot write standard output: " + reason + "\n") << args << " " << redirect;
        }
        // Nothing to write: nothing to fail.
        EXPECT_EQ(shell(std::string("./kep -q -eh ") + redirect).code, 13);
    }
    // With standard error gone too, the code alone still tells.
    EXPECT_EQ(shell("(./kep -b >&- 2>&-)").code, 255);
    EXPECT_EQ(shell("(./kep -k 2>/dev/full)").code, 255);
    // A closed standard input is nothing kep reads.
    EXPECT_EQ(shell("./kep -q -eh <&-").code, 13);
    EXPECT_EQ(calibration_bytes(), kRecord);
}

// --- Signals during the waiting actions -----------------------------------------

// Runs kep on a pseudo-terminal that is its controlling terminal, sends a
// signal once kep has switched the terminal to reading keys, and returns
// the wait status; *restored tells whether the modes are as before.
int interrupt_on_terminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& machine_path, int signal_number, bool* switched, bool* restored) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    termios original{};
    tcgetattr(slave, &original);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (machine_path.empty()) {
            unsetenv("KEP_MACHINE");  // the host: the console is this terminal
        } else {
            setenv("KEP_MACHINE", machine_path.c_str(), 1);
        }
        setenv("KEP_HOST_CLOCK", "readonly", 1);
        setenv("LC_ALL", "C", 1);
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Wait (draining the terminal) until kep reads keys without echo.
    *switched = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(machine_path.empty() ? 5000 : 500);
    char sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) (void)!read(master, sink, sizeof sink);
        termios now{};
        tcgetattr(slave, &now);
        if ((now.c_lflag & ECHO) == 0) {
            *switched = true;
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal_number);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) (void)!read(master, sink, sizeof sink);
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
    }
    termios after{};
    tcgetattr(slave, &after);
    *restored = after.c_lflag == original.c_lflag && after.c_iflag == original.c_iflag &&
                after.c_cc[VMIN] == original.c_cc[VMIN] && after.c_cc[VTIME] == original.c_cc[VTIME];
    close(master);
    close(slave);
    return status;
}

TEST_F(BadInput, SignalsDuringTheClockAndTheMonitorRestoreTheTerminal) {
    // On the host the console is the terminal, switched to reading keys
    // without echo (its clocks are only read here: KEP_HOST_CLOCK=readonly).
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-c"}, {"-c", "-q"}, {"-m"}, {"-nm"}}) {
        // Every signal whose default ends the run (SIGUSR1 and SIGALRM once
        // left the terminal without echo).
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
            bool switched = false, restored = false;
            const int status = interrupt_on_terminal(dir() + "/kep", args, "", signal_number, &switched, &restored);
            const std::string shown = args[0] + " " + strsignal(signal_number);
            EXPECT_TRUE(switched) << shown;
            EXPECT_TRUE(restored) << shown;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << shown << " status " << status;
            EXPECT_EQ(calibration_bytes(), kRecord) << shown;
        }
    }
    expect_no_temporary_files();
}

// kep as the foreground job of a shell-like session leader on a
// pseudo-terminal, so that ^Z stops it as it would under a shell (a
// session leader's own group is orphaned: the kernel drops its stops).
struct TerminalJob {
    int master = -1, slave = -1;
    pid_t leader = -1, kep = -1;
    termios original{};

    bool start(const std::string& program, const std::vector<std::string>& args) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        tcgetattr(slave, &original);
        int report[2];
        if (pipe(report) != 0) return false;
        leader = fork();
        if (leader == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            signal(SIGTTOU, SIG_IGN);
            const pid_t child = fork();
            if (child == 0) {
                setpgid(0, 0);
                tcsetpgrp(slave, getpid());
                signal(SIGTTOU, SIG_DFL);
                dup2(slave, 0);
                dup2(slave, 1);
                dup2(slave, 2);
                for (int fd = 3; fd < 256; ++fd) close(fd);
                unsetenv("KEP_MACHINE");
                setenv("KEP_HOST_CLOCK", "readonly", 1);
                setenv("LC_ALL", "C", 1);
                std::vector<std::string> text{program};
                text.insert(text.end(), args.begin(), args.end());
                std::vector<char*> argv;
                for (auto& a : text) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            setpgid(child, child);
            tcsetpgrp(slave, child);
            (void)!write(report[1], &child, sizeof child);
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        close(report[1]);
        const bool ok = read(report[0], &kep, sizeof kep) == static_cast<ssize_t>(sizeof kep);
        close(report[0]);
        return ok;
    }

    bool echo_off() {
        termios now{};
        tcgetattr(slave, &now);
        return (now.c_lflag & ECHO) == 0;
    }
    bool as_found() {
        termios now{};
        tcgetattr(slave, &now);
        return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
               now.c_cc[VMIN] == original.c_cc[VMIN];
    }
    char state() {
        const std::string stat = kep_test::read_file("/proc/" + std::to_string(kep) + "/stat");
        const size_t close_paren = stat.rfind(')');
        return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? '?' : stat[close_paren + 2];
    }
    // Drains the terminal until the condition holds (or two seconds pass).
    bool wait_for(const std::function<bool()>& condition) {
        char sink[4096];
        for (int i = 0; i < 200; ++i) {
            if (condition()) return true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) (void)!read(master, sink, sizeof sink);
        }
        return condition();
    }
    // The job's end: 100 + the signal that ended it, or its exit code.
    int finish() {
        int status = 0;
        const bool ended = wait_for([&] { return waitpid(leader, &status, WNOHANG) == leader; });
        if (!ended) {
            kill(kep, SIGKILL);
            waitpid(leader, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~TerminalJob() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

TEST_F(BadInput, ASuspendedClockGivesTheTerminalBackAndTakesItAgain) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-c"}, {"-m"}}) {
        TerminalJob job;
        ASSERT_TRUE(job.start(dir() + "/kep", args));
        EXPECT_TRUE(job.wait_for([&] { return job.echo_off(); })) << args[0];
        kill(job.kep, SIGTSTP);  // ^Z
        EXPECT_TRUE(job.wait_for([&] { return job.state() == 'T'; })) << args[0];
        EXPECT_TRUE(job.as_found()) << args[0] << ": stopped with the terminal still switched";
        kill(job.kep, SIGCONT);  // fg
        EXPECT_TRUE(job.wait_for([&] { return job.state() != 'T' && job.echo_off(); })) << args[0];
        // A stop that cannot be caught, and a shell that sets its own modes
        // meanwhile: taken again at the continue.
        kill(job.kep, SIGSTOP);
        EXPECT_TRUE(job.wait_for([&] { return job.state() == 'T'; })) << args[0];
        tcsetattr(job.slave, TCSANOW, &job.original);
        kill(job.kep, SIGCONT);
        EXPECT_TRUE(job.wait_for([&] { return job.state() != 'T' && job.echo_off(); })) << args[0];
        // SIGPIPE does not end the run (a closed pipe is a write error).
        kill(job.kep, SIGPIPE);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(job.echo_off()) << args[0];
        EXPECT_NE(job.state(), 'Z') << args[0];
        kill(job.kep, SIGTERM);
        EXPECT_EQ(job.finish(), 100 + SIGTERM) << args[0];
        EXPECT_TRUE(job.as_found()) << args[0];
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, SignalsDuringTheWaitOnTheVirtualPcChangeNothing) {
    // The virtual PC's console is standard error and its keys come from the
    // machine file: the terminal is never switched, and the run dies of the
    // signal with both files as they were.
    const std::string now = std::to_string(time(nullptr));
    set_machine("system: 2001-07-03 13:05:09.00 running " + now + "\nrtc: 2001-07-03 13:05:09 running " + now +
                "\ncountry: none\n");
    const std::string before = machine();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-c"}, {"-m"}, {"-nm"}, {"-n", "-m", "-q"}}) {
        for (int signal_number : {SIGINT, SIGTERM}) {
            bool switched = false, restored = false;
            const int status =
                interrupt_on_terminal(dir() + "/kep", args, machine_path(), signal_number, &switched, &restored);
            const std::string shown = args[0] + " " + strsignal(signal_number);
            EXPECT_FALSE(switched) << shown;
            EXPECT_TRUE(restored) << shown;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << shown << " status " << status;
            EXPECT_EQ(machine(), before) << shown;
            EXPECT_EQ(calibration_bytes(), kRecord) << shown;
        }
    }
    expect_no_temporary_files();
}


// --- Files that other users may have planted, when root runs kep ------------------
//
// Each row is run by root against files that the user nobody could have
// made. They do not depend on fs.protected_symlinks: kep applies its own
// rule for links whatever the kernel's setting (this machine runs with it
// off, where the kernel alone would follow every link).

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

class PlantedFiles : public BadInput {
protected:
    void SetUp() override {
        BadInput::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "runs as root, and as nobody beside it";
        // The test's folder is root's; others may pass through it.
        chmod(dir().c_str(), 0711);
        chmod(calibration_path().c_str(), 0644);
        shared_ = dir() + "/shared";  // like /tmp
        fs::create_directory(shared_);
        chmod(shared_.c_str(), 01777);
        secret_folder_ = dir() + "/root-only";
        fs::create_directory(secret_folder_);
        chmod(secret_folder_.c_str(), 0700);
        secret_ = secret_folder_ + "/secret";
        kep_test::write_file(secret_, kSecret);
        chmod(secret_.c_str(), 0600);
    }

    void as_nobody(const std::string& command) {
        const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + quoted(command);
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    Result named(const std::string& dat, const std::vector<std::string>& args, double timeout = 10.0) {
        RunOptions o;
        o.env["KEP_DAT"] = dat;
        o.timeout_seconds = timeout;
        return run(args, o);
    }

    Result on_machine(const std::string& machine_file, const std::vector<std::string>& args) {
        RunOptions o;
        o.env["KEP_MACHINE"] = machine_file;
        o.timeout_seconds = 5.0;
        return run(args, o);
    }

    static std::string reason(const std::string& why) { return "Reason: " + why + ".\n"; }
    static std::string unable(const char* verb, const std::string& path) {
        return std::string("Unable to ") + verb + " calibration file " + path + "!\n";
    }

    void expect_secret_untouched(const std::string& row) {
        EXPECT_EQ(kep_test::read_file(secret_), kSecret) << row;
        struct stat st {};
        ASSERT_EQ(stat(secret_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << row;
    }

    const std::string kSecret = "top secret: " + std::string(100, 's');
    std::string shared_, secret_folder_, secret_;
};

// The four uses of the file and the verb of their message.
struct Use {
    std::vector<std::string> args;
    const char* verb;
};
const std::vector<Use> kUses = {{{"-v"}, "open"}, {{"-d"}, "open"}, {{"-rr", "-q"}, "open"}, {{"-n", "-q"}, "create"}};

TEST_F(PlantedFiles, OnlyRegularFilesAreReadOrReplaced) {
    const std::string device = dir() + "/devnull", fifo = dir() + "/fifo", socket_path = dir() + "/socket";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Row {
        std::string path;
        std::string why;
        bool writes;  // a fault would replace it: only private nodes
    };
    const std::string kDevice = "it is a device, not a regular file";
    const std::vector<Row> rows = {
        {device, kDevice, true},
        {fifo, "it is a FIFO, not a regular file", true},  // once: a run that hung for ever, holding the lock
        {socket_path, "it is a socket, not a regular file", true},
        {"/dev/null", kDevice, false},
        {"/dev/zero", kDevice, false},
    };
    for (const Row& row : rows) {
        for (const Use& use : kUses) {
            if (!row.writes && use.args[0] != "-v") continue;
            const auto start = std::chrono::steady_clock::now();
            const Result r = named(row.path, use.args, 5.0);
            const std::string shown = row.path + " " + use.args[0];
            EXPECT_FALSE(r.timed_out) << shown;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << shown;
            EXPECT_EQ(r.code, 255) << shown;
            EXPECT_EQ(r.err, unable(use.verb, row.path) + reason(row.why)) << shown;
            EXPECT_EQ(r.out, "") << shown;
            EXPECT_FALSE(fs::exists(row.path + ".lock")) << shown;
        }
    }
    // The monitor starting a calibration when it sees the clock set.
    for (const std::string& path : {device, fifo}) {
        const Result r =
            shell("KEP_DAT=" + quoted(path) + " timeout 10 ./kep -q -n -m >/dev/null 2>.merr & pid=$!\n"
                  "for i in $(seq 10 40); do sleep 0.2; kill -0 $pid 2>/dev/null || break; ./kep -q 10:$i; done\n"
                  "wait $pid");
        EXPECT_EQ(r.code, 255) << path;
        // After the monitor's spinner (its console is standard error here).
        const std::string err = kep_test::read_file(dir() + "/.merr");
        const std::string message =
            unable("create", path) + reason(path == fifo ? "it is a FIFO, not a regular file" : kDevice);
        EXPECT_EQ(err.substr(err.size() < message.size() ? 0 : err.size() - message.size()), message) << path;
        fs::remove(dir() + "/.merr");
    }
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_fifo(fifo));
    close(listener);
    EXPECT_EQ(calibration_bytes(), kRecord);

    // The virtual PC's file likewise: /dev/zero was once read until memory ran out.
    for (const Row& row : rows) {
        const Result r = on_machine(row.path, {"-b"});
        EXPECT_FALSE(r.timed_out) << row.path;
        EXPECT_EQ(r.code, 255) << row.path;
        EXPECT_EQ(r.err, "Unable to read the virtual PC file " + row.path + ": " + row.why + "\n") << row.path;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-q", "10:00"}, {"-s"}}) {
        const Result r = on_machine(device, args);
        EXPECT_EQ(r.code, 255) << args[0];
        ASSERT_EQ(stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << args[0];
    }
}

TEST_F(PlantedFiles, ALinkOfAnotherUserIsNotFollowed) {
    const std::string link = shared_ + "/y.dat";
    as_nobody("ln -s " + secret_ + " " + link);
    const std::string why = reason("it is a symbolic link that belongs to another user (user 65534)");
    for (const Use& use : kUses) {
        const Result r = named(link, use.args);
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, unable(use.verb, link) + why) << use.args[0];
        EXPECT_EQ(r.out, "") << use.args[0];
        expect_secret_untouched(use.args[0]);
        EXPECT_TRUE(fs::is_symlink(link)) << use.args[0];
    }
    // A chain is refused at the first link not root's or the user's own.
    const std::string chain = shared_ + "/chain.dat";
    fs::create_symlink(link, chain);
    const Result r = named(chain, {"-rr", "-q"});
    EXPECT_EQ(r.err, unable("open", chain) + why);
    expect_secret_untouched("chain");
    // The virtual PC's file: the same rule.
    const std::string machine_link = shared_ + "/m";
    const std::string root_machine = secret_folder_ + "/m";
    kep_test::write_file(root_machine, machine());
    as_nobody("ln -s " + root_machine + " " + machine_link);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-b"}, {"-q", "10:00"}}) {
        const Result m = on_machine(machine_link, args);
        EXPECT_EQ(m.code, 255) << args[0];
        EXPECT_EQ(m.err, "Unable to read the virtual PC file " + machine_link +
                             ": it is a symbolic link that belongs to another user (user 65534)\n")
            << args[0];
        EXPECT_EQ(kep_test::read_file(root_machine), machine()) << args[0];
    }
    fs::remove(machine_link);
    fs::remove(root_machine);
    // Nothing was written in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared_), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(secret_folder_), fs::directory_iterator()), 1);
}

TEST_F(PlantedFiles, RootsOwnLinkIsFollowedAndStays) {
    // The file it points to is replaced in its own folder, keeping its mode.
    const std::string link = shared_ + "/mine.dat";
    fs::create_symlink(calibration_path(), link);
    chmod(calibration_path().c_str(), 0600);
    for (const Use& use : kUses) {
        set_calibration_bytes(kRecord);
        chmod(calibration_path().c_str(), 0600);
        const Result r = named(link, use.args);
        EXPECT_NE(r.code, 255) << use.args[0] << r.err;
        EXPECT_TRUE(fs::is_symlink(link)) << use.args[0];
        EXPECT_EQ(fs::read_symlink(link), calibration_path()) << use.args[0];
        // The record, and for -d the 8 bytes of what it carries to the next run.
        const size_t size = calibration_bytes().size();
        EXPECT_TRUE(size == 12u || (size == 20u && use.args[0] == std::string("-d"))) << use.args[0] << " " << size;
        struct stat st {};
        ASSERT_EQ(stat(calibration_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << use.args[0];
    }
    EXPECT_NE(calibration_bytes(), kRecord);
    // The lock lies beside the file, not beside the link.
    EXPECT_TRUE(fs::exists(calibration_path() + ".lock"));
    EXPECT_FALSE(fs::exists(link + ".lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(shared_), fs::directory_iterator()), 1);
    expect_no_temporary_files_but({"shared", "root-only"});
}

TEST_F(PlantedFiles, AFileWithOtherHardLinksIsNotSplitFromThem) {
    const std::string other = dir() + "/other-name";
    fs::create_hard_link(calibration_path(), other);
    const std::string why = reason("it has 2 hard links, and a rewrite would split it from the others");
    for (const Use& use : kUses) {
        const Result r = run(use.args);
        if (use.args[0] == "-v") {
            EXPECT_EQ(r.code, kNowCode) << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, unable(use.verb, calibration_path()) + why) << use.args[0];
        EXPECT_EQ(fs::hard_link_count(other), 2u) << use.args[0];
        EXPECT_EQ(calibration_bytes(), kRecord) << use.args[0];
    }
    // The virtual PC's file is not split either.
    const std::string before = machine();
    fs::create_hard_link(machine_path(), dir() + "/machine-too");
    const Result r = run({"-q", "10:00"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to write the virtual PC file " + machine_path() +
                         ": it has 2 hard links, and a rewrite would split it from the others\n");
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(fs::hard_link_count(machine_path()), 2u);
}

TEST_F(PlantedFiles, ALockFileIsNeverMadeThroughALink) {
    const std::string nologin = secret_folder_ + "/nologin";
    const std::string dat = shared_ + "/x.dat";
    as_nobody("ln -s " + nologin + " " + dat + ".lock");
    for (const Use& use : kUses) {
        if (use.args[0] != "-n" && use.args[0] != "-d") set_calibration_bytes(kRecord);
        const Result r = named(dat, use.args);
        EXPECT_FALSE(fs::exists(nologin)) << use.args[0];
        if (use.args[0] == "-v") continue;  // a view takes no lock
        if (use.args[0] == "-d" || use.args[0] == "-rr") {
            // No file there: -d says so, -rr starts a new calibration.
            if (!fs::exists(dat) && use.args[0] == "-d") continue;
        }
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, "Unable to lock " + dat + ".lock: it is a symbolic link.\n") << use.args[0];
        EXPECT_FALSE(fs::exists(dat)) << use.args[0];
    }
    // The virtual PC's lock: the same.
    const std::string m = shared_ + "/m";
    kep_test::write_file(m, machine());
    as_nobody("ln -s " + nologin + " " + m + ".lock");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-b"}, {"-q", "10:00"}}) {
        const Result r = on_machine(m, args);
        EXPECT_EQ(r.code, 255) << args[0];
        EXPECT_EQ(r.err, "Unable to lock " + m + ".lock: it is a symbolic link.\n") << args[0];
        EXPECT_FALSE(fs::exists(nologin)) << args[0];
    }
    // A lock that is no regular file.
    fs::remove(calibration_path() + ".lock");
    ASSERT_EQ(mkfifo((calibration_path() + ".lock").c_str(), 0644), 0);
    const Result r = run({"-rr", "-q"}, RunOptions{});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to lock " + calibration_path() + ".lock: it is not a regular file.\n");
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(PlantedFiles, ALockHeldByAnotherEndsTheRunInsteadOfGoingOnWithout) {
    const std::string lock = calibration_path() + ".lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    RunOptions o;
    o.timeout_seconds = 30;
    const auto start = std::chrono::steady_clock::now();
    const Result r = run({"-rr", "-q"}, o);
    const auto waited = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to lock " + lock + ": another process has held it for 10 seconds.\n");
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(PlantedFiles, ReadsAreBounded) {
    // A 2 GiB sparse calibration file: only its record is read.
    fs::resize_file(calibration_path(), 2ull << 30);
    const auto start = std::chrono::steady_clock::now();
    // (AddressSanitizer reserves terabytes of address space: no ulimit -v.)
    Result r = shell(std::string(kAddressSanitizer ? "" : "ulimit -v 200000; ") + "./kep -v >/dev/null");
    EXPECT_EQ(r.code, kNowCode) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    fs::resize_file(calibration_path(), 12);

    // A machine file beyond the limit is refused by its size; one just
    // within it is read.
    const std::string big = dir() + "/big";
    kep_test::write_file(big, machine());
    fs::resize_file(big, 2ull << 30);
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to read the virtual PC file " + big + ": it is larger than 1 MiB, the limit\n");
    kep_test::write_file(big, machine() + std::string(1024 * 1024 - machine().size(), '\n'));
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, kNowCode) << r.err;
    kep_test::write_file(big, machine() + std::string(1024 * 1024 + 1 - machine().size(), '\n'));
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, 255);

    // Short of memory: a message and 255 (or success), never an abort on
    // an uncaught exception. A limit below what the loader needs fails
    // before kep runs at all (127).
    if (kAddressSanitizer) return;
    kep_test::write_file(big, machine() + repeated("# a comment line\n", 60000));
    bool ran_out = false;
    for (int limit = 4000; limit <= 64000; limit += 2000) {
        r = shell("ulimit -v " + std::to_string(limit) + "; KEP_MACHINE=big ./kep -b >/dev/null");
        const std::string shown = "ulimit -v " + std::to_string(limit) + ": " + r.err;
        EXPECT_TRUE(r.code == kNowCode || r.code == 255 || r.code == 127) << shown << r.code;
        if (r.code == 255) {
            EXPECT_EQ(r.err, "kep: out of memory\n") << shown;
            ran_out = true;
        }
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << shown;
    }
    EXPECT_TRUE(ran_out);
}

TEST_F(PlantedFiles, TemporariesAreUnpredictableShortAndCleanedUp) {
    // A name of 250 characters is valid; its temporary must be too.
    const std::string long_name = dir() + "/" + std::string(250, 'k');
    Result r = named(long_name, {"-n", "-q"});
    EXPECT_NE(r.code, 255) << r.err;
    EXPECT_EQ(kep_test::read_file(long_name).size(), 12u);
    r = named(long_name, {"-rr", "-q"});
    EXPECT_NE(r.code, 255) << r.err;
    fs::remove(long_name);
    fs::remove(long_name + ".lock");

    // What killed runs left: this user's temporaries of processes that are
    // gone are removed; another user's, and a running process's, stay.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = dir() + "/.kep.dat.kep-" + std::to_string(gone) + "-Ab3dE6";
    const std::string running = dir() + "/.kep.dat.kep-" + std::to_string(getpid()) + "-Ab3dE6";
    const std::string others = dir() + "/.kep.dat.kep-" + std::to_string(gone) + "-Zz9yX8";
    for (const std::string& name : {stale, running, others}) kep_test::write_file(name, "half");
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    r = run({"-rr", "-q"});
    EXPECT_EQ(r.code, kNowCode) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(others));
    fs::remove(running);
    fs::remove(others);
    expect_no_temporary_files_but({"shared", "root-only"});
}

TEST_F(PlantedFiles, AsRootTheClockIsSetOnlyFromAFileNoOtherUserCouldHaveWritten) {
    // -d would move the virtual PC's clock; a refusal comes before that.
    const std::string before = machine();
    const std::string open_folder = dir() + "/open", their_folder = dir() + "/theirs";
    fs::create_directory(open_folder);
    chmod(open_folder.c_str(), 0777);
    fs::create_directory(their_folder);
    chmod(their_folder.c_str(), 0755);
    ASSERT_EQ(chown(their_folder.c_str(), 65534, 65534), 0);
    struct Row {
        const char* what;
        std::string file;
        std::function<void(const std::string&)> make;
        std::string why;  // "": trusted
    };
    const auto owned_by_nobody = [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); };
    const auto mode = [](mode_t m) { return [m](const std::string& f) { chmod(f.c_str(), m); }; };
    const std::vector<Row> rows = {
        // Once moved the clock by 1,825 days.
        {"another user's file beside the program", calibration_path(), owned_by_nobody,
         "it belongs to user 65534, not to root"},
        {"a file anybody may write", calibration_path(), mode(0666), "users other than root may write it"},
        {"a file its group may write", calibration_path(),
         [](const std::string& f) {
             chmod(f.c_str(), 0664);
             ASSERT_EQ(chown(f.c_str(), 0, 65534), 0);
         },
         "users other than root may write it"},
        {"in a folder anybody may write", open_folder + "/k.dat", mode(0644),
         "other users may write the folder " + open_folder},
        {"in another user's folder", their_folder + "/k.dat", mode(0644),
         "the folder " + their_folder + " belongs to user 65534"},
        {"root's file, group root may write", calibration_path(), mode(0664), ""},
        {"root's file in a sticky folder like /tmp", shared_ + "/k.dat", mode(0644), ""},
    };
    for (const Row& row : rows) {
        set_machine(before);
        kep_test::write_file(row.file, kRecord);
        chmod(row.file.c_str(), 0644);
        row.make(row.file);
        const Result view = named(row.file, {"-v"});
        EXPECT_EQ(view.code, kNowCode) << row.what << ": " << view.err;
        const Result r = named(row.file, {"-d"});
        if (row.why.empty()) {
            EXPECT_NE(r.code, 255) << row.what;
            EXPECT_EQ(r.err, "") << row.what;
            EXPECT_NE(machine(), before) << row.what;
            EXPECT_NE(kep_test::read_file(row.file), kRecord) << row.what;
        } else {
            EXPECT_EQ(r.code, 255) << row.what;
            EXPECT_EQ(r.err, "Calibration file " + row.file + " is not used to set the clock: " + row.why + ".\n")
                << row.what;
            EXPECT_EQ(r.out, "") << row.what;
            EXPECT_EQ(machine(), before) << row.what;
            EXPECT_EQ(kep_test::read_file(row.file), kRecord) << row.what;
        }
        chown(row.file.c_str(), 0, 0);
    }
}

TEST_F(BadInput, UntrustedBytesAreEscapedInMessages) {
    const std::string red = dir() + "/\x1b[31mred";
    fs::create_directory(red);
    RunOptions o;
    o.env["KEP_DAT"] = red;
    Result r = run({"-v"}, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to open calibration file " + dir() + "/\\x1b[31mred!\n" +
                         "Reason: it is a folder, not a regular file.\n");
    struct Row {
        std::string machine;
        std::string err;
    };
    const std::string clocks = "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\n";
    const std::string bad = "Bad virtual PC file " + machine_path() + ": ";
    const std::vector<Row> rows = {
        {clocks + "\x1b[2J\x07: 1\n", bad + "line 3: unknown setting \"\\x1b[2J\\x07\"\n"},
        {clocks + "country: 1 \x1b : 24 , .\n", bad + "line 3: a separator may not be a control character (\\x1b)\n"},
        {clocks + "country: 1 / : 24 '\x7f' .\n", bad + "line 3: a separator may not be a control character (\\x7f)\n"},
    };
    for (const Row& row : rows) {
        set_machine(row.machine);
        r = run({"-b"});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(machine(), row.machine);
    }
}

TEST_F(BadInput, WaitingKeysAreDiscardedInOneRewrite) {
    // 16,000 keys once took 13 seconds: one rewrite each.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-c"}, {"-m"}}) {
        set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\nkeys: " + std::string(16000, 'x') +
                    "\n");
        const auto start = std::chrono::steady_clock::now();
        const Result r = run(args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << args[0];
        EXPECT_NE(r.code, 255) << args[0] << r.err;
        EXPECT_EQ(machine(), "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\nkeys:\n") << args[0];
    }
}

TEST_F(BadInput, AClosedPipeOnStandardOutputFailsTheRunWithoutAMessage) {
    // The reader has gone before kep writes (true ends at once). With the
    // signal's default the run would die of SIGPIPE (141, a valid time of
    // day); it ends with 255 and says nothing, as date does.
    const Result r = shell("{ sleep 0.3; env --default-signal=PIPE ./kep -b 2>.kerr; echo $? >.kcode; } | true");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(kep_test::read_file(dir() + "/.kcode"), "255\n");
    EXPECT_EQ(kep_test::read_file(dir() + "/.kerr"), "");
}

}  // namespace
