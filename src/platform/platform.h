// The platform layer: everything the core needs from the machine it runs on.
//
// The core (cli, calendar, format, clock, calib) reaches the outside world only
// through these functions. Each backend defines all of them:
//   linux/   the Linux host (real clock, /dev/rtc0, locale, /dev/tty, the
//            process, files) and the choice of backend at start-up;
//   virtual_pc/  the virtual PC (a text file named by KEP_MACHINE) in place
//            of the host's clocks, country and keys, on the Linux build;
//   shared/  what those two share (naive local time, code page 437 at the
//            edges); dos_rules.h, what DOS refuses and BCD, for every backend;
//   dos/     a real-mode DOS program (int 21h, int 1Ah, BIOS data area).
// Text crossing this boundary is code page 437; a backend converts at its own
// edges where the host speaks another character set.
#ifndef KEP_PLATFORM_PLATFORM_H
#define KEP_PLATFORM_PLATFORM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace platform {

// --- The system clock (the DOS clock: int 21h 2Ch/2Dh/2Ah/2Bh) -------------

struct SystemTime {
    uint8_t hour;        // 0..23
    uint8_t minute;      // 0..59
    uint8_t second;      // 0..59
    uint8_t hundredths;  // 0..99
};

struct SystemDate {
    uint16_t year;    // full year
    uint8_t month;    // 1..12
    uint8_t day;      // 1..31
    uint8_t weekday;  // 0 = Sunday .. 6 (reads only)
};

void system_get_time(SystemTime* out);
void system_get_date(SystemDate* out);

// What a setting did. The core ignores a refusal, as DOS programs do; a
// failure ends the action, which puts back what it had already changed.
enum class SetResult : uint8_t {
    done,
    refused,   // a part DOS refuses (hour > 23, minute or second > 59,
               // hundredths > 99; a date that is not a real day or a year
               // outside 1980..2099) was left out, nothing said; the other
               // part given was still set, as DOS sets it alone
    failed,    // the OS refused (no permission, a read-only guard, an RTC it
               // cannot reach or a value it cannot hold): nothing changed,
               // and the reason is on standard error
    partly,    // the OS refused the date after the time was set (a clock set
               // in two steps): the clock holds the new time; the reason is
               // on standard error
    rtc_kept,  // the system clock was set, but the RTC could not follow it
               // (the reason is on standard error, one line): it keeps its
               // own time
    no_rtc,    // the system clock was set; there is no RTC to follow it
};

// Whether a setting of the system clock also sets the RTC to the system
// clock's whole new moment, as DOS does on an AT (its Set Time and Set Date
// write the CMOS clock) and as the Linux host does, so that the next start
// of the machine begins from it.
enum class Rtc : uint8_t {
    follows,
    keeps,  // the RTC runs on as it is (-k, -s), where the platform can
};

// Sets the parts given (null: not given) as one step where the platform
// can: a valid time and a valid date are one setting of the clock on the
// host, so nothing can come between them.
SetResult system_set(const SystemTime* time, const SystemDate* date, Rtc rtc);
// true where even Rtc::keeps moves the RTC (DOS, the virtual PC): a caller
// that must keep it writes it back.
bool rtc_moves_with_system_clock();

// Whether the system clock takes a setting's hundredths as given and can be
// moved by an exact offset (system_step), as the Linux host's clock, read to
// the nanosecond, can: a whole-second step there keeps the clock's fraction.
// false where a setting is DOS's Set Time, hundredths 10 (DOS, the virtual
// PC): a step there is the setting of the moment it leads to.
bool system_steps_exactly();
// Moves the system clock by exactly milliseconds (forward positive) as one
// step, the rest of its fraction kept; the RTC follows in phase unless told.
// What the results mean: as for system_set (never partly). Where
// system_steps_exactly() is false nothing is set: refused.
SetResult system_step(int64_t milliseconds, Rtc rtc);

// --- The real-time clock (BIOS int 1Ah 02h/03h/04h/05h), all fields BCD -----

