/*
 * Routes the platform clock, RTC and key-wait calls through one table of operations, chosen on
 * first use and kept for the rest of the run. The machine path is fixed first and the table
 * follows from it, so the two cannot disagree.
 */
#include "platform/linux/backend.h"

#include <stdlib.h>

#include "platform/virtual_pc/virtual_pc.h"

namespace linux_platform {

namespace {

const char* machine_from_environment() {
    const char* path = getenv("KEP_MACHINE");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

}  // namespace

const char* machine_path() {
    // Keeps the pointer getenv returned, not a copy, so the environment string must stay unchanged
    // while the path is in use. A null result is remembered too.
    static const char* const path = machine_from_environment();
    return path;
}

const Backend& backend() {
    static const Backend& chosen = machine_path() != nullptr ? virtual_pc_backend : host_backend;
    return chosen;
}

}  // namespace linux_platform

namespace platform {

using linux_platform::backend;

void system_get_time(SystemTime* out) { backend().system_get_time(out); }
void system_get_date(SystemDate* out) { backend().system_get_date(out); }
SetResult system_set(const SystemTime* time, const SystemDate* date, Rtc rtc) {
    return backend().system_set(time, date, rtc);
}
bool rtc_moves_with_system_clock() { return backend().rtc_moves_with_system_clock; }
bool system_steps_exactly() { return backend().system_step != nullptr; }
SetResult system_step(int64_t milliseconds, Rtc rtc) {
    // The table's entry may be null, and calling it then would crash; such a backend answers
    // refused, with no clock touched.
    return system_steps_exactly() ? backend().system_step(milliseconds, rtc) : SetResult::refused;
}
RtcRead rtc_get(RtcTime* time, RtcDate* date) { return backend().rtc_get(time, date); }
SetResult rtc_set(const RtcTime* time, const RtcDate* date) { return backend().rtc_set(time, date); }
RtcUpdate rtc_wait_for_update(uint32_t bound_milliseconds) { return backend().rtc_wait_for_update(bound_milliseconds); }
SetResult rtc_follow_system_clock() { return backend().rtc_follow_system_clock(); }
uint32_t tick_count() { return backend().tick_count(); }
SecondWait wait_for_second_or_key(uint32_t bound_milliseconds) {
    return backend().wait_for_second_or_key(bound_milliseconds);
}
bool country_info(CountryInfo* out) { return backend().country_info(out); }

}  // namespace platform
