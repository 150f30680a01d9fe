// The comparison of the RTC with the system clock to a hundredth of a second.
#ifndef KEP_CLOCK_CLOCK_COMPARE_H
#define KEP_CLOCK_CLOCK_COMPARE_H

void compare_clocks();

#endif
