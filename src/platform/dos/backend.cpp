// The DOS backend of the platform layer: the clocks, the country
// information, standard output and error, the program itself. The console
// is console.cpp, the calibration file files.cpp.
//
// Standard output and error are DOS handles 1 and 2 (int 21h 40h: BX
// handle, CX count, DS:DX data -> AX written, carry on error). The core
// writes "\n"; on the way out it becomes CR LF, as a DOS C library's text
// mode does, so files and the screen both get DOS line ends. Standard
// output is collected in a buffer that is flushed when it fills, before
// anything goes to standard error or the console (so the screen shows
// them in order), and at exit.
#include "platform/dos/backend.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/services.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/runtime/vformat.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kTickCountOffset = 0x006C;  // 32-bit, 18.2065 a second
// The environment block's segment, a word at 2Ch in the PSP.
constexpr uint16_t kEnvironmentOffset = 0x002C;

dos::Registers call21(dos::Registers r) {
    dos_int21(&r);
    return r;
}

dos::Registers call1a(dos::Registers r) {
    dos_int1a(&r);
    return r;
}

// --- Handles 1 and 2 ----------------------------------------------------

char out_buffer[512];
size_t out_used = 0;
bool out_failed = false;

// Writes raw bytes to a handle; false when DOS wrote fewer.
bool write_handle(uint16_t handle, const char* data, size_t length) {
    if (length == 0) return true;
    dos::Registers r = dos::request(0x40);
    r.ebx = handle;
    r.ecx = static_cast<uint32_t>(length);
    r.edx = dos::offset_of(data);
    r = call21(r);
    return !r.carry() && r.ax() == length;
}

void flush_out() {
    if (out_used != 0 && !write_handle(1, out_buffer, out_used)) out_failed = true;
    out_used = 0;
}

}  // namespace

// --- The system clock --------------------------------------------------------

void system_get_time(SystemTime* out) { *out = dos::time_from(call21(dos::request(0x2C))); }

void system_get_date(SystemDate* out) { *out = dos::date_from(call21(dos::request(0x2A))); }

// DOS reports a refusal in AL and nothing else: a setting never fails. Set
// Time and Set Date write the CMOS clock themselves on an AT, whatever the
// caller would rather.
SetResult system_set(const SystemTime* time, const SystemDate* date, Rtc) {
    bool taken = true;
    if (time != nullptr)
        taken = dos::time_is_settable(*time) && dos::set_accepted(call21(dos::set_time_request(*time)));
    if (date != nullptr) {
        taken = dos::date_is_settable(*date) && dos::set_accepted(call21(dos::set_date_request(*date))) && taken;
    }
    return taken && (time != nullptr || date != nullptr) ? SetResult::done : SetResult::refused;
}

bool rtc_moves_with_system_clock() { return true; }
// Set Time takes hundredths but the DOS clock keeps DOS's own: a step is the
// setting of the moment it leads to.
bool system_steps_exactly() { return false; }
SetResult system_step(int64_t, Rtc) { return SetResult::refused; }
// Set Time and Set Date wrote the CMOS clock with the system clock.
SetResult rtc_follow_system_clock() { return SetResult::done; }

// --- The RTC -------------------------------------------------------------------

// Read Time, then Read Date; either's carry flag says the clock is not
// running. The BIOS always answers.
RtcRead rtc_get(RtcTime* time, RtcDate* date) {
    bool running = true;
    if (time != nullptr) {
        const dos::Registers r = call1a(dos::request(0x02));
        *time = dos::rtc_time_from(r);
        running = !r.carry();
    }
    if (date != nullptr) {
        const dos::Registers r = call1a(dos::request(0x04));
        *date = dos::rtc_date_from(r);
        running = running && !r.carry();
    }
    return running ? RtcRead::running : RtcRead::not_running;
}

// The BIOS takes whatever BCD it is given: Set Time, then Set Date.
SetResult rtc_set(const RtcTime* time, const RtcDate* date) {
    if (time != nullptr) call1a(dos::rtc_set_time_request(*time));
    if (date != nullptr) call1a(dos::rtc_set_date_request(*date));
    return SetResult::done;
}

// The BIOS offers no wait for the RTC's update: the caller polls its seconds.
RtcUpdate rtc_wait_for_update(uint32_t) { return RtcUpdate::kNotSignalled; }

uint32_t tick_count() { return dos_far_read32(kBiosDataSegment, kTickCountOffset); }

uint32_t elapsed_milliseconds() {
    // The tick count jumps when the clock is set and falls to 0 at
    // midnight; only forward steps of under a minute count, so the result
    // never jumps (waits poll far more often than that).
    static uint32_t last_tick = 0;
    static uint32_t total_ticks = 0;
    static bool started = false;
    const uint32_t now = tick_count();
    if (!started) {
        started = true;
        last_tick = now;
    }
    const uint32_t step = now - last_tick;
    if (step < 18 * 60) total_ticks += step;
    last_tick = now;
    // 65536 / 1193180 seconds a tick: 54.9254 ms.
    return static_cast<uint32_t>(static_cast<uint64_t>(total_ticks) * 549254u / 10000u);
}

