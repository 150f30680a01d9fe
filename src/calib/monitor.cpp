// The monitor: waits for something outside the program to set the clock
// and records the update as a reference (or starts a calibration with it).
//
// Where the platform notices a setting of the system clock itself (the
// Linux host: the kernel says so), the monitor sleeps between spinner steps
// and wakes for that notice or a key; the start and end of summer time are
// no setting and are not found. The platform also measures the step, so the
// clock's reading before it is the reading after it less the step: a
// monitor stopped (^Z) or kept from running across the setting measures
// the setting, not the pause. Elsewhere (DOS, the virtual PC) it watches
// the timer tick count (about 18.2 a second, 0 at midnight): the clock runs
// from it, so a setting shows as a jump. Each watch interval lasts 4 ticks;
// at its end a count below the start, or more than 8 ticks above it, is an
// update. Either way the monitor wakes no more often than the spinner moves
// (where the platform can sleep), and a key ends the wait within a step.
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/references.h"
#include "clock/clock_source.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "shared/signed_bits.h"

namespace {

constexpr char kSpinner[] = "|/-\\";
constexpr int32_t kIntervalTicks = 4;
constexpr int32_t kJumpTicks = 8;
// 65536 / 1193180 seconds a tick.
constexpr uint32_t ticks_to_milliseconds(int32_t ticks) { return static_cast<uint32_t>(ticks) * 549254u / 10000u; }
constexpr uint32_t kIntervalMilliseconds = ticks_to_milliseconds(kIntervalTicks);
constexpr uint32_t kJumpMilliseconds = ticks_to_milliseconds(kJumpTicks);

// The count compared as a signed 32-bit value.
int32_t ticks() { return as_signed32(platform::tick_count()); }

void show_spinner(char spinner, char* shown) {
    if (spinner == *shown) return;
    const char text[3] = {'\b', spinner, '\0'};
    platform::console_write(text);
    *shown = spinner;
}

enum class Watch { quiet, set, unread };

// One watch interval on the tick count: whether the clock was set during
// it (unread: it could not be read, said why). It rests until the interval
// should have ended rather than polling.
Watch watch_interval(TimeOfDay* before, char spinner, char* shown) {
    if (!clock_source.read_time(before)) return Watch::unread;
    const int32_t start = ticks();
    for (;;) {
        const int32_t now = ticks();
        if (now < start || now >= start + kIntervalTicks) break;
        show_spinner(spinner, shown);
        if (platform::key_pending()) break;
        platform::pause_milliseconds(ticks_to_milliseconds(start + kIntervalTicks - now) + 1);
    }
    const int32_t end = ticks();
    return end < start || end > start + kJumpTicks ? Watch::set : Watch::quiet;
}

// One spinner step while the platform watches the clock.
Watch watch_notice(char spinner, char* shown) {
    show_spinner(spinner, shown);
    return platform::clock_watch_wait(kIntervalMilliseconds, kJumpMilliseconds) == platform::ClockWatch::set
               ? Watch::set
               : Watch::quiet;
}

// The clock's reading just before the step the platform measured, as the
// clock would have shown it: the reading after, to the hundredth, less the
// step, in whole seconds.
void before_step(const DateTime& after, DateTime* before) {
    const int64_t hundredths = clock_source.read_now == system_read_now ? system_hundredths : 0;
    const int64_t step = platform::clock_watch_step_milliseconds();
    const int64_t step_hundredths = step < 0 ? -((-step + 5) / 10) : (step + 5) / 10;
    const int64_t moment = civil_seconds_of(&after) * 100 + hundredths - step_hundredths;
    civil_stamp_at(moment >= 0 ? moment / 100 : -((-moment + 99) / 100), before);
}

}  // namespace

bool monitor_update(ReportStyle style, bool start_new) {
    platform::out_text("Waiting for update...  ");
    DateTime before{};
    before.date = CalendarDate{-1, -1, -1};
    int spinner_index = 0;
    char shown = '\0';
    bool found = false;
    const bool noticed = platform::clock_watch_start();
    while (!platform::key_pending()) {
        const char spinner = kSpinner[spinner_index];
        const Watch watch = noticed ? watch_notice(spinner, &shown) : watch_interval(&before.time, spinner, &shown);
        if (watch == Watch::unread) return false;  // (without a notice there is no watch to stop)
        if (watch == Watch::set) {
            found = true;
            break;
        }
        spinner_index = (spinner_index + 1) % 4;
    }
    if (noticed) platform::clock_watch_stop();
    if (found) {
        DateTime after{};
        if (!clock_source.read_now(&after)) return false;
        if (noticed) {
            before_step(after, &before);
        } else {
            before.date = after.date;
        }
        platform::out_text("\bFound.\n");
        if (!style.quiet) platform::out_text("\n");
        if (!calibration_file_named()) return false;
        // The clock's error before the setting: what the setting moved it
        // by, where the platform measured it, else the whole seconds.
        const int64_t error_ms = noticed ? -platform::clock_watch_step_milliseconds()
                                         : (civil_seconds_of(&before) - civil_seconds_of(&after)) * 1000;
        const bool taken = start_new || !calibration_file_exists() ? start_calibration_now(&before, style)
                                                                   : take_reference(&before, &after, error_ms, style);
        if (!taken) return false;
    }
    if (platform::key_pending()) {
        platform::out_text("\bAborted.\n");
        platform::discard_keys();
    }
    return true;
}
