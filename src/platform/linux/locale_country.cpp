// The host's country conventions, from the locale the environment names
// (LC_ALL, then LC_TIME or LC_NUMERIC, then LANG), read through the one
// locale object of host_locale.h, so that the process's C locale, and with
// it the "." of formatted numbers, never changes.
//   LC_TIME:    D_FMT gives the order of day, month and year and the date
//               separator; T_FMT the time separator and the 12/24-hour clock
//               (%I, %l or %r: 12-hour).
//   LC_NUMERIC: RADIXCHAR and THOUSEP.
// A separator is one CP437 byte: a multi-byte one (the no-break space of
// fr_FR) becomes its CP437 form or, lacking one, a space. A separator the
// locale leaves empty (or a format with no punctuation between its fields)
// is returned as the byte 0: the caller keeps its own default for it. A
// locale that is not installed counts as the C locale.
#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "platform/linux/host.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"
#include "platform/shared/host_locale.h"

namespace linux_platform {
namespace host {

namespace {

// The CP437 byte of the first character of a text in the character set
// named; 0 for an empty text, ' ' when CP437 has no such character.
char first_character(const char* text, const char* set) {
    const Text cp437 = codepage::to_cp437(text, strlen(text), set != nullptr ? set : "ASCII", ' ');
    return cp437.empty() ? 0 : cp437[0];
}

// The fields of a strftime format, in order, and the literal text between
// the first two.
struct Layout {
    Text fields;   // 'd', 'm', 'y', 'H', 'I' (12-hour), 'M', 'S' ...
    Text between;  // literal text after the first field, before the next
};

void scan(const char* format, const char* ampm_format, Layout* layout, int depth) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            if (layout->fields.size() == 1) layout->between.push_back(*p);
            continue;
        }
        ++p;
        while (*p != '\0' && strchr("-_0^#", *p) != nullptr) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == 'E' || *p == 'O') ++p;
        if (*p == '\0') break;
        if (depth > 2) continue;
        switch (*p) {
            case 'd':
            case 'e': layout->fields.push_back('d'); break;
            case 'm':
            case 'b':
            case 'B':
            case 'h': layout->fields.push_back('m'); break;
            case 'y':
            case 'Y':
            case 'C':
            case 'G':
            case 'g': layout->fields.push_back('y'); break;
            case 'H':
            case 'k': layout->fields.push_back('H'); break;
            case 'I':
            case 'l': layout->fields.push_back('I'); break;
            case 'M': layout->fields.push_back('M'); break;
            case 'S': layout->fields.push_back('S'); break;
            case 'D': scan("%m/%d/%y", ampm_format, layout, depth + 1); break;
            case 'F': scan("%Y-%m-%d", ampm_format, layout, depth + 1); break;
            case 'T': scan("%H:%M:%S", ampm_format, layout, depth + 1); break;
            case 'R': scan("%H:%M", ampm_format, layout, depth + 1); break;
            case 'r': scan(ampm_format, ampm_format, layout, depth + 1); break;
            case '%':
                if (layout->fields.size() == 1) layout->between.push_back('%');
                break;
            default: break;
        }
    }
}

char separator_of(const Layout& layout) {
    for (char c : layout.between) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && ispunct(u)) return c;
    }
    return 0;
}

int16_t date_order_of(const Text& fields) {
    const size_t d = fields.find('d'), m = fields.find('m'), y = fields.find('y');
    if (y != Text::npos && (m == Text::npos || y < m) && (d == Text::npos || y < d)) return 2;
    if (m != Text::npos && (d == Text::npos || m < d)) return 0;
    return 1;
}

}  // namespace

bool country_info(platform::CountryInfo* out) {
    if (host_locale::is_c(LC_TIME) && host_locale::is_c(LC_NUMERIC)) return false;
    // A category left at C has the C locale's conventions in the object.
    const locale_t l = host_locale::get();

    Layout date{};
    scan(nl_langinfo_l(D_FMT, l), nl_langinfo_l(T_FMT_AMPM, l), &date, 0);
    Layout clock{};
    scan(nl_langinfo_l(T_FMT, l), nl_langinfo_l(T_FMT_AMPM, l), &clock, 0);

    out->date_order = date_order_of(date.fields);
    out->date_separator = separator_of(date);
    out->time_separator = separator_of(clock);
    out->time_format = clock.fields.find('I') != Text::npos ? 0 : 1;
    // The marks are in LC_NUMERIC's own character set, whatever LC_CTYPE's.
    const char* numbers = nl_langinfo_l(_NL_NUMERIC_CODESET, l);
    out->thousands_separator = first_character(nl_langinfo_l(THOUSEP, l), numbers);
    out->decimal_separator = first_character(nl_langinfo_l(RADIXCHAR, l), numbers);
    return true;
}

}  // namespace host
}  // namespace linux_platform
