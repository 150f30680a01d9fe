// The pieces every calibration report shares: moments
// (calib/calibration_time.h) and spans of any size as text, the rate line.
#ifndef KEP_CALIB_REPORT_LINES_H
#define KEP_CALIB_REPORT_LINES_H

#include <stddef.h>
#include <stdint.h>

struct DateTime;

// Room that always holds a brief stamp of either edition.
constexpr size_t kBriefStampRoom = 96;

// A stamp in the edition's brief layout.
char* format_brief_stamp(char* buffer, size_t size, const DateTime* stamp);
// The brief stamp of a moment.
char* brief_stamp_at(char* buffer, size_t size, int64_t moment);
// format_seconds of a span, its size clamped to what a 32-bit count holds.
const char* seconds_text(char* buffer, size_t size, int64_t seconds);

// "The clock gains ... seconds a day.", or that there is no rate yet.
void report_rate(int32_t total_correction, int32_t total_elapsed);
// "Calibration started at ... and has been in progress for ...": a
// calibration that has no reference yet.
void report_in_progress(int64_t reference, int64_t since);

#endif
