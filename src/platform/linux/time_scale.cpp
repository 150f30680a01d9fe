#include "platform/linux/time_scale.h"

#include <time.h>

#include "platform/linux/backend.h"
#include "platform/platform.h"
#include "platform/shared/civil_time.h"

namespace linux_platform {
namespace time_scale {

int32_t standard_offset() {
    // POSIX: timezone is the difference between UTC and local standard
    // time, in seconds west, as tzset() finds it for the zone.
    tzset();
    return static_cast<int32_t>(-timezone);
}

int32_t offset_at(int64_t unix_seconds) {
    const time_t seconds = static_cast<time_t>(unix_seconds);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return standard_offset();
    return static_cast<int32_t>(local.tm_gmtoff);
}

int64_t unix_from_civil(int64_t civil_seconds, int64_t near_unix) {
    const int64_t naive = civil_seconds + kUnixAt1980;
    // Changes of offset lie months apart: the offsets in force two days
    // either side are all that this civil time can have been shown with.
    constexpr int64_t kSpan = 2 * 86400;
    const int32_t before = offset_at(naive - standard_offset() - kSpan);
    const int32_t offsets[3] = {before, offset_at(naive - standard_offset()),
                                offset_at(naive - standard_offset() + kSpan)};
    bool found = false;
    int64_t best = naive - before;
    for (const int32_t offset : offsets) {
        const int64_t candidate = naive - offset;
        if (offset_at(candidate) != offset) continue;  // not shown with this offset
        const int64_t distance = candidate > near_unix ? candidate - near_unix : near_unix - candidate;
        const int64_t best_distance = best > near_unix ? best - near_unix : near_unix - best;
        if (!found || distance < best_distance) best = candidate;
        found = true;
    }
    return best;
}

int32_t civil_ahead_at_scale(int64_t scale_seconds) {
    const int32_t standard = standard_offset();
    return offset_at(scale_seconds + kUnixAt1980 - standard) - standard;
}

int32_t civil_ahead_at_civil(int64_t civil_seconds, int64_t near_unix) {
    const int64_t naive = civil_seconds + kUnixAt1980;
    return static_cast<int32_t>(naive - unix_from_civil(civil_seconds, near_unix) - standard_offset());
}

}  // namespace time_scale
}  // namespace linux_platform

namespace platform {

using namespace linux_platform;

// The virtual PC, like DOS, keeps no zone: its clock is the scale.
bool calibration_scale_offset(int32_t* seconds_east) {
    if (machine_path() != nullptr) return false;
    *seconds_east = time_scale::standard_offset();
    return true;
}

int32_t civil_ahead_of_scale(int64_t scale_seconds) {
    if (machine_path() != nullptr) return 0;
    return time_scale::civil_ahead_at_scale(scale_seconds);
}

int32_t civil_ahead_of_scale_at_civil(int64_t civil_seconds) {
    if (machine_path() != nullptr) return 0;
    return time_scale::civil_ahead_at_civil(civil_seconds, unix_now_micros() / kMicrosPerSecond);
}

}  // namespace platform
