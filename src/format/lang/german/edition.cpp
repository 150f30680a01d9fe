// What the German edition adds besides its table.
#include "format/edition.h"

#include "calendar/stamp.h"
#include "clock/clock_source.h"

extern const char* const edition_banner_line = "German language support by the kep project <kep@users.invalid>.";

// The German brief layout shows the weekday, which must be the stamp's own
// and not that of the last clock reading.
void edition_prepare_brief_stamp(const DateTime* stamp) { current_weekday = day_of_week(&stamp->date); }
