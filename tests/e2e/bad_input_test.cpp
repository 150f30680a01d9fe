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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "bad_input_fixture.h"
#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

using bad_input::BadInput;
using bad_input::kNow;
using bad_input::kNowCode;
using bad_input::repeated;
namespace fs = std::filesystem;

// --- Arguments ----------------------------------------------------------------

struct ArgumentRow {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    // By default the exit code is the time of day in units of ten minutes, rounded down: 13:05 is
    // 785 minutes and gives 78, 10:00 gives 60. The last minute of a day, 23:59, gives 143, so 255
    // cannot be mistaken for a valid time.
    int code;
    std::string machine_after;  // empty: the virtual PC is unchanged
    // The default lets a row that expects no message leave the field out.
    std::string err = "";
};

TEST_F(BadInput, ArgumentsOfEveryShape) {
    const std::string before = machine();
    // Setting the system clock sets the RTC too, as DOS does on an AT.
    const std::string ten_oclock = "system: 2001-07-03 10:00:00.10\nrtc: 2001-07-03 10:00:00\ncountry: none\n";
    // Two rows reach this message from opposite ends: 100000 days are about 273 years, more than
    // the year 100 can give up, and 2001 plus 32767 years is past 9999. Both still return the code
    // of the current time and not 255.
    const std::string kOutside = "The result lies outside the years 1 to 9999.\n";
    // The numeric rows follow 32-bit arithmetic. Seconds clamp to 4294967295, which is 49,710 days
    // and 6:28:15, so 13:05:09 becomes 19:33:24. A clamped count of hours times 3600 wraps to 2^32
    // - 3600 seconds, 3599 fewer, hence 18:33:25. A clamped count of weeks times 7 wraps to -7
    // days, hence 26 June. The sum of two largest spans is not wrapped: it prints as
    // 8,589,934,590.
    const std::vector<ArgumentRow> rows = {
        {"a long literal format is cut to the display buffer",
         {"-f", std::string(100000, 'x')},
         std::string(255, 'x') + "\n",
         kNowCode,
         ""},
        {"a long expanding format is cut at a character",
         {"-f", repeated("$H", 5000)},
         repeated("13", 127) + "1\n",
         kNowCode,
         ""},
        {"a long format text as an operand", {std::string(100000, 'y')}, std::string(255, 'y') + "\n", kNowCode, ""},
        {"a long number reads as its clamped value: day -1, no date", {std::string(100000, '1')}, kNow, kNowCode, ""},
        {"a long run of zeros is still 10:00",
         {"10:" + std::string(100000, '0')},
         "10:00:00  Tuesday, 3 July, 2001\n",
         60,
         ten_oclock},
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
        {"4294967296s is clamped to 2^32-1 seconds",
         {"4294967296s"},
         "19:33:24  Friday, 9 August, 2137\n",
         kNowCode,
         ""},
        {"the clamped seconds converted",
         {"4294967296s", "=d"},
         "49,710 days, 6 hours, 28 minutes and 15 seconds\n",
         kNowCode,
         ""},
        {"a day count taken modulo 2^32 is a day back",
         {"4294967295d"},
         "13:05:09  Monday, 2 July, 2001\n",
         kNowCode,
         ""},
        {"years keep their low 16 bits", {"65536y"}, kNow, kNowCode, ""},
        {"a sum of the largest spans",
         {"4294967295s", "+", "4294967295s", "=s"},
         "8,589,934,590 seconds.\n",
         kNowCode,
         ""},
        {"a span back past the year 1", {"1/1/100", "-", "100000d"}, "", kNowCode, "", kOutside},
        {"the largest count of years is past 9999", {"32767y"}, "", kNowCode, "", kOutside},
        {"hours taken modulo 2^32: an hour less than 2^32 seconds",
         {"99999999999h"},
         "18:33:25  Friday, 9 August, 2137\n",
         kNowCode,
         ""},
        {"weeks taken modulo 2^32: a week back", {"99999999999w"}, "13:05:09  Tuesday, 26 June, 2001\n", kNowCode, ""},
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
        // An empty machine_after can stand for "unchanged" because the text of a working virtual
        // PC is not empty.
        EXPECT_EQ(machine(), row.machine_after.empty() ? before : row.machine_after) << row.what;
        EXPECT_EQ(calibration_bytes(), kRecord) << row.what;
        // The row that sets 10:00 changes the virtual PC; putting the text back keeps that change
        // out of the rows after it.
        set_machine(before);
    }
}

