// The comparison of the RTC with the system clock to a hundredth of a second.
#ifndef KEP_CLOCK_CLOCK_COMPARE_H
#define KEP_CLOCK_CLOCK_COMPARE_H

// false: the RTC could not be read at its tick (the reason is on standard
// error).
bool compare_clocks();

#endif