// DOS knows no summer time: its clock is the calibration's scale.
bool calibration_scale_offset(int32_t*) { return false; }
int32_t civil_ahead_of_scale(int64_t) { return 0; }
int32_t civil_ahead_of_scale_at_civil(int64_t) { return 0; }

// The clock and the keyboard are polled, the time slice given away between
// polls.
SecondWait wait_for_second_or_key(uint32_t bound_milliseconds) {
    const auto second = [] {
        SystemTime t{};
        system_get_time(&t);
        return static_cast<uint32_t>(t.hour << 16 | t.minute << 8 | t.second);
    };
    const uint32_t start = second();
    const uint32_t began = elapsed_milliseconds();
    for (;;) {
        if (key_pending()) return SecondWait::kKey;
        if (second() != start) return SecondWait::kSecond;
        if (elapsed_milliseconds() - began >= bound_milliseconds) return SecondWait::kBound;
        dos_release_time_slice();
    }
}

// DOS gives no notice of a setting of its clock; the monitor watches the
// tick count.
bool clock_watch_start() { return false; }
ClockWatch clock_watch_wait(uint32_t, uint32_t) { return ClockWatch::quiet; }
void clock_watch_stop() {}
int64_t clock_watch_step_milliseconds() { return 0; }

bool clock_kept_by_time_service() { return false; }

bool rtc_absent() { return false; }

bool clock_frequency(int32_t*) { return false; }

SetResult set_clock_frequency(int32_t) { return SetResult::failed; }
// One boot looks like another to DOS: a step is not noted.
BootIdentity boot_clock(BootClock*) { return BootIdentity::none; }

// --- Country ---------------------------------------------------------------

bool country_info(CountryInfo* out) {
    uint8_t block[dos::kCountryBlockSize + 14] = {};  // room for DOS 2's longer block
    const dos::Registers r = call21(dos::country_request(dos::offset_of(block)));
    if (r.carry()) return false;
    *out = dos::country_from_block(block);
    return true;
}

// --- Standard output and error ---------------------------------------------

bool stdout_is_terminal() {
    // IOCTL Get Device Information (44h, AL 00h): DX bit 7 set for a device.
    dos::Registers r = dos::request(0x44);
    r.ebx = 1;
    r = call21(r);
    return !r.carry() && (r.dx() & 0x80) != 0;
}

void out_write(const char* text, size_t length) {
    while (length != 0) {
        size_t produced = 0;
        const size_t used =
            dos::expand_newlines(text, length, out_buffer + out_used, sizeof out_buffer - out_used, &produced);
        out_used += produced;
        text += used;
        length -= used;
        if (length != 0) flush_out();
    }
}

void err_write(const char* text, size_t length) {
    flush_out();
    char line[128];
    while (length != 0) {
        size_t produced = 0;
        const size_t used = dos::expand_newlines(text, length, line, sizeof line, &produced);
        write_handle(2, line, produced);
        text += used;
        length -= used;
    }
}

// --- The program ------------------------------------------------------------

}  // namespace platform

const char* dos::program_path() {
    // The environment block: NUL-terminated "NAME=value" strings, an empty
    // one, a word count (1), then the program's full path.
    static char path[128];
    if (path[0] != '\0') return path;
    const uint16_t environment = static_cast<uint16_t>(dos_far_read32(dos_psp_segment, platform::kEnvironmentOffset));
    uint16_t at = 0;
    while (at < 0x7FFF && !(dos_far_read8(environment, at) == 0 && dos_far_read8(environment, at + 1) == 0)) ++at;
    at += 4;  // the two NULs and the count word
    size_t n = 0;
    while (n + 1 < sizeof path) {
        const char c = static_cast<char>(dos_far_read8(environment, at + n));
        if (c == '\0') break;
        path[n++] = c;
    }
    path[n] = '\0';
    if (n == 0) text::copy(path, sizeof path, "KEP.COM");
    return path;
}

namespace platform {

namespace {
uint8_t break_was = 0;
}  // namespace

void hold_ending_signals() {
    break_was = call21(dos::break_state_request()).dl();
    call21(dos::set_break_state_request(0));
}

void release_ending_signals() { call21(dos::set_break_state_request(break_was)); }

void idle() { dos_release_time_slice(); }

void pause_milliseconds(uint32_t) {}

void exit_program(int code) {
    flush_out();
    if (out_failed) {
        err_text("kep: cannot write standard output: disk full or device error\n");
        code = 255;
    }
    dos::Registers r = dos::request(0x4C);
    r.eax |= static_cast<uint8_t>(code);
    call21(r);
    for (;;) {
    }
}

void fail(const char* message) {
    err_text(message);
    err_text("\n");
    exit_program(255);
}

// --- Formatting ------------------------------------------------------------

int vformat(char* buffer, size_t size, const char* pattern, va_list args) {
    return runtime::vformat(buffer, size, pattern, args);
}

int format(char* buffer, size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const int n = runtime::vformat(buffer, size, pattern, args);
    va_end(args);
    return n;
}

}  // namespace platform

void dos::flush_standard_output() { platform::flush_out(); }
