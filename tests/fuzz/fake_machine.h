// An in-memory PC for the fuzz targets: it implements the whole platform
// layer (platform/platform.h) with frozen clocks, one in-memory file, output
// kept in bounded buffers. The run ends by returning from the core; a call
// of fail() or exit_program() inside it is a finding.
//
// Every wait of the core is bounded here too: the RTC's second moves on
// every read (unless the machine says it stands still), the millisecond
// count and the tick count move on every read, and a key is pending after a
// few polls. A run that still calls into the platform too often is reported
// as a hang.
#ifndef KEP_TESTS_FUZZ_FAKE_MACHINE_H
#define KEP_TESTS_FUZZ_FAKE_MACHINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/platform.h"

namespace fake {

enum class FileState : uint8_t {
    absent,      // no calibration file
    present,     // readable and writable
    unreadable,  // exists, but every open fails
    read_only,   // exists, opens for reading only
};

struct Machine {
    platform::SystemTime system_time{13, 5, 9, 0};
    platform::SystemDate system_date{2001, 7, 3, 2};
    platform::RtcTime rtc_time{0x13, 0x05, 0x09};
    platform::RtcDate rtc_date{0x20, 0x01, 0x07, 0x03};
    bool rtc_running = true;
    bool rtc_ticks = true;        // false: its second never changes
    bool rtc_unreadable = false;  // every reading of the RTC fails (no device), having said so
    bool has_country = false;
    platform::CountryInfo country{1, ',', '.', '/', ':', 1};
    bool stdout_terminal = false;
    bool os_refuses_clock = false;  // setting a clock fails (no permission)
    FileState file_state = FileState::absent;
    std::string file_bytes;
    bool commit_fails = false;       // file_commit reports a failed commit
    bool file_untrusted = false;     // file_trusted() refuses it (another user could have written it)
    bool directory_writable = true;  // a new file can be created
    std::string program_path = "/pc/kep";
    bool file_named = false;  // the user named the calibration file (named_file)
    std::string named_file;
    int polls_before_key = 40;  // key_pending() calls before a key is waiting
    int update_after = 0;       // tick_count() reads before someone else sets the clock; 0: never
};

// The machine in force for the next run; the clocks start from it.
void reset(const Machine& machine);

// What a run left behind.
struct Outcome {
    int code = -1;    // kep_main's result
    std::string out;  // standard output (bounded)
    std::string err;  // standard error (bounded)
    bool file_exists = false;
    std::string file_bytes;  // the calibration file after the run
    int open_files = 0;      // files still open when the run ended
    bool lock_held = false;  // the calibration lock was not given back
};

// Runs body() as one run of the program on the current machine. body
// returns the exit code.
Outcome run(int (*body)(void* context), void* context);

// The calibration file's path on this machine ("/pc/kep.dat", or the file
// the user named).
std::string calibration_file_path();

}  // namespace fake

#endif
