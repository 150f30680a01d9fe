/*
 * Decodes raw fuzz bytes into a simulated PC and a list of program arguments. read_machine
 * overwrites the whole target machine and returns how many bytes it used, so that a caller can
 * hand the remainder to split_arguments. Nothing is kept between calls, so the same bytes give the
 * same result and a finding can be replayed.
 */
#include "fuzz/machine_bytes.h"

namespace fuzz {

namespace {

// Program paths a run may start from: the usual one, a bare name (no
// directory), a path with blanks and bytes outside ASCII, and one so long
// that the calibration file's path cannot be built.
std::string program_path_for(uint8_t choice) {
    switch (choice % 5) {
        case 1: return "kep";
        case 2: return "/pc/odd dir \xE4\xFF/kep";
        case 3: return "/" + std::string(1100, 'd') + "/kep";
        // The path is 1 + 1014 + 4 = 1019 characters, and 1023 once ".dat" is added.
        case 4: return "/" + std::string(1014, 'd') + "/kep";  // just fits
        default: return "/pc/kep";
    }
}

}  // namespace

size_t read_machine(const uint8_t* data, size_t size, fake::Machine* m) {
    uint8_t b[kMachineBytes] = {};
    const size_t head = size < kMachineBytes ? size : kMachineBytes;
    for (size_t i = 0; i < head; ++i) b[i] = data[i];
    *m = fake::Machine{};

    m->system_time.hour ^= b[0];
    m->system_time.minute ^= b[1];
    m->system_time.second ^= b[2];
    m->system_time.hundredths ^= b[3];
    m->system_date.year = static_cast<uint16_t>(m->system_date.year ^ (b[4] | (b[5] << 8)));
    m->system_date.month ^= b[6];
    m->system_date.day ^= b[7];
    m->rtc_time.hour ^= b[8];
    m->rtc_time.minute ^= b[9];
    m->rtc_time.second ^= b[10];
    m->rtc_date.century ^= b[11];
    m->rtc_date.year ^= b[12];
    m->rtc_date.month ^= b[13];
    m->rtc_date.day ^= b[14];

    const uint8_t flags = b[15];
    // The bits for settings that default to true are inverted, so a zero byte leaves the clock
    // running and ticking.
    m->rtc_running = (flags & 0x01) == 0;
    m->stdout_terminal = (flags & 0x02) != 0;
    m->has_country = (flags & 0x04) != 0;
    // Two bits give 0 to 3, exactly the four FileState values; flags 0x18 gives 3, read_only.
    m->file_state = static_cast<fake::FileState>((flags >> 3) & 0x03);
    m->commit_fails = (flags & 0x20) != 0;
    m->os_refuses_clock = (flags & 0x40) != 0;
    m->rtc_ticks = (flags & 0x80) == 0;

    // Narrowing to int8_t first lets the order go negative: 1 ^ 0xFF is 0xFE, stored as -2.
    m->country.date_order = static_cast<int16_t>(static_cast<int8_t>(m->country.date_order ^ b[16]));
    m->country.time_separator ^= static_cast<char>(b[17]);
    m->country.date_separator ^= static_cast<char>(b[18]);
    m->country.thousands_separator ^= static_cast<char>(b[19]);
    m->country.decimal_separator ^= static_cast<char>(b[20]);
    m->country.time_format ^= b[21];

    const uint8_t more = b[22];
    m->program_path = program_path_for(more & 0x07);
    m->directory_writable = (more & 0x08) == 0;
    // Ranges from 2 to 122 in steps of 8; a zero byte gives 2, not the default 40.
    m->polls_before_key = 2 + ((more >> 4) & 0x0F) * 8;

    m->update_after = b[24];
    // This byte also feeds time_format, so its upper bits do double duty: 0x42 makes the RTC
    // unreadable and names a file, yet leaves bit 0 of the format as it was.
    m->file_untrusted = (b[21] & 0x20) != 0;
    m->rtc_unreadable = (b[21] & 0x02) != 0;
    // Now and then the user names the calibration file, once beyond what
    // the program can hold.
    // (The core reads only bit 0 of the time format byte.)
    switch ((b[21] >> 6) & 0x03) {
        case 1:
            m->file_named = true;
            m->named_file = "/data/k.dat";
            break;
        case 2:
            m->file_named = true;
            m->named_file = "/" + std::string(1100, 'k');
            break;
        default: break;
    }

    size_t used = head;
    const size_t file_length = b[23];
    // head never exceeds size, so this cannot wrap. With 30 input bytes and a length byte of 200,
    // 5 bytes are taken and 30 returned.
    const size_t available = size - used;
    const size_t take = file_length < available ? file_length : available;
    m->file_bytes.assign(reinterpret_cast<const char*>(data + used), take);
    return used + take;
}

namespace {

std::string expanded(const std::string& argument) {
    // The marker, the count and one character to repeat are the minimum; anything shorter stays
    // literal.
    if (argument.size() < 3 || argument[0] != '\x01') return argument;
    const size_t times = 256 * static_cast<uint8_t>(argument[1]);
    std::string long_one = argument.substr(2, argument.size() - 3);
    long_one.append(times, argument.back());
    return long_one;
}

}  // namespace

std::vector<std::string> split_arguments(const uint8_t* data, size_t size, size_t max_arguments) {
    std::vector<std::string> arguments;
    if (size == 0) return arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(expanded(current));
            current.clear();
            if (arguments.size() == max_arguments) return arguments;
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The text after the last NUL counts too, so input ending in NUL yields a final empty argument
    // unless the limit was reached first.
    arguments.push_back(expanded(current));
    return arguments;
}

}  // namespace fuzz
