/*
 * Exercises the calibration arithmetic on hand-built records and clock readings, with the time
 * passed in as an argument, so the results do not depend on the host's clock. A record's totals
 * give the rate: the correction over the correct time covered, which is total elapsed plus total
 * correction. The planning functions read a record and fill a plan whose "after" part is the
 * record to keep. A plan's outcome can also be held as a note beside the old record; later clock
 * readings judge whether the noted step was made, and settling then picks one of the two records.
 * The last tests damage one sound image a field at a time to find where the record check draws its
 * limits.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "calib/plans.h"

namespace {

// The signs matter: a clock that gains has a negative correction, so -30 with 86430 elapsed means
// 86400 correct seconds were covered. A nonzero carried count is clock time beyond the reference
// point that is already in the elapsed total.
CalibrationRecord record_of(int32_t reference, int32_t correction, int32_t elapsed, int32_t carried = 0) {
    CalibrationRecord r{};
    r.totals = CalibrationTotals{reference, correction, elapsed};
    r.extension.carried_elapsed = carried;
    return r;
}

// It is 64 bits wide so that sums with long spans cannot overflow, yet small enough to fit the
// record's 32-bit reference time.
constexpr int64_t kReference = 677894400;  // 2001-06-26 12:00 as seconds since 1980

// The correction due is the clock time since the reference times total correction over total
// elapsed. For 43215 s at -30 / 86430 that is -15, so the expected time is 43200 s after the
// reference.
TEST(DriftPlan, VerdictsFromTheRecordAndTheClock) {
    // The limit rows come in pairs around 1 % of the correct time: 864 over 86400 is accepted and
    // 865 is refused. At exactly 1 % the step is 86400 x 864 / 87264 = 855.4, cut to 855. A due
    // correction below one second, such as 2000 x 30 / 86430 = 0.69, gives the verdict correct and
    // leaves the clock's reading as it is.
    const struct {
        CalibrationRecord record;
        int64_t now;
        DriftVerdict verdict;
        // The rows with other verdicts hold 0 here, and the loop does not compare it.
        int64_t expected;  // checked for correct and step
        const char* what;
    } cases[] = {
        {record_of(kReference, 0, 0), kReference + 3600, DriftVerdict::in_progress, 0, "no reference yet"},
        {record_of(kReference, -30, 86430), kReference - 1, DriftVerdict::after_now, 0, "reference after now"},
        {record_of(kReference, -30, 86430, -100), kReference + 50, DriftVerdict::after_now, 0,
         "carried time reaching past now"},
        {record_of(kReference, -86400, 86400), kReference + 86400, DriftVerdict::rate_unknown, 0,
         "no correct time covered"},
        {record_of(kReference, -865, 86400 + 865), kReference + 86400, DriftVerdict::rate_beyond, 0, "just beyond 1 %"},
        {record_of(kReference, 100, -200), kReference + 86400, DriftVerdict::rate_beyond, 0, "negative cover"},
        {record_of(kReference, -864, 86400 + 864), kReference + 86400, DriftVerdict::step, kReference + 86400 - 855,
         "exactly 1 %"},
        {record_of(kReference, -30, 86430), kReference + 2000, DriftVerdict::correct, kReference + 2000,
         "under a second due"},
        {record_of(kReference, -30, 86430), kReference + 43215, DriftVerdict::step, kReference + 43200,
         "half a day of a clock gaining 30 s"},
        {record_of(kReference, 30, 86370), kReference + 86370, DriftVerdict::step, kReference + 86400,
         "a day of a clock losing 30 s"},
        // A dead battery mended the wrong way round: the reference moved to
        // 2000 on the wrong clock, then the right date set.
        {record_of(631152000, -30, 86430), 631152000 + 86400 + kLongestUnmeasured + 1, DriftVerdict::span_beyond, 0,
         "a year past what the calibration covers"},
        {record_of(631152000, -30, 86430), 631152000 + 86400 + kLongestUnmeasured, DriftVerdict::step,
         631152000 + 86400 + kLongestUnmeasured - 30 * (86400 + kLongestUnmeasured) / 86430,
         "a year past it, and no more"},
        {record_of(-126230400, -30, 86430), -126230400 + 3600, DriftVerdict::before_1980, 0, "a 1976 reference"},
    };
    for (const auto& c : cases) {
        DriftPlan plan{};
        plan_drift(&c.record, c.now, &plan);
        EXPECT_EQ(plan.verdict, c.verdict) << c.what;
        // The plan reports the reference it started from even when it refuses, so this holds for
        // each verdict.
        EXPECT_EQ(plan.reference, c.record.totals.reference_time) << c.what;
        if (c.verdict == DriftVerdict::correct || c.verdict == DriftVerdict::step) {
            EXPECT_EQ(plan.expected, c.expected) << c.what;
        }
        // Only a step may fold anything into the totals; a refusal or a clock that is already
        // right must leave them exactly as they were.
        if (c.verdict != DriftVerdict::step) {
            EXPECT_EQ(memcmp(&plan.after.totals, &c.record.totals, sizeof c.record.totals), 0) << c.what;
        }
    }
}

// Folding has to keep the ratio of correction to elapsed, or repeated steps would shift the
// measured rate.
TEST(DriftPlan, AStepFoldsTheCorrectionKeepingTheRate) {
    const CalibrationRecord record = record_of(kReference, -30, 86430);
    DriftPlan plan{};
    plan_drift(&record, kReference + 43215, &plan);
    ASSERT_EQ(plan.verdict, DriftVerdict::step);
    // The new reference point is the corrected time, not the clock's reading of 43215 s.
    EXPECT_EQ(plan.after.totals.reference_time, kReference + 43200);
    // -30 - 15 = -45 and 86430 + 43215 = 129645; both totals grow by half, so the rate stays the
    // same.
    EXPECT_EQ(plan.after.totals.total_correction, -45);
    EXPECT_EQ(plan.after.totals.total_elapsed, 129645);
    // One second of drift takes 86430 / 30 = 2881 s, and 43215 is exactly 15 of those, so no time
    // is left over to carry.
    EXPECT_EQ(plan.after.extension.carried_elapsed, 0);
}

// The error is the correct time less the clock, and the elapsed time is the clock less the old
// reference. Here they are -30 and 86430, added to what the totals already hold.
TEST(ReferencePlan, MeasuresTheErrorOverTheTimeSinceTheLastReference) {
    // In the row with 500 s carried, the elapsed total grows by 86430 and not by 85930 or 86930:
    // the carried time is neither taken off nor counted twice. Ten seconds in ten minutes is about
    // 1.7 %, so that row is beyond the limit.
    const struct {
        CalibrationRecord record;
        int64_t clock, correct;
        ReferenceVerdict verdict;
        int32_t correction, elapsed;
        const char* what;
    } cases[] = {
        {record_of(kReference, 0, 0), kReference + 86430, kReference + 86400, ReferenceVerdict::measured, -30, 86430,
         "the first reference"},
        {record_of(kReference, -30, 86430), kReference + 86430, kReference + 86400, ReferenceVerdict::measured, -60,
         172860, "a second one"},
        {record_of(kReference, -30, 86430, 500), kReference + 86430, kReference + 86400, ReferenceVerdict::measured,
         -60, 172860, "carried time, already in the total elapsed, is measured too"},
        {record_of(kReference, -30, 86430), kReference + 600, kReference + 600, ReferenceVerdict::clock_right, -30,
         86430, "the clock right: nothing measured"},
        // A rate that -d would refuse measures nothing: a clock that lost
        // 7 hours in a day, set right by the reference.
        {record_of(kReference, -30, 86430), kReference + 86400 - 25200, kReference + 86400, ReferenceVerdict::beyond,
         -30, 86430, "a mended dead battery"},
        {record_of(kReference, 0, 0), kReference + 600, kReference + 610, ReferenceVerdict::beyond, 0, 0,
         "ten seconds in ten minutes"},
        {record_of(kReference, 0, 0), kReference + 86400 - 864, kReference + 86400, ReferenceVerdict::measured, 864,
         86400 - 864, "1 % exactly"},
    };
    for (const auto& c : cases) {
        ReferencePlan plan{};
        plan_reference(&c.record, c.clock, c.correct, &plan);
        EXPECT_EQ(plan.verdict, c.verdict) << c.what;
        // This is the reference before the call; each row's record starts from kReference.
        EXPECT_EQ(plan.reference, kReference) << c.what;
        EXPECT_EQ(plan.after.totals.total_correction, c.correction) << c.what;
        EXPECT_EQ(plan.after.totals.total_elapsed, c.elapsed) << c.what;
        // A reference beyond the limit leaves the totals alone but still moves the reference point
        // and clears the carried time, so the next measurement starts from a clock known to be
        // right.
        if (c.verdict != ReferenceVerdict::clock_right) {
            EXPECT_EQ(plan.after.totals.reference_time, c.correct) << c.what;
            EXPECT_EQ(plan.after.extension.carried_elapsed, 0) << c.what;
        }
    }
}

// Moving the point without measuring must not touch the rate, so both totals stay and only the 77
// s carried are dropped.
TEST(ReferenceNowPlan, MovesTheReferencePointAndKeepsTheTotals) {
    const CalibrationRecord record = record_of(kReference, -30, 86430, 77);
    ReferenceNowPlan plan{};
    plan_reference_now(&record, kReference + 5000, &plan);
    EXPECT_EQ(plan.previous, kReference);
    EXPECT_EQ(plan.after.totals.reference_time, kReference + 5000);
    EXPECT_EQ(plan.after.totals.total_correction, -30);
    EXPECT_EQ(plan.after.totals.total_elapsed, 86430);
    EXPECT_EQ(plan.after.extension.carried_elapsed, 0);
}

TEST(ViewPlan, CoversTheCarriedTimeToo) {
    const CalibrationRecord record = record_of(kReference, -30, 86430, 77);
    ViewPlan plan{};
    plan_view(&record, kReference + 100, &plan);
    EXPECT_FALSE(plan.in_progress);
    EXPECT_EQ(plan.reference, kReference);
    // The carried 77 s are not part of the time since the reference, though they do count in the
    // time covered below.
    EXPECT_EQ(plan.since, 100);
    EXPECT_EQ(plan.covered, -30 + 86430 + 77);
    // A new record has measured nothing yet, and the same plan object is filled again for it.
    const CalibrationRecord started = new_calibration_record(kReference);
    plan_view(&started, kReference + 100, &plan);
    EXPECT_TRUE(plan.in_progress);
}

// One repeated byte stands for the whole boot identity, so two clocks share a boot exactly when
// their boot arguments are equal.
platform::BootClock boot_clock(uint8_t boot, int64_t real_ms, int64_t boot_ms) {
    platform::BootClock clock{};
    memset(clock.boot, boot, sizeof clock.boot);
    clock.real_ms = real_ms;
    clock.boot_ms = boot_ms;
    return clock;
}

// A step moves the real clock but not the time since boot. In the first row the real clock changes
// by -12000 ms while the boot clock advances 3000 ms; the difference, -15000 ms, is the noted
// step. The second row is 1500 ms off that and still counts as made, while a difference of 597000
// ms fits neither outcome. Across boots the time since boot has another origin, so nothing can be
// told.
TEST(NotedStep, TheTwoClocksTellWhetherItWasMade) {
    StepNote note{};
    note.present = true;
    note.step_seconds = -15;
    note.noted = boot_clock(7, 1000000000, 50000);
    const struct {
        platform::BootClock now;
        bool can_tell;
        NoteVerdict verdict;
        const char* what;
    } cases[] = {
        {boot_clock(7, 1000000000 - 15000 + 3000, 53000), true, NoteVerdict::made, "stepped by the note"},
        {boot_clock(7, 1000000000 - 13500 + 3000, 53000), true, NoteVerdict::made, "within the slack"},
        {boot_clock(7, 1000000000 + 3000, 53000), true, NoteVerdict::not_made, "not stepped"},
        {boot_clock(7, 1000000000 + 600000, 53000), true, NoteVerdict::unknown, "set by someone else too"},
        {boot_clock(8, 1000000000 + 3000, 3000), true, NoteVerdict::unknown, "another boot"},
        {boot_clock(7, 0, 0), false, NoteVerdict::unknown, "no boot identity"},
    };
    // A null clock is how the caller says that there is no boot clock to compare with.
    for (const auto& c : cases) EXPECT_EQ(judge_note(&note, c.can_tell ? &c.now : nullptr), c.verdict) << c.what;
    note.present = false;
    // This same reading gave "made" above; without a note the clocks are not considered.
    EXPECT_EQ(judge_note(&note, &cases[0].now), NoteVerdict::none);
}

// Settling edits the image in place, so each verdict gets its own copy. Made puts the note's
// totals and carried time into the record; not made drops the note and keeps the record; unknown
// changes neither, so the question can be judged again later.
TEST(NotedStep, SettlingTakesTheRecordThatGoesWithTheClock) {
    RecordImage image{record_of(kReference, -30, 86430), StepNote{}};
    image.note.present = true;
    image.note.after = CalibrationTotals{static_cast<int32_t>(kReference + 43200), -45, 129645};
    // A value unlike the record's own 0, so that the check shows the carried time is taken over
    // along with the totals.
    image.note.after_carried_elapsed = 12;
    RecordImage made = image;
    settle_note(&made, NoteVerdict::made);
    EXPECT_FALSE(made.note.present);
    EXPECT_EQ(made.record.totals.reference_time, kReference + 43200);
    EXPECT_EQ(made.record.totals.total_elapsed, 129645);
    EXPECT_EQ(made.record.extension.carried_elapsed, 12);
    RecordImage not_made = image;
    settle_note(&not_made, NoteVerdict::not_made);
    EXPECT_FALSE(not_made.note.present);
    EXPECT_EQ(not_made.record.totals.reference_time, kReference);
    RecordImage unknown = image;
    settle_note(&unknown, NoteVerdict::unknown);
    EXPECT_TRUE(unknown.note.present);
    EXPECT_EQ(unknown.record.totals.reference_time, kReference);
}

}  // namespace

namespace {

// A -d noted twelve hours after the reference on a zone an hour east:
// -30 x 43215 / 86430 = -15, as the step's plan would note it.
RecordImage noted_correction() {
    RecordImage image{record_of(kReference, -30, 86430), StepNote{}};
    // The record counts local time while the note's moment is UTC, so the offset has to come off
    // when the moment is worked out below.
    image.record.extension.zoned = true;
    image.record.extension.zone_offset = 3600;
    DriftPlan plan{};
    plan_drift(&image.record, kReference + 43215, &plan);
    image.note.present = true;
    image.note.after = plan.after.totals;
    image.note.after_carried_elapsed = plan.after.extension.carried_elapsed;
    // 43200 - 43215 = -15, the same amount by which the totals' correction changes from -30 to
    // -45.
    image.note.step_seconds = static_cast<int32_t>(plan.expected - (kReference + 43215));
    // Noted a second after the reading, in UTC milliseconds since 1970.
    image.note.noted.real_ms = (kReference + 43215 + 1 - 3600 + 315532800) * 1000;
    return image;
}

// Carried time is limited to what one second of drift takes, 86430 / 30 = 2881 s, in either
// direction: 2785 passes and 2900 does not. A note has to agree with the record it sits beside:
// its step with the change in the totals, its reference time with the moment it was noted.
TEST(RecordCheck, EachFieldHoldsWhatItHonestlyCan) {
    const RecordImage sound = noted_correction();
    // The undamaged image must pass first, or a failure below could come from something other than
    // the row's damage.
    ASSERT_EQ(check_record(&sound), RecordCheck::sound);
    const struct {
        void (*damage)(RecordImage*);
        RecordCheck check;
        const char* what;
    } cases[] = {
        {[](RecordImage* i) { i->record.extension.carried_elapsed = 2785; }, RecordCheck::sound,
         "what a second's drift takes at the rate"},
        {[](RecordImage* i) { i->record.extension.carried_elapsed = -2785; }, RecordCheck::sound, "either way"},
        {[](RecordImage* i) { i->record.extension.carried_elapsed = 2900; }, RecordCheck::carried,
         "more than a second's drift"},
        {[](RecordImage* i) { i->record.extension.carried_elapsed = INT32_MAX; }, RecordCheck::carried,
         "the largest count"},
        {[](RecordImage* i) { i->record.extension.zone_offset = 30 * 86400; }, RecordCheck::zone, "thirty days east"},
        {[](RecordImage* i) { i->record.extension.zone_offset = -13 * 3600; }, RecordCheck::zone, "13 hours west"},
        {[](RecordImage* i) { i->record.extension.zone_offset = 14 * 3600; }, RecordCheck::note,
         "the easternmost zone, which moves the note's moment"},
        {[](RecordImage* i) { i->note.step_seconds = 5000000; }, RecordCheck::note, "a forged step"},
        {[](RecordImage* i) { i->note.step_seconds = -16; }, RecordCheck::note, "a step the totals do not add"},
        {[](RecordImage* i) { i->note.after.total_correction -= 1000; }, RecordCheck::note,
         "a record after beyond the rate"},
        {[](RecordImage* i) { i->note.after.total_elapsed += 100000; }, RecordCheck::note, "more time than passed"},
        {[](RecordImage* i) { i->note.after.reference_time += 3600; }, RecordCheck::note, "a record after an hour on"},
        {[](RecordImage* i) { i->note.after_carried_elapsed = 1000000; }, RecordCheck::note,
         "the record after carrying too much"},
        {[](RecordImage* i) { i->note.noted.real_ms += 3600000; }, RecordCheck::note, "noted an hour later"},
        {[](RecordImage* i) { i->note.present = false; }, RecordCheck::sound, "no note"},
    };
    for (const auto& c : cases) {
        // Each row damages a fresh copy, so that damage does not add up from row to row.
        RecordImage image = sound;
        c.damage(&image);
        EXPECT_EQ(check_record(&image), c.check) << c.what;
    }
}

// The 1 % limit applies to what is added to the totals. With the totals unchanged, a step of 25200
// s after only 43215 s is still a sound note.
TEST(RecordCheck, AReferenceThatMeasuredNothingStepsAnyDistance) {
    RecordImage image = noted_correction();
    image.note.after = image.record.totals;
    // The clock's reading plus the step: the point the clock stands at once the seven hours are
    // made up.
    image.note.after.reference_time = static_cast<int32_t>(kReference + 43215 + 25200);
    image.note.after_carried_elapsed = 0;
    image.note.step_seconds = 25200;
    EXPECT_EQ(check_record(&image), RecordCheck::sound);
}

}  // namespace
