// Private to the calendar subsystem: moving a stamp by a span with every
// intermediate held wide enough, so that a result outside the calendar's
// exact range is told apart instead of wrapping into a wrong date.
#ifndef KEP_CALENDAR_STAMP_MOVE_H
#define KEP_CALENDAR_STAMP_MOVE_H

#include <stdint.h>

struct DateTime;
struct Duration;

// The first and last day numbers of the years 1..9999.
constexpr int32_t kFirstDayNumber = 1;
constexpr int32_t kLastDayNumber = 3652059;

// apply_duration's move. Returns false, leaving the stamp as it was, when
// the result would fall outside the years 1..9999. The span's whole days of
// seconds are folded into its days either way.
bool move_stamp(DateTime* stamp, char op, Duration* span);

#endif
