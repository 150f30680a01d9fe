// The $-code format engine. A format is copied character by character; a
// "$" starts a code: prefixes from "+-0123", then one code letter. Every
// writer goes through a BoundedWriter, so no format, however long its
// expansion, writes past the caller's buffer, and every table lookup is
// guarded, so a value from a confused RTC (month 13, a weekday of 9) prints
// as its number instead of reading outside the table.
#include "format/format_engine.h"

#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "format/bounded_writer.h"
#include "format/edition.h"
#include "format/language_table.h"

namespace {

// What the prefixes of one code asked for; cleared at every "$".
struct Prefixes {
    bool seconds = false;  // "+"
    bool aligned = false;  // "1" or "-"
    bool left = false;     // "-"
    Pad pad = Pad::none;
    int width = 2;  // "2" or "3"; meaningful only when pad is not none
};

bool is_prefix(char c) { return c == '+' || c == '-' || (c >= '0' && c <= '3'); }

void apply_prefix(Prefixes& p, char c) {
    switch (c) {
        case '+': p.seconds = true; break;
        case '-':
            p.left = true;
            p.aligned = true;
            break;
        case '1': p.aligned = true; break;
        case '0':
            // "0" turns any padding into zeros; the width stays what a digit set.
            if (p.pad == Pad::none) p.width = 2;
            p.pad = Pad::zeros;
            break;
        default:  // '2' or '3': the last digit counts
            if (p.pad != Pad::zeros) p.pad = Pad::blanks;
            p.width = c - '0';
            break;
    }
}

void write_number(BoundedWriter& out, int32_t value, const Prefixes& p) {
    out.put_number(value, p.pad, p.width);
    if (p.aligned) out.put_text(ordinal_suffix(value));
}

// A word of a row of count entries, or value itself when index lies outside
// the row.
void write_word(BoundedWriter& out, const char* const* row, int count, int32_t index, int32_t value, int width,
                const Prefixes& p) {
    char digits[12];
    const char* word = digits;
    if (index >= 0 && index < count) word = row[index];
    else decimal_digits(value, digits);
    if (p.aligned) out.put_field(word, width, p.left);
    else out.put_text(word);
}

int32_t twelve_hour(int32_t hour) {
    if (hour > 12) return hour - 12;
    if (hour == 0) return 12;
    return hour;
}

void write_ampm(BoundedWriter& out, const DateTime& stamp, const Prefixes& p) {
    const int index = stamp.time.hour >= 12 ? 1 : 0;
    write_word(out, language_table.ampm_words, 2, index, index, language_table.ampm_width, p);
}

// "$c", "$C" and "$T": the hour never takes a place suffix.
void write_time(BoundedWriter& out, const DateTime& stamp, const Prefixes& p, bool twelve, bool ampm) {
    const int32_t hour = twelve ? twelve_hour(stamp.time.hour) : stamp.time.hour;
    out.put_number(hour, p.pad, p.width);
    out.put(conventions.time_separator);
    out.put_number(stamp.time.minute, Pad::zeros, 2);
    if (p.seconds) {
        out.put(conventions.time_separator);
        out.put_number(stamp.time.second, Pad::zeros, 2);
    }
    if (ampm) {
        out.put(' ');
        write_ampm(out, stamp, p);
    }
}

// The state of one call of format_stamp.
class Expansion {
public:
    Expansion(BoundedWriter& out, const DateTime& stamp) : out_(out), stamp_(stamp) {}

    void code(char c, const Prefixes& p);

private:
    // Day of the year from 1, computed once per call; 0 for a month that is
    // no month (the calendar's tables know only 1..12).
    int32_t day_of_year_from_1();

