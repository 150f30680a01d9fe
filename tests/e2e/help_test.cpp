// The banner and the five help screens, byte for byte, on a file and on a
// terminal; every one ends the run with exit code 255.
#include "support/kep_runner.h"

using kep_test::Edition;
using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

// Holds the text kep must print as constants and compares whole runs of the program with them. A
// Screen pairs an argument list with its text; expect_screen() runs it under one edition, to a
// file or to a terminal, and puts the expected output together from a leading newline, the banner
// and that text. The tests only choose the arguments, the edition and the output. The comparison
// covers the complete output, so a tab, space or newline changed in kep has to be changed here as
// well.
const std::string kBanner =
    "kep 1.0 by the kep project <kep@users.invalid>.\n"
    "\n"
    "https://kep.invalid/\n"
    "\n";
// Differs from kBanner only by its second line, so a change to the other lines belongs in both
// constants.
const std::string kGermanBanner =
    "kep 1.0 by the kep project <kep@users.invalid>.\n"
    "German language support by the kep project <kep@users.invalid>.\n"
    "\n"
    "https://kep.invalid/\n"
    "\n";

// Expected from both editions: the German test compares with this same English text.
const std::string kUsage =
    "kep [-aywbctsknrmdvq] [[-f] fmt] [-e?] [hh:[mm[:ss]]] [dd[/mm[/yy[yy]]]]\n"
    "\n"
    "\t<none>   display the time, day and date\n"
    "\t-a       display the approximate time\n"
    "\t-y       display the current day of the year\n"
    "\t-w       display the current week of the year\n"
    "\t-b[b]    display the date and time briefly [concisely]\n"
    "\t-f       display the time using \"fmt\" (-f? for help)\n"
    "\t-fl      list the default formats\n"
    "\t-c       display as a clock\n"
    "\t-t       use the real-time clock instead of the system\n"
    "\t-tt      display the difference between RTC and system times\n"
    "\t-s       set the system time/date from the real-time clock\n"
    "\t-k       set system time/date, keep the RTC as is\n"
    "\t-n       start a new calibration\n"
    "\t-r[r]    take the given time/use the current time as reference\n"
    "\t-m       monitor the time for external update\n"
    "\t-d       correct for drift\n"
    "\t-v       view calibration details\n"
    "\t-q       quiet, no display\n"
    "\t-e       select exit code (? for list)\n"
    "\n"
    "Notes: Hour is 24-hour format.\n"
    "       Two-digit year is assumed 1980 to 2079.\n"
    "       Missing minute or second defaults to zero.\n"
    "       Missing month or year defaults to current.\n"
    "       Week of the year begins from 1 January, not first Sunday or Monday.\n"
    "       Return value is in 10-minute intervals (midnight is 0, noon is 72).\n"
    "       Calibration/reference/monitor should not be done across midnight.\n"
    "\n"
    "KEP can also calculate differences between times - use \"=?\" for help.\n";

// The columns are held by tabs, and their number varies with the width of the left cell: the row
// for $a has one before $m, the row for $B has three before $s.
const std::string kFormatHelp =
    "Format string:\n"
    "\n"
    "\t$a      approximate time\t$m      month (number)\n"
    "\t$A      approximate time with\t$M      month (word)\n"
    "\t         initial capital\t$n      minutes\n"
    "\t$b      date (2-digit year)\t$p      am or pm\n"
    "\t$B      date\t\t\t$s      seconds\n"
    "\t$c      time (12-hour)\t\t$t      tab\n"
    "\t$C      time (24-hour)\t\t$T      time (12- or 24-hour)\n"
    "\t$d      day of month\t\t$w      week of the year\n"
    "\t$D      day of week\t\t$y      day of the year\n"
    "\t$h      hour (12-hour)\t\t$Y      year\n"
    "\t$H      hour (24-hour)\t\t$2Y     two-digit year\n"
    "\t$l      new line\t\t$$      a dollar sign\n"
    "\n"
    "Words can be prefixed with:\n"
    "  0  - use the abbreviated form;\n"
    "  1  - right-aligned (-1 for left-aligned).\n"
    "\n"
    "Numbers can be prefixed with:\n"
    "  0  - use zero instead of space for padding (implies 2);\n"
    "  1  - add place suffix;\n"
    "2, 3 - pad to two or three characters.\n"
    "\n"
    "Time and date use the local conventions (as defined in COUNTRY).\n"
    "Prefix time with '+' to include seconds.\n";

const std::string kExitCodeHelp =
    "Exit code character:\n"
    "\n"
    "\th - hour         (0..23)\n"
    "\tm - minute       (0..59)\n"
    "\ts - second       (0..59)\n"
    "\tD - day of week  (0..6, 0 = Sunday)\n"
    "\td - day of month (1..31)\n"
    "\tM - month        (1..12)\n"
    "\tw - week         (1..53)\n"
    "\ty - year         (00..99)\n"
    "\tY - century      (19 or 20)\n";

