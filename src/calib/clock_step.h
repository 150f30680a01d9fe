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
#ifndef KEP_CALIB_CLOCK_STEP_H
#define KEP_CALIB_CLOCK_STEP_H

#include <stdint.h>

#include "calendar/stamp.h"
#include "calib/calibration_file.h"

struct ClockStep {
    DateTime to;       // what the system clock is set to
    int64_t to_at;     // that as a moment
    DateTime shown;    // what it showed, read at the moment below
    int64_t shown_at;  // that reading as a moment
    uint32_t read_at;  // platform::elapsed_milliseconds() at that reading
    bool rtc_followed; // (set by begin_clock_step) the RTC took the setting
};

// The clock read now, for a step to start from.
void start_clock_step(ClockStep* step);
// Aims the step at the moment meant for the reading, moved on by the clock
// time passed since, so that a slow disk does not become an error of the
// clock.
void aim_clock_step(ClockStep* step, int64_t moment_at_reading);

// Stages the record in file (an update or a create), holds the ending
// signals and sets the clock. false, having said why and put everything
// back (the file released, the signals let go): the run fails.
bool begin_clock_step(platform::File* file, const CalibrationRecord* record, ClockStep* step);
// After a begin that succeeded (and the report, if any): commits the record,
// or puts the clock back and says why; lets the signals go. The file is
// released either way.
bool end_clock_step(platform::File* file, const ClockStep* step);

#endif
