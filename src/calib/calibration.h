// Drift calibration: start and references, the monitor for an external
// update of the clock, drift correction and the calibration report.
#ifndef KEP_CALIB_CALIBRATION_H
#define KEP_CALIB_CALIBRATION_H

#include <stddef.h>
#include <stdint.h>

#include "calib/calibration_file.h"

struct DateTime;

// What the command line asks of the reports: quiet (-q) leaves out the
// start, reference and drift reports; brief (a brief level above 0) runs
// some of their lines on instead of breaking them.
struct ReportStyle {
    bool quiet;
    bool brief;
};

// Room that always holds a brief stamp of either edition.
constexpr size_t kBriefStampRoom = 96;

// clock_stamp null: start a new calibration (correct is overwritten with the
// clock's reading). Otherwise record a reference.
void take_reference(const DateTime* clock_stamp, DateTime* correct, ReportStyle style);
void set_reference_now(ReportStyle style);
char* format_brief_stamp(char* buffer, size_t size, const DateTime* stamp);
void report_rate(int32_t total_correction, int32_t total_elapsed);
// start_new (-n with -m): the update found starts a new calibration.
void monitor_update(ReportStyle style, bool start_new);
void correct_drift(ReportStyle style);
// Printed whatever style.quiet says.
void view_calibration(ReportStyle style);

#endif