    BoundedWriter& out_;
    const DateTime& stamp_;
    int32_t day_of_year_ = -1;
};

int32_t Expansion::day_of_year_from_1() {
    if (day_of_year_ < 0) {
        const int16_t month = stamp_.date.month;
        day_of_year_ = (month >= 1 && month <= 12) ? day_of_year(&stamp_.date) + 1 : 0;
        if (day_of_year_ < 0) day_of_year_ = 0;
    }
    return day_of_year_;
}

void Expansion::code(char c, const Prefixes& p) {
    const LanguageTable& t = language_table;
    const DateTime& s = stamp_;
    const bool clock24 = conventions.twenty_four_hour != 0;
    switch (c) {
        case 'a':
        case 'A':
            out_.advance(static_cast<size_t>(format_approximate_time(out_.at_end(), out_.room_left(), &s, c)));
            break;
        case 'b':
        case 'B': {
            const int style = p.aligned ? 1 : p.pad == Pad::none ? 0 : p.pad == Pad::blanks ? 2 : 3;
            out_.advance(static_cast<size_t>(format_date(out_.at_end(), out_.room_left(), &s.date, style, c)));
            break;
        }
        case 'c': write_time(out_, s, p, true, true); break;
        case 'C': write_time(out_, s, p, !clock24, false); break;
        case 'T': write_time(out_, s, p, !clock24, !clock24); break;
        case 'd': write_number(out_, s.date.day, p); break;
        case 'D':
            write_word(out_, p.pad == Pad::none ? t.weekday_names : t.weekday_abbreviations, 7, current_weekday,
                       current_weekday, t.weekday_name_width, p);
            break;
        case 'h': write_number(out_, twelve_hour(s.time.hour), p); break;
        case 'H': write_number(out_, s.time.hour, p); break;
        case 'l': out_.put('\n'); break;
        case 'm': write_number(out_, s.date.month, p); break;
        case 'M':
            write_word(out_, p.pad == Pad::none ? t.month_names : t.month_abbreviations, 12, s.date.month - 1,
                       s.date.month, t.month_name_width, p);
            break;
        case 'n': write_number(out_, s.time.minute, p); break;
        case 'p': write_ampm(out_, s, p); break;
        case 's': write_number(out_, s.time.second, p); break;
        case 't': out_.put('\t'); break;
        case 'w': {
            const int32_t d = day_of_year_from_1();
            if (d == 0) out_.put('?');
            else write_number(out_, (d - 1) / 7 + 1, p);
            break;
        }
        case 'y': {
            const int32_t d = day_of_year_from_1();
            if (d == 0) out_.put('?');
            else write_number(out_, d, p);
            break;
        }
        case 'Y':
            if (p.pad == Pad::none) {
                write_number(out_, s.date.year, p);
            } else {
                Prefixes two_digits = p;
                two_digits.pad = Pad::zeros;
                two_digits.width = 2;
                write_number(out_, s.date.year % 100, two_digits);
            }
            break;
        default:  // not a code: shown as written, its prefixes dropped
            out_.put('$');
            out_.put(c);
            break;
    }
}

// One field of a date pattern: "%d", "%2d", "%02d" or "%-2d".
struct DateField {
    int8_t width;
    Pad pad;
    bool left;
};

constexpr DateField kPlain = {0, Pad::none, false};
constexpr DateField kBlank2 = {2, Pad::blanks, false};
constexpr DateField kZero2 = {2, Pad::zeros, false};
constexpr DateField kLeft2 = {2, Pad::none, true};

// [style][field]. Row A: day and month (either order), then the year.
// Row B: the year, the month, the day.
constexpr DateField kRowA[4][3] = {
    {kPlain, kPlain, kZero2},
    {kPlain, kZero2, kZero2},
    {kBlank2, kZero2, kZero2},
    {kZero2, kZero2, kZero2},
};
constexpr DateField kRowB[4][3] = {
    {kZero2, kPlain, kPlain},
    {kZero2, kZero2, kPlain},
    {kZero2, kZero2, kLeft2},
    {kZero2, kZero2, kZero2},
};

void write_date_field(BoundedWriter& out, int32_t value, const DateField& f) {
    if (f.left) {
        char digits[12];
        decimal_digits(value, digits);
        out.put_field(digits, f.width, true);
    } else {
        out.put_number(value, f.pad, f.width);
    }
}

}  // namespace

char* format_stamp(char* buffer, size_t size, const char* format, const DateTime* stamp) {
    BoundedWriter out(buffer, size);
    Expansion expansion(out, *stamp);
    size_t i = 0;
    // A full buffer ends the expansion: nothing more could be kept.
    while (format[i] != '\0' && out.room_left() > 1) {
        const char c = format[i++];
        if (c != '$') {
            out.put(c);
            continue;
        }
        if (format[i] == '$') {
            out.put('$');
            ++i;
            continue;
        }
        Prefixes p;
        while (is_prefix(format[i])) apply_prefix(p, format[i++]);
        if (format[i] == '\0') {  // "$" at the end, or only prefixes after it
            out.put('$');
            break;
        }
        expansion.code(format[i++], p);
    }
    return buffer;
}

int format_date(char* out, size_t room, const CalendarDate* date, int style, char code) {
    BoundedWriter w(out, room);
    if (style < 0 || style > 3) style = 0;
    const int32_t year = code == 'b' ? date->year % 100 : date->year;
    int32_t values[3];
    const DateField* fields = kRowA[style];
    switch (conventions.date_order) {
        case 0:
            values[0] = date->month;
            values[1] = date->day;
            values[2] = year;
            break;
        case 2:
            fields = kRowB[style];
            values[0] = year;
            values[1] = date->month;
            values[2] = date->day;
            break;
        default:
            values[0] = date->day;
            values[1] = date->month;
            values[2] = year;
            break;
    }
    for (int f = 0; f < 3; ++f) {
        if (f > 0) w.put(conventions.date_separator);
        write_date_field(w, values[f], fields[f]);
    }
    return static_cast<int>(w.length());
}

const char* ordinal_suffix(int32_t n) {
    // On the magnitude, so that a negative number (no caller passes one)
    // cannot index outside the row: -1 is "-1st".
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t r = magnitude % 100;
    if (r >= 4 && r <= 20) return ordinal_suffixes[0];
    const uint32_t k = r % 10;
    return k <= 3 ? ordinal_suffixes[k] : ordinal_suffixes[0];
}
