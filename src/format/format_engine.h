// The $-code format engine: a DateTime as text under a format string.
#ifndef KEP_FORMAT_FORMAT_ENGINE_H
#define KEP_FORMAT_FORMAT_ENGINE_H

#include <stddef.h>
#include <stdint.h>

struct CalendarDate;
struct DateTime;

// Expands format for stamp into buffer and returns buffer. Never writes
// more than size characters including the NUL: an expansion that does not
// fit is cut short at a character boundary.
char* format_stamp(char* buffer, size_t size, const char* format, const DateTime* stamp);

// Writes the date in style 0..3 for code 'b' or 'B'; returns its length.
int format_date(char* out, size_t room, const CalendarDate* date, int style, char code);

const char* ordinal_suffix(int32_t n);

#endif
