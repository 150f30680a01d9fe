// Time stamps and calendar arithmetic: the records every part of kep uses
// for a time of day and a date, and pure integer calendar functions on them
// (proleptic Gregorian, exact for the years 1..9999). Nothing declared here
// reads a clock, prints or fails (in this folder only the calculator,
// calendar/calculator.h, does); ranges are the caller's concern.
#ifndef KEP_CALENDAR_STAMP_H
#define KEP_CALENDAR_STAMP_H

#include <stdint.h>

struct TimeOfDay {
    int16_t hour;  // 0..23; -1: no time given
    int16_t minute;
    int16_t second;
};

struct CalendarDate {
    int16_t day;  // from 1, counted linearly past the month's end; -1: no date given
    int16_t month;
    int16_t year;  // all its digits
};

struct DateTime {
    TimeOfDay time;
    CalendarDate date;
};

struct Duration;

// A stamp with all six fields -1.
DateTime unfilled_stamp();
constexpr bool same_date(const CalendarDate& a, const CalendarDate& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
}
// A time or a date (or both) was given: the one rule for "nothing given".
constexpr bool has_time_or_date(const DateTime& stamp) { return stamp.time.hour != -1 || stamp.date.day != -1; }

int16_t is_leap_year(int16_t year);
// Days before the month in a year whose February has 30 days.
uint16_t month_offset(int16_t month);
int32_t days_through_year(int16_t year);
// Day 1 is 1 January of the year 1; 1 January 1980 is day 722815.
int32_t to_day_number(const CalendarDate* date);
void from_day_number(int32_t n, CalendarDate* date);
int16_t day_of_year(const CalendarDate* date);   // 1 January is 0
int16_t week_of_year(const CalendarDate* date);  // 1..53, weeks from 1 January
int16_t day_of_week(const CalendarDate* date);   // 0 = Sunday
int32_t seconds_of_day(const TimeOfDay* time);
void time_from_seconds(int32_t s, TimeOfDay* time);

// Seconds since 1980-01-01 00:00:00 in the clock's local time.
constexpr int32_t kEpochDayNumber = 722815;
int32_t to_epoch_seconds(const DateTime* stamp);
void from_epoch_seconds(int32_t e, DateTime* stamp);
// The same count in 64 bits, which no year a clock can show overflows:
// the one rule that the 32-bit pair above and the calibration's moments
// are views of.
int64_t civil_seconds_of(const DateTime* stamp);
void civil_stamp_at(int64_t seconds, DateTime* stamp);

// A moment is a Duration holding seconds of the day and a day number.
void from_moment(const Duration* m, DateTime* stamp);

#endif
