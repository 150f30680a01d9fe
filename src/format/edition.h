// What each edition supplies besides its table: the approximate-time
// builder, the banner's extra line and the step before a brief stamp.
// Defined once in lang/english and once in lang/german.
#ifndef KEP_FORMAT_EDITION_H
#define KEP_FORMAT_EDITION_H

#include <stddef.h>

struct DateTime;

// Writes the time of day in words to the nearest five minutes at out
// (NUL-terminated, never more than room characters with the NUL) and returns
// its length. code 'A' makes the first character upper case.
int format_approximate_time(char* out, size_t room, const DateTime* stamp, char code);

// The banner's extra line (the German edition's translation line), or null.
extern const char* const edition_banner_line;

// Called by format_brief_stamp before it formats stamp (the German brief
// layout shows the weekday, which must be the stamp's own).
void edition_prepare_brief_stamp(const DateTime* stamp);

#endif
