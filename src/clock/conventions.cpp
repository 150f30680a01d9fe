// The country's conventions. Under DOS they come from Get Country
// Information (int 21h, 38h): a 34-byte block whose date format word
// (offset 0), thousands (7), decimal (9), date (0Bh) and time (0Dh)
// separators and time format byte (11h, bit 0: 24-hour clock) are all that
// kep uses. The platform hands over those six values.
#include "clock/conventions.h"

#include "format/language_table.h"
#include "platform/platform.h"

namespace {

Conventions edition_defaults() {
    return Conventions{
        language_table.time_separator,   language_table.date_separator,      language_table.date_order,
        language_table.twenty_four_hour, language_table.thousands_separator, language_table.decimal_separator,
    };
}

}  // namespace

// The edition's defaults hold until load_conventions() replaces them, and
// for good when the platform refuses.
Conventions conventions = edition_defaults();

namespace {

// DOS keeps the date format in a word; only its low byte counts, signed.
int16_t low_byte_signed(int16_t word) {
    const int16_t low = static_cast<int16_t>(word & 0xFF);
    return static_cast<int16_t>(low >= 0x80 ? low - 0x100 : low);
}

// A country with no such separator (a locale without thousands grouping)
// gives NUL: the edition's character is kept rather than ending the text.
char separator_or(char given, char fallback) { return given != '\0' ? given : fallback; }

}  // namespace

void load_conventions() {
    conventions = edition_defaults();  // a run never inherits an earlier run's country
    platform::CountryInfo info{};
    if (!platform::country_info(&info)) return;
    conventions.date_order = low_byte_signed(info.date_order);
    conventions.thousands_separator = separator_or(info.thousands_separator, conventions.thousands_separator);
    conventions.decimal_separator = separator_or(info.decimal_separator, conventions.decimal_separator);
    conventions.date_separator = separator_or(info.date_separator, conventions.date_separator);
    conventions.time_separator = separator_or(info.time_separator, conventions.time_separator);
    conventions.twenty_four_hour = static_cast<int16_t>(info.time_format & 1);
}
