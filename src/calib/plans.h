// The calibration's decisions, from the record and the clock's readings to
// a verdict and the record that follows: no file, no clock, no output. The
// actions (calibration.h) load the record, ask a plan, and then report or
// step as it says.
#ifndef KEP_CALIB_PLANS_H
#define KEP_CALIB_PLANS_H

#include <stdint.h>

#include "calib/record_codec.h"
#include "platform/platform.h"

// -n: a calibration starting at the moment, with nothing measured yet.
CalibrationRecord new_calibration_record(int64_t start);

// -d: the correction the record's rate predicts for now.
enum class DriftVerdict : uint8_t {
    in_progress,   // no reference yet: nothing to correct from
    after_now,     // the reference (or the time carried to it) lies after now
    before_1980,   // the reference lies before any time a clock here shows
    rate_unknown,  // the record covers no correct time
    rate_beyond,   // the rate is beyond what a clock drifts (1 %)
    span_beyond,   // the time since the reference is far longer than the
                   // calibration ever measured (kLongestUnmeasured more)
    correct,       // the clock is right to the second: nothing is written
    step,          // set the clock to expected, with the record after
};
// How much longer than the time a calibration covers its rate is applied:
// a year. Beyond it the clock has most likely lost its time and been set
// again (a dead battery), which a rate must not be stretched over.
constexpr int64_t kLongestUnmeasured = 366 * 86400;
struct DriftPlan {
    DriftVerdict verdict;
    int64_t reference;  // the last reference or adjustment
    int64_t expected;   // what the clock should show now
    int64_t covered;    // the correct time the calibration covers
    CalibrationRecord after;
};
void plan_drift(const CalibrationRecord* record, int64_t now, DriftPlan* plan);

// A reference: the clock read clock_seconds when correct_seconds was right.
enum class ReferenceVerdict : uint8_t {
    clock_right,  // nothing measured; the reference point stays
    measured,     // the error is added to the totals, with the time since
    beyond,       // the error would give a rate beyond what a clock drifts
                  // (a mistyped time, a clock that lost its time): nothing
                  // measured, the reference point moved to the correct time
};
struct ReferencePlan {
    ReferenceVerdict verdict;
    int64_t reference;  // the previous reference or adjustment
    CalibrationRecord after;
};
void plan_reference(const CalibrationRecord* record, int64_t clock_seconds, int64_t correct_seconds,
                    ReferencePlan* plan);

// -rr: now becomes the reference; the time since the previous one (and any
// carried to it) is left out of the measurement, its error never measured.
struct ReferenceNowPlan {
    int64_t previous;
    CalibrationRecord after;
};
void plan_reference_now(const CalibrationRecord* record, int64_t now, ReferenceNowPlan* plan);

// -v: what the view shows.
struct ViewPlan {
    bool in_progress;  // no reference yet
    int64_t reference;
    int64_t since;
    // The correct time covered: the clock time measured, the corrections
    // made, and the clock time carried past the last adjustment (measured,
    // but not yet folded into the totals, which keep the rate).
    int64_t covered;
};
void plan_view(const CalibrationRecord* record, int64_t now, ViewPlan* plan);

// Whether the record's extension holds what it honestly can: the carried
// time no more than the rate leaves uncorrected, a zone offset that real
// zones use, a note whose step and record after follow from the record, a
// clock model whose rates and times a clock could have.
enum class RecordCheck : uint8_t { sound, carried, zone, note, model };
// model: the clock model the file keeps, or null.
RecordCheck check_record(const RecordImage* image, const ClockModel* model = nullptr);

// A step noted in the record by a run that may have been killed: made or
// not, as the two clocks tell, or unknown (another boot, a platform that
// cannot tell boots apart, or another setting of the clock meanwhile).
enum class NoteVerdict : uint8_t { none, made, not_made, unknown };
// now: the clock as a note keeps it, or null where there is none.
NoteVerdict judge_note(const StepNote* note, const platform::BootClock* now);
// The record that goes with the clock: the note's after a step made, the
// record without its note after one not made; unchanged while unknown.
void settle_note(RecordImage* image, NoteVerdict verdict);

#endif
