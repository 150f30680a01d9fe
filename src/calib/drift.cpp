// Drift correction (-d): the record loaded, the plan asked (calib/plans.h),
// and the clock stepped to what it predicts (calib/clock_step.h: the clock
// and the record never disagree), or the refusal reported.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/clock_keeping.h"
#include "calib/clock_step.h"
#include "calib/drift_arithmetic.h"
#include "calib/plans.h"
#include "calib/record_file.h"
#include "calib/report_lines.h"
#include "calib/rounding.h"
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

// A refusal of a step that the plan cannot justify: why, and the remedy.
void report_refusal(const DriftPlan* plan, const CalibrationRecord* record, int64_t now) {
    char stamp[kBriefStampRoom];
    if (plan->verdict == DriftVerdict::after_now) {
        platform::err_format(
            "The last reference or adjustment (%s) lies after the current time - no adjustment made.\n",
            brief_stamp_at(stamp, sizeof stamp, plan->reference));
    } else if (plan->verdict == DriftVerdict::before_1980) {
        platform::err_format("The last reference or adjustment (%s) lies before 1980 - no adjustment made.\n",
                             brief_stamp_at(stamp, sizeof stamp, plan->reference));
    } else if (plan->verdict == DriftVerdict::span_beyond) {
        char since[kDurationTextRoom];
        char covered[kDurationTextRoom];
        platform::err_format(
            "It is %s since the last reference or adjustment (%s), far longer than the calibration has measured "
            "(%s) - no adjustment made.\n",
            seconds_text(since, sizeof since, now - plan->reference),
            brief_stamp_at(stamp, sizeof stamp, plan->reference), seconds_text(covered, sizeof covered, plan->covered));
    } else {
        char figure[48];
        bool gains = false;
        if (!rate_text(figure, sizeof figure, record->totals.total_correction, record->totals.total_elapsed,
                       conventions.decimal_separator, &gains)) {
            platform::err_text("The calibration's rate cannot be worked out from its record - no adjustment made.\n");
        } else {
            platform::err_format(
                "The calibration's rate (%s seconds a day) is beyond what a clock drifts - no adjustment made.\n",
                figure);
        }
    }
    platform::err_text(kRemedy);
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

// A step the totals predict, made where a model is kept but knows no rate
// yet: its accounting sees the step (whole seconds) and the RTC follow it.
void account_totals_step(RecordFile* file, const ModelClock* now, int64_t step_seconds) {
    ClockModel model = model_now(&file->model(), now);
    account_step(&model, step_seconds * 1000000);
    account_rtc_written(&model, now->real_ms + step_seconds * 1000);
    file->keep_model(model);
}

// -d where the clock model keeps the clock, other than the first in a boot
// (boot_from_rtc): what the model says remains is corrected, to the
// millisecond, and the RTC written from the clock (at shutdown too), with
// the kernel's frequency in force. The lines tell it in whole seconds.
bool correct_with_model(RecordFile* file, ReportStyle style, const ModelClock* now) {
    ClockModel model = file->model();
    advance_model(&model, now);
    put_frequency_in_force(&model);
    DateTime now_stamp{};
    int64_t now_moment = 0;
    if (!calibration_now(&now_stamp, &now_moment)) return false;
    const int64_t step_ms = -rounded_quotient(predicted_error_us(&model), 1000);
    const CalibrationRecord record = file->record();
    if (!step_kept_clock(file, &record, &model, step_ms, now)) return false;
    if (style.quiet) return true;
    DriftPlan plan{};
    plan_drift(&record, now_moment, &plan);
    if (plan.verdict == DriftVerdict::in_progress) {
        report_in_progress(plan.reference, now_moment - plan.reference);
        return true;
    }
    const int64_t whole = rounded_quotient(step_ms, 1000);
    if (whole == 0) {
        report_correct(&now_stamp);
    } else {
        DateTime expected_stamp{};
        stamp_of(now_moment + whole, &expected_stamp);
        report_adjustment(&expected_stamp, &now_stamp, whole);
    }
    report_since(false, now_moment - plan.reference, plan.reference);
    return true;
}

}  // namespace

namespace {

// One -d; *again: a boot's run that knew no running rate, after which the
// record's totals correct as everywhere (in a run of their own, once the
// file and its lock are released).
bool correct_drift_once(ReportStyle style, bool* again) {
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    bool done = false;
    if (beside_time_service(style, &done)) return done;
    const bool quiet = style.quiet;
    RecordFile file;
    if (!file.lock() || !file.load(platform::FileMode::update)) return false;
    if (!file.settle_noted_step(RecordFile::Settling::may_set_clocks)) return false;
    if (file.refused_for_damage("no adjustment made") || file.refused_for_unsettled_step() || !file.trusted()) {
        return false;
    }
    // The model keeps the clock once it knows the running rate, at every
    // boot, and while the calibration is in progress (so that the RTC is
    // written, at shutdown too); until it knows a rate, a step the record's
    // totals predict is theirs, as everywhere.
    const bool keeping = keeps_clock_model() && file.model().has(ClockModel::kPresent);
    ModelClock now{};
    if (keeping) {
        if (!read_model_clock(&now)) return false;
        const bool booted = !same_boot(&file.model(), &now);
        const bool rated = file.model().has(ClockModel::kRunningKnown);
        const bool in_progress = file.record().totals.total_elapsed == 0;
        if (booted) {
            *again = !rated && !in_progress;
            return boot_from_rtc(&file, file.model(), &now, style);
        }
        if (rated || in_progress) return correct_with_model(&file, style, &now);
    }

    ClockStep step{};
    if (!start_clock_step(&step)) return false;
    const DateTime now_stamp = step.shown;
    DriftPlan plan{};
    plan_drift(&file.record(), step.shown_at, &plan);
    switch (plan.verdict) {
        case DriftVerdict::in_progress:
            file.close();
            if (!quiet) report_in_progress(plan.reference, step.shown_at - plan.reference);
            return true;
        case DriftVerdict::after_now:
        case DriftVerdict::before_1980:
        case DriftVerdict::rate_unknown:
        case DriftVerdict::rate_beyond:
        case DriftVerdict::span_beyond: report_refusal(&plan, &file.record(), step.shown_at); return false;
        case DriftVerdict::correct:
            file.close();
            if (!quiet) report_correct(&now_stamp);
            break;
        case DriftVerdict::step: {
            DateTime expected_stamp{};
            if (!clock_can_hold(plan.expected, &now_stamp, &expected_stamp)) {
                platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
                return false;
            }
            if (!aim_clock_step(&step, plan.expected)) return false;
            if (keeping) account_totals_step(&file, &now, plan.expected - step.shown_at);
            if (!begin_clock_step(&file, StepFrom::record_read, &plan.after, &step) || !end_clock_step(&file, &step)) {
                return false;
            }
            if (!quiet) report_adjustment(&expected_stamp, &now_stamp, plan.expected - step.shown_at);
            break;
        }
    }
    if (!quiet) report_since(plan.verdict == DriftVerdict::step, plan.expected - plan.reference, plan.reference);
    return true;
}

}  // namespace

bool correct_drift(ReportStyle style) {
    bool again = false;
    if (!correct_drift_once(style, &again)) return false;
    return !again || correct_drift_once(style, &again);
}
