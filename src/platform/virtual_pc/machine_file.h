// The virtual PC's machine file (docs/virtual-pc.md): parsed into its
// settings, and written back with only the lines that changed replaced, so
// comments and the other lines stay as they were written.
#ifndef KEP_PLATFORM_VIRTUAL_PC_MACHINE_FILE_H
#define KEP_PLATFORM_VIRTUAL_PC_MACHINE_FILE_H

#include <stdint.h>

#include "platform/platform.h"
#include "platform/shared/growable.h"

namespace linux_platform {

// The system clock: a naive local time, frozen or running since a moment
// of the host's real-time clock.
struct SystemClockLine {
    int64_t value;  // microseconds of naive local time since 1970-01-01
    bool running;
    int64_t since;  // when running: Unix time in microseconds at which it showed value
};

// The RTC holds BCD bytes exactly as written, possible or not.
struct RtcLine {
    enum class State { frozen, running, stopped };
    State state;
    uint8_t century, year, month, day, hour, minute, second;
    int64_t since;
};

struct CountryLine {
    bool none;
    platform::CountryInfo info;
};

// A step of the simulated clock that fails, for tests: "time" or "date" of
// setting the system clock; every time (nth 0) or only the nth time in a
// run. (The steps of writing a file are failed from outside the program,
// by a preloaded library: the program has no way to fail them itself.)
struct Fault {
    Text step;
    int nth;
};

struct Machine {
    SystemClockLine system{};
    RtcLine rtc{};
    CountryLine country{true, {}};
    Text keys;
    List<Fault> faults;

    // The text, line by line, and which line holds each setting (-1: none).
    List<Text> lines;
    int system_line = -1, rtc_line = -1, country_line = -1, keys_line = -1, faults_line = -1;
    Text system_comment, rtc_comment, country_comment;  // kept on rewrite
    bool system_changed = false, rtc_changed = false, keys_changed = false;
};

// false with *error naming the line and what is wrong with it.
bool parse_machine(const Text& text, Machine* machine, Text* error);
// The text with the changed lines replaced.
Text render_machine(const Machine& machine);

Text system_line_text(const SystemClockLine& line);
Text rtc_line_text(const RtcLine& line);

// The text of a new machine file: both clocks running from the host's local
// time, no country, no keys.
Text new_machine_text(int64_t local_now, int64_t unix_now);

}  // namespace linux_platform

#endif
