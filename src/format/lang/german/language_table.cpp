// The German edition's words, default formats and local defaults. The
// letters with marks are single code-page-437 bytes: 0x84 a-umlaut, 0x94
// o-umlaut, 0x81 u-umlaut; each escape ends its string piece so that the
// letters after it cannot be read as more hex digits.
#include "format/language_table.h"

#include "format/lang/table_checks.h"

namespace {

constexpr LanguageTable kGerman = {
    /* default_formats */ {
        {"$D, $d. $M $Y  $+2C", "$0D, $1b $+C", "$Y$0m$0d$0H$0n$0s"},
        {"Es ist $a.", "Es ist $a", "$A"},
        {"$D, der $d. $M ist der $y. Tag im Jahr $Y.", "Tag $y, Jahr $Y.", "$y"},
        {"$w. Woche im Jahr $Y.", "Woche $w, Jahr $Y.", "$w"},
    },
    /* month_names */
    {"Januar", "Februar",
     "M\x84"
     "rz",
     "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"},
    /* month_abbreviations */
    {"Jan", "Feb",
     "M\x84"
     "r",
     "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    /* month_name_width */ 9,
    /* weekday_names */
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    /* weekday_abbreviations */ {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    /* weekday_name_width */ 10,
    /* ampm_words */ {"Vormittag", "Nachmittag"},
    /* ampm_width */ 10,
    /* time_separator */ ':',
    /* date_separator */ '.',
    /* date_order */ 1,
    /* twenty_four_hour */ 1,
    /* approximate_words */
    {"zw\x94"
     "lf",
     "eins",
     "zwei",
     "drei",
     "vier",
     "f\x81"
     "nf",
     "sechs",
     "sieben",
     "acht",
     "neun",
     "zehn",
     "elf",
     "zw\x94"
     "lf",
     "ein",
     "uhr",
     "f\x81"
     "nf ",
     "zehn ",
     "viertel ",
     "zwanzig ",
     "dreiviertel ",
     "halb ",
     "",
     "nach ",
     "vor ",
     ""},
    /* approximate_word_count */ 25,
    /* exit_code_letters */ "DYyMwdhms",
    /* unit_names */
    {"Jahre", "Jahr", "Monate", "Monat", "Wochen", "Woche", "Tage", "Tag", "Stunden", "Stunde", "Minuten", "Minute",
     "Sekunden", "Sekunde"},
    /* less_than_a_second_text */ "Weniger als eine Sekunde",
    /* no_time_text */ "Keine Systemzeit!",
    /* and_word */ "und",
    /* thousands_separator */ '.',
    /* decimal_separator */ ',',
    /* unit_letters */ "yMwdhms",
};

static_assert(table_checks::longest(kGerman.month_names) == kGerman.month_name_width, "month width");
static_assert(table_checks::longest(kGerman.weekday_names) == kGerman.weekday_name_width, "weekday width");
static_assert(table_checks::longest(kGerman.ampm_words) == kGerman.ampm_width, "am/pm width");
static_assert(table_checks::all_present(kGerman.approximate_words, kGerman.approximate_word_count),
              "approximate words");
static_assert(table_checks::length("f\x81"
                                   "nf") == 4,
              "one byte per German letter");

}  // namespace

extern const LanguageTable language_table = kGerman;
