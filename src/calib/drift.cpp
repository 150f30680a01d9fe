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

// What a failure while the clock is being set (or put back) must undo.
struct Adjustment {
    platform::File* staged;  // the new record, until it is committed or discarded
    int64_t correction;
    int64_t now;             // the clock's reading before it was set
    uint32_t read_at;        // platform::elapsed_milliseconds() then
    bool clock_touched;      // some part of the clock was set
    bool clock_set;          // all of it
};
Adjustment adjustment{};

// The system clock (always, whichever clock -t chose for reading) set to
// the stamp, its time and then its date, as DOS programs set it; past the
// last year DOS takes, the date only when it changes, so that such a clock
// can still have its time corrected. false: the clock refused a part.
bool set_clock_to(const DateTime* stamp, const DateTime* shown) {
    if (!system_set_time(&stamp->time)) return false;
    adjustment.clock_touched = true;
    if (stamp->date.year > dos_rules::kLastYear && same_date(&stamp->date, &shown->date)) return true;
    return system_set_date(&stamp->date);
}

// The clock set to what it would show had it not been adjusted: what it
// shows now less the correction, or, when only a part of the setting took,
// its reading before and the time passed since.
bool put_clock_back() {
    DateTime shown{};
    const int64_t shows = calibration_now(&shown);
    const uint32_t passed = platform::elapsed_milliseconds() - adjustment.read_at;
    const int64_t back = adjustment.clock_set ? shows - adjustment.correction : adjustment.now + (passed + 500) / 1000;
    DateTime stamp{};
    stamp_of(back, &stamp);
    return set_clock_to(&stamp, &shown);
}

constexpr char kNotChanged[] = "The clock was not changed.\n";

[[noreturn]] void clock_not_changed() {
    platform::err_text(kNotChanged);
    platform::exit_program(255);
}

// The clock could not be put back after the record failed.
void report_disagreement() {
    char size[kDurationTextRoom];
    platform::err_format("The clock was adjusted by %s (%s); the calibration file %s could not be updated.\n",
                         seconds_text(size, sizeof size, adjustment.correction),
                         adjustment.correction > 0 ? "forward" : "back", calibration_path());
}

// Puts the clock back; false, having said that the clock and the file
// disagree, when that fails too (also when it fails through fail()).
bool put_back_or_report() {
    platform::set_failure_handler(report_disagreement);
    const bool back = put_clock_back();
    platform::set_failure_handler(nullptr);
    if (!back) report_disagreement();
    return back;
}

// The clock refused to be set (through fail(), after its own message).
void undo_clock_setting() {
    platform::file_discard(adjustment.staged);
    if (adjustment.clock_touched && !put_back_or_report()) return;
    platform::err_text(kNotChanged);
}

// Sets the clock to the expected stamp and commits the staged record;
// returns only when both are done. On any failure the clock is put back
// and the run ends with exit code 255.
void apply_adjustment(platform::File* staged, int64_t correction, const DateTime* expected, const DateTime* now_stamp,
                      int64_t now, uint32_t read_at) {
    adjustment = Adjustment{staged, correction, now, read_at, false, false};
    platform::set_failure_handler(undo_clock_setting);
    const bool set = set_clock_to(expected, now_stamp);
    platform::set_failure_handler(nullptr);
    if (!set) {
        platform::err_text("The system clock refused the expected time.\n");
        undo_clock_setting();
        platform::exit_program(255);
    }
    adjustment.clock_set = true;
    if (platform::file_close(staged)) return;
    platform::err_format("Unable to write calibration file %s!\n", calibration_path());
    if (!put_back_or_report()) platform::exit_program(255);
    clock_not_changed();
}

// A clock kept by a time service is corrected by it: a step of our own
// would fight it, and the rate measured before it took over no longer holds.
void refuse_beside_time_service() {
    if (!platform::clock_kept_by_time_service()) return;
    platform::err_text("The system clock is kept by a time service; drift correction is left to it.\n");
    platform::exit_program(255);
}

}  // namespace

void correct_drift(ReportStyle style) {
    refuse_beside_time_service();
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return;
    }
    const bool quiet = style.quiet;
    lock_calibration_file();
    CalibrationRecord record{};
    platform::File* file = open_calibration_file(platform::FileMode::update);
    require_trusted_calibration_file(file);
    read_calibration(file, &record);

    DateTime now_stamp{};
    const int64_t now = calibration_now(&now_stamp);
    const uint32_t read_at = platform::elapsed_milliseconds();
    const int64_t reference = recalled_moment(record.reference_time, now);

    if (record.total_elapsed == 0) {
        if (!quiet) report_in_progress(reference, now - reference);
        close_calibration_file(file);
        unlock_calibration_file();
        return;
    }

    const int64_t elapsed = now - measured_from(&record, reference);
    const int64_t correction = predicted_correction(record.total_correction, elapsed, record.total_elapsed);
    const int64_t expected = now + correction;
    if (expected == now) {
        // Nothing is written: the predicted error keeps growing from the
        // same reference and is corrected once it reaches a whole second.
        close_calibration_file(file);
        if (!quiet) {
            char current[kBriefStampRoom];
            platform::out_format("Current time (%s) is correct - no adjustment made.\n",
                                 format_stamp(current, sizeof current, "$+T", &now_stamp));
        }
    } else {
        DateTime expected_stamp{};
        if (!clock_can_hold(expected, &now_stamp, &expected_stamp)) {
            platform::err_text("The expected time is outside the range of the clock - no adjustment made.\n");
            platform::exit_program(255);
        }
        fold_correction(&record, elapsed, correction, expected);
        if (!stage_calibration(file, &record)) {
            platform::err_format("Unable to write calibration file %s!\n", calibration_path());
            clock_not_changed();
        }
        apply_adjustment(file, correction, &expected_stamp, &now_stamp, now, read_at);
        if (!quiet) {
            char expected_text[kBriefStampRoom];
            char current_text[kBriefStampRoom];
            char error[kDurationTextRoom];
            platform::out_format("Expected time: %s\nCurrent  time: %s (a %s of %s)\n",
                                 format_brief_stamp(expected_text, sizeof expected_text, &expected_stamp),
                                 format_brief_stamp(current_text, sizeof current_text, &now_stamp),
                                 expected > now ? "loss" : "gain", seconds_text(error, sizeof error, expected - now));
        }
    }
    unlock_calibration_file();
    if (!quiet) {
        char reference_text[kBriefStampRoom];
        char span[kDurationTextRoom];
        platform::out_format("\nIt %s %s since the last adjustment\n(which was at %s).\n",
                             expected == now ? "has been" : "was", seconds_text(span, sizeof span, expected - reference),
                             brief_stamp_at(reference_text, sizeof reference_text, reference));
    }
}
