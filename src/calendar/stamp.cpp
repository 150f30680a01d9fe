// Calendar arithmetic on stamps. The widths are part of the behaviour: the
// leap-year remainders and the year counts read the year as an unsigned
// 16-bit number, the month formula works in 16 bits, day numbers and
// seconds in signed 32 bits. Results are exact for the years 1..9999;
// outside that range every function still terminates without overflow.
#include "calendar/stamp.h"

#include "calendar/day_count.h"
#include "calendar/duration.h"

static_assert(sizeof(TimeOfDay) == 6 && sizeof(CalendarDate) == 6, "three 16-bit fields each");

DateTime unfilled_stamp() { return DateTime{{-1, -1, -1}, {-1, -1, -1}}; }

int16_t is_leap_year(int16_t year) {
    const uint16_t y = static_cast<uint16_t>(year);
    return (year % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 1 : 0;
}

uint16_t month_offset(int16_t month) {
    const uint16_t scaled = static_cast<uint16_t>(month * 3057 - 3007);
    return static_cast<uint16_t>(scaled / 100u);  // 0, 31, 61, ... 336 for 1..12
}

int32_t days_through_year(int16_t year) {
    const uint16_t y = static_cast<uint16_t>(year);  // [0, 65535]
    return static_cast<int32_t>(days_in_years(y));   // [0, 23936166]
}

namespace {

// c of the day-number formula: March onwards the 30-day February is corrected.
int16_t february_correction(const CalendarDate* date) {
    return date->month > 2 ? static_cast<int16_t>(2 - is_leap_year(date->year)) : 0;
}

}  // namespace

int32_t to_day_number(const CalendarDate* date) {
    const uint16_t into_year = static_cast<uint16_t>(month_offset(date->month) + date->day);
    return days_through_year(static_cast<int16_t>(date->year - 1)) + into_year - february_correction(date);
}

void from_day_number(int32_t n, CalendarDate* date) {
    // The first year whose days reach n; a day number beyond the 16-bit
    // years is held at the last one.
    int64_t y = n <= 0 ? 0 : whole_years_in(int64_t{n} - 1) + 1;
    if (y > INT16_MAX) y = INT16_MAX;
    // [1, 366] in range; wide so that a day number far outside cannot overflow.
    int64_t r = int64_t{n} - days_through_year(static_cast<int16_t>(y - 1));
    const int16_t year = static_cast<int16_t>(y);
    if (r > 59) {
        r += 2;
        if (is_leap_year(year)) r -= (r <= 62) ? 2 : 1;
    }
    const int16_t month = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r) * 100u + 3007u) / 3057u);
    date->month = month;
    date->day = static_cast<int16_t>(r - month_offset(month));
    date->year = year;
}

int16_t day_of_year(const CalendarDate* date) {
    return static_cast<int16_t>(month_offset(date->month) + date->day - february_correction(date) - 1);
}

int16_t week_of_year(const CalendarDate* date) { return static_cast<int16_t>(day_of_year(date) / 7 + 1); }

int16_t day_of_week(const CalendarDate* date) {
    // Day 1 is a Monday, so day numbers divisible by 7 are Sundays.
    return static_cast<int16_t>(floor_mod(to_day_number(date), 7));
}

int32_t seconds_of_day(const TimeOfDay* time) {
    return int32_t{time->hour} * 3600 + int32_t{time->minute} * 60 + time->second;
}

void time_from_seconds(int32_t s, TimeOfDay* time) {
    time->hour = static_cast<int16_t>(s / 3600);
    time->minute = static_cast<int16_t>((s % 3600) / 60);
    time->second = static_cast<int16_t>((s % 3600) % 60);
}

int32_t to_epoch_seconds(const DateTime* stamp) {
    // The low 32 bits, as the 32-bit count wraps after 2048-01-19 03:14:07.
    return static_cast<int32_t>(static_cast<uint32_t>(civil_seconds_of(stamp)));
}

void from_epoch_seconds(int32_t e, DateTime* stamp) { civil_stamp_at(e, stamp); }

int64_t civil_seconds_of(const DateTime* stamp) {
    return (int64_t{to_day_number(&stamp->date)} - kEpochDayNumber) * kSecondsPerDay + seconds_of_day(&stamp->time);
}

void civil_stamp_at(int64_t seconds, DateTime* stamp) {
    // Floored, so that a count before 1980 still gives a time of day.
    time_from_seconds(static_cast<int32_t>(floor_mod(seconds, kSecondsPerDay)), &stamp->time);
    from_day_number(static_cast<int32_t>(floor_div(seconds, kSecondsPerDay) + kEpochDayNumber), &stamp->date);
}

void from_moment(const Duration* m, DateTime* stamp) {
    time_from_seconds(static_cast<int32_t>(m->seconds), &stamp->time);
    from_day_number(m->days, &stamp->date);
}
