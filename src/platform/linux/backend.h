// The two Linux backends behind one table of operations: the host (the
// real clocks, /dev/rtc0, the locale, the terminal) and the virtual PC (a
// text file named by KEP_MACHINE, see docs/virtual-pc.md). The choice is
// made once, at the first use, from the environment.
#ifndef KEP_PLATFORM_LINUX_BACKEND_H
#define KEP_PLATFORM_LINUX_BACKEND_H

#include <stdint.h>

#include "platform/platform.h"

namespace linux_platform {

struct Backend {
    void (*system_get_time)(platform::SystemTime* out);
    void (*system_get_date)(platform::SystemDate* out);
    platform::SetResult (*system_set)(const platform::SystemTime* time, const platform::SystemDate* date,
                                      platform::Rtc rtc);
    bool rtc_moves_with_system_clock;
    // null where a step is a setting (platform.h's system_steps_exactly).
    platform::SetResult (*system_step)(int64_t milliseconds, platform::Rtc rtc);
    platform::RtcRead (*rtc_get)(platform::RtcTime* time, platform::RtcDate* date);
    platform::SetResult (*rtc_set)(const platform::RtcTime* time, const platform::RtcDate* date);
    platform::RtcUpdate (*rtc_wait_for_update)(uint32_t bound_milliseconds);
    platform::SetResult (*rtc_follow_system_clock)();
    uint32_t (*tick_count)();
    platform::SecondWait (*wait_for_second_or_key)(uint32_t bound_milliseconds);
    bool (*country_info)(platform::CountryInfo* out);
    bool (*key_pending)();
    int (*read_key)();
    void (*discard_keys)();
    bool console_on_terminal;  // false: the console is standard error
};

// The host's (host_clock.cpp); the virtual PC's is declared in
// virtual_pc/virtual_pc.h, which only this folder's backend.cpp, the one
// place that chooses, includes.
extern const Backend host_backend;

// The backend of this run: the virtual PC when KEP_MACHINE is set and not
// empty, else the host.
const Backend& backend();

// The virtual PC's machine file (KEP_MACHINE), or null on the host.
const char* machine_path();

}  // namespace linux_platform

#endif
