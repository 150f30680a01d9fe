#include "calib/plans.h"

#include "calib/calibration_time.h"
#include "calib/drift_arithmetic.h"

CalibrationRecord new_calibration_record(int64_t start) {
    CalibrationRecord record{};
    record.totals = CalibrationTotals{stored_moment(start), 0, 0};
    return record;
}

namespace {

int64_t size_of(int64_t value) { return value < 0 ? -value : value; }

// A rate that a clock keeping time at all can have: |T| / (T + L) of the
// correct time covered at most 1 % (864 seconds a day), a covered time that
// is positive.
bool rate_plausible(int64_t correction, int64_t elapsed) {
    const int64_t covered = correction + elapsed;
    return covered > 0 && size_of(correction) * 100 <= covered;
}

}  // namespace

void plan_drift(const CalibrationRecord* record, int64_t now, DriftPlan* plan) {
    const CalibrationTotals& totals = record->totals;
    const int64_t covered = static_cast<int64_t>(totals.total_correction) + totals.total_elapsed;
    *plan = DriftPlan{DriftVerdict::in_progress, recalled_moment(totals.reference_time, now), now, covered, *record};
    if (totals.total_elapsed == 0) return;
    // A step that the record cannot justify is never made: the record was
    // taken by a clock that has since lost its time (a dead battery), or it
    // measured a typo, or someone forged it.
    const int64_t elapsed = now - measured_from(record, plan->reference);
    if (plan->reference > now || elapsed < 0) {
        plan->verdict = DriftVerdict::after_now;
        return;
    }
    if (plan->reference < 0) {
        plan->verdict = DriftVerdict::before_1980;
        return;
    }
    if (covered == 0) {
        plan->verdict = DriftVerdict::rate_unknown;
        return;
    }
    if (!rate_plausible(totals.total_correction, totals.total_elapsed) || accounted_elapsed(record) <= 0) {
        plan->verdict = DriftVerdict::rate_beyond;
        return;
    }
    if (elapsed > covered + kLongestUnmeasured) {
        plan->verdict = DriftVerdict::span_beyond;
        return;
    }
    const int64_t predicted = predicted_correction(totals.total_correction, elapsed, accounted_elapsed(record));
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
    // The measured error includes whatever the last adjustment could not
    // correct (the clock time carried to the reference, already counted in
    // the total elapsed), so it is measured now.
    CalibrationTotals& totals = plan->after.totals;
    const int64_t correction = static_cast<int64_t>(totals.total_correction) + correct_seconds - clock_seconds;
    const int64_t elapsed = static_cast<int64_t>(totals.total_elapsed) + clock_seconds - plan->reference;
    totals.reference_time = stored_moment(correct_seconds);
    plan->after.extension.carried_elapsed = 0;
    // A rate that -d would refuse is not recorded: the totals keep what
    // they measured, and the time since the last reference is left out.
    plan->verdict = rate_plausible(correction, elapsed) ? ReferenceVerdict::measured : ReferenceVerdict::beyond;
    if (plan->verdict == ReferenceVerdict::beyond) return;
    totals.total_correction = clamp_seconds(correction);
    totals.total_elapsed = clamp_seconds(elapsed);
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

namespace {

// Carried time is what a correction of whole seconds left: at the rate,
// less than a second's drift (and only in a calibration with a rate).
bool carried_plausible(const CalibrationTotals& totals, int32_t carried) {
    if (carried == 0) return true;
    const int64_t accounted = static_cast<int64_t>(totals.total_elapsed) - carried;
    const int64_t correction = size_of(totals.total_correction);
    return correction != 0 && accounted > 0 && size_of(carried) * correction <= accounted + correction;
}

// Standard offsets run from 12 hours west to 14 east.
constexpr int32_t kWestmostZone = -12 * 3600;
constexpr int32_t kEastmostZone = 14 * 3600;
// A slow disk between the clock's reading and the note.
constexpr int64_t kNoteDelay = 600;

// The note follows from the record: a step measured (the correction of -d,
// or a reference's error) adds itself to the total correction, over the
// clock time since the reference at a rate a clock can have; a reference
// that measured nothing leaves the totals; either way the record after
// begins at the moment the step sets, just before the note was written.
bool note_plausible(const RecordImage* image, const ClockModel* model) {
    const StepNote& note = image->note;
    const CalibrationTotals& before = image->record.totals;
    const int64_t step = note.step_seconds;
    // The note's moment on the record's scale (UTC milliseconds since 1970).
    const int64_t noted_at = note.noted.real_ms / 1000 - 315532800 + image->record.extension.zone_offset;
    const int64_t reference = recalled_moment(before.reference_time, noted_at);
    const int64_t after_reference = recalled_moment(note.after.reference_time, noted_at);
    const int64_t lead = noted_at - (after_reference - step);
    if (lead < -2 || lead > kNoteDelay) return false;
    if (!carried_plausible(note.after, note.after_carried_elapsed)) return false;
    const int64_t correction = static_cast<int64_t>(note.after.total_correction) - before.total_correction;
    const int64_t elapsed = static_cast<int64_t>(note.after.total_elapsed) - before.total_elapsed;
    if (correction == 0 && elapsed == 0) return true;
    const int64_t since = noted_at - reference;
    if (elapsed < 0 || elapsed > since + 2 || size_of(step) * 100 > elapsed + 100) return false;
    // Where a clock model keeps the clock, the totals measure it as if
    // uncorrected: they add kep's own corrections since the reference point,
    // at most what a rate a clock can have makes of the time.
    if (model != nullptr && model->has(ClockModel::kPresent)) return size_of(correction - step) * 100 <= elapsed + 100;
    return correction == step;
}

}  // namespace

RecordCheck check_record(const RecordImage* image, const ClockModel* model) {
    const CalibrationRecord& record = image->record;
    if (!carried_plausible(record.totals, record.extension.carried_elapsed)) return RecordCheck::carried;
    if (record.extension.zone_offset < kWestmostZone || record.extension.zone_offset > kEastmostZone) {
        return RecordCheck::zone;
    }
    if (image->note.present && !note_plausible(image, model)) return RecordCheck::note;
    if (model != nullptr && !clock_model_sound(model)) return RecordCheck::model;
    return RecordCheck::sound;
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
    }
    image->note.present = false;
}
