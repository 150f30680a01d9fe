// One operand of the command line: a time (the first number ends in ":"),
// a duration (it ends in a unit letter), a date (anything else), or, when
// the argument does not start with a digit, a format text. What it cannot
// read is left for the clock or the calculator; it fails only when the
// clock it needs for a date's year cannot be read.
#include "cli/operand_parser.h"

#include "calendar/duration.h"
#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "format/language_table.h"
#include "platform/text.h"
#include "shared/options.h"

namespace {

constexpr int32_t kNotRead = -1;

bool is_unit_letter(char c) { return c != '\0' && text::find(language_table.unit_letters, c) >= 0; }

int16_t low16(int32_t n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFF)); }

// The second and third numbers of a time or a date, each read from the
// character after the one that stopped the number before it.
struct Rest {
    int32_t second;
    int32_t third;
};

Rest read_rest(const char* separator, bool second_needs_text) {
    Rest r{kNotRead, kNotRead};
    if (second_needs_text && *separator == '\0') return r;
    const char* stop = nullptr;
    r.second = text::to_long(separator + 1, &stop);
    if (*stop != '\0') r.third = text::to_long(stop + 1, &stop);
    return r;
}

void read_time(uint32_t first, const char* separator, DateTime* stamp) {
    const Rest r = read_rest(separator, false);
    stamp->time.hour = low16(static_cast<int32_t>(first));
    stamp->time.minute = low16(r.second);
    stamp->time.second = r.third == kNotRead ? 0 : low16(r.third);
}

int16_t complete_year(int32_t year) {
    if (year < 80) return low16(2000 + year);
    if (year < 100) return low16(1900 + year);
    return low16(year);
}

bool read_date(uint32_t first, const char* separator, DateTime* stamp) {
    const Rest r = read_rest(separator, true);
    if (r.third == kNotRead && !clock_source.read_date(&stamp->date)) return false;
    stamp->date.day = low16(static_cast<int32_t>(first));
    if (r.second != kNotRead) stamp->date.month = low16(r.second);
    if (r.third != kNotRead) stamp->date.year = complete_year(r.third);
    return true;
}

// Days and seconds add up (modulo 2^32), years and months replace.
void read_duration(uint32_t value, const char* letter, Duration* span) {
    for (;;) {
        switch (*letter) {
            case 'y': span->years = static_cast<int16_t>(value & 0xFFFF); break;
            case 'M': span->months = static_cast<int16_t>(value & 0xFFFF); break;
            case 'w': span->days = static_cast<int32_t>(static_cast<uint32_t>(span->days) + 7u * value); break;
            case 'd': span->days = static_cast<int32_t>(static_cast<uint32_t>(span->days) + value); break;
            case 'h': span->seconds += 3600u * value; break;
            case 'm': span->seconds += 60u * value; break;
            case 's': span->seconds += value; break;
            default: return;
        }
        const char* stop = nullptr;
        value = text::to_ulong(letter + 1, &stop);
        if (!is_unit_letter(*stop)) return;  // a last number with no letter is dropped
        letter = stop;
    }
}

}  // namespace

bool parse_operand(const char* argument, DateTime* stamp, Duration* span) {
    if (!text::is_digit(argument[0])) {
        options.user_format = argument;
        return true;
    }
    const char* separator = nullptr;
    const uint32_t first = text::to_ulong(argument, &separator);
    if (is_unit_letter(*separator)) {
        read_duration(first, separator, span);
    } else if (*separator == ':') {
        read_time(first, separator, stamp);
    } else {
        return read_date(first, separator, stamp);
    }
    return true;
}
