/*
 * Translates between the register blocks that interrupts take and return and the records of the
 * platform layer, and does the text work of the DOS start-up and output. Requests start from one
 * zeroed block and fill in only the registers their call reads; the decoders pick the answer out
 * of the block after the interrupt. No interrupt is issued and no state is kept here, so results
 * depend on the arguments alone.
 */
#include "platform/dos/services.h"

#include "platform/dos_rules.h"
#include "platform/text.h"

namespace dos {

Registers request(uint8_t function) {
    Registers r{};
    // AL stays 0, which is itself a subfunction for some calls: 38h then asks for the current
    // country and 33h reads the BREAK state.
    r.eax = pair(function, 0);
    return r;
}

platform::SystemTime time_from(const Registers& r) { return platform::SystemTime{r.ch(), r.cl(), r.dh(), r.dl()}; }

platform::SystemDate date_from(const Registers& r) { return platform::SystemDate{r.cx(), r.dh(), r.dl(), r.al()}; }

bool time_is_settable(const platform::SystemTime& t) { return dos_rules::accepts(t); }

bool date_is_settable(const platform::SystemDate& d) { return dos_rules::accepts(d); }

Registers set_time_request(const platform::SystemTime& t) {
    Registers r = request(0x2D);
    // Plain binary: 13:45 gives CX = 0D2Dh, whereas the RTC request below takes BCD bytes and
    // gives 1345h.
    r.ecx = pair(t.hour, t.minute);
    r.edx = pair(t.second, t.hundredths);
    return r;
}

Registers set_date_request(const platform::SystemDate& d) {
    Registers r = request(0x2B);
    r.ecx = d.year;
    r.edx = pair(d.month, d.day);
    return r;
}

bool set_accepted(const Registers& r) { return r.al() == 0; }

// The BCD bytes pass through undecoded, here and in the three RTC functions below.
platform::RtcTime rtc_time_from(const Registers& r) { return platform::RtcTime{r.ch(), r.cl(), r.dh()}; }

platform::RtcDate rtc_date_from(const Registers& r) { return platform::RtcDate{r.ch(), r.cl(), r.dh(), r.dl()}; }

Registers rtc_set_time_request(const platform::RtcTime& t) {
    Registers r = request(0x03);
    r.ecx = pair(t.hour, t.minute);
    r.edx = pair(t.second, 0);
    return r;
}

Registers rtc_set_date_request(const platform::RtcDate& d) {
    Registers r = request(0x05);
    r.ecx = pair(d.century, d.year);
    r.edx = pair(d.month, d.day);
    return r;
}

Registers country_request(uint32_t block_offset) {
    Registers r = request(0x38);
    r.edx = block_offset;
    return r;
}

platform::CountryInfo country_from_block(const uint8_t* block) {
    platform::CountryInfo info{};
    // Only the low byte of the order word is taken.
    info.date_order = static_cast<int8_t>(block[0]);
    info.thousands_separator = static_cast<char>(block[0x07]);
    info.decimal_separator = static_cast<char>(block[0x09]);
    info.date_separator = static_cast<char>(block[0x0B]);
    info.time_separator = static_cast<char>(block[0x0D]);
    info.time_format = block[0x11];
    return info;
}

// tail needs length + 1 writable bytes, since the last argument's terminator can land at
// tail[length].
int split_command_tail(char* tail, size_t length, char** arguments, int room) {
    size_t end = 0;
    while (end < length && tail[end] != '\r' && tail[end] != '\0') ++end;
    int count = 0;
    size_t read = 0;
    while (read < end) {
        while (read < end && (tail[read] == ' ' || tail[read] == '\t')) ++read;
        if (read >= end) break;
        char* argument = tail + read;
        size_t write = read;
        bool quoted = false;
        while (read < end && (quoted || (tail[read] != ' ' && tail[read] != '\t'))) {
            // Tested before the plain quote, so \" neither opens nor closes a group; a backslash
            // before anything else is kept.
            if (tail[read] == '\\' && read + 1 < end && tail[read + 1] == '"') {
                tail[write++] = '"';
                read += 2;
            } else if (tail[read] == '"') {
                quoted = !quoted;
                ++read;
            } else {
                tail[write++] = tail[read++];
            }
        }
        // The terminator overwrites the separator (or the CR) just read past,
        // never a byte not yet read: write never passes read.
        const bool at_end = read >= end;
        tail[write] = '\0';
        // Without this step the next pass could take the terminator just written for the start of
        // an argument.
        if (!at_end) ++read;
        // Arguments beyond room are still parsed but dropped.
        if (count < room) arguments[count++] = argument;
    }
    return count;
}

size_t expand_newlines(const char* text, size_t length, char* out, size_t room, size_t* produced) {
    size_t used = 0;
    size_t i = 0;
    for (; i < length; ++i) {
        const size_t need = text[i] == '\n' ? 2 : 1;
        // CR and LF go in together or not at all: "a\nb" with room 2 stores only "a" and returns
        // 1, so the caller resumes at the newline. Progress on a newline needs room of at least 2.
        if (used + need > room) break;
        if (text[i] == '\n') out[used++] = '\r';
        out[used++] = text[i];
    }
    *produced = used;
    return i;
}

Registers break_state_request() { return request(0x33); }

Registers set_break_state_request(uint8_t on) {
    Registers r = request(0x33);
    r.eax |= 0x01;
    r.edx = on;
    return r;
}

bool path_beside(const char* path, const char* name, char* out, size_t size) {
    size_t directory = 0;  // length of the directory part, its separator included
    for (size_t i = 0; path[i] != '\0'; ++i) {
        // The colon counts too, so "A:KEP.COM" keeps its drive.
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') directory = i + 1;
    }
    // The 1 is for the terminator: "C:\TOOLS\KEP.COM" with "kep.dat" needs 9 + 7 + 1 = 17 bytes.
    // On failure out is untouched.
    if (directory + text::length(name) + 1 > size) return false;
    for (size_t i = 0; i < directory; ++i) out[i] = path[i];
    text::copy(out + directory, size - directory, name);
    return true;
}

bool temporary_path(const char* path, char* out, size_t size) { return path_beside(path, "KEP.$$$", out, size); }

}  // namespace dos
