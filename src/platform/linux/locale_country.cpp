// The host's country conventions, from the locale the environment names
// (LC_ALL, then LC_TIME or LC_NUMERIC, then LANG), read through a locale
// object of its own so that the process's C locale, and with it the "." of
// formatted numbers, never changes.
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

namespace linux_platform {
namespace host {

namespace {

Text locale_name(const char* category) {
    const char* const names[] = {"LC_ALL", category, "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

bool is_c_locale(const Text& name) {
    return name == "C" || name == "POSIX" || name.compare(0, 2, "C.") == 0;
}

// The locale of one category, or 0 when it is the C locale (or not installed).
locale_t open_category(const char* category) {
    const Text name = locale_name(category);
    if (is_c_locale(name)) return static_cast<locale_t>(0);
    return newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
}

// The CP437 byte of the first character of a text in the locale's own
// character set; 0 for an empty text, ' ' when CP437 has no such character.
char first_character(const char* text, locale_t locale) {
    const char* set = nl_langinfo_l(CODESET, locale);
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
            case 'd': case 'e': layout->fields.push_back('d'); break;
            case 'm': case 'b': case 'B': case 'h': layout->fields.push_back('m'); break;
            case 'y': case 'Y': case 'C': case 'G': case 'g': layout->fields.push_back('y'); break;
            case 'H': case 'k': layout->fields.push_back('H'); break;
            case 'I': case 'l': layout->fields.push_back('I'); break;
            case 'M': layout->fields.push_back('M'); break;
            case 'S': layout->fields.push_back('S'); break;
            case 'D': scan("%m/%d/%y", ampm_format, layout, depth + 1); break;
            case 'F': scan("%Y-%m-%d", ampm_format, layout, depth + 1); break;
            case 'T': scan("%H:%M:%S", ampm_format, layout, depth + 1); break;
            case 'R': scan("%H:%M", ampm_format, layout, depth + 1); break;
            case 'r': scan(ampm_format, ampm_format, layout, depth + 1); break;
            case '%': if (layout->fields.size() == 1) layout->between.push_back('%'); break;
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
    const locale_t time = open_category("LC_TIME");
    const locale_t numeric = open_category("LC_NUMERIC");
    if (time == static_cast<locale_t>(0) && numeric == static_cast<locale_t>(0)) return false;
    // A category left at C takes the C locale's own conventions.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const locale_t t = time != static_cast<locale_t>(0) ? time : c;
    const locale_t n = numeric != static_cast<locale_t>(0) ? numeric : c;

    Layout date{};
    scan(nl_langinfo_l(D_FMT, t), nl_langinfo_l(T_FMT_AMPM, t), &date, 0);
    Layout clock{};
    scan(nl_langinfo_l(T_FMT, t), nl_langinfo_l(T_FMT_AMPM, t), &clock, 0);

    out->date_order = date_order_of(date.fields);
    out->date_separator = separator_of(date);
    out->time_separator = separator_of(clock);
    out->time_format = clock.fields.find('I') != Text::npos ? 0 : 1;
    out->thousands_separator = first_character(nl_langinfo_l(THOUSEP, n), n);
    out->decimal_separator = first_character(nl_langinfo_l(RADIXCHAR, n), n);

    if (time != static_cast<locale_t>(0)) freelocale(time);
    if (numeric != static_cast<locale_t>(0)) freelocale(numeric);
    if (c != static_cast<locale_t>(0)) freelocale(c);
    return true;
}

}  // namespace host
}  // namespace linux_platform
