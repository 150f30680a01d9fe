// Drift correction: the rate of the record predicts the correct time from
// the clock time passed since the last reference or adjustment; the clock is
// set to it (calib/clock_step.h: the clock and the record never disagree)
// and the correction is folded into the totals, keeping the rate.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/clock_step.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "clock/clock_source.h"
#include "format/format_engine.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

bool same_date(const CalendarDate* a, const CalendarDate* b) {
    return a->day == b->day && a->month == b->month && a->year == b->year;
}

// From 1980 (where the DOS clock begins) to the last year DOS takes; a
// later moment on the current date needs only its time set, which every
// clock takes.
bool clock_can_hold(int64_t expected, const DateTime* now_stamp, DateTime* stamp) {
    if (expected < 0) return false;
    stamp_of(expected, stamp);
    return stamp->date.year <= dos_rules::kLastYear || same_date(&stamp->date, &now_stamp->date);
}

// A clock kept by a time service is corrected by it: a step of our own
// would fight it, and the rate measured before it took over no longer holds.
bool refused_beside_time_service() {
    if (!platform::clock_kept_by_time_service()) return false;
    platform::err_text("The system clock is kept by a time service; drift correction is left to it.\n");
    return true;
}

void report_correct(const DateTime* now_stamp) {
    char current[kBriefStampRoom];
    platform::out_format("Current time (%s) is correct - no adjustment made.\n",
                         format_stamp(current, sizeof current, "$+T", now_stamp));
}

void report_adjustment(const DateTime* expected_stamp, const DateTime* now_stamp, int64_t error) {
    char expected_text[kBriefStampRoom];
    char current_text[kBriefStampRoom];
    char size[kDurationTextRoom];
    platform::out_format("Expected time: %s\nCurrent  time: %s (a %s of %s)\n",
                         format_brief_stamp(expected_text, sizeof expected_text, expected_stamp),
                         format_brief_stamp(current_text, sizeof current_text, now_stamp), error > 0 ? "loss" : "gain",
                         seconds_text(size, sizeof size, error));
}

void report_since(bool adjusted, int64_t span, int64_t reference) {
    char reference_text[kBriefStampRoom];
    char span_text[kDurationTextRoom];
    platform::out_format("\nIt %s %s since the last adjustment\n(which was at %s).\n", adjusted ? "was" : "has been",
                         seconds_text(span_text, sizeof span_text, span),
                         brief_stamp_at(reference_text, sizeof reference_text, reference));
}

}  // namespace

bool correct_drift(ReportStyle style) {
    if (refused_beside_time_service()) return false;
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    const bool quiet = style.quiet;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::update, &record);
    if (file == nullptr || !require_trusted_calibration_file(file)) return false;

    ClockStep step{};
    start_clock_step(&step);
    const DateTime now_stamp = step.shown;
    const int64_t now = step.shown_at;
    const int64_t reference = recalled_moment(record.reference_time, now);

    if (record.total_elapsed == 0) {
        platform::file_close(file);
        if (!quiet) report_in_progress(reference, now - reference);
        return true;
    }

    const int64_t elapsed = now - measured_from(&record, reference);
    const int64_t correction = predicted_correction(record.total_correction, elapsed, record.total_elapsed);
    const int64_t expected = now + correction;
    if (expected == now) {
        // Nothing is written: the predicted error keeps growing from the
        // same reference and is corrected once it reaches a whole second.
        platform::file_close(file);
        if (!quiet) report_correct(&now_stamp);
    } else {
        DateTime expected_stamp{};
        if (!clock_can_hold(expected, &now_stamp, &expected_stamp)) {
            platform::file_close(file);
            platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
            return false;
        }
        fold_correction(&record, elapsed, correction, expected);
        aim_clock_step(&step, expected);
        if (!begin_clock_step(file, &record, &step) || !end_clock_step(file, &step)) return false;
        if (!quiet) report_adjustment(&expected_stamp, &now_stamp, expected - now);
    }
    if (!quiet) report_since(expected != now, expected - reference, reference);
    return true;
}
