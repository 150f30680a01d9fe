// Durations as text: wordy ("1 year, 2 months and 3 days") at brief level
// 0, compact ("1y 2M 3d") otherwise, with the edition's unit names and the
// country's thousands separator.
#ifndef KEP_CALENDAR_DURATION_TEXT_H
#define KEP_CALENDAR_DURATION_TEXT_H

#include <stddef.h>
#include <stdint.h>

struct Duration;

// Room that always holds a duration text.
constexpr size_t kDurationTextRoom = 256;

// The text of span for the unit letter (any other value: years, months,
// days and the time). Never writes more than size characters with the NUL.
char* format_duration(char* buffer, size_t size, const Duration* span, char unit);
// The size of s seconds in days, hours, minutes and seconds; for 0 the
// edition's "less than a second" text (buffer untouched).
const char* format_seconds(char* buffer, size_t size, int32_t s);

#endif