struct RtcTime {
    uint8_t hour;    // BCD
    uint8_t minute;  // BCD
    uint8_t second;  // BCD
};

struct RtcDate {
    uint8_t century;  // BCD, e.g. 0x20
    uint8_t year;     // BCD year within the century
    uint8_t month;    // BCD
    uint8_t day;      // BCD
};

// What a reading of the RTC found.
enum class RtcRead : uint8_t {
    running,
    not_running,  // the RTC reports that it is not running (the BIOS carry
                  // flag; the host's driver: no valid time): the fields hold
                  // whatever the clock returned (zero on the host)
    failed,       // it could not be read (no device, or one held by another
                  // program): the fields are zero, and the reason is on
                  // standard error (one line)
};
// Reads the parts asked (null: not asked) in one reading. The core ends the
// action on a failed one and reads a clock that is not running as it
// stands, as DOS programs do (only a wait for its next second reports it).
RtcRead rtc_get(RtcTime* time, RtcDate* date);
// Sets the parts given (null: not given; neither: done, nothing touched) as
// one setting where the platform can: the host writes the driver's
// registers once, so that nothing comes between them; DOS makes its two
// BIOS calls, time then date. Never refused: the BIOS and the virtual PC
// take whatever BCD they are given; the host's kernel keeps only real
// times, so there an impossible value fails, as does an RTC it cannot
// reach or whose driver will not hold the value: nothing changed.
SetResult rtc_set(const RtcTime* time, const RtcDate* date);

// Waits, at most bound_milliseconds, for the RTC's next update (the start of
// its next second) where the hardware signals it (an update interrupt).
enum class RtcUpdate : uint8_t {
    kArrived,       // the RTC has just begun a new second
    kNotSignalled,  // the RTC cannot signal its updates: poll its seconds
    kNone,          // none within the bound: the RTC is not running
    kUnreadable,    // the RTC could not be opened: the reason is on
                    // standard error (one line)
};
RtcUpdate rtc_wait_for_update(uint32_t bound_milliseconds);

// The RTC set to the system clock's moment, in phase with it: for a step of
// the system clock whose RTC write was cut short. Where the RTC moves with
// the system clock (DOS, the virtual PC) there is nothing left to do: done.
// rtc_kept: it could not be written (the reason is on standard error).
SetResult rtc_follow_system_clock();

// The BIOS timer tick count (0040h:006Ch): about 18.2 a second, 0 at
// midnight, jumping when the system clock is set.
uint32_t tick_count();

// A monotonic count of milliseconds for bounding waits: it never jumps when
// a clock is set (DOS: derived from the tick count).
uint32_t elapsed_milliseconds();

// --- The calibration's time scale --------------------------------------------
//
// Calibration measures and stores moments on a scale that does not jump when
// summer time begins or ends. On the Linux host it is local standard time
// (UTC plus the zone's standard offset), which is what a DOS clock shows
// outside summer time; DOS and the virtual PC know no summer time, so there
// the scale is the clock's own local time. Moments are seconds since
// 1980-01-01 00:00. Both functions say how many seconds local civil time
// (what the clock shows) is ahead of the scale; 0 on DOS and the virtual PC.

// The scale's offset from UTC in seconds east (the zone's standard offset
// on the Linux host); false where the scale is the clock's own local time,
// with no zone (DOS, the virtual PC). A record names it, so that a run
// under another zone reads the same moments.
bool calibration_scale_offset(int32_t* seconds_east);
// At the moment the scale shows scale_seconds.
int32_t civil_ahead_of_scale(int64_t scale_seconds);
// At the moment local civil time shows civil_seconds. A civil time shown
// twice (the hour repeated when summer time ends) is taken at its occurrence
// nearer to the present; one never shown (the hour skipped when it begins)
// as the time before the change would have shown it.
int32_t civil_ahead_of_scale_at_civil(int64_t civil_seconds);

// --- Watching for a setting of the system clock ------------------------------

