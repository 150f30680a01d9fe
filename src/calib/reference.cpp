// Starting a calibration and taking references: the error between the
// clock and a correct time is added to the totals of the record, together
// with the clock time that passed since the previous reference.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/clock_step.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

bool is_time_of_day(const TimeOfDay* t) { return dos_rules::is_time_of_day(t->hour, t->minute, t->second); }

bool is_settable_date(const CalendarDate* d) {
    return d->year >= dos_rules::kFirstYear && d->year <= dos_rules::kLastYear &&
           dos_rules::is_real_day(d->year, d->month, d->day);
}

// The clock's reading with the parts given that the clock would take (as
// DOS takes a valid part alone); false when there is none.
bool with_given_parts(const DateTime* given, const DateTime* now, DateTime* out) {
    *out = *now;
    const bool time = given != nullptr && is_time_of_day(&given->time);
    const bool date = given != nullptr && is_settable_date(&given->date);
    if (time) out->time = given->time;
    if (date) out->date = given->date;
    return time || date;
}

void report_start(const DateTime* start) {
    char stamp[kBriefStampRoom];
    platform::out_format("Calibration started %s.\n", format_brief_stamp(stamp, sizeof stamp, start));
}

// The calibration starts at the clock's reading, or at the time and date
// given, which the clock is set to with the new record.
bool start_calibration(const DateTime* given, DateTime* start, bool quiet) {
    ClockStep step{};
    if (!start_clock_step(&step)) return false;
    DateTime target{};
    const bool setting = with_given_parts(given, &step.shown, &target);
    if (setting && !aim_clock_step(&step, moment_of(&target))) return false;
    *start = setting ? step.to : step.shown;
    CalibrationRecord record{stored_moment(setting ? step.to_at : step.shown_at), 0, 0};
    adopt_current_scale(&record);
    if (!calibration_file_named()) return false;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    // The report comes before a failure to record what it says, and once
    // the clock holds the start: a clock that refused it has started nothing.
    platform::File* file = platform::calibration_file_open(platform::FileMode::create);
    if (file == nullptr) {
        if (!quiet) report_start(start);
        report_unopened(platform::FileMode::create);
        return false;
    }
    if (setting && !begin_clock_step(&file, nullptr, &record, &step)) return false;
    if (!quiet) report_start(start);
    return setting ? end_clock_step(file, nullptr, &step) : save_calibration(file, &record);
}

// The clock was right: nothing is measured and the reference point stays,
// so that the next reference measures over the longer interval.
void report_clock_right(int64_t correct_seconds, int64_t reference_moment, const CalibrationRecord* record,
                        bool brief) {
    char since[kDurationTextRoom];
    char reference[kBriefStampRoom];
    platform::out_text("The current time is correct - no reference made.\n\n");
    const char* span = seconds_text(since, sizeof since, correct_seconds - reference_moment);
    brief_stamp_at(reference, sizeof reference, reference_moment);
    if (record->total_elapsed == 0) {
        platform::out_format("Calibration has been in progress for %s\n(started at %s).\n", span, reference);
    } else {
        platform::out_format("Last reference was %s ago%c(at %s).\n", span, brief ? ' ' : '\n', reference);
    }
}

