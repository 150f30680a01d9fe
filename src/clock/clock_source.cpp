// The system clock and the RTC behind the ClockSource.
//
// The system clock is DOS's: int 21h Get Time (2Ch: CH hour, CL minute,
// DH second, DL hundredths), Set Time (2Dh, refuses what is out of range),
// Get Date (2Ah: CX year, DH month, DL day, AL weekday), Set Date (2Bh).
// The RTC is the BIOS's (int 1Ah 02h/03h time, 04h/05h date), every field
// two BCD digits; the century is its own BCD byte, so the year is exactly
// what the clock holds: no window, no pivot year.
#include "clock/clock_source.h"

#include "calendar/stamp.h"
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

uint8_t to_bcd(int16_t value) {
    return static_cast<uint8_t>(((value / 10) * 16 + value % 10) & 0xFF);
}

int16_t from_bcd(uint8_t bcd) { return static_cast<int16_t>((bcd / 16) * 10 + bcd % 16); }

// --- System clock ---------------------------------------------------------

void system_read_time(TimeOfDay* out) {
    platform::SystemTime t{};
    platform::system_get_time(&t);
    out->hour = t.hour;
    out->minute = t.minute;
    out->second = t.second;
    system_hundredths = t.hundredths;
}

void system_read_date(CalendarDate* out) {
    platform::SystemDate d{};
    platform::system_get_date(&d);
    out->year = static_cast<int16_t>(d.year);
    out->month = d.month;
    out->day = d.day;
    current_weekday = d.weekday;
}

void system_read_now(DateTime* out) {
    system_read_time(&out->time);
    system_read_date(&out->date);
}

// DOS takes the low byte of each field, so a part not given (-1) arrives as
// 255 and is refused as out of range, like any other impossible value.
bool system_set_time(const TimeOfDay* in) {
    const platform::SystemTime t{
        static_cast<uint8_t>(in->hour & 0xFF),
        static_cast<uint8_t>(in->minute & 0xFF),
        static_cast<uint8_t>(in->second & 0xFF),
        10,
    };
    return platform::system_set_time(&t);
}

bool system_set_date(const CalendarDate* in) {
    const platform::SystemDate d{
        static_cast<uint16_t>(in->year),
        static_cast<uint8_t>(in->month & 0xFF),
        static_cast<uint8_t>(in->day & 0xFF),
        0,
    };
    return platform::system_set_date(&d);
}

void system_write_now(const DateTime* in) {
    system_set_time(&in->time);
    system_set_date(&in->date);
}

// --- RTC ------------------------------------------------------------------

namespace {

bool rtc_time(TimeOfDay* out) {
    platform::RtcTime t{};
    const bool running = platform::rtc_get_time(&t);
    out->hour = from_bcd(t.hour);
    out->minute = from_bcd(t.minute);
    out->second = from_bcd(t.second);
    return running;
}

}  // namespace

void rtc_read_time(TimeOfDay* out) { (void)rtc_time(out); }

void rtc_read_date(CalendarDate* out) {
    platform::RtcDate d{};
    (void)platform::rtc_get_date(&d);
    out->year = static_cast<int16_t>(from_bcd(d.year) + 100 * from_bcd(d.century));
    out->month = from_bcd(d.month);
    out->day = from_bcd(d.day);
    current_weekday = day_of_week(out);
}

void rtc_read_now(DateTime* out) {
    rtc_read_time(&out->time);
    rtc_read_date(&out->date);
}

void rtc_set_time(const TimeOfDay* in) {
    const platform::RtcTime t{to_bcd(in->hour), to_bcd(in->minute), to_bcd(in->second)};
    platform::rtc_set_time(&t);
}

void rtc_set_date(const CalendarDate* in) {
    const platform::RtcDate d{
        to_bcd(static_cast<int16_t>(in->year / 100)),
        to_bcd(static_cast<int16_t>(in->year % 100)),
        to_bcd(in->month),
        to_bcd(in->day),
    };
    platform::rtc_set_date(&d);
}

void rtc_write_now(const DateTime* in) {
    if (in->time.hour != -1) rtc_set_time(&in->time);
    if (in->date.day != -1) rtc_set_date(&in->date);
}

// Waits for the RTC's second to change, so that the fraction it cannot
// report is close to zero: through its update interrupt where it signals
// one, else by polling its seconds. A clock that is not running, or whose
// second does not move within two seconds, would hold the run for ever: it
// is reported instead.
void rtc_read_time_at_tick(TimeOfDay* out) {
    constexpr uint32_t kBoundMilliseconds = 2000;
    TimeOfDay first{};
    if (!rtc_time(&first)) platform::fail("The real-time clock is not running.");
    switch (platform::rtc_wait_for_update(kBoundMilliseconds)) {
        case platform::RtcUpdate::kArrived:
            if (!rtc_time(out)) platform::fail("The real-time clock is not running.");
            return;
        case platform::RtcUpdate::kNone:
            platform::fail("The real-time clock is not running: its seconds do not change.");
        case platform::RtcUpdate::kNotSignalled:
            break;
    }
    const uint32_t start = platform::elapsed_milliseconds();
    for (;;) {
        if (!rtc_time(out)) platform::fail("The real-time clock is not running.");
        if (out->second != first.second) return;
        if (platform::elapsed_milliseconds() - start > kBoundMilliseconds) {
            platform::fail("The real-time clock is not running: its seconds do not change.");
        }
        platform::idle();
    }
}
