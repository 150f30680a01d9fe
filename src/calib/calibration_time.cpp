/*
 * Converts between stamps and moments by applying the platform's civil-time lead around the plain
 * calendar count, and narrows moments to 32 bits and back.
 */
#include "calib/calibration_time.h"

#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "platform/platform.h"
#include "shared/signed_bits.h"

bool calibration_now(DateTime* stamp, int64_t* moment) {
    if (!clock_source.read_now(stamp)) return false;
    *moment = moment_of(stamp);
    return true;
}

int64_t moment_of(const DateTime* stamp) {
    const int64_t civil = civil_seconds_of(stamp);
    return civil - platform::civil_ahead_of_scale_at_civil(civil);
}

void stamp_of(int64_t moment, DateTime* stamp) {
    civil_stamp_at(moment + platform::civil_ahead_of_scale(moment), stamp);
}

int32_t stored_moment(int64_t moment) { return as_signed32(static_cast<uint32_t>(moment)); }

int64_t recalled_moment(int32_t stored, int64_t near) {
    // Unsigned subtraction wraps, so with near 2^32 + 5 and stored 3 the difference reads as -2
    // and the result is 2^32 + 3.
    const uint32_t difference = static_cast<uint32_t>(stored) - static_cast<uint32_t>(near);
    return near + as_signed32(difference);
}
