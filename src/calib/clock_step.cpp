#include "calib/clock_step.h"

#include "calendar/duration_text.h"
#include "calib/calibration_time.h"
#include "calib/report_lines.h"
#include "clock/clock_source.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

constexpr char kNotChanged[] = "The clock was not changed.\n";

bool took(platform::SetResult result) {
    return result == platform::SetResult::done || result == platform::SetResult::no_rtc;
}

// The system clock (always, whichever clock -t chose for reading) set to
// the stamp; past the last year DOS takes, the date only when it changes,
// so that such a clock can still have its time set.
platform::SetResult set_clock_to(const DateTime* stamp, const DateTime* shown, platform::Rtc rtc) {
    DateTime setting = *stamp;
    if (stamp->date.year > dos_rules::kLastYear && same_date(stamp->date, shown->date)) {
        setting.date = CalendarDate{-1, -1, -1};
    }
    return system_write(&setting, rtc);
}

// What the setting did, for putting it back.
struct Undo {
    bool whole;         // the clock holds all of the setting
    bool rtc_followed;  // the RTC took it too, and goes back with it
};

// The moment the clock would show had it not been set: what it shows less
// the step when it took the whole setting, else its reading before and the
// time passed since.
int64_t unstepped(const ClockStep* step, bool whole, int64_t shows) {
    if (whole) return shows - (step->to_at - step->shown_at);
    const uint32_t passed = platform::elapsed_milliseconds() - step->read_at;
    return step->shown_at + (passed + 500) / 1000;
}

// Puts the clock back; false, having said how far it was moved and that the
// calibration file could not follow, when that fails too.
bool put_back_or_report(const ClockStep* step, const Undo* undo) {
    DateTime shown{};
    int64_t shows = 0;
    // A clock that cannot be read now (said why) goes back to its reading
    // before and the time passed since.
    const bool read = calibration_now(&shown, &shows);
    const int64_t back = unstepped(step, undo->whole && read, shows);
    DateTime stamp{};
    stamp_of(back, &stamp);
    if (!read) shown = stamp;
    if (took(set_clock_to(&stamp, &shown, undo->rtc_followed ? platform::Rtc::follows : platform::Rtc::keeps))) {
        return true;
    }
    // The clock's real offset, whatever part of which setting took: against
    // its reading before and the time passed since.
    DateTime now_stamp{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    const int64_t offset = now - unstepped(step, false, 0);
    char size[kDurationTextRoom];
    platform::err_format("The clock was adjusted by %s (%s); the calibration file %s could not be updated.\n",
                         seconds_text(size, sizeof size, offset), offset > 0 ? "forward" : "back", calibration_path());
    return false;
}

// Sets the clock; when it does not take the setting, the clock is put back
// and the messages say so.
bool set_or_put_back(platform::File* staged, ClockStep* step) {
    if (!aim_clock_step(step, step->meant)) {
        platform::file_close(staged);
        return false;
    }
    const platform::SetResult set = set_clock_to(&step->to, &step->shown, platform::Rtc::follows);
    if (took(set)) {
        step->rtc_followed = set == platform::SetResult::done;
        return true;
    }
    // A refusal of the OS has said why; one of DOS's rules has not.
    if (set == platform::SetResult::refused) platform::err_text("The system clock refused the expected time.\n");
    platform::file_close(staged);
    // Unless the OS refused it all, the clock took a part (or all of it, the
    // RTC failing to follow): it goes back.
    const Undo undo{set == platform::SetResult::rtc_kept, false};
    if (set != platform::SetResult::failed && !put_back_or_report(step, &undo)) return false;
    platform::err_text(kNotChanged);
    return false;
}

}  // namespace

bool start_clock_step(ClockStep* step) {
    if (!calibration_now(&step->shown, &step->shown_at)) return false;
    step->read_at = platform::elapsed_milliseconds();
    return true;
}

