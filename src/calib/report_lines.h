// Helpers of the calibration reports: moments (calib/calibration_time.h)
// and spans of any size as text.
#ifndef KEP_CALIB_REPORT_LINES_H
#define KEP_CALIB_REPORT_LINES_H

#include <stddef.h>
#include <stdint.h>

// The brief stamp of a moment.
char* brief_stamp_at(char* buffer, size_t size, int64_t moment);
// format_seconds of a span, its size clamped to what a 32-bit count holds.
const char* seconds_text(char* buffer, size_t size, int64_t seconds);

// "Calibration started at ... and has been in progress for ...": a
// calibration that has no reference yet.
void report_in_progress(int64_t reference, int64_t since);

#endif
