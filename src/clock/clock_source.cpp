// The system clock and the RTC behind the ClockSource.
//
// The system clock is DOS's (its int 21h calls: platform/dos/services.h),
// whose Set Time and Set Date refuse what is out of range.
// The RTC is the BIOS's (int 1Ah 02h/03h time, 04h/05h date), every field
// two BCD digits; the century is its own BCD byte, so the year is exactly
// what the clock holds: no window, no pivot year.
#include "clock/clock_source.h"

#include "calendar/stamp.h"
#include "platform/dos_rules.h"
#include "platform/output.h"
#include "platform/platform.h"

int16_t current_weekday = 0;
int16_t system_hundredths = 0;

namespace {

constexpr ClockSource kSystemClock = {
    system_read_time,
    system_read_date,
    system_read_now,
    system_write_now,
};

constexpr ClockSource kRtcClock = {
    rtc_read_time,
    rtc_read_date,
    rtc_read_now,
    rtc_write_now,
};

// The only switch: the first -t of the command line.
ClockSource active = kSystemClock;

}  // namespace

const ClockSource& clock_source = active;

void use_rtc_clock() { active = kRtcClock; }

void reset_clock_state() {
    active = kSystemClock;
    current_weekday = 0;
    system_hundredths = 0;
}

namespace {

uint8_t to_bcd(int16_t value) { return dos_rules::to_bcd(value); }
int16_t from_bcd(uint8_t bcd) { return static_cast<int16_t>(dos_rules::from_bcd(bcd)); }

}  // namespace

// --- System clock ---------------------------------------------------------

bool system_read_time(TimeOfDay* out) {
    platform::SystemTime t{};
    platform::system_get_time(&t);
    out->hour = t.hour;
    out->minute = t.minute;
    out->second = t.second;
    system_hundredths = t.hundredths;
    return true;
}

bool system_read_date(CalendarDate* out) {
    platform::SystemDate d{};
    platform::system_get_date(&d);
    out->year = static_cast<int16_t>(d.year);
    out->month = d.month;
    out->day = d.day;
    current_weekday = d.weekday;
    return true;
}

bool system_read_now(DateTime* out) {
    system_read_time(&out->time);
    return system_read_date(&out->date);
}

// DOS takes the low byte of each field, so an impossible value is refused
// as out of range like any other; a part not given (-1) is left out.
platform::SetResult system_write(const DateTime* in, platform::Rtc rtc) {
    const platform::SystemTime t{
        static_cast<uint8_t>(in->time.hour & 0xFF),
        static_cast<uint8_t>(in->time.minute & 0xFF),
        static_cast<uint8_t>(in->time.second & 0xFF),
        10,
    };
    const platform::SystemDate d{
        static_cast<uint16_t>(in->date.year),
        static_cast<uint8_t>(in->date.month & 0xFF),
        static_cast<uint8_t>(in->date.day & 0xFF),
        0,
    };
    return platform::system_set(in->time.hour != -1 ? &t : nullptr, in->date.day != -1 ? &d : nullptr, rtc);
}

platform::SetResult system_write_now(const DateTime* in) { return system_write(in, platform::Rtc::follows); }

// --- RTC ------------------------------------------------------------------

namespace {

// The parts asked (null: not asked) from one reading, and what it found.
platform::RtcRead rtc_read(TimeOfDay* time, CalendarDate* date) {
    platform::RtcTime t{};
    platform::RtcDate d{};
    const platform::RtcRead read = platform::rtc_get(time != nullptr ? &t : nullptr, date != nullptr ? &d : nullptr);
    if (time != nullptr) {
        time->hour = from_bcd(t.hour);
        time->minute = from_bcd(t.minute);
        time->second = from_bcd(t.second);
    }
    if (date != nullptr) {
        date->year = static_cast<int16_t>(from_bcd(d.year) + 100 * from_bcd(d.century));
        date->month = from_bcd(d.month);
        date->day = from_bcd(d.day);
        current_weekday = day_of_week(date);
    }
    return read;
}

platform::RtcRead rtc_time(TimeOfDay* out) { return rtc_read(out, nullptr); }

}  // namespace

bool rtc_read_time(TimeOfDay* out) { return rtc_read(out, nullptr) != platform::RtcRead::failed; }
bool rtc_read_date(CalendarDate* out) { return rtc_read(nullptr, out) != platform::RtcRead::failed; }
bool rtc_read_now(DateTime* out) { return rtc_read(&out->time, &out->date) != platform::RtcRead::failed; }

platform::SetResult rtc_write_now(const DateTime* in) {
    const bool time_given = in->time.hour != -1;
    const bool date_given = in->date.day != -1;
    if (!time_given && !date_given) return platform::SetResult::done;
    const platform::RtcTime t{to_bcd(in->time.hour), to_bcd(in->time.minute), to_bcd(in->time.second)};
    const platform::RtcDate d{
        to_bcd(static_cast<int16_t>(in->date.year / 100)),
        to_bcd(static_cast<int16_t>(in->date.year % 100)),
        to_bcd(in->date.month),
        to_bcd(in->date.day),
    };
    return platform::rtc_set(time_given ? &t : nullptr, date_given ? &d : nullptr);
}

namespace {

bool not_running(const char* why) {
    platform::err_format("The real-time clock is not running%s.\n", why);
    return false;
}

// true for a running RTC; false, having said why, for one that could not be
// read (the platform said it) or is not running.
bool running(platform::RtcRead read) {
    if (read == platform::RtcRead::not_running) return not_running("");
    return read == platform::RtcRead::running;
}

}  // namespace

// Waits for the RTC's second to change, so that the fraction it cannot
// report is close to zero: through its update interrupt where it signals
// one, else by polling its seconds. A clock that is not running, or whose
// second does not move within two seconds, would hold the run for ever: it
// is reported instead.
bool rtc_read_time_at_tick(TimeOfDay* out) {
    constexpr uint32_t kBoundMilliseconds = 2000;
    constexpr char kStill[] = ": its seconds do not change";
    TimeOfDay first{};
    if (!running(rtc_time(&first))) return false;
    switch (platform::rtc_wait_for_update(kBoundMilliseconds)) {
        case platform::RtcUpdate::kArrived: return running(rtc_time(out));
        case platform::RtcUpdate::kNone: return not_running(kStill);
        case platform::RtcUpdate::kUnreadable: return false;
        case platform::RtcUpdate::kNotSignalled: break;
    }
    const uint32_t start = platform::elapsed_milliseconds();
    for (;;) {
        if (!running(rtc_time(out))) return false;
        if (out->second != first.second) return true;
        if (platform::elapsed_milliseconds() - start > kBoundMilliseconds) return not_running(kStill);
        platform::idle();
    }
}
