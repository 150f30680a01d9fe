// Calendar and durations: time stamps and calendar arithmetic, durations
// and their arithmetic, duration text, and the calculator.
#ifndef KEP_CALENDAR_CALENDAR_H
#define KEP_CALENDAR_CALENDAR_H

#include "calendar/calculator.h"
#include "calendar/duration.h"
#include "calendar/duration_text.h"
#include "calendar/stamp.h"

#endif
