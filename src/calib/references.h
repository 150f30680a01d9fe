// What the monitor asks of the references (calib/reference.cpp): the
// update it found starts a calibration, or is a reference.
#ifndef KEP_CALIB_REFERENCES_H
#define KEP_CALIB_REFERENCES_H

#include "calib/calibration.h"

struct DateTime;

// A new calibration starting at the clock's reading, which *start receives.
bool start_calibration_now(DateTime* start, ReportStyle style);
// The clock read clock_stamp when correct was the correct time; only the
// record is written (someone else has set the clock). error_ms: the clock's
// error then, as the monitor measured the setting.
bool take_reference(const DateTime* clock_stamp, const DateTime* correct, int64_t error_ms, ReportStyle style);

#endif
