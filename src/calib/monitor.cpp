// The monitor: waits for something outside the program to set the clock
// and records the update as a reference (or starts a calibration with it).
//
// It watches the timer tick count (about 18.2 a second, 0 at midnight): the
// clock runs from it, so a setting of the clock shows as a jump. Each watch
// interval lasts 4 ticks; at its end a count below the start, or more than
// 8 ticks above it, is an update. Between polls the monitor idles instead of
// spinning, and it also gives up an interval early when a key is pressed, so
// that a clock that stands still cannot hold it for ever.
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "cli/options.h"
#include "clock/clock_source.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

constexpr char kSpinner[] = "|/-\\";
constexpr int32_t kIntervalTicks = 4;
constexpr int32_t kJumpTicks = 8;

// The count compared as a signed 32-bit value.
int32_t ticks() {
    const uint32_t count = platform::tick_count();
    return count <= 0x7FFFFFFFu ? static_cast<int32_t>(count) : -static_cast<int32_t>(~count) - 1;
}

// One watch interval; true when the clock was set during it.
bool watch_interval(TimeOfDay* before, char spinner, char* shown) {
    clock_source.read_time(before);
    const int32_t start = ticks();
    for (;;) {
        const int32_t now = ticks();
        if (now < start || now >= start + kIntervalTicks) break;
        if (spinner != *shown) {
            const char text[3] = {'\b', spinner, '\0'};
            platform::console_write(text);
            *shown = spinner;
        }
        if (platform::key_pending()) break;
        // An interval is about 220 ms and is judged only at its end.
        platform::pause_milliseconds(20);
    }
    const int32_t end = ticks();
    return end < start || end > start + kJumpTicks;
}

}  // namespace

void monitor_update() {
    platform::out_text("Waiting for update...  ");
    DateTime before{};
    before.date = CalendarDate{-1, -1, -1};
    int spinner_index = 0;
    char shown = '\0';
    bool found = false;
    while (!platform::key_pending()) {
        if (watch_interval(&before.time, kSpinner[spinner_index], &shown)) {
            found = true;
            break;
        }
        spinner_index = (spinner_index + 1) % 4;
    }
    if (found) {
        DateTime after{};
        clock_source.read_now(&after);
        before.date = after.date;
        platform::out_text("\bFound.\n");
        if (options.quiet == 0) platform::out_text("\n");
        if (options.new_calibration != 0 || !calibration_file_exists()) {
            take_reference(nullptr, &before);
        } else {
            take_reference(&before, &after);
        }
    }
    if (platform::key_pending()) {
        platform::out_text("\bAborted.\n");
        platform::discard_keys();
    }
}
