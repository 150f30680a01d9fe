/*
 * Simulates, in memory, the PC that the fuzz targets run against: clocks, keyboard, console,
 * output streams and one calibration file. A target describes the PC with reset(), then passes its
 * code to run(), which clears the counters, lets the code call the platform functions and gathers
 * what it left behind. Those functions share the state at the top, and nearly all of them go
 * through count_call(), which ends a run that loops. Misuse by the code under test, such as
 * reading a closed file, prints a line and aborts, so that the fuzzer records it. File writes stay
 * in the open slot until file_commit() moves them into the stored files.
 */
#include "fuzz/fake_machine.h"

#include "platform/dos_rules.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

namespace {

// A run that calls the platform this often is taken to be stuck.
constexpr long kCallBound = 400000;
// Output beyond this is taken to be runaway.
constexpr size_t kOutputBound = 1 << 20;
// A File pointer given to the core points into this fixed table, so a fifth file opened while four
// are still open is a finding.
constexpr int kFileSlots = 4;

// Aborting, not returning an error, is what makes the fuzzer keep the input; callers rely on this
// never returning.
[[noreturn]] void finding(const char* what) {
    fprintf(stderr, "fake machine: %s\n", what);
    abort();
}

struct Entry {
    fake::FileState state;
    std::string bytes;
};

fake::Machine machine;
// Keyed by path. Only reset() empties it, so a committed file is still there after run() returns
// and for a second run without a reset.
std::map<std::string, Entry> files;
std::string out_text_kept;
std::string err_text_kept;
std::string console_text;
// Serves two purposes: the bound on a run's length, and the slow advance of tick_count().
long calls = 0;
long polls = 0;
long tick_reads = 0;
int keys_waiting = 0;
uint32_t milliseconds = 0;
// Added to the tick count on top of what the time of day gives, to imitate the jump after a clock
// is set.
uint32_t extra_ticks = 0;
bool locked = false;
bool trust_refused = false;  // a calibration file was refused for setting the clock
bool in_run = false;

// The count is also what ends a waiting loop whose condition never comes true: after 400000 calls
// the run aborts here and does not hang the fuzzer.
void count_call() {
    if (!in_run) finding("platform called outside a run");
    if (++calls > kCallBound) finding("the run does not end (platform called without bound)");
}

// A length of zero leaves text untouched, so it need not point at anything then. The bound is
// tested after the append, so the text may pass it by one piece before the abort.
void keep(std::string* into, const char* text, size_t length) {
    if (length > 0) {
        // Copy first: the sanitizer checks that all of length is readable.
        std::string piece(text, length);
        into->append(piece);
    }
    if (into->size() > kOutputBound) finding("output without bound");
}

// Gives 0 for Sunday to 6 for Saturday. January and February count with the year before, which
// puts the leap day at the end of the counted year. For 15 June 2001: 2001 + 500 - 20 + 5 + 3 + 15
// = 2504, and 2504 % 7 = 5, a Friday. The month is tested first because it indexes the table and
// may be anything in the input.
int day_of_week(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Works on packed decimal digits: 0x08 gives 0x09, 0x09 gives 0x10 and 0x59 gives 0. Readings that
// are no valid seconds also get a successor: 0x1A gives 0x20, and 0x7F gives 0.
uint8_t next_bcd_second(uint8_t s) {
    if ((s & 0x0F) < 9) return static_cast<uint8_t>(s + 1);
    if (s >= 0x59) return 0;
    return static_cast<uint8_t>((s & 0xF0) + 0x10);
}

// The checks that a pattern stays inside what every backend's format()
// supports: %d %i %u %ld %lu with "-", "0", a width or "*", %s, %c, %%, %.2f.
void check_pattern(const char* pattern) {
    // Each branch leaves p on the last character of its conversion, and the loop's own step passes
    // it. That is why the second sign of "%%" is not taken for the start of another conversion.
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p == '-' || *p == '0') ++p;
        if (*p == '*') {
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == '.') {
            if (p[1] != '2' || p[2] != 'f') finding("format pattern with an unsupported precision");
            p += 2;
            continue;
        }
        if (*p == 'l') {
            ++p;
            if (*p != 'd' && *p != 'u') finding("format pattern with an unsupported long conversion");
            continue;
        }
        // strchr() also finds the terminating NUL of its string, so a pattern that ends just after
        // "%" needs the separate test; without it the loop would step past the end of the pattern.
        if (strchr("diusc%", *p) == nullptr || *p == '\0') finding("format pattern with an unsupported conversion");
    }
}

}  // namespace