void report_reference(const DateTime* clock_stamp, const DateTime* correct, int64_t clock_seconds,
                      int64_t correct_seconds, int64_t reference_moment, const CalibrationRecord* record) {
    char reference[kBriefStampRoom];
    char correct_text[kBriefStampRoom];
    char clock_text[kBriefStampRoom];
    char period[kDurationTextRoom];
    char error[kDurationTextRoom];
    brief_stamp_at(reference, sizeof reference, reference_moment);
    format_brief_stamp(correct_text, sizeof correct_text, correct);
    format_brief_stamp(clock_text, sizeof clock_text, clock_stamp);
    const char* period_text = seconds_text(period, sizeof period, correct_seconds - reference_moment);
    const char* error_text = seconds_text(error, sizeof error, correct_seconds - clock_seconds);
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

// A reference: the error of the clock's reading against the correct time.
// With a step (the correct time typed), the clock is set to the correct
// time together with the new record; without (the monitor's reference, set
// by someone else), only the record is written.
bool record_reference(const DateTime* clock_stamp, const DateTime* correct, ReportStyle style, ClockStep* step) {
    // A time the clock would refuse to take cannot be set: recording it
    // would measure an error that does not exist.
    if (!is_time_of_day(&correct->time)) {
        platform::err_text("The reference time is not a valid time of day - no reference made.\n");
        return false;
    }
    const int64_t clock_seconds = moment_of(clock_stamp);
    const int64_t correct_seconds = moment_of(correct);
    const bool quiet = style.quiet;
    if (correct_seconds == clock_seconds && quiet) return true;

    if (!calibration_file_named()) return false;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::read, &record);
    if (file == nullptr) return false;
    platform::file_close(file);
    if (refused_for_unsettled_step(&record)) return false;
    const int64_t reference = recalled_moment(record.reference_time, clock_seconds);

    if (!quiet) {
        if (correct_seconds == clock_seconds) {
            report_clock_right(correct_seconds, reference, &record, style.brief);
            return true;
        }
    }
    const CalibrationRecord saved = record;  // what the report tells against
    // The measured error includes whatever the last adjustment could not
    // correct, so the clock time carried to the reference is measured too.
    record.total_correction = clamp_seconds(record.total_correction + correct_seconds - clock_seconds);
    record.total_elapsed = clamp_seconds(record.total_elapsed + clock_seconds - measured_from(&record, reference));
    record.reference_time = stored_moment(correct_seconds);
    record.carried_elapsed = 0;
    record.extended = false;  // the file is created afresh
    // The report comes before a failure to record what it says, and once
    // the clock holds the correct time: a clock that refused it has measured
    // nothing.
    const auto report = [&] {
        if (quiet) return;
        report_reference(clock_stamp, correct, clock_seconds, correct_seconds, reference, &saved);
        report_rate(record.total_correction, record.total_elapsed);
    };
    file = platform::calibration_file_open(platform::FileMode::create);
    if (file == nullptr) {
        report();
        report_unopened(platform::FileMode::create);
        return false;
    }
    if (step != nullptr) {
        if (!aim_clock_step(step, correct_seconds)) {
            platform::file_close(file);
            return false;
        }
        if (!begin_clock_step(&file, &saved, &record, step)) return false;
    }
    report();
    return step != nullptr ? end_clock_step(file, &saved, step) : save_calibration(file, &record);
}

}  // namespace

bool take_reference(const DateTime* clock_stamp, DateTime* correct, ReportStyle style) {
    if (clock_stamp == nullptr) return start_calibration(nullptr, correct, style.quiet);
    return record_reference(clock_stamp, correct, style, nullptr);
}

bool start_calibration_at(const DateTime* given, ReportStyle style) {
    DateTime start{};
    return start_calibration(given, &start, style.quiet);
}

bool take_reference_at(const TimeOfDay* correct_time, ReportStyle style) {
    ClockStep step{};
    if (!start_clock_step(&step)) return false;
    DateTime correct = step.shown;
    correct.time = *correct_time;  // on the clock's date: a date given is dropped
    return record_reference(&step.shown, &correct, style, &step);
}

bool set_reference_now(ReportStyle style) {
    // The clock is read under the lock, so that runs at once write their
    // moments in the order they took them.
    if (!calibration_file_named()) return false;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    DateTime now_stamp{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::update, &record);
    if (file == nullptr) return false;
    const int64_t previous = recalled_moment(record.reference_time, now);
    // The time since the previous reference (and any clock time carried to
    // it) is left out of the measurement: its error was never measured.
    record.reference_time = stored_moment(now);
    record.carried_elapsed = 0;
    if (!save_calibration(file, &record)) return false;

    if (style.quiet) return true;
    char now_text[kBriefStampRoom];
    char previous_text[kBriefStampRoom];
    char since[kDurationTextRoom];
    platform::out_format("%s %s.\n\nPrevious reference or adjustment was at %s,\nwhich was %s ago.\n",
                         record.total_elapsed == 0 ? "Calibration restarted" : "Reference set to",
                         format_brief_stamp(now_text, sizeof now_text, &now_stamp),
                         brief_stamp_at(previous_text, sizeof previous_text, previous),
                         seconds_text(since, sizeof since, now - previous));
    return true;
}
