#include "calib/plans.h"

#include "calib/calibration_time.h"
#include "calib/drift_arithmetic.h"

CalibrationRecord new_calibration_record(int64_t start) {
    CalibrationRecord record{};
    record.totals = CalibrationTotals{stored_moment(start), 0, 0};
    return record;
}

void plan_drift(const CalibrationRecord* record, int64_t now, DriftPlan* plan) {
    const CalibrationTotals& totals = record->totals;
    *plan = DriftPlan{DriftVerdict::in_progress, recalled_moment(totals.reference_time, now), now, *record};
    if (totals.total_elapsed == 0) return;
    // A step that the record cannot justify is never made: the record was
    // taken by a clock that has since lost its time (a dead battery), or it
    // measured a typo, or someone forged it.
    const int64_t elapsed = now - measured_from(record, plan->reference);
    if (plan->reference > now || elapsed < 0) {
        plan->verdict = DriftVerdict::after_now;
        return;
    }
    // The rate |T| / (T + L) of the correct time covered: beyond 1 % (864
    // seconds a day) no clock that keeps time at all drifts, and a covered
    // time that is not positive is no measurement.
    const int64_t correction = totals.total_correction;
    const int64_t covered = correction + totals.total_elapsed;
    const int64_t size = correction < 0 ? -correction : correction;
    if (covered == 0) {
        plan->verdict = DriftVerdict::rate_unknown;
        return;
    }
    if (covered < 0 || size * 100 > covered) {
        plan->verdict = DriftVerdict::rate_beyond;
        return;
    }
    const int64_t predicted = predicted_correction(totals.total_correction, elapsed, totals.total_elapsed);
    plan->expected = now + predicted;
    if (predicted == 0) {
        // Nothing is written: the predicted error keeps growing from the
        // same reference and is corrected once it reaches a whole second.
        plan->verdict = DriftVerdict::correct;
        return;
    }
    plan->verdict = DriftVerdict::step;
    fold_correction(&plan->after, elapsed, predicted, plan->expected);
}

void plan_reference(const CalibrationRecord* record, int64_t clock_seconds, int64_t correct_seconds,
                    ReferencePlan* plan) {
    *plan = ReferencePlan{ReferenceVerdict::clock_right, recalled_moment(record->totals.reference_time, clock_seconds),
                          *record};
    if (correct_seconds == clock_seconds) return;
    plan->verdict = ReferenceVerdict::measured;
    // The measured error includes whatever the last adjustment could not
    // correct, so the clock time carried to the reference is measured too.
    CalibrationTotals& totals = plan->after.totals;
    totals.total_correction = clamp_seconds(totals.total_correction + correct_seconds - clock_seconds);
    totals.total_elapsed = clamp_seconds(totals.total_elapsed + clock_seconds - measured_from(record, plan->reference));
    totals.reference_time = stored_moment(correct_seconds);
    plan->after.extension.carried_elapsed = 0;
    plan->after.extension.kept = false;  // the file is created afresh
}

void plan_reference_now(const CalibrationRecord* record, int64_t now, ReferenceNowPlan* plan) {
    *plan = ReferenceNowPlan{recalled_moment(record->totals.reference_time, now), *record};
    plan->after.totals.reference_time = stored_moment(now);
    plan->after.extension.carried_elapsed = 0;
}

void plan_view(const CalibrationRecord* record, int64_t now, ViewPlan* plan) {
    const CalibrationTotals& totals = record->totals;
    const int64_t reference = recalled_moment(totals.reference_time, now);
    plan->in_progress = totals.total_elapsed == 0;
    plan->reference = reference;
    plan->since = now - reference;
    plan->covered =
        static_cast<int64_t>(totals.total_correction) + totals.total_elapsed + record->extension.carried_elapsed;
}

NoteVerdict judge_note(const StepNote* note, const platform::BootClock* now) {
    if (!note->present) return NoteVerdict::none;
    if (now == nullptr) return NoteVerdict::unknown;
    for (size_t i = 0; i < sizeof now->boot; ++i) {
        if (now->boot[i] != note->noted.boot[i]) return NoteVerdict::unknown;  // another boot
    }
    // How far the clock was set since the note: the time of day against the
    // time since the boot, which no setting moves.
    const int64_t moved = (now->real_ms - now->boot_ms) - (note->noted.real_ms - note->noted.boot_ms);
    const int64_t step = static_cast<int64_t>(note->step_seconds) * 1000;
    const int64_t off_step = moved > step ? moved - step : step - moved;
    const int64_t off_none = moved > 0 ? moved : -moved;
    constexpr int64_t kSlack = 2000;  // a setting lands within the second; a service may slew a little
    if (off_step <= kSlack && off_step < off_none) return NoteVerdict::made;
    if (off_none > kSlack) return NoteVerdict::unknown;  // set by someone else meanwhile too
    return NoteVerdict::not_made;
}

void settle_note(RecordImage* image, NoteVerdict verdict) {
    if (verdict == NoteVerdict::unknown || verdict == NoteVerdict::none) return;
    if (verdict == NoteVerdict::made) {
        image->record.totals = image->note.after;
        image->record.extension.carried_elapsed = image->note.after_carried_elapsed;
        image->record.extension.kept = true;
    }
    image->note.present = false;
}
