// Drift correction: the rate of the record predicts the correct time from
// the clock time passed since the last reference or adjustment; the clock is
// set to it and the correction is folded into the totals, keeping the rate.
//
// The clock and the record must never disagree, or the next run would make
// the same correction again. So the new record is staged (written and
// flushed beside the file) before the clock is set, leaving only the final
// rename to fail after it; whatever fails, the clock is put back and the
// record stays as it was, or the message says that they disagree.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/drift_arithmetic.h"
#include "calib/report_lines.h"
#include "clock/clock_source.h"
#include "format/format_engine.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

bool same_date(const CalendarDate* a, const CalendarDate* b) {
    return a->day == b->day && a->month == b->month && a->year == b->year;
}

// From 1980 (where the DOS clock begins) to the last year DOS takes; a
// later moment on the current date needs only its time set, which every
// clock takes.
bool clock_can_hold(int64_t expected, const DateTime* now_stamp, DateTime* stamp) {
    if (expected < 0) return false;
    stamp_of(expected, stamp);
    return stamp->date.year <= dos_rules::kLastYear || same_date(&stamp->date, &now_stamp->date);
}

// What setting the clock did, so that a failure can put it back.
struct Setting {
    int64_t correction;
    int64_t now;         // the clock's reading before it was set
    uint32_t read_at;    // platform::elapsed_milliseconds() then
    bool touched;        // some part of the clock was set
    bool whole;          // all of it
};

// The system clock (always, whichever clock -t chose for reading) set to
// the stamp, its time and then its date, as DOS programs set it; past the
// last year DOS takes, the date only when it changes, so that such a clock
// can still have its time corrected.
platform::SetResult set_clock_to(const DateTime* stamp, const DateTime* shown, bool* touched) {
    const platform::SetResult time = system_set_time(&stamp->time);
    if (time != platform::SetResult::done) return time;
    *touched = true;
    if (stamp->date.year > dos_rules::kLastYear && same_date(&stamp->date, &shown->date)) return time;
    return system_set_date(&stamp->date);
}

// The clock set to what it would show had it not been adjusted: what it
// shows now less the correction, or, when only a part of the setting took,
// its reading before and the time passed since.
bool put_clock_back(const Setting* setting) {
    DateTime shown{};
    const int64_t shows = calibration_now(&shown);
    const uint32_t passed = platform::elapsed_milliseconds() - setting->read_at;
    const int64_t back = setting->whole ? shows - setting->correction : setting->now + (passed + 500) / 1000;
    DateTime stamp{};
    stamp_of(back, &stamp);
    bool touched = false;
    return set_clock_to(&stamp, &shown, &touched) == platform::SetResult::done;
}

constexpr char kNotChanged[] = "The clock was not changed.\n";

// Puts the clock back; false, having said that the clock and the file
// disagree, when that fails too.
bool put_back_or_report(const Setting* setting) {
    if (put_clock_back(setting)) return true;
    char size[kDurationTextRoom];
    platform::err_format("The clock was adjusted by %s (%s); the calibration file %s could not be updated.\n",
                         seconds_text(size, sizeof size, setting->correction),
                         setting->correction > 0 ? "forward" : "back", calibration_path());
    return false;
}

// Sets the clock to the expected stamp and commits the staged record. On
// any failure the clock is put back, the record stays as it was, and the
// messages say so: false.
bool apply_adjustment(platform::File* staged, Setting* setting, const DateTime* expected, const DateTime* now_stamp) {
    const platform::SetResult set = set_clock_to(expected, now_stamp, &setting->touched);
    if (set != platform::SetResult::done) {
        // A refusal of the OS has said why; one of DOS's rules has not.
        if (set == platform::SetResult::refused) platform::err_text("The system clock refused the expected time.\n");
        platform::file_close(staged);
        if (setting->touched && !put_back_or_report(setting)) return false;
        platform::err_text(kNotChanged);
        return false;
    }
    setting->whole = true;
    if (commit_calibration(staged)) return true;
    report_unwritable();
    if (put_back_or_report(setting)) platform::err_text(kNotChanged);
    return false;
}

// A clock kept by a time service is corrected by it: a step of our own
// would fight it, and the rate measured before it took over no longer holds.
bool refused_beside_time_service() {
    if (!platform::clock_kept_by_time_service()) return false;
    platform::err_text("The system clock is kept by a time service; drift correction is left to it.\n");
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

}  // namespace

bool correct_drift(ReportStyle style) {
    if (refused_beside_time_service()) return false;
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    const bool quiet = style.quiet;
    const CalibrationLock lock;
    if (!lock.held()) return false;
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::update, &record);
    if (file == nullptr || !require_trusted_calibration_file(file)) return false;

    DateTime now_stamp{};
    const int64_t now = calibration_now(&now_stamp);
    const uint32_t read_at = platform::elapsed_milliseconds();
    const int64_t reference = recalled_moment(record.reference_time, now);

    if (record.total_elapsed == 0) {
        platform::file_close(file);
        if (!quiet) report_in_progress(reference, now - reference);
        return true;
    }

    const int64_t elapsed = now - measured_from(&record, reference);
    const int64_t correction = predicted_correction(record.total_correction, elapsed, record.total_elapsed);
    const int64_t expected = now + correction;
    if (expected == now) {
        // Nothing is written: the predicted error keeps growing from the
        // same reference and is corrected once it reaches a whole second.
        platform::file_close(file);
        if (!quiet) report_correct(&now_stamp);
    } else {
        DateTime expected_stamp{};
        if (!clock_can_hold(expected, &now_stamp, &expected_stamp)) {
            platform::file_close(file);
            platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
            return false;
        }
        fold_correction(&record, elapsed, correction, expected);
        if (!stage_calibration(file, &record)) {
            report_unwritable();
            platform::err_text(kNotChanged);
            return false;
        }
        Setting setting{correction, now, read_at, false, false};
        if (!apply_adjustment(file, &setting, &expected_stamp, &now_stamp)) return false;
        if (!quiet) report_adjustment(&expected_stamp, &now_stamp, expected - now);
    }
    if (!quiet) report_since(expected != now, expected - reference, reference);
    return true;
}