enum class ClockWatch {
    quiet,  // the time passed
    key,    // a key is pending (not read)
    set,    // the system clock was set
};

// Starts watching for the system clock to be set by anyone. false: this
// platform gives no such notice, and the caller watches the tick count
// instead (DOS, the virtual PC).
bool clock_watch_start();
// Sleeps for about milliseconds, waking early for a key or for a setting of
// the system clock that moved it by more than least_step_milliseconds
// either way since the watch started or last reported one.
ClockWatch clock_watch_wait(uint32_t milliseconds, uint32_t least_step_milliseconds);
void clock_watch_stop();

// --- The step a watch found -------------------------------------------------

// After clock_watch_wait() reported a setting: how far it moved the system
// clock, in milliseconds (forward positive), as the platform measured it
// against a clock that neither jumps nor stops, so that time the program
// spent stopped (^Z, SIGSTOP) or waiting for the processor is no part of
// it. The clock's reading just before the setting is the reading after it
// less this step. 0 where clock_watch_start() returns false.
int64_t clock_watch_step_milliseconds();

// The clock as a record notes it before a step, so that a later run can
// tell whether a step cut short by a kill was made: the boot, the time of
// day, and a clock that neither jumps nor stops in a suspend.
struct BootClock {
    uint8_t boot[16];  // this boot's identity
    int64_t real_ms;   // the system clock, milliseconds since 1970
    int64_t boot_ms;   // milliseconds since the boot
    // Milliseconds the machine has run since the boot (CLOCK_MONOTONIC: a
    // suspend is not counted); not in a note.
    int64_t running_ms;
};
enum class BootIdentity : uint8_t {
    known,       // *out holds the clock
    none,        // the platform cannot tell one boot from another (DOS,
                 // the virtual PC): a step there is not noted
    unreadable,  // the host has one but it cannot be read (the reason is
                 // on standard error): a step must not be made un-noted
};
BootIdentity boot_clock(BootClock* out);

// true on a machine without an RTC at all (the Linux host without
// /dev/rtc0): the system clock alone keeps the time.
bool rtc_absent();

// The kernel's frequency of the system clock (ADJ_FREQUENCY), in ns a
// second (parts per billion, faster positive): read into *ppb, false where
// there is none (DOS, the virtual PC) or it cannot be read.
bool clock_frequency(int32_t* ppb);
// Sets it (the kernel takes at most 500 ppm either way), the clock's status
// left as it is, so that the clock still reads as kept by no time service.
// failed (the reason on standard error): not set, also where the platform
// has no such frequency.
SetResult set_clock_frequency(int32_t ppb);

// true when the kernel reports that a time service keeps the system clock
// synchronised, so that a correction of its own would fight it. false on
// DOS and the virtual PC.
bool clock_kept_by_time_service();

// --- Waiting for the system clock's next second ------------------------------

enum class SecondWait : uint8_t {
    kSecond,  // the system clock has begun a new second, or was set
    kKey,     // a key is pending (not read)
    kBound,   // the bound passed first
};

// Sleeps until the system clock begins its next whole second, a key is
// pending or bound_milliseconds have passed, whichever comes first, so that
// a running clock wakes once a second and redraws as the second begins. A
// setting of the system clock ends the wait too: the caller reads it again.
// DOS gives the rest of its time slice to a multitasker while it waits.
SecondWait wait_for_second_or_key(uint32_t bound_milliseconds);

// --- Country information (int 21h 38h) -------------------------------------

struct CountryInfo {
    int16_t date_order;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char thousands_separator;
    char decimal_separator;
    char date_separator;
    char time_separator;
    uint8_t time_format;  // bit 0 set: 24-hour clock
};

// false: the request was refused; the edition's defaults stay.
bool country_info(CountryInfo* out);

// --- The console (direct to the screen, not standard output) ---------------

void console_write(const char* text);  // at the cursor
void console_put(char c);
void console_clear_to_eol();
int console_row();  // 0-based row of the cursor
void console_move(int row, int column);
bool key_pending();
int read_key();       // without echo; waits for a key
void discard_keys();  // every key waiting, as one step

