// The banner and the five help screens. Each text is written as it stands,
// followed by one newline; on a terminal every screen starts with an empty
// line. The texts are English in both editions; only the banner's extra
// line and the listed default formats come from the edition.
#include "cli/help_screens.h"

#include "format/edition.h"
#include "format/language_table.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// The version also stands in CMakeLists.txt and debian/changelog; a test
// holds them together.
#define KEP_VERSION "1.0"
// The compiler joins adjacent literals, so KEP_VERSION has to stay a macro for a quoted string; a
// char array would not join here.
constexpr const char* kProductLine = "kep " KEP_VERSION " by the kep project <kep@users.invalid>.";
constexpr const char* kVersionLines = "kep " KEP_VERSION
                                      "\n"
                                      "License: MIT <https://opensource.org/license/mit>. There is NO WARRANTY.";
constexpr const char* kHomePage = "https://kep.invalid/";

// Shown for an option letter that read_option_group does not know. The noted return value is (hour
// * 60 + minute) / 10: noon gives 720 / 10 = 72, and 23:59 gives 143. The two-digit years follow
// complete_year, where 79 becomes 2079 and 80 becomes 1980.
constexpr const char* kUsage =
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
    "KEP can also calculate differences between times - use \"=?\" for help.";

// Tabs carry the second column to position 40, so a shorter left entry needs more of them: "$a"
// with its text ends at 32 and takes one tab, "$B" ends at 20 and takes three.
constexpr const char* kFormatHelp =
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
    "Prefix time with '+' to include seconds.";

// The order of this list is free: -e looks its letter up in language_table.exit_code_letters, and
// the position found there selects the case in exit_code. Case matters, as "M" is the month and
// "m" the minute.
constexpr const char* kExitCodeHelp =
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
    "\tY - century      (19 or 20)";

// Shown when the character after "=" is not in language_table.unit_letters, which is how "=?"
// arrives here.
constexpr const char* kCalculatorHelp =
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
    "        twelfth month having 30 days, or 31 in a leap year.";

// The headings of the default-format listing, one per display kind.
constexpr const char* kKindHeadings[4] = {
    "Time\n----",
    "\nApproximate Time\n----------------",
    "\nDay of the Year\n---------------",
    "\nWeek of the Year\n----------------",
};

void put_line(const char* text) {
    platform::out_text(text);
    platform::out_text("\n");
}

void empty_line_on_terminal() {
    // Redirected output gets no empty line, so a file or pipe starts directly with the text.
    if (platform::stdout_is_terminal()) platform::out_text("\n");
}

void banner_then(const char* text) {
    print_banner();
    put_line(text);
}

}  // namespace

void print_banner() {
    empty_line_on_terminal();
    put_line(kProductLine);
    // A null line means the edition adds nothing, and the banner then closes up without a gap.
    if (edition_banner_line != nullptr) put_line(edition_banner_line);
    put_line("");
    put_line(kHomePage);
    // This empty line parts the banner from the help text that banner_then writes next.
    put_line("");
}

// These four only print; the exit code is the caller's. kep_main returns 255 after a help screen,
// while answer_long_option returns 0 for the same usage text.
void print_usage() { banner_then(kUsage); }
void print_format_help() { banner_then(kFormatHelp); }
void print_exit_code_help() { banner_then(kExitCodeHelp); }
void print_calculator_help() { banner_then(kCalculatorHelp); }

// Has to be asked before kep_main reads the arguments: there the second "-" of "--help" or
// "--version" matches no option letter, so either would give the usage screen and 255. The whole
// argument must match, so "--helpme" gives -1.
int answer_long_option(const char* argument) {
    if (text::equal(argument, "--help")) {
        print_usage();
        return 0;
    }
    if (text::equal(argument, "--version")) {
        // No banner and no leading empty line, even on a terminal: the output is just the two
        // version lines.
        put_line(kVersionLines);
        return 0;
    }
    // Cannot be mistaken for an exit code of kep_main, which lies between 0 and 255.
    return -1;
}

void print_default_formats() {
    empty_line_on_terminal();
    // The same index picks the heading and the row of default_formats, so both tables must list
    // the kinds in one order, and a new kind needs an entry in each as well as a higher bound
    // here.
    for (int kind = 0; kind < 4; ++kind) {
        put_line(kKindHeadings[kind]);
        // The levels are the values of Options::brief_level, 0 to 2, which kep_main caps at 2
        // before it picks a default format.
        for (int level = 0; level < 3; ++level) {
            platform::out_text(level_names[level]);
            // With two tabs, a level name shorter than eight characters puts its format at column
            // 16.
            platform::out_text("\t\t");
            // The format is written as stored, with its $ codes unexpanded, so the listing shows
            // what could be given to -f.
            put_line(language_table.default_formats[kind][level]);
        }
    }
}
