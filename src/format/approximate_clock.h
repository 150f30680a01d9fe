// The steps both editions' approximate-time builders share: the time to the
// nearest five minutes, and the hour a phrase names.
#ifndef KEP_FORMAT_APPROXIMATE_CLOCK_H
#define KEP_FORMAT_APPROXIMATE_CLOCK_H

#include <stdint.h>

struct DateTime;

struct ApproximateClock {
    int16_t step;  // 0..12: five-minute steps past the hour, 2:30 rounding up
    int16_t hour;  // 0..23
};

// A time outside the day (a hand-made stamp, a confused clock) is first
// brought into 0:00:00..23:59:59, so the step and hour always index a table.
ApproximateClock approximate_clock(const DateTime* stamp);

// The hour word's index 0..12 for the current hour, or the coming one when
// coming is set: 24 wraps to 0, later hours lose 12.
int16_t hour_to_name(const ApproximateClock& clock, bool coming);

// "A": the phrase's first character in upper case (it is a plain letter).
void capitalise_first(char* phrase, char code);

#endif
