// The Linux host's keeping of the clock with its model (calib/clock_model.h):
// reading the clocks the model needs, the kernel's frequency, the boot run,
// the exact steps that correct what remains, and -v's lines. DOS and the
// virtual PC keep no model: every function here is asked only where
// keeps_clock_model() says so.
#ifndef KEP_CALIB_CLOCK_KEEPING_H
#define KEP_CALIB_CLOCK_KEEPING_H

#include <stdint.h>

#include "calib/calibration.h"
#include "calib/clock_model.h"
#include "calib/record_file.h"

// Where the system clock is stepped exactly and the calibration's scale has
// a zone: the Linux host.
bool keeps_clock_model();
// The clocks now; false (said why) when this boot's identity cannot be read.
bool read_model_clock(ModelClock* now);
// The model the file keeps brought up to now: a new one where it keeps
// none (the clock taken as right), one whose accounting is lost where
// another boot came with no boot run.
ClockModel model_now(const ClockModel* kept, const ModelClock* now);
// The UTC milliseconds since 1970 of a moment on the calibration's scale.
int64_t utc_ms_of(int64_t moment);

// The kernel's frequency that cancels the running rate, put in force and
// recorded in the model, unless a time service keeps the clock (then
// nothing is touched). A refusal has said why; the model keeps what is in
// force.
void put_frequency_in_force(ClockModel* model);

// -d, the first in a boot: the system clock set from the RTC read at its
// tick, corrected by the RTC's rate since kep last wrote it; the frequency
// put in force; the record written.
bool boot_from_rtc(RecordFile* file, ClockModel model, const ModelClock* now, ReportStyle style);

// The clock stepped by step_ms and the RTC written from it in phase, with
// the record and the model after them staged first, so that a failure puts
// everything back; or, step_ms 0, the RTC written (where it can be: the
// clock is right either way) and the record saved. now: the clocks the
// model was advanced to.
bool step_kept_clock(RecordFile* file, const CalibrationRecord* record, ClockModel* model, int64_t step_ms,
                     const ModelClock* now);

// -v's lines: the running rate, the RTC's rate while the machine is off, the
// frequency in force.
void report_model(const ClockModel* model);

#endif
