// Starting a calibration and taking references (-n, -r, -rr, and the
// monitor's): the record loaded, the plan asked (calib/plans.h), and the
// record written, with a step of the clock where a time was typed.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/clock_keeping.h"
#include "calib/clock_step.h"
#include "calib/plans.h"
#include "calib/record_file.h"
#include "calib/references.h"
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
    step.typed = setting && is_time_of_day(&given->time);  // a date alone keeps the fraction
    if (setting && !aim_clock_step(&step, moment_of(&target))) return false;
    *start = setting ? step.to : step.shown;
    CalibrationRecord record = new_calibration_record(setting ? step.to_at : step.shown_at);
    name_current_zone(&record);
    if (!calibration_file_named()) return false;
    RecordFile file;
    if (!file.lock() || !file.settle_before_replacing()) return false;
    if (keeps_clock_model()) {
        // The model starts with the calibration, the clock taken as right.
        ModelClock now{};
        if (!read_model_clock(&now)) return false;
        const ClockModel none{};
        file.keep_model(model_now(&none, &now));
    }
    // The report comes before a failure to record what it says, and once
    // the clock holds the start: a clock that refused it has started nothing.
    if (!file.create()) {
        if (!quiet) report_start(start);
        return false;
    }
    if (setting && !begin_clock_step(&file, StepFrom::nothing, &record, &step)) return false;
    if (!quiet) report_start(start);
    return setting ? end_clock_step(&file, &step) : file.save(&record);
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
    if (record->totals.total_elapsed == 0) {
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
    if (record->totals.total_elapsed == 0) {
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

// An error that would give a rate beyond what a clock drifts: a mistyped
// time, or a clock that lost its time, measures nothing; the reference
// point moves to the correct time (which the clock is set to, when typed).
void report_beyond(int64_t error, bool typed) {
    char size[kDurationTextRoom];
    platform::err_format(
        "A %s of %s since the last reference is beyond what a clock drifts: nothing was measured, and the reference "
        "point was moved to the %s time.\n",
        error > 0 ? "loss" : "gain", seconds_text(size, sizeof size, error), typed ? "typed" : "new");
}

// A reference: the error of the clock's reading against the correct time.
// With a step (the correct time typed), the clock is set to the correct
// time together with the new record; without (the monitor's reference, set
// by someone else), only the record is written.
//
// Where the clock model keeps the clock, every reference is recorded (the
// error to the millisecond: from the typed second, or error_ms, what the
// monitor measured), and the totals measure the clock as if kep had not
// corrected it.
bool record_reference(const DateTime* clock_stamp, const DateTime* correct, ReportStyle style, ClockStep* step,
                      int64_t error_ms) {
    // A time the clock would refuse to take cannot be set: recording it
    // would measure an error that does not exist.
    if (!is_time_of_day(&correct->time)) {
        platform::err_text("The reference time is not a valid time of day - no reference made.\n");
        return false;
    }
    const int64_t clock_seconds = moment_of(clock_stamp);
    const int64_t correct_seconds = moment_of(correct);
    const bool quiet = style.quiet;
    const bool keeping = keeps_clock_model();
    // The clock right: a typed time is still set (the fraction of the
    // second the user meant), and nothing is measured.
    const bool right = correct_seconds == clock_seconds && !keeping;
    if (right && step != nullptr && !make_unrecorded_clock_step(step, correct_seconds)) return false;
    if (right && quiet) return true;

    if (!calibration_file_named()) return false;
    RecordFile file;
    if (!file.lock() || !file.load(platform::FileMode::read)) return false;
    if (!file.settle_noted_step(RecordFile::Settling::may_set_clocks)) return false;
    file.close();
    if (file.refused_for_damage("no reference made") || file.refused_for_unsettled_step()) return false;
    const CalibrationRecord saved = file.record();  // what the report tells against
    ClockModel model{};
    ModelClock now{};
    int64_t totals_clock = clock_seconds;
    if (keeping) {
        if (!read_model_clock(&now)) return false;
        model = model_now(&file.model(), &now);
        if (step != nullptr)
            error_ms = -exact_step_milliseconds(step->shown_at, step->hundredths, correct_seconds, true);
        totals_clock -= totals_correction_seconds(&model);
    }
    ReferencePlan plan{};
    plan_reference(&saved, totals_clock, correct_seconds, &plan);
    if (plan.verdict == ReferenceVerdict::clock_right && !keeping) {
        report_clock_right(correct_seconds, plan.reference, &saved, style.brief);
        return true;
    }
    if (keeping) {
        // A typed reference sets the RTC with the clock; the monitor's was
        // set by someone else, who may have left the RTC as it was: its next
        // writing (a -d, the one at shutdown) counts.
        (void)take_model_reference(&model, error_ms * 1000, -error_ms * 1000,
                                   plan.verdict == ReferenceVerdict::clock_right, step != nullptr,
                                   now.real_ms - error_ms);
        put_frequency_in_force(&model);
        file.keep_model(model);
    }
    // The report comes before a failure to record what it says, and once
    // the clock holds the correct time: a clock that refused it has measured
    // nothing.
    const auto report = [&] {
        if (plan.verdict == ReferenceVerdict::clock_right) {
            if (!quiet) report_clock_right(correct_seconds, plan.reference, &saved, style.brief);
            return;
        }
        if (plan.verdict == ReferenceVerdict::beyond) report_beyond(correct_seconds - clock_seconds, step != nullptr);
        if (quiet) return;
        report_reference(clock_stamp, correct, clock_seconds, correct_seconds, plan.reference, &saved);
        if (plan.verdict == ReferenceVerdict::measured) {
            report_rate(plan.after.totals.total_correction, plan.after.totals.total_elapsed);
        }
    };
    if (!file.create()) {
        report();
        return false;
    }
    if (step != nullptr) {
        if (!aim_clock_step(step, correct_seconds)) return false;
        if (!begin_clock_step(&file, StepFrom::record_read, &plan.after, step)) return false;
    }
    report();
    return step != nullptr ? end_clock_step(&file, step) : file.save(&plan.after);
}

}  // namespace

bool start_calibration_now(DateTime* start, ReportStyle style) {
    return start_calibration(nullptr, start, style.quiet);
}

bool take_reference(const DateTime* clock_stamp, const DateTime* correct, int64_t error_ms, ReportStyle style) {
    return record_reference(clock_stamp, correct, style, nullptr, error_ms);
}

bool start_calibration_at(const DateTime* given, ReportStyle style) {
    DateTime start{};
    return start_calibration(given, &start, style.quiet);
}

bool take_reference_at(const TimeOfDay* correct_time, ReportStyle style) {
    ClockStep step{};
    step.typed = true;
    if (!start_clock_step(&step)) return false;
    DateTime correct = step.shown;
    correct.time = *correct_time;  // on the clock's date: a date given is dropped
    return record_reference(&step.shown, &correct, style, &step, 0);
}

bool set_reference_now(ReportStyle style) {
    // The clock is read under the lock, so that runs at once write their
    // moments in the order they took them.
    if (!calibration_file_named()) return false;
    RecordFile file;
    if (!file.lock()) return false;
    DateTime now_stamp{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    if (!file.load(platform::FileMode::update)) return false;
    if (!file.settle_noted_step(RecordFile::Settling::may_set_clocks)) return false;
    ReferenceNowPlan plan{};
    plan_reference_now(&file.record(), now, &plan);
    if (keeps_clock_model()) {
        // The clock is right now: the accounting starts again from it, the
        // rates stay. The RTC is as it was: its next writing (a -d, the one
        // at shutdown) counts.
        ModelClock clocks{};
        if (!read_model_clock(&clocks)) return false;
        ClockModel model = model_now(&file.model(), &clocks);
        model.totals_carry_us = 0;
        restart_accounting(&model, clocks.real_ms, false);
        put_frequency_in_force(&model);
        file.keep_model(model);
    }
    if (!file.save(&plan.after)) return false;

    if (style.quiet) return true;
    char now_text[kBriefStampRoom];
    char previous_text[kBriefStampRoom];
    char since[kDurationTextRoom];
    platform::out_format("%s %s.\n\nPrevious reference or adjustment was at %s,\nwhich was %s ago.\n",
                         plan.after.totals.total_elapsed == 0 ? "Calibration restarted" : "Reference set to",
                         format_brief_stamp(now_text, sizeof now_text, &now_stamp),
                         brief_stamp_at(previous_text, sizeof previous_text, plan.previous),
                         seconds_text(since, sizeof since, now - plan.previous));
    return true;
}
