// The arithmetic of the calibration, in integers wide enough that no
// product or sum of the record's 32-bit fields can overflow.
#ifndef KEP_CALIB_DRIFT_ARITHMETIC_H
#define KEP_CALIB_DRIFT_ARITHMETIC_H

#include <stddef.h>
#include <stdint.h>

#include "calib/record_codec.h"

// A count of seconds brought into what a 32-bit field (and format_seconds)
// can hold, symmetric so that its size can always be taken.
int32_t clamp_seconds(int64_t seconds);

// The correction that the rate total_correction / accounted predicts for
// the clock time elapsed since the reference: the product is exact, the
// quotient truncated toward zero. accounted must not be 0.
int64_t predicted_correction(int32_t total_correction, int64_t elapsed, int64_t accounted);

// The clock time the rate was measured over: the total elapsed less the
// time carried past the last adjustment, still to be measured.
int64_t accounted_elapsed(const CalibrationRecord* record);

// Where the rate's clock time is counted from: the reference moment less
// the clock time carried to it.
int64_t measured_from(const CalibrationRecord* record, int64_t reference);

// Folds an applied correction of whole seconds (not 0), made after elapsed
// seconds of clock time measured from measured_from(), into the record:
// the correction joins the total correction and the clock time since the
// reference the total elapsed, as every build keeps them. The reference
// becomes the moment the clock was set to (expected); the clock time beyond
// what the correction accounts for at the rate, whose error was less than
// the second that could be corrected, is carried to it, so that the rate
// stays and truncating each correction never adds up.
void fold_correction(CalibrationRecord* record, int64_t elapsed, int64_t correction, int64_t expected);

// The rate line's figure: seconds gained or lost per day of correct time,
// as "%.2f" with the given decimal separator in place of the point.
// *gains is set when the clock runs fast. False (and buffer untouched) when
// no correct time has been measured, so that there is no rate.
bool rate_text(char* buffer, size_t size, int32_t total_correction, int32_t total_elapsed, char decimal_separator,
               bool* gains);

#endif