struct platform::File {
    bool open = false;
    std::string path;
    platform::FileMode mode = platform::FileMode::read;
    // The file's contents as this opening sees them. Reads and writes work on this copy, and other
    // openings do not see a change before the commit.
    std::string staged;
    size_t position = 0;
};

namespace {
platform::File slots[kFileSlots];
}

namespace fake {

// Keeps the slash when it cuts the program's name off: "/a/kep" gives "/a/kep.dat". A program path
// without a slash gives plain "kep.dat".
std::string calibration_file_path() {
    if (machine.file_named) return machine.named_file;
    const size_t cut = machine.program_path.rfind('/');
    const std::string directory = cut == std::string::npos ? "" : machine.program_path.substr(0, cut + 1);
    return directory + "kep.dat";
}

void reset(const Machine& m) {
    machine = m;
    files.clear();
    // The machine must be assigned before this line, since the path is worked out from it. An
    // absent file gets no entry at all, and that is how the other functions recognise one.
    if (m.file_state != FileState::absent) files[calibration_file_path()] = Entry{m.file_state, m.file_bytes};
}

// Starts the counters, texts and slots afresh but keeps the machine and its files, so clocks set
// by one run stay set for the next; call reset() first for a known start. The lock and the open
// slots are read after the body returns, which shows the caller what was not released.
Outcome run(int (*body)(void* context), void* context) {
    out_text_kept.clear();
    err_text_kept.clear();
    console_text.clear();
    calls = 0;
    polls = 0;
    tick_reads = 0;
    keys_waiting = 0;
    milliseconds = 0;
    extra_ticks = 0;
    locked = false;
    trust_refused = false;
    for (platform::File& f : slots) f = platform::File{};
    Outcome o;
    in_run = true;
    o.code = body(context);
    in_run = false;
    o.lock_held = locked;
    o.out = out_text_kept;
    o.err = err_text_kept;
    const auto found = files.find(calibration_file_path());
    o.file_exists = found != files.end();
    if (o.file_exists) o.file_bytes = found->second.bytes;
    for (const platform::File& f : slots) o.open_files += f.open ? 1 : 0;
    return o;
}

}  // namespace fake

namespace platform {

void system_get_time(SystemTime* out) {
    count_call();
    *out = machine.system_time;
}

void system_get_date(SystemDate* out) {
    count_call();
    *out = machine.system_date;
    // Replaces whatever weekday the machine's date carries, so the weekday always agrees with the
    // date, as the core would get it from a system.
    out->weekday = static_cast<uint8_t>(day_of_week(out->year, out->month, out->day));
}

}  // namespace platform

namespace {

// For a refusal that has already been explained on the error stream, hence failed. The result
// refused, by contrast, is returned without a word.
platform::SetResult refused_by_os(const char* message) {
    keep(&err_text_kept, message, strlen(message));
    return platform::SetResult::failed;
}

void say_rtc_unreadable() {
    const char message[] = "Unable to read the real-time clock: no such device.\n";
    keep(&err_text_kept, message, sizeof message - 1);
}

platform::SetResult set_time(const platform::SystemTime* in) {
    // Comes before the permission test: an impossible time is refused silently even on a machine
    // that would not allow the setting anyway.
    if (!dos_rules::accepts(*in)) return platform::SetResult::refused;
    if (machine.os_refuses_clock) return refused_by_os("Unable to set the system clock: permission denied.\n");
    machine.system_time = *in;
    extra_ticks += 1000;  // the tick count jumps when the clock is set
    return platform::SetResult::done;
}

platform::SetResult set_date(const platform::SystemDate* in) {
    if (!dos_rules::accepts(*in)) return platform::SetResult::refused;
    if (machine.os_refuses_clock) return refused_by_os("Unable to set the system clock: permission denied.\n");
    machine.system_date = *in;
    return platform::SetResult::done;
}

}  // namespace

