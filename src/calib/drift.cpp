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
#include "clock/conventions.h"
#include "format/format_engine.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

// From 1980 (where the DOS clock begins) to the last year DOS takes; a
// later moment on the current date needs only its time set, which every
// clock takes.
bool clock_can_hold(int64_t expected, const DateTime* now_stamp, DateTime* stamp) {
    if (expected < 0) return false;
    stamp_of(expected, stamp);
    return stamp->date.year <= dos_rules::kLastYear || same_date(stamp->date, now_stamp->date);
}

constexpr char kRemedy[] = "Use -rr if the clock is right now, or -n to start a new calibration.\n";

// A step that the record cannot justify is never made: the record was
// taken by a clock that has since lost its time (a dead battery), or it
// measured a typo, or someone forged it. Each refusal says why, sets and
// writes nothing: false.
bool plausible(const CalibrationRecord* record, int64_t reference, int64_t elapsed, int64_t now) {
    if (reference > now || elapsed < 0) {
        char stamp[kBriefStampRoom];
        platform::err_format(
            "The last reference or adjustment (%s) lies after the current time - no adjustment made.\n",
            brief_stamp_at(stamp, sizeof stamp, reference));
        platform::err_text(kRemedy);
        return false;
    }
    // The rate |T| / (T + L) of the correct time covered: beyond 1 % (864
    // seconds a day) no clock that keeps time at all drifts, and a covered
    // time that is not positive is no measurement.
    const int64_t correction = record->total_correction;
    const int64_t covered = correction + record->total_elapsed;
    const int64_t size = correction < 0 ? -correction : correction;
    if (covered > 0 && size * 100 <= covered) return true;
    char figure[48];
    bool gains = false;
    if (!rate_text(figure, sizeof figure, record->total_correction, record->total_elapsed,
                   conventions.decimal_separator, &gains)) {
        platform::err_text("The calibration's rate cannot be worked out from its record - no adjustment made.\n");
    } else {
        platform::err_format(
            "The calibration's rate (%s seconds a day) is beyond what a clock drifts - no adjustment made.\n", figure);
    }
    platform::err_text(kRemedy);
    return false;
}

// A clock kept by a time service is corrected by it: a step of our own
// would fight it, and the rate measured before it took over no longer holds.
// The service keeps the clock right, so the current time is the new
// reference, as -rr takes it: a later correction offline starts from a
// recent one, not from weeks of the service's keeping.
bool beside_time_service(ReportStyle style, bool* done) {
    if (!platform::clock_kept_by_time_service()) return false;
    if (!style.quiet) {
        platform::out_text("The system clock is kept by a time service; the current time is taken as the reference.\n");
    }
    *done = set_reference_now(style);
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
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    bool done = false;
    if (beside_time_service(style, &done)) return done;
    const bool quiet = style.quiet;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::update, &record);
    if (file == nullptr || !require_trusted_calibration_file(file)) return false;
    if (refused_for_unsettled_step(&record)) {
        platform::file_close(file);
        return false;
    }

    ClockStep step{};
    if (!start_clock_step(&step)) {
        platform::file_close(file);
        return false;
    }
    const DateTime now_stamp = step.shown;
    const int64_t now = step.shown_at;
    const int64_t reference = recalled_moment(record.reference_time, now);

    if (record.total_elapsed == 0) {
        platform::file_close(file);
        if (!quiet) report_in_progress(reference, now - reference);
        return true;
    }

    const int64_t elapsed = now - measured_from(&record, reference);
    if (!plausible(&record, reference, elapsed, now)) {
        platform::file_close(file);
        return false;
    }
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
        const CalibrationRecord before = record;
        fold_correction(&record, elapsed, correction, expected);
        if (!aim_clock_step(&step, expected)) {
            platform::file_close(file);
            return false;
        }
        if (!begin_clock_step(&file, &before, &record, &step) || !end_clock_step(file, &before, &step)) return false;
        if (!quiet) report_adjustment(&expected_stamp, &now_stamp, expected - now);
    }
    if (!quiet) report_since(expected != now, expected - reference, reference);
    return true;
}
