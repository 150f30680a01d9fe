// Clocks and local conventions: the system clock and the RTC behind the
// ClockSource, the country conventions, and the comparison of the clocks.
#ifndef KEP_CLOCK_CLOCK_H
#define KEP_CLOCK_CLOCK_H

#include "clock/clock_compare.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"

#endif
