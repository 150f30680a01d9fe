#include "calib/clock_step.h"

#include "calendar/duration_text.h"
#include "calib/calibration_time.h"
#include "calib/report_lines.h"
#include "calib/rounding.h"
#include "clock/clock_source.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

bool setting_took(platform::SetResult result) {
    return result == platform::SetResult::done || result == platform::SetResult::no_rtc;
}

namespace {

constexpr char kNotChanged[] = "The clock was not changed.\n";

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

// Whether this step moves the clock by an exact offset: where the platform
// can, from a reading of the system clock (-t reads the RTC, whose fraction
// is unknown: the clock is set as DOS sets it).
bool exact(const ClockStep* step) { return step->hundredths >= 0 && platform::system_steps_exactly(); }

// The step a note records, in whole seconds: the exact one where it is
// made so (to the nearest second), else the setting's lead over the reading.
int64_t noted_step(const ClockStep* step) {
    if (!exact(step)) return step->to_at - step->shown_at;
    return rounded_quotient(step->stepped_ms, 1000);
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
    const platform::Rtc rtc = undo->rtc_followed ? platform::Rtc::follows : platform::Rtc::keeps;
    if (exact(step) && undo->whole) {
        // Back by the same offset: to where the clock would have been.
        if (setting_took(platform::system_step(-step->stepped_ms, rtc))) return true;
    } else {
        const bool read = calibration_now(&shown, &shows);
        const int64_t back = unstepped(step, undo->whole && read, shows);
        DateTime stamp{};
        stamp_of(back, &stamp);
        if (!read) shown = stamp;
        if (setting_took(set_clock_to(&stamp, &shown, rtc))) return true;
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
bool set_or_put_back(RecordFile* staged, ClockStep* step) {
    if (!aim_clock_step(step, step->meant)) {
        staged->close();
        return false;
    }
    platform::SetResult set = platform::SetResult::failed;
    if (exact(step)) {
        set = platform::system_step(step->stepped_ms, platform::Rtc::follows);
    } else {
        set = set_clock_to(&step->to, &step->shown, platform::Rtc::follows);
    }
    if (setting_took(set)) {
        step->rtc_followed = set == platform::SetResult::done;
        return true;
    }
    // A refusal of the OS has said why; one of DOS's rules has not.
    if (set == platform::SetResult::refused) platform::err_text("The system clock refused the expected time.\n");
    staged->close();
    // Unless the OS refused it all, the clock took a part (or all of it, the
    // RTC failing to follow): it goes back.
    const Undo undo{set == platform::SetResult::rtc_kept, false};
    if (set != platform::SetResult::failed && !put_back_or_report(step, &undo)) return false;
    platform::err_text(kNotChanged);
    return false;
}

}  // namespace

int64_t exact_step_milliseconds(int64_t shown_at, int16_t hundredths, int64_t meant, bool typed) {
    const int64_t whole = (meant - shown_at) * 1000;
    return typed ? whole - hundredths * 10 - 5 : whole;
}

bool start_clock_step(ClockStep* step) {
    if (!calibration_now(&step->shown, &step->shown_at)) return false;
    step->read_at = platform::elapsed_milliseconds();
    step->hundredths = clock_source.read_now == system_read_now ? system_hundredths : -1;
    step->stepped_ms = 0;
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

bool begin_clock_step(RecordFile* file, StepFrom from, const CalibrationRecord* after, ClockStep* step) {
    step->noted = false;
    if (exact(step)) {
        step->stepped_ms = exact_step_milliseconds(step->shown_at, step->hundredths, step->meant, step->typed);
    }
    if (from == StepFrom::record_read) {
        const RecordFile::Noting noting = file->note_step(after, static_cast<int32_t>(noted_step(step)));
        if (noting == RecordFile::Noting::failed) {
            platform::err_text(kNotChanged);
            return false;
        }
        step->noted = noting == RecordFile::Noting::noted;
    }
    if (!file->stage(after)) {
        report_unwritable();
        if (step->noted) file->withdraw_note();
        platform::err_text(kNotChanged);
        return false;
    }
    platform::hold_ending_signals();
    if (set_or_put_back(file, step)) return true;
    platform::release_ending_signals();
    if (step->noted) file->withdraw_note();
    return false;
}

bool end_clock_step(RecordFile* file, const ClockStep* step) {
    bool done = file->commit();
    if (!done) {
        report_unwritable();
        const Undo undo{true, step->rtc_followed};
        if (put_back_or_report(step, &undo)) {
            if (step->noted) file->withdraw_note();
            platform::err_text(kNotChanged);
        }
    }
    platform::release_ending_signals();
    return done;
}

bool make_unrecorded_clock_step(ClockStep* step, int64_t moment_at_reading) {
    if (!aim_clock_step(step, moment_at_reading)) return false;
    RecordFile nothing;  // (set_or_put_back closes the file it staged)
    return set_or_put_back(&nothing, step);
}
