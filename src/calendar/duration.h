// Durations in kep's own duration calendar: year n of a span is long when
// n is a leap year; months alternate 30 and 31 days (odd months 30), the
// twelfth having 30, or 31 in a long year. All operations work in place and
// cannot fail.
#ifndef KEP_CALENDAR_DURATION_H
#define KEP_CALENDAR_DURATION_H

#include <stdint.h>

struct DateTime;

struct Duration {
    uint32_t seconds;  // never negative
    int32_t days;
    int16_t months;
    int16_t years;
};

int16_t is_zero_duration(const Duration* d);
void normalise_duration(Duration* d);
// a = a + b, normalised; b unchanged.
void add_durations(Duration* a, const Duration* b);
// Normalises both; a becomes the larger minus the smaller.
void subtract_durations(Duration* a, Duration* b);
// Moves stamp forwards by span for op '+', backwards otherwise, with every
// intermediate held wide enough that a result outside the years 1..9999 is
// told apart instead of wrapping into a wrong date: it returns false and
// leaves the stamp as it was. The span's whole days of seconds are folded
// into its days either way.
bool apply_duration(DateTime* stamp, char op, Duration* span);
// out = the span between two complete stamps, shaped by the unit letter
// ("yMwdhms" or 0). The calendar shapes never count whole months (years)
// past the later stamp: apply_duration(earlier, '+', out) is the later.
void stamp_difference(const DateTime* first, const DateTime* second, char unit, Duration* out);

#endif
