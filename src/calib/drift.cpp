// Drift correction: the rate of the record predicts the correct time from
// the clock time passed since the last reference or adjustment; the clock is
// set to it and the correction is folded into the totals, keeping the rate.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "cli/options.h"
#include "clock/clock_source.h"
#include "format/format_engine.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

bool same_date(const CalendarDate* a, const CalendarDate* b) {
    return a->day == b->day && a->month == b->month && a->year == b->year;
}

// The last year that the clock takes (DOS refuses a later one).
constexpr int16_t kLastYear = 2099;

// From 1980 (where the DOS clock begins) to the end of 2099; a later moment
// on the current date needs only its time set, which every clock takes.
bool clock_can_hold(int64_t expected, const DateTime* now_stamp, DateTime* stamp) {
    if (expected < 0) return false;
    stamp_of(expected, stamp);
    return stamp->date.year <= kLastYear || same_date(&stamp->date, &now_stamp->date);
}

// The system clock (always, whichever clock -t chose for reading) set to
// the expected stamp; the date only when it changes, so that a clock past
// the last year DOS takes can still have its time corrected. false: the
// clock refused a part.
bool set_clock_to(const DateTime* expected, const DateTime* now_stamp) {
    if (!system_set_time(&expected->time)) return false;
    return same_date(&expected->date, &now_stamp->date) || system_set_date(&expected->date);
}

// A clock kept by a time service is corrected by it: a step of our own
// would fight it, and the rate measured before it took over no longer holds.
void refuse_beside_time_service() {
    if (!platform::clock_kept_by_time_service()) return;
    platform::err_text("The system clock is kept by a time service; drift correction is left to it.\n");
    platform::exit_program(255);
}

}  // namespace

void correct_drift() {
    refuse_beside_time_service();
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return;
    }
    const bool quiet = options.quiet != 0;
    lock_calibration_file();
    CalibrationRecord record{};
    platform::File* file = open_calibration_file(platform::FileMode::update);
    read_calibration(file, &record);

    DateTime now_stamp{};
    const int64_t now = calibration_now(&now_stamp);
    const int64_t reference = recalled_moment(record.reference_time, now);

    if (record.total_elapsed == 0) {
        if (!quiet) report_in_progress(reference, now - reference);
        close_calibration_file(file);
        unlock_calibration_file();
        return;
    }

    const int64_t elapsed = now - measured_from(&record, reference);
    const int64_t correction = predicted_correction(record.total_correction, elapsed, record.total_elapsed);
    const int64_t expected = now + correction;
    if (expected == now) {
        if (!quiet) {
            char current[kBriefStampRoom];
            platform::out_format("Current time (%s) is correct - no adjustment made.\n",
                                 format_stamp(current, sizeof current, "$+T", &now_stamp));
        }
    } else {
        DateTime expected_stamp{};
        if (!clock_can_hold(expected, &now_stamp, &expected_stamp)) {
            platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
            platform::exit_program(255);
        }
        // A clock that refuses to be set ends the run here, before the
        // record claims an adjustment.
        (void)set_clock_to(&expected_stamp, &now_stamp);
        if (!quiet) {
            char expected_text[kBriefStampRoom];
            char current_text[kBriefStampRoom];
            char error[kDurationTextRoom];
            platform::out_format("Expected time: %s\nCurrent  time: %s (a %s of %s)\n",
                                 format_brief_stamp(expected_text, sizeof expected_text, &expected_stamp),
                                 format_brief_stamp(current_text, sizeof current_text, &now_stamp),
                                 expected > now ? "loss" : "gain", seconds_text(error, sizeof error, expected - now));
        }
        fold_correction(&record, elapsed, correction, expected);
        rewind_calibration_file(file);
        write_calibration(file, &record);
    }
    if (!quiet) {
        char reference_text[kBriefStampRoom];
        char span[kDurationTextRoom];
        platform::out_format("\nIt %s %s since the last adjustment\n(which was at %s).\n",
                             expected == now ? "has been" : "was", seconds_text(span, sizeof span, expected - reference),
                             brief_stamp_at(reference_text, sizeof reference_text, reference));
    }
    close_calibration_file(file);
    unlock_calibration_file();
}