// --- Standard output and standard error ------------------------------------

bool stdout_is_terminal();  // handle 1 is a character device
void out_write(const char* text, size_t length);
void err_write(const char* text, size_t length);

// --- The calibration file ---------------------------------------------------
//
// The one file that holds the calibration record. Where it lies is the
// backend's to decide, when an action first asks for it (Linux: KEP_DAT,
// else the installed programs' own, else beside the program; DOS: beside
// the program).

// Its name as messages show it, or null when it cannot be named within
// kCalibrationNameRoom (calibration_file_problem() then says why, as a
// sentence for a message of its own).
constexpr size_t kCalibrationNameRoom = 1024;
const char* calibration_file_name();
const char* calibration_file_problem();
bool calibration_file_exists();

struct File;

enum class FileMode {
    read,    // "rb": an existing file, reading only
    update,  // "rb+": an existing, writable file, read and then rewritten
    create,  // "wb": created or replaced
};

// null when the file cannot be opened in that mode (file_refusal() may say
// why). What an update or a create writes takes effect only at
// file_commit(), as one step: a crash or a kill leaves the old contents or
// the new ones, never a mixture or an empty file.
File* calibration_file_open(FileMode mode);
size_t file_read(File* file, void* data, size_t length);
size_t file_write(File* file, const void* data, size_t length);
bool file_rewind(File* file);
// Writes and flushes what was written beside the file, so that only
// file_commit()'s final step can still fail (for an operation that must
// know this before it acts). false: nothing changed, nothing staged.
bool file_stage(File* file);
// Puts what was written in place (staging it first when needed) and
// releases the file. false: the file stays as it was.
bool file_commit(File* file);
// Releases the file, committing nothing: it stays as it was.
void file_close(File* file);

// Why the last calibration_file_open() that returned null, or
// file_trusted() that returned false, refused the file: a few words for a
// message ("it is a device, not a regular file"), or null.
const char* file_refusal();

// Whether the file may be used to set the clock. A program run by the
// superuser does not take that from a file that another user owns or may
// write, or that lies in a folder such a user may change.
bool file_trusted(File* file);

// Serialises whole calibration operations between processes: held from
// before the first read to after the last write of one operation. Nested
// calls are not supported. false: it could not be had, and the reason is on
// standard error.
bool calibration_file_lock();
void calibration_file_unlock();

// --- The program itself -------------------------------------------------------

// Called by polling loops between polls: a short sleep on a multitasking OS,
// nothing (or a DOS idle call) under DOS.
void idle();
// A longer pause of about that many milliseconds, for a loop that knows it
// has nothing to do for a while (DOS returns at once: it has no one to
// give the time to).
void pause_milliseconds(uint32_t milliseconds);

// Across a step that must not be cut in two (the clock set and the record
// that accounts for it put in place), the ending signals (^C and
// Ctrl-Break on DOS) are held: one that arrives takes effect at the
// release. Not nested.
void hold_ending_signals();
void release_ending_signals();

// Ends the run, from the program's entry only: flushes standard output (a
// failure to write it is reported and turns the code into 255), restores
// the console, exits. The core returns its exit code instead.
[[noreturn]] void exit_program(int code);

// For a fault of the platform itself that leaves no way on (a simulated
// machine's file that cannot be read, no memory left): writes message (and
// a newline) to standard error and ends the run with exit code 255. The
// core never calls it: its failures return to the command line.
[[noreturn]] void fail(const char* message);

// --- Formatting (the C library's vsnprintf semantics) ----------------------

// Writes at most size - 1 characters and a NUL; returns the length the full
// text would have had. The patterns the core uses: %d %i %u %ld %lu with
// flags "-", "0", width (also "*"), %s with width and "-", %c, %%, %.2f.
int format(char* buffer, size_t size, const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int vformat(char* buffer, size_t size, const char* pattern, va_list args);

}  // namespace platform

#endif