bool aim_clock_step(ClockStep* step, int64_t moment_at_reading) {
    step->meant = moment_at_reading;
    DateTime now_stamp{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    step->to_at = moment_at_reading + (now - step->shown_at);
    stamp_of(step->to_at, &step->to);
    return true;
}

namespace {

// The record before the step, with the step noted: committed before the
// clock is touched. false: not noted (nothing written, or the platform
// cannot tell boots apart); *written says whether a note is in the file.
bool note_step(platform::File* file, const CalibrationRecord* before, const CalibrationRecord* after,
               const ClockStep* step, bool* written) {
    *written = false;
    CalibrationRecord noted = *before;
    if (!platform::boot_clock(&noted.noted)) return true;  // nothing to note: go on
    noted.zoned = true;
    noted.extended = true;
    noted.pending = true;
    noted.after_reference_time = after->reference_time;
    noted.after_total_correction = after->total_correction;
    noted.after_total_elapsed = after->total_elapsed;
    noted.after_carried_elapsed = after->carried_elapsed;
    noted.step_seconds = static_cast<int32_t>(step->to_at - step->shown_at);
    uint8_t bytes[kExtendedRecordSize];
    const size_t size = encode_calibration(&noted, bytes);
    if (!platform::file_rewind(file) || platform::file_write(file, bytes, size) != size) {
        platform::file_close(file);
        return false;
    }
    *written = platform::file_commit(file);
    return *written;
}

// After a step that did not happen: the record as it was, without its note,
// so that a restart before the next run does not leave it unsettled. A
// failure here leaves the note, which the next run settles as not made.
void withdraw_note(const CalibrationRecord* before) {
    // In the shape it was read: a record read without its zone, in the zone
    // it was written under, gets none now either.
    CalibrationRecord as_read = *before;
    if (as_read.read_size < kZonedRecordSize && !as_read.zone_shifted) as_read.zoned = false;
    platform::File* file = platform::calibration_file_open(platform::FileMode::update);
    if (file != nullptr) (void)save_quietly(file, &as_read);
}

}  // namespace

bool begin_clock_step(platform::File** file, const CalibrationRecord* before, const CalibrationRecord* after,
                      ClockStep* step) {
    bool noted = false;
    if (before != nullptr) {
        if (!note_step(*file, before, after, step, &noted)) {
            report_unwritable();
            platform::err_text(kNotChanged);
            return false;
        }
        if (noted) {
            *file = platform::calibration_file_open(platform::FileMode::update);
            if (*file == nullptr) {
                report_unopened(platform::FileMode::update);
                withdraw_note(before);
                platform::err_text(kNotChanged);
                return false;
            }
        }
    }
    if (!stage_calibration(*file, after)) {
        report_unwritable();
        if (noted) withdraw_note(before);
        platform::err_text(kNotChanged);
        return false;
    }
    platform::hold_ending_signals();
    if (set_or_put_back(*file, step)) return true;
    platform::release_ending_signals();
    if (noted) withdraw_note(before);
    return false;
}

bool end_clock_step(platform::File* file, const CalibrationRecord* before, const ClockStep* step) {
    bool done = commit_calibration(file);
    if (!done) {
        report_unwritable();
        const Undo undo{true, step->rtc_followed};
        if (put_back_or_report(step, &undo)) {
            if (before != nullptr) withdraw_note(before);
            platform::err_text(kNotChanged);
        }
    }
    platform::release_ending_signals();
    return done;
}

void settle_noted_step(CalibrationRecord* record) {
    if (!record->pending) return;
    platform::BootClock now{};
    if (!platform::boot_clock(&now)) return;
    for (size_t i = 0; i < sizeof now.boot; ++i) {
        if (now.boot[i] != record->noted.boot[i]) return;  // another boot: cannot tell
    }
    // How far the clock was set since the note: the time of day against the
    // time since the boot, which no setting moves.
    const int64_t moved = (now.real_ms - now.boot_ms) - (record->noted.real_ms - record->noted.boot_ms);
    const int64_t step = static_cast<int64_t>(record->step_seconds) * 1000;
    const int64_t off_step = moved > step ? moved - step : step - moved;
    const int64_t off_none = moved > 0 ? moved : -moved;
    constexpr int64_t kSlack = 2000;  // a setting lands within the second; a service may slew a little
    if (off_step <= kSlack && off_step < off_none) {
        record->reference_time = record->after_reference_time;
        record->total_correction = record->after_total_correction;
        record->total_elapsed = record->after_total_elapsed;
        record->carried_elapsed = record->after_carried_elapsed;
        record->extended = true;
    } else if (off_none > kSlack) {
        return;  // set by someone else meanwhile too: cannot tell
    }
    record->pending = false;
}

bool refused_for_unsettled_step(const CalibrationRecord* record) {
    if (!record->pending) return false;
    platform::err_text(
        "The last adjustment was cut short before the machine was restarted, and whether it set the clock cannot "
        "be told - no adjustment made.\n");
    platform::err_text("Use -rr if the clock is right now, or -n to start a new calibration.\n");
    return true;
}
