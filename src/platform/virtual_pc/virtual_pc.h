// The virtual PC: both clocks, the country information and the waiting
// keys of a simulated PC, kept in the text file that KEP_MACHINE names (the
// format: docs/virtual-pc.md). Every operation reads the file afresh under
// its lock, so another process may change or replace it at any time; every
// change replaces it as one step. A missing file is created; a malformed
// one ends the run with a message naming the line.
#ifndef KEP_PLATFORM_VIRTUAL_PC_VIRTUAL_PC_H
#define KEP_PLATFORM_VIRTUAL_PC_VIRTUAL_PC_H

#include <stdint.h>

#include "platform/linux/backend.h"
#include "platform/platform.h"
#include "platform/shared/growable.h"

namespace linux_platform {

// The virtual PC behind the backend table (backend.h).
extern const Backend virtual_pc_backend;

namespace virtual_pc {

void system_get_time(const Text& path, platform::SystemTime* out);
void system_get_date(const Text& path, platform::SystemDate* out);
// Refuses what DOS refuses; a setting also sets the RTC, as DOS does on an AT.
platform::SetResult system_set_time(const Text& path, const platform::SystemTime* in);
platform::SetResult system_set_date(const Text& path, const platform::SystemDate* in);
// The parts given (null: not given), time first; a part DOS refuses is left
// out (refused), the other still set.
platform::SetResult system_set(const Text& path, const platform::SystemTime* time, const platform::SystemDate* date);
// The parts asked (null: not asked) from one reading of the file; never
// failed (a file that cannot be read ends the run).
platform::RtcRead rtc_get(const Text& path, platform::RtcTime* time, platform::RtcDate* date);
// The parts given (null: not given) in one rewrite of the file.
platform::SetResult rtc_set(const Text& path, const platform::RtcTime* time, const platform::RtcDate* date);
uint32_t tick_count(const Text& path);
// Sleeps until the virtual system clock's next second, a key in the file or
// the bound; the file is read again every tenth of a second meanwhile, for
// a key or a clock that another process changed.
platform::SecondWait wait_for_second_or_key(const Text& path, uint32_t bound_milliseconds);
bool country_info(const Text& path, platform::CountryInfo* out);
bool key_pending(const Text& path);
int read_key(const Text& path);
// Whether the machine's "faults:" line fails this occurrence of the step in
// this run (each call counts one).
bool fault_injected(const Text& path, const char* step);
// Removes every waiting key in one rewrite.
void discard_keys(const Text& path);

// The largest machine file read; a larger one is refused with a message.
constexpr size_t kMachineFileLimit = 1024 * 1024;

}  // namespace virtual_pc
}  // namespace linux_platform

#endif
