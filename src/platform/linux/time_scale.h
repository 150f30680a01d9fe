// The calibration's time scale on the Linux host: local standard time, UTC
// plus the zone's standard offset. Unlike local civil time it never jumps
// when summer time begins or ends, and outside summer time it is exactly what
// the clock shows, so a DOS calibration file and one written here agree then.
#ifndef KEP_PLATFORM_LINUX_TIME_SCALE_H
#define KEP_PLATFORM_LINUX_TIME_SCALE_H

#include <stdint.h>

namespace linux_platform {
namespace time_scale {

// Unix time of 1980-01-01 00:00:00, where the seconds of the core begin.
constexpr int64_t kUnixAt1980 = 315532800;

// The zone's standard offset east of UTC in seconds, as TZ (or
// /etc/localtime) gives it.
int32_t standard_offset();
// The zone's offset east of UTC in force at a Unix moment.
int32_t offset_at(int64_t unix_seconds);

// The Unix moment at which local civil time shows civil_seconds (counted
// from 1980 as if there were no zone). A time shown twice is taken at the
// occurrence nearer to near_unix; a time never shown, with the offset in
// force before the change.
int64_t unix_from_civil(int64_t civil_seconds, int64_t near_unix);

// How far civil time is ahead of the scale: at a moment on the scale, and
// at a civil time (nearest to near_unix, as above).
int32_t civil_ahead_at_scale(int64_t scale_seconds);
int32_t civil_ahead_at_civil(int64_t civil_seconds, int64_t near_unix);

}  // namespace time_scale
}  // namespace linux_platform

#endif
