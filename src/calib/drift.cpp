// Drift correction: the rate of the record predicts the correct time from
// the clock time passed since the last reference or adjustment; the clock is
// set to it and the correction is folded into the totals, keeping the rate.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "cli/options.h"
#include "clock/clock_source.h"
#include "format/format_engine.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

// From 1980 (epoch second 0, where the DOS clock begins) to the last moment
// that a record's 32-bit field can hold; anything else could not be set and
// then recorded.
bool clock_can_hold(int64_t epoch_seconds, DateTime* stamp) {
    if (epoch_seconds < 0 || epoch_seconds > 0x7FFFFFFF) return false;
    from_epoch_seconds(static_cast<int32_t>(epoch_seconds), stamp);
    return true;
}

}  // namespace

void correct_drift() {
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return;
    }
    const bool quiet = options.quiet != 0;
    lock_calibration_file();
    CalibrationRecord record{};
    platform::File* file = open_calibration_file(platform::FileMode::update);
    require_trusted_calibration_file(file);
    read_calibration(file, &record);

    DateTime now_stamp{};
    clock_source.read_now(&now_stamp);
    const int32_t now = to_epoch_seconds(&now_stamp);
    const int32_t reference_time = record.reference_time;

    if (record.total_elapsed == 0) {
        if (!quiet) report_in_progress(reference_time, static_cast<int64_t>(now) - reference_time);
        close_calibration_file(file);
        unlock_calibration_file();
        return;
    }

    const int64_t correction = predicted_correction(
        record.total_correction, static_cast<int64_t>(now) - reference_time, record.total_elapsed);
    const int64_t expected = now + correction;
    if (expected == now) {
        if (!quiet) {
            char current[kBriefStampRoom];
            platform::out_format("Current time (%s) is correct - no adjustment made.\n",
                                 format_stamp(current, sizeof current, "$+T", &now_stamp));
        }
    } else {
        DateTime expected_stamp{};
        if (!clock_can_hold(expected, &expected_stamp)) {
            platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
            platform::exit_program(255);
        }
        // Always the DOS clock, whichever clock -t chose for reading. A
        // clock that refuses to be set ends the run here, before the record
        // claims an adjustment.
        system_write_now(&expected_stamp);
        if (!quiet) {
            char expected_text[kBriefStampRoom];
            char current_text[kBriefStampRoom];
            char error[kDurationTextRoom];
            platform::out_format("Expected time: %s\nCurrent  time: %s (a %s of %s)\n",
                                 format_brief_stamp(expected_text, sizeof expected_text, &expected_stamp),
                                 format_brief_stamp(current_text, sizeof current_text, &now_stamp),
                                 expected > now ? "loss" : "gain", seconds_text(error, sizeof error, expected - now));
        }
        fold_correction(&record, correction);
        rewind_calibration_file(file);
        write_calibration(file, &record);
    }
    if (!quiet) {
        char reference[kBriefStampRoom];
        char span[kDurationTextRoom];
        platform::out_format("\nIt %s %s since the last adjustment\n(which was at %s).\n",
                             expected == now ? "has been" : "was",
                             seconds_text(span, sizeof span, expected - reference_time),
                             brief_stamp_at(reference, sizeof reference, reference_time));
    }
    close_calibration_file(file);
    unlock_calibration_file();
}