TEST_F(BadInput, TheGermanEditionTakesTheSameBadArguments) {
    const std::string before = machine();
    const std::vector<std::vector<std::string>> bad_runs = {
        {"-" + std::string(32768, 'b')},
        {"-f", std::string(100000, 'x')},
        {"-f", repeated("$M$D", 3000)},
        {std::string(100000, '1')},
        {"99999999999:1"},
        {"1/1/99999999999"},
        {"4294967296s", "=y"},
        {"-a"},
        {"-aq", "-eD"},
        {""},
    };
    for (const std::vector<std::string>& args : bad_runs) {
        const Result r = run_de(args);
        // The "-aq" run also passes "-eD", which makes the exit code the weekday, 2 for Tuesday.
        // The other runs return the time of day. Messages quote only 20 characters because some
        // arguments are 100,000 long.
        EXPECT_EQ(r.code, args[0] == "-aq" ? 2 : kNowCode) << args[0].substr(0, 20);
        EXPECT_EQ(r.err, "") << args[0].substr(0, 20);
        // The display buffer holds at most 255 characters and the newline adds one. German texts
        // are not spelled out here, only their bound.
        EXPECT_LE(r.out.size(), 256u) << args[0].substr(0, 20);
        EXPECT_EQ(machine(), before);
    }
    // The file is not put back between the runs, so one check at the end covers them all.
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, TextOutsideAsciiInEitherLocale) {
    struct Row {
        std::string format;
        std::string locale;
        std::string out;
    };
    // The number of question marks tells the two failures apart. A well-formed character without a
    // code page 437 form gives one mark for the whole character, as the three-byte row does; bytes
    // that are not valid UTF-8 give one mark each. In the sequence cut short, the "$" after the
    // lone lead byte must survive, or "$H" would not expand to 13.
    const std::vector<Row> rows = {
        {"\xC3\xA4 $H", "C", "?? 13\n"},              // ASCII: each byte beyond it
        {"\xC3\xA4 $H", "C.UTF-8", "\xC3\xA4 13\n"},  // through code page 437 and back
        {"\xFF\xFE$H", "C", "??13\n"},
        {"\xFF\xFE$H", "C.UTF-8", "??13\n"},            // not UTF-8 at all
        {"\xC3$H", "C.UTF-8", "?13\n"},                 // a sequence cut short
        {"\xE2\x82\xAC$H", "C.UTF-8", "?13\n"},         // no code page 437 form
        {"\xF4\x90\x80\x80$H", "C.UTF-8", "????13\n"},  // beyond Unicode: each byte
        {"\xED\xA0\x80$H", "C.UTF-8", "???13\n"},       // a surrogate: each byte
    };
    for (const Row& row : rows) {
        RunOptions o;
        o.env["LC_ALL"] = row.locale;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-f", row.format}, std::vector<std::string>{row.format}}) {
            const Result r = run(args, o);
            // The size in the message tells the two forms apart: 2 for "-f" with its text, 1 for
            // the text as a bare operand. Both must give the same output.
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
    // An empty screen here would let the comparisons below pass on runs that printed nothing.
    ASSERT_NE(usage, "");
    // The characters an option group accepts, among them "/", which may stand inside a group as in
    // "/bq/". Capitals are folded before the lookup, so both cases of these letters are skipped.
    const std::string letters = "abcdefkmnqrstvwy/";
    // Starts at 1 because a NUL would end the argument. From 128 on the character is negative
    // where char is signed, so messages print the int.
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
    // Plain options ignore case, but the letters after "-e" and "=" do not: "-eh" gives the hour,
    // while "-eH" must bring up the help screen.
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
    // Five parts of 201 characters make the folder more than 1000 long. Each name stays under the
    // 255 bytes that common Linux file systems allow, so the host can create and run it although
    // kep cannot build the calibration path.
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
        // The folder names hold spaces, quotes, a backslash, "$HOME" and bytes that are not UTF-8;
        // quoted() keeps bash from interpreting any of it.
        const std::string program = quoted(row.folder + "/kep");
        // A display needs no calibration file wherever the program lies.
        Result r = shell(program + " -q -eh");
        EXPECT_EQ(r.code, 13) << row.folder << r.err;
        EXPECT_EQ(r.err, "");
        r = shell(program + " -q -n");
        if (row.fits) {
            EXPECT_EQ(r.code, kNowCode) << row.folder << r.err;
            // The start written is the frozen PC's time: 678632709 is 615,909 seconds after the
            // fixture's 678016800, which is 7 days and 3:05:09 after 26 June 10:00:00, so 3 July
            // 13:05:09.
            EXPECT_EQ(kep_test::read_file(row.folder + "/kep.dat"), record(678632709, 0, 0));
        } else {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.err, "The program's directory name is too long to hold the calibration file's path.\n");
            EXPECT_FALSE(fs::exists(row.folder + "/kep.dat"));
        }
        // A program started under another name still finds its own folder.
        r = shell("(exec -a '' " + program + " -v) >/dev/null");
        // The program ran with an empty argv[0], so its folder cannot have come from there. The
        // parentheses matter too: without that subshell, exec would replace the bash that still
        // has to write down the exit code.
        EXPECT_EQ(r.code, row.fits ? kNowCode : 255) << row.folder << r.err;
    }
    // The copies work on the file in their own folders; the one beside the original program must
    // not be touched.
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
    // The first two cases fail on their size. The third has the expected 12 bytes, so it gets past
    // that check and is refused for the time it holds. Its length is given explicitly because the
    // bytes include NULs, at which a plain literal would be cut.
    const std::vector<Case> cases = {
        {"short",
         "abcde",
         {{"view", {"-v"}, damaged5},
          {"drift", {"-d"}, damaged5},
          {"reference", {"-rr"}, damaged5},
          {"reference at a time", {"-r", "13:05:09"}, damaged5}}},
        {"empty", "", {{"view", {"-v"}, damaged0}, {"drift", {"-d"}, damaged0}}},
        {"garbage",
         std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\x80\xFF\xFF\xFF\xFF", 12),
         {{"drift",
           {"-d"},
           "The last reference or adjustment (3:14:07 19/1/48) lies after the current time - no adjustment made.\n"
           "Use -rr if the clock is right now, or -n to start a new calibration.\n"}}},
    };
    for (const Case& c : cases) {
        for (const CalibrationRow& row : c.rows) {
            // Written anew for each run, so that every row meets the same bytes whatever the run
            // before it did.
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
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-v"}, {"-d"}, {"-dq"}, {"-vq"}}) {
        const Result r = run(args);
        // Two of the runs carry "q" and must print this all the same: quiet does not silence it.
        // The run counts as a success, so the code is the time of day.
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
    // The old file was 26 bytes long. A rewrite that only overwrote the front of it would leave
    // the 14 trailing bytes in place.
    EXPECT_EQ(calibration_bytes().size(), 12u);
}

TEST_F(BadInput, GarbageRecordsAreReportedNotCrashedOn) {
    // Extreme values in every field: each report runs to its end.
    for (const std::string& bytes :
         {record(INT32_MIN, INT32_MIN, INT32_MIN), record(INT32_MAX, INT32_MAX, INT32_MAX),
          record(INT32_MIN, INT32_MAX, -1), record(0, -86400, 86400), record(678020709, 0, 1)}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-v"}, {"-bv"}}) {
            // The "-d" run at the end of each round may have moved the clock, so every run starts
            // again from the frozen time.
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
        // A refusal has to be complete: a message is given and the record stays byte for byte. If
        // the correction goes through, the file may change and is not compared.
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
    // Starting a calibration creates the file, so the wording differs from the runs above, which
    // open an existing one. The folder must still be there afterwards, not replaced by a file.
    const Result n = run({"-n", "-q"});
    EXPECT_EQ(n.err, "Unable to create calibration file " + path + "!\n" + folder);
    EXPECT_EQ(n.code, 255);
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    // Unreadable and read-only files, for an ordinary user.
    set_calibration_bytes(kRecord);
    // Must come before the chmod calls: as the superuser, as_user() adds read and write permission
    // for others to every file in the folder, which would undo them. For an ordinary user it
    // returns an empty prefix.
    const std::string user = as_user();
    chmod(path.c_str(), 0);
    Result r = shell(user + "./kep -v >/dev/null");
    EXPECT_EQ(r.err, "Unable to open calibration file " + path + "!\n");
    EXPECT_EQ(r.code, 255);
    // Readable but not writable, in a folder the user may write to. The host would allow a new
    // file to be renamed over this one, so the refusal expected here has to follow from the file's
    // own permissions.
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
    // A name in a missing folder is treated differently by the two commands: "-v" takes it as a
    // calibration not yet started and returns 78, while "-n" has to create the file and fails. The
    // folder and the overlong name fail for both.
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
    // Complaints about a given line carry its number, counted from 1. A setting that is absent
    // altogether has no line to name, so the first two messages carry none.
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
        // The last of the three would set the clock, so it also shows that a file kep cannot parse
        // is not rewritten.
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
    // 7919 is odd, so the low byte of its multiples runs through all 256 values before repeating.
    // The 4096 bytes hold each value 16 times, NUL and newline included, and are the same in every
    // run.
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
    set_machine(garbage);
    Result r = run({});
    EXPECT_EQ(r.code, 255);
    // Only the start of the message is checked; which complaint the garbage draws first is left
    // open.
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
    // Called before the permissions are narrowed, since as the superuser it widens those of the
    // folder and of the files in it.
    const std::string user = as_user();
    // The file and its folder are read-only (the file is replaced whole
    // when a clock is set, so the folder decides).
    chmod(machine_path().c_str(), 0444);
    chmod(dir().c_str(), 0555);
    // A display only reads the file, so it works under the same permissions that make the set
    // below fail.
    Result r = shell(user + "./kep -q -eh");
    EXPECT_EQ(r.code, 13) << r.err;
    r = shell(user + "./kep 10:00 >/dev/null");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to write the virtual PC file " + machine_path() + ": Permission denied\n");
    // Write permission on the folder comes back at the end, because without it an ordinary user
    // could not delete the files in it.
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
    // BCD bytes are read as high digit times 10 plus low digit, even when a digit is above 9: 1F
    // gives 25, 3A gives 40, and century FF gives 165, so FF99 shows as 16599. The exit codes
    // follow: 25:05 is 1505 minutes and gives 150; 99:99 is 6039 minutes and gives 603, of which
    // the low eight bits, 91, remain.
    const std::vector<Row> rows = {
        {"stopped, set from it", "stopped", {"-s"}, "", stopped, 255},
        {"stopped, kept", "stopped", {"-k", "10:00"}, "", stopped, 255},
        {"stopped, compared", "stopped", {"-tt"}, "", stopped, 255},
        {"standing still, set from it", "2001-07-03 13:05:09", {"-s"}, "", standing, 255},
        {"month 13 shows as a number",
         "2001-13-03 13:05:09",
         {"-t", "-f", "$d $M $Y $m"},
         "3 13 2001 13\n",
         "",
         kNowCode},
        {"month 13 exit code", "2001-13-03 13:05:09", {"-t", "-q", "-eM"}, "", "", 13},
        {"invalid BCD digits", "2001-07-3A 1F:05:09", {"-t", "-f", "$H:$n $d"}, "25:5 40\n", "", 150},
        {"invalid BCD century", "FF99-07-03 13:05:09", {"-t", "-f", "$Y"}, "16599\n", "", kNowCode},
        {"all nines", "9999-99-99 99:99:99", {"-t", "-b"}, "99:99:99 99/99/99\n", "", 0xFF & (99 * 60 + 99) / 10},
    };
    for (const Row& row : rows) {
        // The RTC text has no "running" mark, so a full date and time there is a clock that stands
        // still. It can be displayed, but "-s" reports that its seconds do not change; the word
        // "stopped" draws the shorter message.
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
        // Each edition says its own name.
        const Result de = shell(std::string("./kep-de -b ") + redirect);
        EXPECT_EQ(de.code, 255) << redirect;
        EXPECT_EQ(de.err, "kep-de: cannot write standard output: " + reason + "\n") << redirect;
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
    // Taken before the fork, so it holds the modes from before kep could change anything. The
    // parent keeps its own slave handle open for later comparisons, which also keeps the terminal
    // in existence after kep has ended.
    termios original{};
    tcgetattr(slave, &original);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // A process can take a controlling terminal only as the leader of a session that has none,
        // so setsid() has to come before TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // Drops the handles inherited from the test, among them the child's copies of both
        // terminal ends; kep keeps only 0, 1 and 2.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (machine_path.empty()) {
            unsetenv("KEP_MACHINE");  // the host: the console is this terminal
        } else {
            setenv("KEP_MACHINE", machine_path.c_str(), 1);
        }
        // Must not return: the child would otherwise run on into the parent's part below with pid
        // 0, and kill() with 0 signals the caller's whole process group.
        kep_test::exec_as_test_run(argv_text);
    }
    // Wait (draining the terminal) until kep reads keys without echo.
    *switched = false;
    // On the host the switch is expected, so up to five seconds are allowed for it. With a virtual
    // PC the terminal is not switched at all and the wait runs its full length, hence the short
    // limit.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(machine_path.empty() ? 5000 : 500);
    char sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // Reading takes kep's output off the terminal; if nobody did, the buffer would fill and
        // kep would block in a write before reaching its wait.
        if (poll(&p, 1, 20) > 0) (void)!read(master, sink, sizeof sink);
        termios now{};
        tcgetattr(slave, &now);
        if ((now.c_lflag & ECHO) == 0) {
            *switched = true;
            break;
        }
    }
    // Echo goes off before kep settles into its wait; the pause lets it get there before the
    // signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal_number);
    int status = 0;
    // Up to 500 turns of at most 10 ms, about five seconds, still draining so that a last write
    // cannot hold up the exit.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) (void)!read(master, sink, sizeof sink);
    }
    // If the loop has already collected the child, this call returns -1 for want of one and leaves
    // status alone. A result of 0 means kep outlived the signal: it is killed, and status becomes
    // -1, which on Linux reads neither as an exit nor as a death by signal.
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
            // Restoring the terminal is not enough: the run must then die of that very signal, so
            // that whoever waits for it sees the true cause and not an ordinary exit code.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << shown << " status " << status;
            // "-nm" would start a new calibration, but interrupted in its wait it must leave the
            // old record as it was.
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

    // Three processes take part. The test forks a leader, the leader forks kep into a foreground
    // group of its own, sends kep's pid back through the pipe and then waits for it. The leader's
    // exit code carries kep's end to finish(). False means that the terminal, the pipe or the pid
    // could not be had.
    bool start(const std::string& program, const std::vector<std::string>& args) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        tcgetattr(slave, &original);
        int report[2];
        if (pipe(report) != 0) return false;
        leader = fork();
        if (leader == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            // tcsetpgrp() called from a background group raises SIGTTOU, which would stop the
            // caller. Both callers can be in the background here, and the child inherits this
            // setting through fork.
            signal(SIGTTOU, SIG_IGN);
            const pid_t child = fork();
            if (child == 0) {
                // Parent and child both set the group and make it the foreground one, because
                // either may run first; whichever is later repeats what has been done.
                setpgid(0, 0);
                tcsetpgrp(slave, getpid());
                // An ignored signal stays ignored across exec, so the default has to be put back
                // before kep starts.
                signal(SIGTTOU, SIG_DFL);
                dup2(slave, 0);
                dup2(slave, 1);
                dup2(slave, 2);
                for (int fd = 3; fd < 256; ++fd) close(fd);
                unsetenv("KEP_MACHINE");
                std::vector<std::string> text{program};
                text.insert(text.end(), args.begin(), args.end());
                kep_test::exec_as_test_run(text);
            }
            setpgid(child, child);
            tcsetpgrp(slave, child);
            (void)!write(report[1], &child, sizeof child);
            int status = 0;
            // Without WUNTRACED, waitpid() returns only when kep ends. The stops that the test
            // causes go unnoticed here and the leader stays in place.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        // With the parent's write end closed, the read below meets the end of the pipe if the
        // leader dies before reporting, and start() returns false instead of hanging.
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
        // The line reads "pid (name) state ...", and the name may itself hold spaces or
        // parentheses, so the last ")" is the one to look for. The state letter stands two places
        // after it: "T" is stopped, "Z" is ended but not yet collected. A file that gives no such
        // letter yields "?".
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
        // The condition has a side effect: it collects the leader and fills status. wait_for()
        // returns as soon as it holds and does not call it again, so the status is not lost.
        const bool ended = wait_for([&] { return waitpid(leader, &status, WNOHANG) == leader; });
        if (!ended) {
            // It is kep that gets killed, not the leader: the leader's own wait then ends and it
            // exits by itself, so the blocking wait below can finish.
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
        // SIGTSTP can be caught, so the modes must be back by the time kep is seen stopped, not
        // some time later.
        EXPECT_TRUE(job.as_found()) << args[0] << ": stopped with the terminal still switched";
        kill(job.kep, SIGCONT);  // fg
        EXPECT_TRUE(job.wait_for([&] { return job.state() != 'T' && job.echo_off(); })) << args[0];
        // A stop that cannot be caught, and a shell that sets its own modes
        // meanwhile: taken again at the continue.
        kill(job.kep, SIGSTOP);
        EXPECT_TRUE(job.wait_for([&] { return job.state() == 'T'; })) << args[0];
        // SIGSTOP gives kep no chance to act, so the terminal is still switched at this point.
        // Setting the old modes by hand turns echo on again; without this step the echo check
        // after SIGCONT would pass on modes left from before the stop.
        tcsetattr(job.slave, TCSANOW, &job.original);
        kill(job.kep, SIGCONT);
        EXPECT_TRUE(job.wait_for([&] { return job.state() != 'T' && job.echo_off(); })) << args[0];
        // SIGPIPE does not end the run (a closed pipe is a write error).
        kill(job.kep, SIGPIPE);
        // Time for a death by SIGPIPE to take effect, if there were one, before the state is
        // looked at.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(job.echo_off()) << args[0];
        EXPECT_NE(job.state(), 'Z') << args[0];
        kill(job.kep, SIGTERM);
        // The value names the signal that ended kep, so this also proves that the earlier SIGPIPE
        // did not: that would have given 100 + SIGPIPE.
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
    // Both clocks run, counted from the host's present time, so their base values in the file need
    // no rewriting as time passes. That is why the text can be compared byte for byte afterwards.
    set_machine("system: 2001-07-03 13:05:09.00 running " + now + "\nrtc: 2001-07-03 13:05:09 running " + now +
                "\ncountry: none\n");
    const std::string before = machine();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-c"}, {"-m"}, {"-nm"}, {"-n", "-m", "-q"}}) {
        for (int signal_number : {SIGINT, SIGTERM}) {
            bool switched = false, restored = false;
            // The terminal is not expected to switch, so this call waits out its half second
            // before it sends the signal.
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

TEST_F(BadInput, UntrustedBytesAreEscapedInMessages) {
    const std::string red = dir() + "/\x1b[31mred";
    // The folder really exists under the name with the escape character. kep therefore finds it
    // and gives the folder message, in which the control byte must appear as the four characters
    // \x1b.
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
        // Taken after the file is written, so that only kep's own run is measured.
        const auto start = std::chrono::steady_clock::now();
        const Result r = run(args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << args[0];
        EXPECT_NE(r.code, 255) << args[0] << r.err;
        // The "keys:" line stays but is empty, and the two clocks keep their text: using up the
        // keys changes nothing else in the file.
        EXPECT_EQ(machine(), "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\nkeys:\n") << args[0];
    }
}

TEST_F(BadInput, AClosedPipeOnStandardOutputFailsTheRunWithoutAMessage) {
    // The reader has gone before kep writes (true ends at once). With the
    // signal's default the run would die of SIGPIPE (141, a valid time of
    // day); it ends with 255 and says nothing, as date does.
    const Result r = shell("{ sleep 0.3; env --default-signal=PIPE ./kep -b 2>.kerr; echo $? >.kcode; } | true");
    // A pipeline returns the code of its last command, here true, so this says nothing about kep.
    // Its own code and messages travel in the two files. The 141 it must avoid is 128 + 13, which
    // as a time of day would mean 23:30 to 23:39.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(kep_test::read_file(dir() + "/.kcode"), "255\n");
    EXPECT_EQ(kep_test::read_file(dir() + "/.kerr"), "");
}

// --- An ended or hung-up console, every ending signal, C1 controls ------------

// Runs kep on a pseudo-terminal that is its controlling terminal with
// SIGHUP ignored (as under nohup), hangs the terminal up once kep reads keys
// and returns how it ended, in at most *cpu_seconds of processor time.
int hang_up_under(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
                  double* cpu_seconds) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // The setting outlasts exec, so the hang-up does not end kep by signal. It has to notice
        // from the terminal itself that its keys are gone.
        signal(SIGHUP, SIG_IGN);
        // Standard output goes to a file because the terminal will not outlive the run, and the
        // text written after the hang-up has to be compared.
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(slave, 0);
        dup2(out, 1);
        dup2(slave, 2);
        // This also closes the child's copy of the master. A terminal hangs up only when the last
        // handle on its master is closed, so with a copy left here the parent's close would have
        // no effect.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        unsetenv("KEP_MACHINE");
        kep_test::exec_as_test_run(argv_text);
    }
    char sink[4096];
    for (int i = 0; i < 500; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) (void)!read(master, sink, sizeof sink);
        termios now{};
        tcgetattr(slave, &now);
        if ((now.c_lflag & ECHO) == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(slave);
    close(master);  // the hang-up
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    // About three seconds are allowed. wait4() reports the processor time of this one child, and
    // ended stays 0 only if the child was still running at each turn. There is no terminal left to
    // drain, so the loop just sleeps.
    for (int i = 0; i < 300 && (ended = wait4(pid, &status, WNOHANG, &usage)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        // On Linux this value reads neither as an exit nor as a death by signal, so the caller's
        // WIFEXITED check fails for a run that had to be killed.
        status = -1;
    }
    *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return status;
}

TEST_F(BadInput, AHungUpOrEndedConsoleEndsTheClockAndTheMonitor) {
    const std::string aborted = "Waiting for update...  \bAborted.\n";
    // Once both read 0 bytes at full speed for ever.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-c"}, {"-c", "-q"}, {"-m"}, {"-nm"}}) {
        double cpu = 0;
        const std::string out_file = dir() + ".out";
        const int status = hang_up_under(dir() + "/kep", args, out_file, &cpu);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 144) << args[0] << " status " << status;
        EXPECT_LT(cpu, 1.0) << args[0];
        EXPECT_EQ(kep_test::read_file(out_file), args[0] == "-c" ? "" : aborted) << args[0];
        fs::remove(out_file);
        EXPECT_EQ(calibration_bytes(), kRecord) << args[0];
    }
    // Without a controlling terminal the keys are standard input's bytes:
    // a byte ends the waits; its end (at once from /dev/null) ends the
    // running clock, but the monitor (a service's, a script's) waits on for
    // the setting, sleeping, and draws nothing on a standard error that is
    // no terminal.
    struct Row {
        std::string input;  // what feeds standard input
        std::string args;
        std::string out;
        double least, most;  // seconds; the run is stopped after 3
    };
    const std::string waiting = "Waiting for update...  ";
    const std::vector<Row> rows = {
        // Once drew for ever.
        {"</dev/null", "-c", "", 0, 1},
        {"< <(sleep 1)", "-c", "", 0.9, 2.5},
        {"< <(sleep 1; echo x; sleep 5)", "-c", "", 0.9, 2.5},
        // Once "Aborted." at once.
        {"</dev/null", "-m", waiting, 2.9, 5},
        {"< <(sleep 1)", "-m", waiting, 2.9, 5},
        {"< <(sleep 1; echo x; sleep 5)", "-m -n", aborted, 0.9, 2.5},
    };
    for (const Row& row : rows) {
        const auto start = std::chrono::steady_clock::now();
        // The monitor's standard error follows its output: nothing is to be
        // there (no spinner); the running clock's drawing is not looked at.
        const std::string shown_files = row.args[1] == 'm' ? ".out .err" : ".out";
        const Result r = shell("{ unset KEP_MACHINE; timeout 3 setsid -w ./kep " + row.args + " " + row.input +
                               " >.out 2>.err; code=$?; cat " + shown_files + " >&2; rm .out .err; (exit $code); }");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string shown = row.args + " " + row.input;
        EXPECT_LT(r.code, 144) << shown;
        EXPECT_EQ(r.err, row.out) << shown;
        EXPECT_GE(took, row.least) << shown;
        EXPECT_LT(took, row.most) << shown;
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, EveryEndingSignalGivesTheTerminalBack) {
    // Once left the terminal without echo: the power, stack-fault and
    // real-time signals.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-c"}, {"-m"}}) {
        // Each of these ends a process by default. The real-time signals are taken from the start,
        // inside and the end of their range, so a handler list that names only the classic signals
        // would not pass.
        for (int signal_number : {SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
            bool switched = false, restored = false;
            const int status = interrupt_on_terminal(dir() + "/kep", args, "", signal_number, &switched, &restored);
            const std::string shown = args[0] + " signal " + std::to_string(signal_number);
            EXPECT_TRUE(switched) << shown;
            EXPECT_TRUE(restored) << shown;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << shown << " status " << status;
        }
    }
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(BadInput, C1ControlsAreEscapedBeforeAnyConversion) {
    struct Row {
        const char* locale;
        std::string name;   // the file's name as the host has it
        std::string shown;  // as the message shows it
    };
    // Which bytes count as controls depends on the locale. In "C" a single byte from 0x80 to 0x9F
    // is escaped and higher ones become "?"; in UTF-8 the decoded character decides, so the lone
    // 0x84 inside a letter is left alone. Some literals are split because a hex escape takes in
    // all hex digits that follow: "\x9b2J" in one piece would read the 2 as part of the number.
    const std::vector<Row> rows = {
        // Once reached the terminal as CSI.
        {"C",
         "\x9b"
         "2J",
         "\\x9b2J"},
        {"C", "\x85\x9f\x80", "\\x85\\x9f\\x80"},
        {"C", "\xa0\xc2", "??"},  // no control, but beyond ASCII
        // In UTF-8 the controls U+0080-U+009F, escaped byte by byte; CP437's
        // 0x80-0x9F are letters, and stay so.
        {"C.UTF-8",
         "\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"C.UTF-8", "\xc3\x84", "\xc3\x84"},  // A with diaeresis, 0x8E in CP437
    };
    for (const Row& row : rows) {
        RunOptions o;
        o.env["LC_ALL"] = row.locale;
        // The folder "missing" does not exist, so creating the file fails in every row and the
        // name has to appear in the message.
        o.env["KEP_DAT"] = dir() + "/missing/" + row.name;
        const Result r = run({"-n", "-q"}, o);
        EXPECT_EQ(r.code, 255) << row.shown;
        EXPECT_EQ(r.err, "Unable to create calibration file " + dir() + "/missing/" + row.shown + "!\n") << row.shown;
    }
}

}  // namespace
