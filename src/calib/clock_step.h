// A step of the system clock that a new record accounts for (-d, and -r
// and -n with a time): the clock and the record must never disagree, or the
// next run would make the same correction again, or measure an error that
// was never there.
//
// So the new record is staged (written and flushed beside the file) before
// the clock is set, leaving only the final rename to fail after it, and the
// ending signals are held across the setting and the rename, so that one
// arriving then takes effect after both. Whatever fails, the clock is put
// back (the RTC with it) and the record stays as it was, or the message
// says how far the clock was moved and that the file could not follow.
//
// Against a kill that no signal handler sees (kill -9, a crash), the record
// first notes the step it is about to make where the platform can tell one
// boot from another (the Linux host): the record it leads to, the step, and
// the clock then (the boot, the time of day, the time since the boot). The
// next run in the same boot tells from the two clocks whether the step was
// made, and takes the record that goes with the clock; after a restart it
// cannot tell, and a step from the record is refused until -rr or -n.
#ifndef KEP_CALIB_CLOCK_STEP_H
#define KEP_CALIB_CLOCK_STEP_H

#include <stdint.h>

#include "calendar/stamp.h"
#include "calib/record_file.h"

// Where the platform steps the system clock exactly (the Linux host), a
// step moves it by the correction (-d: whole seconds, its fraction kept) or
// to the typed second's start (-r and -n with a time), and a put-back moves
// it back by the same offset; elsewhere each is a setting of the moment it
// leads to, hundredths 10, as DOS sets the clock.
struct ClockStep {
    DateTime to;         // what the system clock is set to
    int64_t to_at;       // that as a moment
    int64_t meant;       // the moment meant for the reading (aim_clock_step)
    DateTime shown;      // what it showed, read at the moment below
    int64_t shown_at;    // that reading as a moment
    uint32_t read_at;    // platform::elapsed_milliseconds() at that reading
    int16_t hundredths;  // that reading's hundredths; -1: not the system clock's
    bool typed;          // the moment meant is a typed second: set at its start
    bool noted;          // (set by begin_clock_step) the record notes the step
    bool rtc_followed;   // (set by begin_clock_step) the RTC took the setting
    int64_t stepped_ms;  // (set by begin_clock_step) the exact step made, or 0
};

// Whether the system clock holds a setting: done, or done without an RTC
// to follow it.
bool setting_took(platform::SetResult result);

// The exact offset of a step, in milliseconds, from a reading of the system
// clock (its moment and hundredths) to the moment meant for it: whole
// seconds, or to the start of a typed second, the reading's fraction (known
// to a hundredth) taken off to the nearest 5 ms.
int64_t exact_step_milliseconds(int64_t shown_at, int16_t hundredths, int64_t meant, bool typed);

// The clock read now, for a step to start from. false: it could not be
// read (the reason is on standard error).
bool start_clock_step(ClockStep* step);
// Aims the step at the moment meant for the reading, moved on by the clock
// time passed since; it is aimed again just before the clock is set, so
// that a slow disk does not become an error of the clock. false as above.
bool aim_clock_step(ClockStep* step, int64_t moment_at_reading);

// Whether the record the file read is to note the step first (-d, -r: it
// leads from that record to the new one), or the file holds none (-n).
enum class StepFrom : uint8_t { record_read, nothing };

// Notes the step in the record read (StepFrom::record_read), stages the
// record after, holds the ending signals and sets the clock. false, having
// said why and put everything back (the file released, the signals let
// go): the run fails.
bool begin_clock_step(RecordFile* file, StepFrom from, const CalibrationRecord* after, ClockStep* step);
// A step that no record accounts for (a typed reference in the clock's own
// second: nothing measured, so nothing to stage or note): the clock set as
// begin_clock_step sets it, aimed at the moment meant for the reading, or
// put back with the reason when it does not take the setting. false: the
// run fails.
bool make_unrecorded_clock_step(ClockStep* step, int64_t moment_at_reading);
// After a begin that succeeded (and the report, if any): commits the record,
// or puts the clock back and says why; lets the signals go. The file is
// released either way.
bool end_clock_step(RecordFile* file, const ClockStep* step);

#endif
