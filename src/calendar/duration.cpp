// Duration arithmetic in kep's duration calendar. The record keeps its
// declared widths; every sum and product is formed in 64 bits first, so
// that a span too long for the leap-year shortcut or for 16-bit years is
// still counted exactly, and only a span that the record cannot hold at all
// is held at the record's limits.
#include "calendar/duration.h"

#include <limits.h>

#include "calendar/day_count.h"
#include "calendar/stamp.h"

static_assert(sizeof(Duration) == 12, "32-bit seconds and days, 16-bit months and years");

namespace {

// The first and last day numbers of the years 1..9999.
constexpr int32_t kFirstDayNumber = 1;
constexpr int32_t kLastDayNumber = 3652059;

struct WideSpan {
    int64_t seconds;
    int64_t days;
    int64_t months;
    int64_t years;
};

WideSpan widen(const Duration* d) { return WideSpan{d->seconds, d->days, d->months, d->years}; }

int64_t clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

// Writes w into d. Years beyond the 16-bit field go back into the days, and
// only what even the days cannot hold is clamped.
void store(WideSpan w, Duration* d) {
    if (w.years > INT16_MAX) {
        w.days += days_in_months(w.months) + days_in_years(w.years) - days_in_years(INT16_MAX);
        w.months = 0;
        w.years = INT16_MAX;
    }
    d->seconds = static_cast<uint32_t>(clamp(w.seconds, 0, UINT32_MAX));
    d->days = static_cast<int32_t>(clamp(w.days, INT32_MIN, INT32_MAX));
    d->months = static_cast<int16_t>(clamp(w.months, INT16_MIN, INT16_MAX));
    d->years = static_cast<int16_t>(clamp(w.years, INT16_MIN, INT16_MAX));
}

void normalise(WideSpan* w) {
    if (w->seconds >= kSecondsPerDay) {
        w->days += w->seconds / kSecondsPerDay;
        w->seconds %= kSecondsPerDay;
    }
    if (w->months >= 12) {
        w->years += w->months / 12;
        w->months %= 12;
    }
    w->days += days_in_months(w->months);
    w->months = 0;
    // Whole years: the days continue the span's own years, so year n of the
    // span is counted as year n, however many years the span held already.
    if (w->days >= 365 && w->years >= 0) {
        const int64_t total = days_in_years(w->years) + w->days;
        w->years = whole_years_in(total);
        w->days = total - days_in_years(w->years);  // [0, 365]
    }
    if (w->days >= 30 && w->days <= 365) {
        w->months = 2 * (w->days / 61);
        w->days %= 61;
        if (w->days >= 30) {
            w->months += 1;
            w->days -= 30;
        }
    }
}

// Orders normalised spans by years, months, days, seconds.
bool less_than(const Duration* a, const Duration* b) {
    if (a->years != b->years) return a->years < b->years;
    if (a->months != b->months) return a->months < b->months;
    if (a->days != b->days) return a->days < b->days;
    return a->seconds < b->seconds;
}

// Takes the last month of the span back into its days.
void borrow_month(WideSpan* w) {
    w->months -= 1;
    if (w->months >= 0) {
        w->days += (w->months % 2 == 1) ? 31 : 30;  // month months + 1
        return;
    }
    w->days += 30 + is_leap_year(static_cast<int16_t>(w->years));  // the twelfth month
    w->months = 11;
    w->years -= 1;
}

struct WideMoment {
    int64_t seconds;
    int64_t days;
};

// A stamp as a moment whose seconds lie in 0..86399, however its fields ran.
WideMoment settled_moment(const DateTime* stamp) {
    const int64_t s = seconds_of_day(&stamp->time);
    return WideMoment{floor_mod(s, kSecondsPerDay), to_day_number(&stamp->date) + floor_div(s, kSecondsPerDay)};
}

bool later_than(const WideMoment& a, const WideMoment& b) {
    return a.days != b.days ? a.days > b.days : a.seconds > b.seconds;
}

// a − b for a no earlier than b, into out's days and seconds.
void distance(const WideMoment& a, const WideMoment& b, Duration* out) {
    int64_t days = a.days - b.days;
    int64_t seconds = a.seconds - b.seconds;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        days -= 1;
    }
    out->days = static_cast<int32_t>(clamp(days, INT32_MIN, INT32_MAX));
    out->seconds = static_cast<uint32_t>(seconds);
}

// The year and month reached from year·12 + month by a step of months.
void step_months(int32_t* year, int32_t* month, int64_t step) {
    const int64_t total = int64_t{*year} * 12 + (*month - 1) + step;
    *year = static_cast<int32_t>(floor_div(total, 12));
    *month = static_cast<int32_t>(floor_mod(total, 12) + 1);
}

