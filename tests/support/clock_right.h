// Takes the right to set a clock away from this process, for good and for
// every program it runs from then on: a clock set by the process or by a
// program it starts can then only be refused by the kernel.
#ifndef KEP_TESTS_SUPPORT_CLOCK_RIGHT_H
#define KEP_TESTS_SUPPORT_CLOCK_RIGHT_H

namespace kep_test {

// false when the right could not be given up (the caller skips).
bool drop_clock_right();

}  // namespace kep_test

#endif
