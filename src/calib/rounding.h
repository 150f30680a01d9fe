// The calibration's one rounding of a quotient: to the nearest whole
// number, halves away from zero (for milliseconds of microseconds, seconds
// of milliseconds, and the rates' shares of the totals alike).
#ifndef KEP_CALIB_ROUNDING_H
#define KEP_CALIB_ROUNDING_H

#include <stdint.h>

constexpr int64_t rounded_quotient(int64_t numerator, int64_t denominator) {
    return denominator < 0  ? rounded_quotient(-numerator, -denominator)
           : numerator >= 0 ? (numerator + denominator / 2) / denominator
                            : -((-numerator + denominator / 2) / denominator);
}

#endif
