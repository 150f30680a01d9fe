/*
 * Turns the text of a machine file into settings and back into text. parse_machine splits the text
 * into lines, passes each value to the parser for its name and records the index of the line it
 * came from. The value parsers cut a value into tokens, check their form and set an error text, to
 * which parse_machine adds the line number. render_machine puts new text at the recorded indexes
 * whose changed flag is set, so it needs a Machine that parse_machine has accepted.
 * new_machine_text writes its first lines with the same functions that render_machine uses.
 */
#include "platform/virtual_pc/machine_file.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/dos_rules.h"
#include "platform/shared/civil_time.h"
#include "platform/shared/growable.h"

namespace linux_platform {

using dos_rules::is_real_day;
using dos_rules::to_bcd;

namespace {

// The offset lets rest_is_comment cut a comment out of the value in one piece, with the blanks
// between its words intact.
struct Token {
    Text text;
    size_t offset;  // in the value text
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated tokens; 'x' (three characters) is one token even when x
// is a blank, so that a country may use a space as a separator.
List<Token> tokens_of(const Text& value) {
    List<Token> tokens;
    size_t i = 0;
    while (i < value.size()) {
        if (is_blank(value[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        // The second quote has to stand exactly two characters after the first; otherwise the
        // token runs on to the next blank. No blank is needed after a quoted token: ':'24 gives
        // the two tokens ':' and 24.
        if (value[i] == '\'' && i + 2 < value.size() && value[i + 2] == '\'') {
            i += 3;
        } else {
            while (i < value.size() && !is_blank(value[i])) ++i;
        }
        tokens.push_back(Token{value.substr(start, i - start), start});
    }
    return tokens;
}

// -1 for a character that is no digit, which two_digits recognises by its sign.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits at s[at]: their decimal value, or their byte (hex digits allowed).
bool two_digits(const Text& s, size_t at, bool as_byte, int* out) {
    // Both characters are read without a bounds check, so callers test the size of s first. "19"
    // gives 19 as a decimal value and 0x19 (25) as a byte.
    const int high = digit_value(s[at], as_byte), low = digit_value(s[at + 1], as_byte);
    if (high < 0 || low < 0) return false;
    *out = as_byte ? high * 16 + low : high * 10 + low;
    return true;
}

// "YYYY-MM-DD" and "HH:MM:SS": decimal values, or (as_bytes) the BCD bytes
// century, year, month, day and hour, minute, second.
bool parse_date(const Text& s, bool as_bytes, int* fields /* [4] */) {
    // The size test comes first because it makes the fixed positions below valid. The year is read
    // in two halves: "1994" fills fields[0] with 19 and fields[1] with 94. Ranges are left to the
    // caller.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    return two_digits(s, 0, as_bytes, &fields[0]) && two_digits(s, 2, as_bytes, &fields[1]) &&
           two_digits(s, 5, as_bytes, &fields[2]) && two_digits(s, 8, as_bytes, &fields[3]);
}

bool parse_time(const Text& s, bool as_bytes, int* fields /* [3] */) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
    return two_digits(s, 0, as_bytes, &fields[0]) && two_digits(s, 3, as_bytes, &fields[1]) &&
           two_digits(s, 6, as_bytes, &fields[2]);
}

// Unix seconds with an optional fraction, as microseconds.
bool parse_unix_time(const Text& s, int64_t* micros) {
    int64_t seconds = 0, fraction = 0;
    size_t i = 0, digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        // Twelve digits at most, leading zeros included: 999999999999 seconds are just under 10^18
        // microseconds, which an int64_t still holds.
        if (digits >= 12) return false;
        seconds = seconds * 10 + (s[i] - '0');
    }
    if (digits == 0) return false;
    if (i < s.size()) {
        // A point needs at least one digit after it: "5" is accepted, "5." is not.
        if (s[i] != '.' || i + 1 == s.size()) return false;
        // The first decimal is worth 100000 microseconds, so ".25" adds 2 * 100000 + 5 * 10000 =
        // 250000. After six decimals scale is 0: further digits are still checked but add nothing.
        int64_t scale = 100000;
        for (++i; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            fraction += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    *micros = seconds * kMicrosPerSecond + fraction;
    return true;
}

// What follows the settings: nothing, or a comment.
bool rest_is_comment(const Text& value, const List<Token>& tokens, size_t used, Text* comment) {
    // used is the number of tokens the setting took, and so the index of the first one left over.
    // comment stays as it was when there is none.
    if (used >= tokens.size()) return true;
    if (tokens[used].text[0] != '#') return false;
    *comment = value.substr(tokens[used].offset);
    return true;
}

const char kSystemForm[] = "expected \"system: YYYY-MM-DD HH:MM:SS[.hh] [running UNIX-TIME]\"";
const char kRtcForm[] = "expected \"rtc: YYYY-MM-DD HH:MM:SS [running UNIX-TIME | stopped]\" or \"rtc: stopped\"";
const char kCountryForm[] =
    "expected \"country: none\" or \"country: ORDER DATE-SEP TIME-SEP 12|24 THOUSANDS-SEP DECIMAL-SEP\"";

bool parse_system(const Text& value, SystemClockLine* out, Text* comment, Text* error) {
    const List<Token> t = tokens_of(value);
    // In these returns the assignment to *error is done first, then the comma operator yields the
    // false that is returned. A failing parser may leave out half filled; parse_machine then fails
    // as a whole.
    if (t.size() < 2) return *error = kSystemForm, false;
    int date[4], time[3], hundredths = 0;
    Text clock = t[1].text;
    // The hundredths are taken off before parse_time, which accepts exactly eight characters:
    // "12:34:56.78" leaves "12:34:56" and 78, stored below as 780000 microseconds.
    if (clock.size() == 11 && clock[8] == '.') {
        if (!two_digits(clock, 9, false, &hundredths)) return *error = kSystemForm, false;
        clock.resize(8);
    }
    if (!parse_date(t[0].text, false, date) || !parse_time(clock, false, time)) return *error = kSystemForm, false;
    const int64_t year = date[0] * 100 + date[1];
    // Year 0000 has the right form but is refused here, and so is a second of 60.
    if (year < 1 || !is_real_day(year, date[2], date[3]) || time[0] > 23 || time[1] > 59 || time[2] > 59) {
        return *error = "not a real date and time", false;
    }
    out->value = civil_to_micros(CivilTime{year, date[2], date[3], time[0], time[1], time[2], hundredths * 10000});
    size_t used = 2;
    out->running = false;
    out->since = 0;
    // The word "running" must be followed by its starting moment. Any other third token is left to
    // rest_is_comment, which accepts it only as a comment.
    if (t.size() > 2 && t[2].text == "running") {
        if (t.size() < 4 || !parse_unix_time(t[3].text, &out->since)) return *error = kSystemForm, false;
        out->running = true;
        used = 4;
    }
    if (!rest_is_comment(value, t, used, comment)) return *error = kSystemForm, false;
    return true;
}

bool parse_rtc(const Text& value, RtcLine* out, Text* comment, Text* error) {
    const List<Token> t = tokens_of(value);
    *out = RtcLine{RtcLine::State::frozen, 0, 0, 0, 0, 0, 0, 0, 0};
    // The short form leaves all fields at the zeros set above; rtc_line_text relies on this to
    // write it back as short.
    if (!t.empty() && t[0].text == "stopped") {
        out->state = RtcLine::State::stopped;
        if (!rest_is_comment(value, t, 1, comment)) return *error = kRtcForm, false;
        return true;
    }
    int date[4], time[3];
    if (t.size() < 2 || !parse_date(t[0].text, true, date) || !parse_time(t[1].text, true, time)) {
        return *error = kRtcForm, false;
    }
    // The digits were read as hex, so "23" becomes the byte 0x23 and even "FF" is kept as 0xFF.
    // Unlike parse_system, nothing here tests for a real date or time.
    out->century = static_cast<uint8_t>(date[0]);
    out->year = static_cast<uint8_t>(date[1]);
    out->month = static_cast<uint8_t>(date[2]);
    out->day = static_cast<uint8_t>(date[3]);
    out->hour = static_cast<uint8_t>(time[0]);
    out->minute = static_cast<uint8_t>(time[1]);
    out->second = static_cast<uint8_t>(time[2]);
    size_t used = 2;
    // since keeps its 0 unless the clock is running.
    if (t.size() > 2 && t[2].text == "running") {
        if (t.size() < 4 || !parse_unix_time(t[3].text, &out->since)) return *error = kRtcForm, false;
        out->state = RtcLine::State::running;
        used = 4;
    } else if (t.size() > 2 && t[2].text == "stopped") {
        out->state = RtcLine::State::stopped;
        used = 3;
    }
    if (!rest_is_comment(value, t, used, comment)) return *error = kRtcForm, false;
    return true;
}

// Bytes from the file as they may be shown in a message: what is not
// printable ASCII is written as \xNN, so that no byte reaches a terminal
// as a control sequence.
Text shown(const Text& name) {
    // The limit of 24 counts bytes of name, not characters written: an escaped byte takes four, so
    // the result has at most 96 characters and the dots.
    Text out;
    for (char c : name.substr(0, 24)) {
        // Where char is signed, a byte such as 0xE9 would be negative and print with extra leading
        // f digits; as unsigned it gives \xe9.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return name.size() > 24 ? out + "..." : out;
}

// Bytes from 0x80 up do not count as control characters, so a country may use one as a separator.
bool is_control(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Accepts a bare character or one in quotes; a blank has to be quoted, since tokens_of drops bare
// ones.
bool separator(const Text& token, char* out) {
    if (token.size() == 1) return *out = token[0], true;
    if (token.size() == 3 && token[0] == '\'' && token[2] == '\'') return *out = token[1], true;
    return false;
}

bool parse_country(const Text& value, CountryLine* out, Text* comment, Text* error) {
    const List<Token> t = tokens_of(value);
    if (!t.empty() && t[0].text == "none") {
        out->none = true;
        out->info = platform::CountryInfo{};
        if (!rest_is_comment(value, t, 1, comment)) return *error = kCountryForm, false;
        return true;
    }
    if (t.size() < 6) return *error = kCountryForm, false;
    const Text& order = t[0].text;
    long number = 0;
    size_t i = order[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and is refused. Six characters are enough for "-32768" and keep
    // number below 1000000, so it cannot overflow a long before the range test.
    if (i == order.size() || order.size() > 6) return *error = kCountryForm, false;
    for (; i < order.size(); ++i) {
        if (order[i] < '0' || order[i] > '9') return *error = kCountryForm, false;
        number = number * 10 + (order[i] - '0');
    }
    if (order[0] == '-') number = -number;
    if (number < INT16_MIN || number > INT16_MAX) return *error = kCountryForm, false;
    // Filled apart from out, which gets the country only after all checks have passed.
    platform::CountryInfo info{};
    info.date_order = static_cast<int16_t>(number);
    if (t[3].text != "12" && t[3].text != "24") return *error = kCountryForm, false;
    info.time_format = t[3].text == "24" ? 1 : 0;
    if (!separator(t[1].text, &info.date_separator) || !separator(t[2].text, &info.time_separator) ||
        !separator(t[4].text, &info.thousands_separator) || !separator(t[5].text, &info.decimal_separator)) {
        return *error = kCountryForm, false;
    }
    const char separators[] = {info.date_separator, info.time_separator, info.thousands_separator,
                               info.decimal_separator};
    // A quoted tab gets as far as this, because tokens_of takes whatever stands between the
    // quotes; the message shows it as \x09.
    for (char c : separators) {
        // It would be written raw into every date and time shown.
        if (is_control(c)) {
            return *error = "a separator may not be a control character (" + shown(Text(1, c)) + ")", false;
        }
    }
    // Comments are looked for from the seventh token on, so a # among the first six is a setting:
    // it may serve as a separator.
    if (!rest_is_comment(value, t, 6, comment)) return *error = kCountryForm, false;
    out->none = false;
    out->info = info;
    return true;
}

Text two(int v) {
    char s[8];
    snprintf(s, sizeof s, "%02d", v);
    return s;
}

Text hex(uint8_t b) {
    char s[8];
    snprintf(s, sizeof s, "%02X", b);
    return s;
}

// Expects zero or more. The fraction has six digits, so parse_unix_time reads back the same
// number: 1500000 is written as 1.500000.
Text unix_time_text(int64_t micros) {
    char s[48];
    snprintf(s, sizeof s, "%lld.%06lld", static_cast<long long>(micros / kMicrosPerSecond),
             static_cast<long long>(micros % kMicrosPerSecond));
    return s;
}

// The stored comment starts at its #, so the two blanks do not add up over repeated rewrites.
Text with_comment(const Text& text, const Text& comment) { return comment.empty() ? text : text + "  " + comment; }

}  // namespace

namespace {

bool parse_faults(const Text& value, List<Fault>* faults, Text* problem) {
    size_t i = 0;
    for (;;) {
        while (i < value.size() && is_blank(value[i])) ++i;
        if (i == value.size()) return true;
        size_t end = i;
        while (end < value.size() && !is_blank(value[end])) ++end;
        const Text word = value.substr(i, end - i);
        i = end;
        const size_t at = word.find('@');
        // Without an @ the whole word is the step and nth stays 0, which stands for every time;
        // "time@2" gives step "time" and nth 2.
        Fault fault{word.substr(0, at), 0};
        bool ok = fault.step == "time" || fault.step == "date";
        if (ok && at != Text::npos) {
            const Text count = word.substr(at + 1);
            // Four digits at most, so the number fits an int and strtol cannot overflow.
            ok = !count.empty() && count.size() <= 4 && count.find_first_not_of("0123456789") == Text::npos;
            if (ok) fault.nth = static_cast<int>(strtol(count.c_str(), nullptr, 10));
            // "time@0" is refused, as 0 already means every time.
            ok = ok && fault.nth > 0;
        }
        if (!ok) {
            *problem = "expected \"faults: STEP[@N] ...\" with the steps time, date";
            return false;
        }
        faults->push_back(fault);
    }
}

}  // namespace

bool parse_machine(const Text& text, Machine* m, Text* error) {
    *m = Machine{};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is kept too, and a newline at the very end adds no empty
        // line after it.
        if (end == Text::npos) end = text.size();
        m->lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (size_t n = 0; n < m->lines.size(); ++n) {
        // Works on a copy: the \r of a DOS line end is taken off for parsing, while m->lines keeps
        // the line as it was read.
        Text line = m->lines[n];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const Text where = "line " + to_text(n + 1) + ": ";
        size_t i = 0;
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') continue;
        // The first colon ends the name, so the colons of a time stay in the value.
        const size_t colon = line.find(':', i);
        if (colon == Text::npos) return *error = where + "expected \"name: value\"", false;
        Text name = line.substr(i, colon - i);
        while (!name.empty() && is_blank(name.back())) name.pop_back();
        const Text value = line.substr(colon + 1);
        int* slot = nullptr;
        Text problem;
        bool ok = true;
        if (name == "system") {
            slot = &m->system_line;
            ok = parse_system(value, &m->system, &m->system_comment, &problem);
        } else if (name == "rtc") {
            slot = &m->rtc_line;
            ok = parse_rtc(value, &m->rtc, &m->rtc_comment, &problem);
        } else if (name == "country") {
            slot = &m->country_line;
            ok = parse_country(value, &m->country, &m->country_comment, &problem);
        } else if (name == "keys") {
            // No comment is looked for here: after the leading blanks, each byte up to the end of
            // the line is a key, # and trailing blanks included.
            slot = &m->keys_line;
            size_t k = 0;
            while (k < value.size() && is_blank(value[k])) ++k;
            m->keys = value.substr(k);
        } else if (name == "faults") {
            slot = &m->faults_line;
            ok = parse_faults(value, &m->faults, &problem);
        } else {
            // name holds arbitrary bytes from the file here, so it goes through shown(); the
            // message for a repeated setting needs no such step, as its name matched a known one.
            return *error = where + "unknown setting \"" + shown(name) + "\"", false;
        }
        // Tested before ok, so a second line for a setting is reported as repeated even when its
        // value is bad as well. The slot is filled only after both tests.
        if (*slot != -1) return *error = where + "\"" + name + "\" is given twice", false;
        if (!ok) return *error = where + problem, false;
        *slot = static_cast<int>(n);
    }
    // Only the two clocks are required. Without the other lines the defaults of Machine hold: no
    // country, no keys, no faults.
    if (m->system_line == -1) return *error = "no \"system:\" line", false;
    if (m->rtc_line == -1) return *error = "no \"rtc:\" line", false;
    return true;
}

Text system_line_text(const SystemClockLine& line) {
    // The line shows hundredths; a running clock's finer part moves into its
    // starting moment, so the clock runs on exactly.
    int64_t value = line.value;
    int64_t since = line.since;
    // 12:00:00.123456 has 3456 microseconds beyond its hundredths: the line shows .12, and the
    // starting moment becomes 3456 microseconds earlier. A frozen clock has no such moment, so
    // there the finer part is dropped.
    int64_t finer = value % 10000;
    // The remainder of a negative value (before 1970) is negative or zero. -1 gives -1, corrected
    // to 9999, so value goes down to -10000 and not up to 0.
    if (finer < 0) finer += 10000;
    value -= finer;
    since -= finer;
    const CivilTime t = civil_from_micros(value);
    char year[16];
    // Padded to four digits because parse_date takes exactly ten characters: the year 800 is
    // written as 0800.
    snprintf(year, sizeof year, "%04lld", static_cast<long long>(t.year));
    Text text = Text("system: ") + year + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
                two(t.minute) + ":" + two(t.second) + "." + two(static_cast<int>(t.micros / 10000));
    if (line.running) text += " running " + unix_time_text(since);
    return text;
}

Text rtc_line_text(const RtcLine& line) {
    const bool all_zero = line.century == 0 && line.year == 0 && line.month == 0 && line.day == 0 && line.hour == 0 &&
                          line.minute == 0 && line.second == 0;
    // Only a stopped clock may take the short form: a frozen one with all fields zero would be
    // read back as stopped.
    if (line.state == RtcLine::State::stopped && all_zero) return "rtc: stopped";
    Text text = "rtc: " + hex(line.century) + hex(line.year) + "-" + hex(line.month) + "-" + hex(line.day) + " " +
                hex(line.hour) + ":" + hex(line.minute) + ":" + hex(line.second);
    // since is written to the microsecond, so no fraction is lost although the fields show whole
    // seconds.
    if (line.state == RtcLine::State::running) text += " running " + unix_time_text(line.since);
    if (line.state == RtcLine::State::stopped) text += " stopped";
    return text;
}

Text render_machine(const Machine& m) {
    // Lines are replaced in a copy, so m keeps the text as read.
    List<Text> lines = m.lines;
    if (m.system_changed)
        lines[static_cast<size_t>(m.system_line)] = with_comment(system_line_text(m.system), m.system_comment);
    if (m.rtc_changed) lines[static_cast<size_t>(m.rtc_line)] = with_comment(rtc_line_text(m.rtc), m.rtc_comment);
    if (m.keys_changed) {
        const Text text = m.keys.empty() ? "keys:" : "keys: " + m.keys;
        // A file without a keys line has index -1 here, and the new line goes to the end.
        if (m.keys_line >= 0) {
            lines[static_cast<size_t>(m.keys_line)] = text;
        } else {
            lines.push_back(text);
        }
    }
    Text out;
    // Each line gets a newline, so the last one ends with one even if the file read did not.
    for (const Text& line : lines) out += line + "\n";
    return out;
}

// Both arguments must stand for the same moment, since each clock is written as showing local_now
// at unix_now.
Text new_machine_text(int64_t local_now, int64_t unix_now) {
    const SystemClockLine system{local_now, true, unix_now};
    const CivilTime t = civil_from_micros(local_now);
    // The fields hold whole seconds, so the fraction moves into the starting moment: at
    // 12:00:05.25 the clock shows 12:00:05 as of 250000 microseconds before unix_now.
    RtcLine rtc{RtcLine::State::running,
                to_bcd(static_cast<int>(t.year / 100 % 100)),
                to_bcd(static_cast<int>(t.year % 100)),
                to_bcd(t.month),
                to_bcd(t.day),
                to_bcd(t.hour),
                to_bcd(t.minute),
                to_bcd(t.second),
                unix_now - t.micros};
    return "# kep virtual PC: the clocks, country and keys of a simulated PC (see docs/virtual-pc.md).\n" +
           system_line_text(system) + "\n" + rtc_line_text(rtc) + "\ncountry: none\n";
}

}  // namespace linux_platform
