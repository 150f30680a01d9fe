// Drift calibration: start and references, the monitor for an external
// update of the clock, drift correction and the calibration report.
#ifndef KEP_CALIB_CALIBRATION_H
#define KEP_CALIB_CALIBRATION_H

#include <stddef.h>
#include <stdint.h>

#include "calib/calibration_file.h"

struct DateTime;

// Room that always holds a brief stamp of either edition.
constexpr size_t kBriefStampRoom = 96;

// clock_stamp null: start a new calibration (correct is overwritten with the
// clock's reading). Otherwise record a reference.
void take_reference(const DateTime* clock_stamp, DateTime* correct);
void set_reference_now();
char* format_brief_stamp(char* buffer, size_t size, const DateTime* stamp);
void report_rate(int32_t total_correction, int32_t total_elapsed);
void monitor_update();
void correct_drift();
void view_calibration();

#endif
