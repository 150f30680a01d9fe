// The host's system clock: read with clock_gettime and localtime_r, set
// with clock_settime. A setting DOS would refuse is refused the same way
// (refused, nothing touched); a refusal by the kernel (no permission, say)
// fails with its reason, so that it never looks like success.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timex.h>
#include <time.h>

#include "platform/dos_rules.h"
#include "platform/linux/backend.h"
#include "platform/linux/console.h"
#include "platform/linux/host.h"
#include "platform/linux/time_scale.h"
#include "platform/shared/civil_time.h"
#include "platform/shared/program_name.h"

namespace linux_platform {
namespace host {

namespace {

void now_local(timespec* now, tm* local) {
    clock_gettime(CLOCK_REALTIME, now);
    localtime_r(&now->tv_sec, local);
}

// The kernel's refusal of a setting (errno), said in the one line.
platform::SetResult system_clock_refused() {
    char reason[160];
    snprintf(reason, sizeof reason, "Unable to set the system clock: %s", strerror(errno));
    char message[192];
    named_message(message, sizeof message, reason);
    report_clock_failure(message);
    return platform::SetResult::failed;
}

// A local time shown twice (the hour repeated when summer time ends) is
// set at its occurrence nearer to the present.
platform::SetResult set_clock(const tm* local, long nanoseconds) {
    const int64_t civil = days_from_civil(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday) * 86400 +
                          local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec - time_scale::kUnixAt1980;
    const timespec when{static_cast<time_t>(time_scale::unix_from_civil(civil, unix_now_micros() / kMicrosPerSecond)),
                        nanoseconds};
    if (clock_settime(CLOCK_REALTIME, &when) == 0) return platform::SetResult::done;
    return system_clock_refused();
}

}  // namespace

bool clocks_read_only() {
    const char* guard = getenv("KEP_HOST_CLOCK");
    return guard != nullptr && strcmp(guard, "readonly") == 0;
}

void report_clock_failure(const char* message) {
    platform::err_write(message, strlen(message));
    platform::err_write("\n", 1);
}

bool refused_as_read_only(const char* what) {
    if (!clocks_read_only()) return false;
    char reason[160];
    snprintf(reason, sizeof reason, "Unable to set the %s: the host's clocks are read-only (KEP_HOST_CLOCK=readonly)",
             what);
    char message[192];
    named_message(message, sizeof message, reason);
    report_clock_failure(message);
    return true;
}

void system_get_time(platform::SystemTime* out) {
    timespec now{};
    tm local{};
    now_local(&now, &local);
    out->hour = static_cast<uint8_t>(local.tm_hour);
    out->minute = static_cast<uint8_t>(local.tm_min);
    // A leap second (60) is shown as the last second of the minute.
    out->second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
}

void system_get_date(platform::SystemDate* out) {
    timespec now{};
    tm local{};
    now_local(&now, &local);
    out->year = static_cast<uint16_t>(local.tm_year + 1900);
    out->month = static_cast<uint8_t>(local.tm_mon + 1);
    out->day = static_cast<uint8_t>(local.tm_mday);
    out->weekday = static_cast<uint8_t>(local.tm_wday);
}

platform::SetResult system_set(const platform::SystemTime* time, const platform::SystemDate* date, platform::Rtc rtc) {
    const bool time_taken = time != nullptr && dos_rules::accepts(*time);
    const bool date_taken = date != nullptr && dos_rules::accepts(*date);
    const bool refused = (time != nullptr && !time_taken) || (date != nullptr && !date_taken);
    if (!time_taken && !date_taken) return platform::SetResult::refused;  // nothing to set
    if (refused_as_read_only("system clock")) return platform::SetResult::failed;
    timespec now{};
    tm local{};
    now_local(&now, &local);
    long nanoseconds = now.tv_nsec;
    if (time_taken) {
        local.tm_hour = time->hour;
        local.tm_min = time->minute;
        local.tm_sec = time->second;
        nanoseconds = static_cast<long>(time->hundredths) * 10000000L;
    }
    if (date_taken) {
        local.tm_year = date->year - 1900;
        local.tm_mon = date->month - 1;
        local.tm_mday = date->day;
    }
    platform::SetResult result = set_clock(&local, nanoseconds);
    if (result == platform::SetResult::done && rtc == platform::Rtc::follows) result = rtc_follow_system_clock();
    return result == platform::SetResult::done && refused ? platform::SetResult::refused : result;
}

// One adjustment of the kernel's clock by the offset (ADJ_SETOFFSET): no
// reading comes between, so the clock's fraction is kept to the nanosecond.
platform::SetResult system_step(int64_t milliseconds, platform::Rtc rtc) {
    if (refused_as_read_only("system clock")) return platform::SetResult::failed;
    constexpr int64_t kMillisPerSecond = 1000;
    int64_t seconds = milliseconds / kMillisPerSecond;
    int64_t rest = milliseconds % kMillisPerSecond;
    if (rest < 0) {  // the kernel takes a fraction in 0..1 s
        rest += kMillisPerSecond;
        --seconds;
    }
    timex change{};
    change.modes = ADJ_SETOFFSET;  // in microseconds: ADJ_NANO would change the kernel's status
    change.time.tv_sec = static_cast<time_t>(seconds);
    change.time.tv_usec = static_cast<suseconds_t>(rest * 1000);
    if (clock_adjtime(CLOCK_REALTIME, &change) < 0) {
        return system_clock_refused();
    }
    return rtc == platform::Rtc::follows ? rtc_follow_system_clock() : platform::SetResult::done;
}

// Seconds since midnight of local standard time x 1193180 / 65536: the PC
// timer's rate, reset at midnight, jumping whenever the clock is set but not
// when summer time begins or ends.
uint32_t tick_count() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t of_day = (static_cast<int64_t>(now.tv_sec) + time_scale::standard_offset()) % 86400;
    if (of_day < 0) of_day += 86400;
    const int64_t micros = of_day * kMicrosPerSecond + now.tv_nsec / 1000;  // below 8.64e10: the product fits
    return static_cast<uint32_t>(micros * 1193180 / (65536 * kMicrosPerSecond));
}

}  // namespace host

const Backend host_backend = {
    /* system_get_time */ host::system_get_time,
    /* system_get_date */ host::system_get_date,
    /* system_set */ host::system_set,
    /* rtc_moves_with_system_clock */ false,
    /* system_step */ host::system_step,
    /* rtc_get */ host::rtc_get,
    /* rtc_set */ host::rtc_set,
    /* rtc_wait_for_update */ host::rtc_wait_for_update,
    /* rtc_follow_system_clock */
    [] {
        return host::refused_as_read_only("real-time clock") ? platform::SetResult::rtc_kept
                                                             : host::rtc_follow_system_clock();
    },
    /* tick_count */ host::tick_count,
    /* wait_for_second_or_key */ host::wait_for_second_or_key,
    /* country_info */ host::country_info,
    /* key_pending */ terminal_key_pending,
    /* read_key */ terminal_read_key,
    /* discard_keys */ terminal_discard_keys,
    /* console_on_terminal */ true,
};

}  // namespace linux_platform
