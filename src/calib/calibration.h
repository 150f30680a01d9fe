// Drift calibration: start and references, the monitor for an external
// update of the clock, drift correction and the calibration report.
#ifndef KEP_CALIB_CALIBRATION_H
#define KEP_CALIB_CALIBRATION_H

#include <stddef.h>
#include <stdint.h>

#include "calib/calibration_file.h"

struct DateTime;
struct TimeOfDay;

// What the command line asks of the reports: quiet (-q) leaves out the
// start, reference and drift reports; brief (a brief level above 0) runs
// some of their lines on instead of breaking them.
struct ReportStyle {
    bool quiet;
    bool brief;
};

// Room that always holds a brief stamp of either edition.
constexpr size_t kBriefStampRoom = 96;

// Each operation returns false when it failed, having said why on standard
// error and left the clock and the record as they were (or said where they
// disagree); the run then ends with exit code 255.

// clock_stamp null: start a new calibration (correct is overwritten with the
// clock's reading). Otherwise record a reference: the clock read
// clock_stamp when the correct time was correct (the monitor's, after
// someone else set the clock).
bool take_reference(const DateTime* clock_stamp, DateTime* correct, ReportStyle style);
// -n: a new calibration, starting now, or at the time and date given (the
// parts the clock takes: null, or -1 for a part not given), which the
// system clock is set to, with its RTC, together with the new record.
bool start_calibration_at(const DateTime* given, ReportStyle style);
// -r with a time: the time typed is correct now; the system clock is set to
// it, with its RTC, together with the record of its error.
bool take_reference_at(const TimeOfDay* correct_time, ReportStyle style);
bool set_reference_now(ReportStyle style);
char* format_brief_stamp(char* buffer, size_t size, const DateTime* stamp);
void report_rate(int32_t total_correction, int32_t total_elapsed);
// start_new (-n with -m): the update found starts a new calibration.
bool monitor_update(ReportStyle style, bool start_new);
bool correct_drift(ReportStyle style);
// Printed whatever style.quiet says.
bool view_calibration(ReportStyle style);

#endif