// Shown both for "=?" and for "=x", where x is none of the unit letters listed here.
const std::string kCalculatorHelp =
    "kep time1|duration1 [+|-] [time2|duration2] [=[?]]\n"
    "\n"
    "Add or subtract times and/or durations.\n"
    "Convert times or durations to another format.\n"
    "\n"
    "? can be one of:\n"
    "\n"
    "\ts - seconds\n"
    "\tm - minutes\n"
    "\th - hours\n"
    "\td - days\n"
    "\tw - weeks\n"
    "\tM - months\n"
    "\ty - years\n"
    "\n"
    "which is also how duration is specified.\n"
    "\n"
    "Notes: Default output is years, months and days.\n"
    "       Using \"=y\" gives years and days.\n"
    "       Adding or subtracting two times gives the duration between them.\n"
    "       For durations, months alternate between 30 and 31 days, with the\n"
    "        twelfth month having 30 days, or 31 in a leap year.\n";

// The $ codes are printed as they stand, not expanded; kFormatHelp explains them. By its rules $0m
// is a month padded with zero, so the concise time format turns 3 July 2001, 13:05:09 into
// 20010703130509.
const std::string kEnglishFormats =
    "Time\n----\n"
    "Normal\t\t$+2C  $D, $d $M, $Y\n"
    "Brief\t\t$+C $b\n"
    "Concise\t\t$Y$0m$0d$0H$0n$0s\n"
    "\nApproximate Time\n----------------\n"
    "Normal\t\tThe time is $a.\n"
    "Brief\t\tIt's $a.\n"
    "Concise\t\t$A.\n"
    "\nDay of the Year\n---------------\n"
    "Normal\t\t$d $M is the $1y day of $Y.\n"
    "Brief\t\tDay $y, Year $Y.\n"
    "Concise\t\t$y\n"
    "\nWeek of the Year\n----------------\n"
    "Normal\t\tIt is the $1w week of $Y.\n"
    "Brief\t\tWeek $w, Year $Y.\n"
    "Concise\t\t$w\n";

// Only the formats are German. The headings and the words Normal, Brief and Concise stay as in
// kEnglishFormats.
const std::string kGermanFormats =
    "Time\n----\n"
    "Normal\t\t$D, $d. $M $Y  $+2C\n"
    "Brief\t\t$0D, $1b $+C\n"
    "Concise\t\t$Y$0m$0d$0H$0n$0s\n"
    "\nApproximate Time\n----------------\n"
    "Normal\t\tEs ist $a.\n"
    "Brief\t\tEs ist $a\n"
    "Concise\t\t$A\n"
    "\nDay of the Year\n---------------\n"
    "Normal\t\t$D, der $d. $M ist der $y. Tag im Jahr $Y.\n"
    "Brief\t\tTag $y, Jahr $Y.\n"
    "Concise\t\t$y\n"
    "\nWeek of the Year\n----------------\n"
    "Normal\t\t$w. Woche im Jahr $Y.\n"
    "Brief\t\tWoche $w, Jahr $Y.\n"
    "Concise\t\t$w\n";

// Filled by position in the tests, so the order of the fields matters; banner comes last because
// its default lets most entries leave it out.
struct Screen {
    std::vector<std::string> args;
    std::string text;  // after the banner
    // False for the lists of default formats, which kep prints without any banner.
    bool banner = true;
};

class Help : public KepTest {
protected:
    // Needs at least one argument in s.args, since the first one labels the failure messages.
    void expect_screen(const Screen& s, Edition edition, bool terminal) {
        RunOptions o;
        o.edition = edition;
        o.pty = terminal;
        const Result r = run(s.args, o);
        const std::string banner = s.banner ? (edition == Edition::german ? kGermanBanner : kBanner) : "";
        // On a terminal one newline comes before everything else, even where no banner follows:
        // "-fl" must give "\n" and then kEnglishFormats, but to a file the list alone.
        EXPECT_EQ(r.out, (terminal ? "\n" : "") + banner + s.text)
            << s.args.front() << (terminal ? " on a terminal" : " to a file");
        EXPECT_EQ(r.code, 255) << s.args.front();
        EXPECT_EQ(r.err, "") << s.args.front();
    }
};

}  // namespace

// Help that is asked for and help that answers a mistake must look the same: "-f?" and a final
// "-f" without its format share a screen, as do "-e" and "-ex", whose x is no exit code character.
TEST_F(Help, EveryScreenToAFileAndOnATerminal) {
    const Screen screens[] = {
        {{"-x"}, kUsage},        {{"-?"}, kUsage},         {{"-f?"}, kFormatHelp},    {{"-b", "-f"}, kFormatHelp},
        {{"-e"}, kExitCodeHelp}, {{"-ex"}, kExitCodeHelp}, {{"=?"}, kCalculatorHelp}, {{"-fl"}, kEnglishFormats, false},
    };
    for (bool terminal : {false, true})
        for (const Screen& s : screens) expect_screen(s, Edition::english, terminal);
}

TEST_F(Help, GermanBannerHasTheTranslationLineAndListsItsOwnFormats) {
    for (bool terminal : {false, true}) {
        // The -q given first does not silence the usage that the unknown -z brings up.
        expect_screen({{"-q", "-z"}, kUsage}, Edition::german, terminal);
        expect_screen({{"=x"}, kCalculatorHelp}, Edition::german, terminal);
        // Whatever follows "-fl" in the same argument makes no difference: "-flag" lists the
        // formats too.
        expect_screen({{"-flag"}, kGermanFormats, false}, Edition::german, terminal);
    }
}
