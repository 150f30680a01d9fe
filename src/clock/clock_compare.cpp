// The RTC against the system clock, to a hundredth of a second. The RTC
// reports whole seconds only, so it is caught at the tick of its second
// (its missing fraction is then about zero) and the fraction comes from
// the system clock read at once after it.
#include "clock/clock_compare.h"

#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "format/format_engine.h"
#include "platform/output.h"

namespace {

constexpr int32_t kDayHundredths = 8640000;

// Only the times of day are read, so a pair taken on either side of
// midnight differs by almost a day; the nearer reading, within half a day
// either way, is the true difference.
int32_t nearest_difference(int32_t difference) {
    if (difference > kDayHundredths / 2) return difference - kDayHundredths;
    if (difference <= -kDayHundredths / 2) return difference + kDayHundredths;
    return difference;
}

}  // namespace

bool compare_clocks() {
    DateTime rtc = unfilled_stamp();
    DateTime system = unfilled_stamp();
    if (!rtc_read_time_at_tick(&rtc.time)) return false;
    system_read_time(&system.time);

    // 32 bits: a day holds 8,640,000 hundredths, far more than 16 bits do.
    const int32_t difference =
        nearest_difference((seconds_of_day(&rtc.time) - seconds_of_day(&system.time)) * 100 - system_hundredths);
    const char* word = difference < 0 ? "behind" : "ahead";
    const int32_t magnitude = difference < 0 ? -difference : difference;

    char rtc_text[32];
    char system_text[32];
    format_stamp(rtc_text, sizeof rtc_text, "$+2C", &rtc);
    format_stamp(system_text, sizeof system_text, "$+2C", &system);
    const char mark = conventions.decimal_separator;
    platform::out_format("RTC time:    %s\nSystem time: %s%c%02d\n\nThe RTC time is %s by %ld%c%02ld seconds.\n",
                         rtc_text, system_text, mark, system_hundredths, word, static_cast<long>(magnitude / 100), mark,
                         static_cast<long>(magnitude % 100));
    return true;
}
