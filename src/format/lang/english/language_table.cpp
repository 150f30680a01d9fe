// The English edition's words, default formats and local defaults.
#include "format/language_table.h"

#include "format/lang/table_checks.h"

namespace {

// Holds the wording and local defaults that formatting code reads through language_table. The
// initialiser is positional, and so are the word lists: format_approximate_time picks approximate
// words by index, hours first, then 13 for "o'clock", 13 + m for the minutes, 20 "past", 21 "to".
// Step 7, for example, gives m = 12 - 7 = 5 and entry 18, "twenty-five", followed by "to". The
// assertions below test the table before it is published.
constexpr LanguageTable kEnglish = {
    /* default_formats */ {
        {"$+2C  $D, $d $M, $Y", "$+C $b", "$Y$0m$0d$0H$0n$0s"},
        {"The time is $a.", "It's $a.", "$A."},
        {"$d $M is the $1y day of $Y.", "Day $y, Year $Y.", "$y"},
        {"It is the $1w week of $Y.", "Week $w, Year $Y.", "$w"},
    },
    /* month_names */
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    /* month_abbreviations */
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    /* month_name_width */ 9,
    /* weekday_names */ {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    /* weekday_abbreviations */ {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    /* weekday_name_width */ 9,
    /* ampm_words */ {"am", "pm"},
    /* ampm_width */ 2,
    /* time_separator */ ':',
    /* date_separator */ '/',
    /* date_order */ 1,
    /* twenty_four_hour */ 1,
    /* approximate_words */
    {"midnight", "one",    "two",     "three", "four", "five",      "six",    "seven",       "eight", "nine", "ten",
     "eleven",   "midday", "o'clock", "five",  "ten",  "a quarter", "twenty", "twenty-five", "half",  "past", "to"},
    /* approximate_word_count */ 22,
    /* exit_code_letters */ "DYyMwdhms",
    /* unit_names */
    {"years", "year", "months", "month", "weeks", "week", "days", "day", "hours", "hour", "minutes", "minute",
     "seconds", "second"},
    /* less_than_a_second_text */ "less than a second",
    /* no_time_text */ "There's no time!",
    /* and_word */ "and",
    /* thousands_separator */ ',',
    /* decimal_separator */ '.',
    /* unit_letters */ "yMwdhms",
};

// The width is typed by hand, so a changed name must bring its number along or the build stops;
// "September" gives 9.
static_assert(table_checks::longest(kEnglish.month_names) == kEnglish.month_name_width, "month width");
static_assert(table_checks::longest(kEnglish.weekday_names) == kEnglish.weekday_name_width, "weekday width");
static_assert(table_checks::longest(kEnglish.ampm_words) == kEnglish.ampm_width, "am/pm width");
// Only the first 22 of the 25 slots are filled and the rest are null, so the count must not run
// past the last word.
static_assert(table_checks::all_present(kEnglish.approximate_words, kEnglish.approximate_word_count),
              "approximate words");

}  // namespace

// A namespace-scope const is internal by default; extern lets other files link to it.
extern const LanguageTable language_table = kEnglish;