// B moved forward by whole months, day and time kept: the calendar
// difference's reference stamp, as apply_duration would reach it.
WideMoment reference_moment(const DateTime* earlier, int64_t months) {
    int32_t year = earlier->date.year;
    int32_t month = earlier->date.month;
    step_months(&year, &month, months);
    DateTime r = *earlier;
    r.date.year = static_cast<int16_t>(year);
    r.date.month = static_cast<int16_t>(month);
    return settled_moment(&r);
}

}  // namespace

int16_t is_zero_duration(const Duration* d) {
    return (d->seconds == 0 && d->days == 0 && d->months == 0 && d->years == 0) ? 1 : 0;
}

void normalise_duration(Duration* d) {
    WideSpan w = widen(d);
    normalise(&w);
    store(w, d);
}

void add_durations(Duration* a, const Duration* b) {
    WideSpan w = widen(a);
    const WideSpan v = widen(b);
    w.seconds += v.seconds;
    w.days += v.days;
    w.months += v.months;
    w.years += v.years;
    normalise(&w);
    store(w, a);
}

void subtract_durations(Duration* a, Duration* b) {
    normalise_duration(a);
    normalise_duration(b);
    const bool a_larger = !less_than(a, b);
    const WideSpan large = widen(a_larger ? a : b);
    const WideSpan small = widen(a_larger ? b : a);
    WideSpan w{0, 0, 0, large.years - small.years};
    w.months = large.months - small.months;
    if (w.months < 0) {
        w.years -= 1;
        w.months += 12;
    }
    w.days = large.days - small.days;
    if (w.days < 0) borrow_month(&w);
    w.seconds = large.seconds - small.seconds;
    if (w.seconds < 0) {
        w.seconds += kSecondsPerDay;
        w.days -= 1;
        if (w.days < 0) borrow_month(&w);
    }
    store(w, a);
}

bool apply_duration(DateTime* stamp, char op, Duration* span) {
    if (span->seconds >= kSecondsPerDay) {
        const int64_t days = int64_t{span->days} + span->seconds / kSecondsPerDay;
        if (days > INT32_MAX) return false;  // far beyond any day number
        span->days = static_cast<int32_t>(days);
        span->seconds %= kSecondsPerDay;
    }
    const int64_t sign = (op == '+') ? 1 : -1;
    int32_t year = stamp->date.year;
    int32_t month = stamp->date.month;
    if (span->years != 0 || span->months != 0) {
        step_months(&year, &month, sign * (int64_t{span->years} * 12 + span->months));
    }
    if (year < 1 || year > 9999) return false;
    DateTime moved = *stamp;
    moved.date.year = static_cast<int16_t>(year);
    moved.date.month = static_cast<int16_t>(month);
    WideMoment m = settled_moment(&moved);
    m.seconds += sign * int64_t{span->seconds};
    m.days += sign * int64_t{span->days};
    m.days += floor_div(m.seconds, kSecondsPerDay);
    m.seconds = floor_mod(m.seconds, kSecondsPerDay);
    if (m.days < kFirstDayNumber || m.days > kLastDayNumber) return false;
    const Duration result{static_cast<uint32_t>(m.seconds), static_cast<int32_t>(m.days), 0, 0};
    from_moment(&result, stamp);
    return true;
}

void stamp_difference(const DateTime* first, const DateTime* second, char unit, Duration* out) {
    const WideMoment m1 = settled_moment(first);
    const WideMoment m2 = settled_moment(second);
    const bool second_later = later_than(m2, m1);
    const WideMoment& later_moment = second_later ? m2 : m1;
    const WideMoment& earlier_moment = second_later ? m1 : m2;
    out->months = 0;
    out->years = 0;
    if (unit == 'w' || unit == 'd' || unit == 'h' || unit == 'm' || unit == 's') {
        distance(later_moment, earlier_moment, out);
        return;
    }
    const CalendarDate& a = (second_later ? second : first)->date;
    const DateTime* b_stamp = second_later ? first : second;
    const CalendarDate& b = b_stamp->date;
    const bool by_years = (unit == 'y');
    int64_t years = int64_t{a.year} - b.year;
    int64_t months = 0;
    if (by_years) {
        if (b.month > a.month || (b.month == a.month && b.day > a.day)) years -= 1;
    } else {
        months = int64_t{a.month} - b.month;
        if (a.day < b.day) months -= 1;
    }
    // Whole months (or years) counted from B must not pass A: when B's day
    // runs beyond the month reached, or B's time of day is later than A's,
    // one step fewer is taken, so that B moved by the result is exactly A.
    int64_t total = years * 12 + months;
    const int64_t step = by_years ? 12 : 1;
    WideMoment r = reference_moment(b_stamp, total);
    while (total > 0 && later_than(r, later_moment)) {
        total -= step;
        r = reference_moment(b_stamp, total);
    }
    out->years = static_cast<int16_t>(clamp(total / 12, INT16_MIN, INT16_MAX));
    out->months = static_cast<int16_t>(total % 12);
    distance(later_moment, r, out);
}
