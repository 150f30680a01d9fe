// Durations as text. The quantities are worked out in 64 bits: a span of
// more than about 136 years has more seconds than 32 bits hold, and the
// text shows the true count rather than a wrapped one.
#include "calendar/duration_text.h"

#include "calendar/day_count.h"
#include "calendar/duration.h"
#include "clock/conventions.h"
#include "format/bounded_writer.h"
#include "format/language_table.h"
#include "platform/text.h"
#include "shared/options.h"

namespace {

// Twenty digits, six separators, a sign and the NUL.
constexpr size_t kNumberRoom = 28;

// The seven quantities, in the order of the unit letters "yMwdhms".
enum Unit { kYears, kMonths, kWeeks, kDays, kHours, kMinutes, kSeconds, kUnitCount };

const char* unit_name(Unit unit, int64_t quantity) {
    const char* name = language_table.unit_names[2 * unit + (quantity == 1 ? 1 : 0)];
    return name != nullptr ? name : "";
}

char unit_letter(Unit unit) { return language_table.unit_letters[unit]; }

// Whole days of the span in the duration calendar.
int64_t total_days(const Duration* span) {
    return int64_t{span->days} + days_in_months(span->months) + days_in_years(span->years);
}

struct Quantities {
    int64_t value[kUnitCount];
};

Quantities quantities_for(const Duration* span, char unit) {
    Quantities q = {};
    const int64_t t = total_days(span);
    const int64_t s = span->seconds;
    const int64_t hours = s / 3600;
    const int64_t minutes = (s / 60) % 60;
    q.value[kSeconds] = s % 60;
    if (unit == unit_letter(kSeconds)) {
        q.value[kSeconds] = s + kSecondsPerDay * t;
    } else if (unit == unit_letter(kMinutes)) {
        q.value[kMinutes] = s / 60 + 1440 * t;
    } else if (unit == unit_letter(kHours)) {
        q.value[kHours] = hours + 24 * t;
        q.value[kMinutes] = minutes;
    } else {
        q.value[kHours] = hours;
        q.value[kMinutes] = minutes;
        if (unit == unit_letter(kDays)) {
            q.value[kDays] = t;
        } else if (unit == unit_letter(kWeeks)) {
            q.value[kWeeks] = t / 7;
            q.value[kDays] = t % 7;
        } else if (unit == unit_letter(kMonths)) {
            q.value[kMonths] = int64_t{span->months} + 12 * int64_t{span->years};
            q.value[kDays] = span->days;
        } else if (unit == unit_letter(kYears)) {
            q.value[kYears] = span->years;
            q.value[kDays] = int64_t{span->days} + days_in_months(span->months);
        } else {
            q.value[kYears] = span->years;
            q.value[kMonths] = span->months;
            q.value[kDays] = span->days;
        }
    }
    return q;
}

// Years and months as plain digits, the other units with the country's
// thousands separator (a country that names none gets none, never a
// cut-off number).
void put_quantity(BoundedWriter* out, Unit unit, int64_t value) {
    const char separator = (unit == kYears || unit == kMonths) ? '\0' : conventions.thousands_separator;
    char digits[kNumberRoom];
    text::decimal(value, separator, digits, sizeof digits);
    out->put_text(digits);
}

}  // namespace

char* format_duration(char* buffer, size_t size, const Duration* span, char unit) {
    BoundedWriter out(buffer, size);
    const Quantities q = quantities_for(span, unit);
    int shown[kUnitCount];
    int count = 0;
    for (int u = kYears; u < kUnitCount; ++u) {
        if (q.value[u] != 0) shown[count++] = u;
    }
    const bool compact = options.brief_level != 0;
    if (count == 0) {
        out.put_text(compact ? "0" : language_table.no_time_text);
        return buffer;
    }
    for (int i = 0; i < count; ++i) {
        const Unit u = static_cast<Unit>(shown[i]);
        if (i > 0) {
            if (compact) {
                out.put(' ');
            } else if (i == count - 1) {
                out.put(' ');
                out.put_text(language_table.and_word);
                out.put(' ');
            } else {
                out.put_text(", ");
            }
        }
        put_quantity(&out, u, q.value[u]);
        if (compact) {
            out.put(unit_letter(u));
        } else {
            out.put(' ');
            out.put_text(unit_name(u, q.value[u]));
        }
    }
    return buffer;
}

const char* format_seconds(char* buffer, size_t size, int32_t s) {
    if (s == 0) return language_table.less_than_a_second_text;
    const int64_t magnitude = s < 0 ? -int64_t{s} : int64_t{s};
    const Duration span{static_cast<uint32_t>(magnitude % kSecondsPerDay),
                        static_cast<int32_t>(magnitude / kSecondsPerDay), 0, 0};
    return format_duration(buffer, size, &span, unit_letter(kDays));
}
