// Starting a calibration and taking references: the error between the
// clock and a correct time is added to the totals of the record, together
// with the clock time that passed since the previous reference.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "cli/options.h"
#include "clock/clock_source.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

bool is_time_of_day(const TimeOfDay* t) {
    return t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59 && t->second >= 0 &&
           t->second <= 59;
}

void start_calibration(DateTime* start) {
    clock_source.read_now(start);
    if (options.quiet == 0) {
        char stamp[kBriefStampRoom];
        platform::out_format("Calibration started %s.\n", format_brief_stamp(stamp, sizeof stamp, start));
    }
    const CalibrationRecord record{to_epoch_seconds(start), 0, 0};
    lock_calibration_file();
    platform::File* file = open_calibration_file(platform::FileMode::create);
    write_calibration(file, &record);
    close_calibration_file(file);
    unlock_calibration_file();
}

// The clock was right: nothing is measured and the reference point stays,
// so that the next reference measures over the longer interval.
void report_clock_right(int32_t correct_seconds, const CalibrationRecord* record) {
    char since[kDurationTextRoom];
    char reference[kBriefStampRoom];
    platform::out_text("The current time is correct - no reference made.\n\n");
    const char* span = seconds_text(since, sizeof since, static_cast<int64_t>(correct_seconds) - record->reference_time);
    brief_stamp_at(reference, sizeof reference, record->reference_time);
    if (record->total_elapsed == 0) {
        platform::out_format("Calibration has been in progress for %s\n(started at %s).\n", span, reference);
    } else {
        platform::out_format("Last reference was %s ago%c(at %s).\n", span, options.brief_level != 0 ? ' ' : '\n',
                             reference);
    }
}

void report_reference(const DateTime* clock_stamp, const DateTime* correct, int32_t clock_seconds,
                      int32_t correct_seconds, const CalibrationRecord* record) {
    char reference[kBriefStampRoom];
    char correct_text[kBriefStampRoom];
    char clock_text[kBriefStampRoom];
    char period[kDurationTextRoom];
    char error[kDurationTextRoom];
    brief_stamp_at(reference, sizeof reference, record->reference_time);
    format_brief_stamp(correct_text, sizeof correct_text, correct);
    format_brief_stamp(clock_text, sizeof clock_text, clock_stamp);
    const char* period_text =
        seconds_text(period, sizeof period, static_cast<int64_t>(correct_seconds) - record->reference_time);
    const char* error_text = seconds_text(error, sizeof error, static_cast<int64_t>(correct_seconds) - clock_seconds);
    const bool slow = correct_seconds > clock_seconds;
    if (record->total_elapsed == 0) {
        platform::out_format(
            "Calibration started %s.\nCalibration ended   %s.\nSystem time was     %s.\n\n"
            "Calibration period was %s,\nduring which time the clock %s %s.\n",
            reference, correct_text, clock_text, period_text, slow ? "lost" : "gained", error_text);
    } else {
        platform::out_format(
            "Correct time: %s\nSystem  time: %s\n\nIt was %s since the last adjustment\n"
            "or reference (which was at %s),\nresulting in a %s of %s.\n",
            correct_text, clock_text, period_text, reference, slow ? "loss" : "gain", error_text);
    }
}

void record_reference(const DateTime* clock_stamp, const DateTime* correct) {
    // A time the clock refused to take was never set: recording it would
    // measure an error that does not exist.
    if (!is_time_of_day(&correct->time)) {
        platform::err_text("The reference time is not a valid time of day - no reference made.\n");
        platform::exit_program(255);
    }
    const int32_t clock_seconds = to_epoch_seconds(clock_stamp);
    const int32_t correct_seconds = to_epoch_seconds(correct);
    const bool quiet = options.quiet != 0;
    if (correct_seconds == clock_seconds && quiet) return;

    lock_calibration_file();
    CalibrationRecord record{};
    platform::File* file = open_calibration_file(platform::FileMode::read);
    read_calibration(file, &record);
    close_calibration_file(file);

    if (!quiet) {
        if (correct_seconds == clock_seconds) {
            report_clock_right(correct_seconds, &record);
            unlock_calibration_file();
            return;
        }
        report_reference(clock_stamp, correct, clock_seconds, correct_seconds, &record);
    }
    record.total_correction = clamp_seconds(static_cast<int64_t>(record.total_correction) + correct_seconds -
                                            clock_seconds);
    record.total_elapsed =
        clamp_seconds(static_cast<int64_t>(record.total_elapsed) + clock_seconds - record.reference_time);
    record.reference_time = correct_seconds;
    if (!quiet) report_rate(record.total_correction, record.total_elapsed);

    file = open_calibration_file(platform::FileMode::create);
    write_calibration(file, &record);
    close_calibration_file(file);
    unlock_calibration_file();
}

}  // namespace

void take_reference(const DateTime* clock_stamp, DateTime* correct) {
    if (clock_stamp == nullptr) {
        start_calibration(correct);
    } else {
        record_reference(clock_stamp, correct);
    }
}

void set_reference_now() {
    // The clock is read under the lock, so that runs at once write their
    // moments in the order they took them.
    lock_calibration_file();
    DateTime now_stamp{};
    clock_source.read_now(&now_stamp);
    const int32_t now = to_epoch_seconds(&now_stamp);
    CalibrationRecord record{};
    platform::File* file = open_calibration_file(platform::FileMode::update);
    read_calibration(file, &record);
    const int32_t previous = record.reference_time;
    // The time since the previous reference is left out of the measurement:
    // its error was never measured.
    record.reference_time = now;
    rewind_calibration_file(file);
    write_calibration(file, &record);
    close_calibration_file(file);
    unlock_calibration_file();

    if (options.quiet != 0) return;
    char now_text[kBriefStampRoom];
    char previous_text[kBriefStampRoom];
    char since[kDurationTextRoom];
    platform::out_format("%s %s.\n\nPrevious reference or adjustment was at %s,\nwhich was %s ago.\n",
                         record.total_elapsed == 0 ? "Calibration restarted" : "Reference set to",
                         format_brief_stamp(now_text, sizeof now_text, &now_stamp),
                         brief_stamp_at(previous_text, sizeof previous_text, previous),
                         seconds_text(since, sizeof since, static_cast<int64_t>(now) - previous));
}