namespace platform {

// Time, then date, as DOS sets them.
SetResult system_set(const SystemTime* time, const SystemDate* date, Rtc) {
    count_call();
    if (trust_refused) finding("clock set after the calibration file was refused as untrusted");
    // With neither a time nor a date there is nothing to set, and the answer is refused.
    bool refused = time == nullptr && date == nullptr;
    if (time != nullptr) {
        const SetResult r = set_time(time);
        if (r == SetResult::failed) return r;
        refused = r == SetResult::refused;
    }
    if (date != nullptr) {
        const SetResult r = set_date(date);
        // The time may already have been changed here, and is not put back. Time done and date
        // failed gives partly; time refused or not given and date failed gives failed.
        if (r == SetResult::failed) return time != nullptr && !refused ? SetResult::partly : r;
        // A refused time does not stop the date from being set, but the result still says refused.
        refused = refused || r == SetResult::refused;
    }
    return refused ? SetResult::refused : SetResult::done;
}

SetResult rtc_follow_system_clock() {
    count_call();
    return SetResult::done;
}

bool rtc_moves_with_system_clock() {
    count_call();
    return false;
}

// A setting of the fake clock is its step: it has no fraction to keep.
bool system_steps_exactly() {
    count_call();
    return false;
}

SetResult system_step(int64_t, Rtc) {
    count_call();
    return SetResult::refused;
}

RtcRead rtc_get(RtcTime* time, RtcDate* date) {
    count_call();
    if (machine.rtc_unreadable) {
        // The caller's variables are filled even on failure, so the core never works on
        // uninitialised values.
        if (time != nullptr) *time = RtcTime{0, 0, 0};
        if (date != nullptr) *date = RtcDate{0, 0, 0, 0};
        say_rtc_unreadable();
        return RtcRead::failed;
    }
    if (time != nullptr) {
        *time = machine.rtc_time;
        if (machine.rtc_running && machine.rtc_ticks) {
            // Moves on after the copy was taken, so the caller gets the old second and the next
            // reading the new one. Only the seconds change: after 0x59 comes 0 with the same
            // minute.
            machine.rtc_time.second = next_bcd_second(machine.rtc_time.second);
        }
    }
    if (date != nullptr) *date = machine.rtc_date;
    // A stopped clock still hands over its readings; the result alone tells the caller not to rely
    // on them.
    return machine.rtc_running ? RtcRead::running : RtcRead::not_running;
}

SetResult rtc_set(const RtcTime* time, const RtcDate* date) {
    count_call();
    if (machine.os_refuses_clock) return refused_by_os("Unable to set the real-time clock: permission denied.\n");
    // Stored unchecked, exactly as the core encoded it, so a later rtc_get() returns the same
    // bytes.
    if (time != nullptr) machine.rtc_time = *time;
    if (date != nullptr) machine.rtc_date = *date;
    return SetResult::done;
}

RtcUpdate rtc_wait_for_update(uint32_t) {
    if (!machine.rtc_unreadable) return RtcUpdate::kNotSignalled;
    say_rtc_unreadable();
    return RtcUpdate::kUnreadable;
}

uint32_t tick_count() {
    count_call();
    // Equality makes this happen once in a run, at the reading whose number is update_after.
    if (++tick_reads == machine.update_after) {
        // Another program sets the clock: a minute later, and the count jumps.
        machine.system_time.minute = static_cast<uint8_t>((machine.system_time.minute + 1) % 60);
        // 1092 is one minute of ticks, 60 x 18.2. It comes on top of the change that the new
        // minute makes in the sum below.
        extra_ticks += 1092;
    }
    const SystemTime& t = machine.system_time;
    const uint32_t seconds = t.hour * 3600u + t.minute * 60u + t.second;
    // 18.2 ticks a second in whole numbers: 10:00:00 is 36000 seconds, or 655200 ticks. The clock
    // itself stands still, so the call count adds a tick for every eight platform calls; otherwise
    // a loop waiting for the next tick would never end.
    return seconds * 182u / 10u + static_cast<uint32_t>(calls / 8) + extra_ticks;
}

uint32_t elapsed_milliseconds() {
    count_call();
    // Time passes only by being asked for: a wait of 1000 ms ends at the hundredth call.
    return milliseconds += 10;
}

// Like DOS: no summer time, no notice of a setting, no time service.
bool calibration_scale_offset(int32_t*) { return false; }
int32_t civil_ahead_of_scale(int64_t) { return 0; }
int32_t civil_ahead_of_scale_at_civil(int64_t) { return 0; }
bool clock_watch_start() { return false; }
ClockWatch clock_watch_wait(uint32_t, uint32_t) { return ClockWatch::quiet; }
void clock_watch_stop() {}
int64_t clock_watch_step_milliseconds() { return 0; }
bool clock_kept_by_time_service() { return false; }
BootIdentity boot_clock(BootClock*) { return BootIdentity::none; }
bool rtc_absent() { return false; }
bool clock_frequency(int32_t*) { return false; }
SetResult set_clock_frequency(int32_t) { return SetResult::failed; }

bool country_info(CountryInfo* out) {
    count_call();
    if (!machine.has_country) return false;
    *out = machine.country;
    return true;
}

void console_write(const char* text) {
    count_call();
    keep(&console_text, text, strlen(text));
}

void console_put(char c) {
    count_call();
    keep(&console_text, &c, 1);
}

void console_clear_to_eol() { count_call(); }
int console_row() {
    count_call();
    return 5;
}
void console_move(int row, int column) {
    count_call();
    // Row -1 is let through, while a column must be zero or more.
    if (row < -1 || column < 0) finding("cursor moved outside the screen");
}

bool key_pending() {
    count_call();
    // A key arrives only after some polls without one, as a typist's would.
    if (keys_waiting == 0 && ++polls >= machine.polls_before_key) {
        // The key stays waiting until read_key() or discard_keys() takes it, so repeated polls
        // keep answering true. With polls_before_key at 3, two polls answer false and the third
        // true.
        keys_waiting = 1;
        polls = 0;
    }
    return keys_waiting > 0;
}

int read_key() {
    count_call();
    // The real one waits for a key: with none waiting the run would hang.
    if (keys_waiting == 0) finding("read_key() with no key waiting");
    --keys_waiting;
    return 'x';
}

void discard_keys() {
    count_call();
    keys_waiting = 0;
}

// The clocks stand still: no second ever begins, and the wait ends at its
// bound or for a key (which comes after some polls, as key_pending() says).
SecondWait wait_for_second_or_key(uint32_t) {
    count_call();
    // Asks through key_pending(), so each wait counts as a poll and brings the key nearer.
    return key_pending() ? SecondWait::kKey : SecondWait::kBound;
}

bool stdout_is_terminal() {
    count_call();
    return machine.stdout_terminal;
}

void out_write(const char* text, size_t length) {
    count_call();
    keep(&out_text_kept, text, length);
}

void err_write(const char* text, size_t length) {
    count_call();
    keep(&err_text_kept, text, length);
}

const char* calibration_file_name() {
    count_call();
    static std::string name;
    name = fake::calibration_file_path();
    // The comparison is strict to leave room for the closing NUL. The text belongs to a static
    // string, so the pointer holds only until the next call.
    return name.size() < kCalibrationNameRoom ? name.c_str() : nullptr;
}

const char* calibration_file_problem() {
    count_call();
    return machine.file_named ? "The calibration file's name is too long."
                              : "The program's directory name is too long to hold the calibration file's path.";
}

bool calibration_file_exists() {
    count_call();
    if (fake::calibration_file_path().size() >= kCalibrationNameRoom) finding("a file that has no name was asked for");
    return files.count(fake::calibration_file_path()) != 0;
}

File* calibration_file_open(FileMode mode) {
    count_call();
    const std::string path = fake::calibration_file_path();
    if (path.size() >= kCalibrationNameRoom) finding("a file that has no name was opened");
    File* slot = nullptr;
    for (File& f : slots) {
        if (!f.open) {
            slot = &f;
            break;
        }
    }
    if (slot == nullptr) finding("files opened and never closed");
    const auto found = files.find(path);
    const bool exists = found != files.end();
    const fake::FileState state = exists ? found->second.state : fake::FileState::absent;
    switch (mode) {
        case FileMode::read:
            // A read-only file can be read; only an absent or unreadable one gives null.
            if (state != fake::FileState::present && state != fake::FileState::read_only) return nullptr;
            break;
        case FileMode::update:
            if (state != fake::FileState::present) return nullptr;
            break;
        case FileMode::create:
            // Replacing an existing file needs no writable directory here; only a new one does.
            if (state == fake::FileState::unreadable || state == fake::FileState::read_only) return nullptr;
            if (!exists && !machine.directory_writable) return nullptr;
            break;
    }
    *slot = File{};
    slot->open = true;
    slot->path = path;
    slot->mode = mode;
    // Reading and updating have returned null above if there is no such file, so found is valid
    // here. A created file starts empty, and the stored one keeps its bytes until the commit.
    if (mode != FileMode::create) slot->staged = found->second.bytes;
    return slot;
}

size_t file_read(File* file, void* data, size_t length) {
    count_call();
    if (file == nullptr || !file->open) finding("read from a file that is not open");
    if (file->mode == FileMode::create || file->position >= file->staged.size()) return 0;
    // Gives what is left when less remains than was asked for: with 12 bytes, position 8 and
    // length 10, n is 4. The test above ensures that the subtraction cannot wrap.
    const size_t n = length < file->staged.size() - file->position ? length : file->staged.size() - file->position;
    memcpy(data, file->staged.data() + file->position, n);
    file->position += n;
    return n;
}

size_t file_write(File* file, const void* data, size_t length) {
    count_call();
    if (file == nullptr || !file->open) finding("write to a file that is not open");
    if (file->mode == FileMode::read) return 0;
    const std::string piece(static_cast<const char*>(data), length);
    // Grown first, so that the replacement below covers exactly length bytes and never changes the
    // size. Bytes beyond the written part stay as they were.
    if (file->staged.size() < file->position + length) file->staged.resize(file->position + length);
    file->staged.replace(file->position, length, piece);
    file->position += length;
    return length;
}

bool file_rewind(File* file) {
    count_call();
    if (file == nullptr || !file->open) finding("rewind of a file that is not open");
    file->position = 0;
    return true;
}

bool file_commit(File* file) {
    count_call();
    if (file == nullptr || !file->open) finding("commit of a file that is not open");
    // The slot is given up whatever the outcome, so a file must not be closed after a commit, even
    // a failed one.
    file->open = false;
    if (file->mode == FileMode::read) return true;
    if (trust_refused) finding("calibration file rewritten after it was refused as untrusted");
    // Leaves the stored entry untouched, so a failed commit keeps the old contents in full.
    if (machine.commit_fails) return false;
    Entry& entry = files[file->path];
    entry.state = fake::FileState::present;
    entry.bytes = file->staged;
    return true;
}

bool file_stage(File* file) {
    count_call();
    if (file == nullptr || !file->open) finding("staging of a file that is not open");
    return true;
}

void file_close(File* file) {
    count_call();
    if (file == nullptr || !file->open) finding("close of a file that is not open");
    // Closing without a commit drops the staged bytes; the stored file does not change.
    file->open = false;
}

const char* file_refusal() {
    count_call();
    return trust_refused ? "it belongs to another user" : nullptr;
}

bool file_trusted(File* file) {
    count_call();
    if (file == nullptr || !file->open) finding("trust test of a file that is not open");
    if (!machine.file_untrusted) return true;
    // Remembered for the rest of the run: from here on, setting the system clock or committing a
    // written file is a finding, and file_refusal() gives the reason.
    trust_refused = true;
    return false;
}

bool calibration_file_lock() {
    count_call();
    // The lock does not nest: a second request while it is held aborts, where a real one might
    // wait on itself.
    if (locked) finding("nested calibration_file_lock");
    locked = true;
    return true;
}

void calibration_file_unlock() {
    count_call();
    if (!locked) finding("unlock of a lock not held");
    locked = false;
}

bool signals_held = false;

void hold_ending_signals() {
    count_call();
    if (signals_held) finding("ending signals held twice");
    signals_held = true;
}

void release_ending_signals() {
    count_call();
    if (!signals_held) finding("ending signals released without being held");
    signals_held = false;
}

// Does nothing but count, so a loop that only idles still reaches the call bound.
void idle() { count_call(); }

void pause_milliseconds(uint32_t) { count_call(); }

// The run ends in the command line, which returns its exit code: the
// core never ends it itself.
void exit_program(int) { finding("exit_program() called inside the run"); }

// Prints the core's own message before aborting, so that the finding shows which failure was
// reached.
void fail(const char* message) {
    fprintf(stderr, "fake machine: fail(\"%s\") called inside the run\n", message);
    abort();
}

int vformat(char* buffer, size_t size, const char* pattern, va_list args) {
    // Must run before the host's vsnprintf(), which supports more than the backends do and would
    // let an unportable pattern pass.
    check_pattern(pattern);
    return vsnprintf(buffer, size, pattern, args);
}

int format(char* buffer, size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // Goes through vformat() so that these patterns get the same check. The result is the full
    // length of the text, even when the buffer was too small to hold it.
    const int n = vformat(buffer, size, pattern, args);
    va_end(args);
    return n;
}

}  // namespace platform
