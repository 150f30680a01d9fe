/*
 * Turns a calibration's totals into corrections, and corrections back into totals. plan_drift
 * measures elapsed time from measured_from, gets whole seconds from predicted_correction over
 * accounted_elapsed, then passes both to fold_correction, which changes the record in place.
 * rate_text stands apart and turns the same totals into a printable figure.
 */
#include "calib/drift_arithmetic.h"

#include "calib/calibration_time.h"
#include "calib/rounding.h"
#include "platform/platform.h"
#include "platform/text.h"

int32_t clamp_seconds(int64_t seconds) {
    constexpr int64_t kLargest = 0x7FFFFFFF;
    if (seconds > kLargest) return static_cast<int32_t>(kLargest);
    if (seconds < -kLargest) return static_cast<int32_t>(-kLargest);
    return static_cast<int32_t>(seconds);
}

int64_t predicted_correction(int32_t total_correction, int64_t elapsed, int64_t accounted) {
    // |T| * |elapsed| < 2^31 * 2^33: well inside 64 bits.
    return static_cast<int64_t>(total_correction) * elapsed / accounted;
}

int64_t accounted_elapsed(const CalibrationRecord* record) {
    return static_cast<int64_t>(record->totals.total_elapsed) - record->extension.carried_elapsed;
}

// Moving the start back by the carried time makes the next elapsed span include it, so its drift
// is predicted again.
int64_t measured_from(const CalibrationRecord* record, int64_t reference) {
    return reference - record->extension.carried_elapsed;
}

void fold_correction(CalibrationRecord* record, int64_t elapsed, int64_t correction, int64_t expected) {
    // A correction is only ever made from a rate that is not 0.
    CalibrationTotals& totals = record->totals;
    // With totals 10 over 1000 and 250 elapsed, the correction is 2: 200 accounted, 50 carried,
    // and 12 over 1250 - 50 keeps the rate.
    const int64_t accounted = rounded_quotient(correction * accounted_elapsed(record), totals.total_correction);
    // Taken before carried_elapsed is overwritten: the old carried time is already in
    // total_elapsed and would count twice.
    const int64_t since_reference = elapsed - record->extension.carried_elapsed;
    totals.reference_time = stored_moment(expected);
    record->extension.carried_elapsed = clamp_seconds(elapsed - accounted);
    totals.total_correction = clamp_seconds(totals.total_correction + correction);
    totals.total_elapsed = clamp_seconds(totals.total_elapsed + since_reference);
}

bool rate_text(char* buffer, size_t size, int32_t total_correction, int32_t total_elapsed, char decimal_separator,
               bool* gains) {
    // The correct time covered: clock time elapsed plus the corrections.
    const int64_t covered = static_cast<int64_t>(total_correction) + total_elapsed;
    if (covered == 0) return false;
    *gains = total_correction < 0;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    const int64_t error = *gains ? -static_cast<int64_t>(total_correction) : total_correction;
    // A correction of -10 over 86410 elapsed covers 86400, giving 10.00; a negative covered time
    // gives a minus sign.
    const double rate = static_cast<double>(error * 86400) / static_cast<double>(covered);
    platform::format(buffer, size, "%.2f", rate);
    // From the second character on, so that a leading minus sign passes.
    if (buffer[0] != '\0') {
        size_t i = 1;
        while (text::is_digit(buffer[i])) ++i;
        if (buffer[i] != '\0') buffer[i] = decimal_separator;
    }
    return true;
}
