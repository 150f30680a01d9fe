#include "platform/virtual_pc/virtual_pc.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos_rules.h"
#include "platform/linux/backend.h"
#include "platform/linux/file_io.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/path_walk.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/output.h"
#include "platform/shared/civil_time.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"
#include "platform/shared/program_name.h"
#include "platform/virtual_pc/machine_file.h"

namespace linux_platform {

using dos_rules::from_bcd;
using dos_rules::is_bcd;
using dos_rules::is_real_day;
using dos_rules::to_bcd;
namespace virtual_pc {

namespace {

[[noreturn]] void fail_about(const char* what, const Text& path, const Text& reason) {
    const Text message =
        Text(what) + " " + codepage::host_to_cp437(path.c_str()) + ": " + codepage::host_to_cp437(reason.c_str());
    platform::fail(message.c_str());
}

// The machine file's text, read to its bound. false with errno set (ENOENT:
// there is none); a file that must not be read ends the run.
bool read_text(const Text& path, Text* text) {
    Text why;
    struct stat st {};
    const int fd = open_regular(path, &st, &why);
    if (fd < 0) {
        if (!why.empty()) fail_about("Unable to read the virtual PC file", path, why);
        return false;
    }
    bool more = false;
    const bool ok = read_bounded(fd, virtual_pc::kMachineFileLimit, text, &more);
    const int saved = errno;
    close(fd);
    if (ok && more) {
        fail_about("Unable to read the virtual PC file", path, "it is larger than 1 MiB, the limit");
    }
    errno = saved;
    return ok;
}

int64_t host_local_micros(int64_t unix_now) {
    const time_t seconds = static_cast<time_t>(unix_now / kMicrosPerSecond);
    tm local{};
    localtime_r(&seconds, &local);
    return civil_to_micros(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec > 59 ? 59 : local.tm_sec, unix_now % kMicrosPerSecond});
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns;
    }
};

bool identify(const Text& path, FileIdentity* out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->size = st.st_size;
    out->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// The machine as last read, for reads that find the file unchanged.
struct MachineCache {
    bool valid = false;
    Text path;
    FileIdentity identity;
    Machine machine;
};
MachineCache cache;

// The file that the machine path names, after the link rule.
Text resolved(const Text& named) {
    Text target, why;
    if (!resolve_links(named, &target, &why)) fail_about("Unable to read the virtual PC file", named, why);
    return target;
}

// One operation on the machine file: the lock, the settings, the moment.
struct Session {
    Text path;
    FileLock lock;
    Machine machine;
    int64_t now = 0;  // Unix time in microseconds

    Session(const Text& machine_path, bool exclusive) : path(resolved(machine_path)) {
        // The polling loops read the file every few milliseconds. Every
        // change replaces the file (a new inode), so while the file is the
        // one read last time, what was parsed then still holds.
        FileIdentity identity;
        if (!exclusive && identify(path, &identity) && cache.valid && cache.path == path &&
            cache.identity == identity) {
            machine = cache.machine;
            now = unix_now_micros();
            return;
        }
        // A change needs the whole read-modify-write under one lock.
        Text message;
        if (!lock.acquire(path, exclusive, true, &message)) platform::fail(message.c_str());
        Text text;
        if (!read_text(path, &text)) {
            if (errno != ENOENT) fail_about("Unable to read the virtual PC file", path, strerror(errno));
            const int64_t unix_now = unix_now_micros();
            const Text fresh = new_machine_text(host_local_micros(unix_now), unix_now);
            if (!create_file_once(path, fresh.data(), fresh.size())) {
                fail_about("Unable to create the virtual PC file", path, strerror(errno));
            }
            text.clear();
            if (!read_text(path, &text)) fail_about("Unable to read the virtual PC file", path, strerror(errno));
        }
        Text error;
        if (!parse_machine(text, &machine, &error)) fail_about("Bad virtual PC file", path, error);
        now = unix_now_micros();
        // The identity is taken after the read, under the lock: a file
        // replaced since then has another inode and is read again.
        cache.valid = !exclusive && identify(path, &cache.identity);
        cache.path = path;
        cache.machine = machine;
    }

    void save() {
        const Text text = render_machine(machine);
        // A file without write permission is read-only for everybody, as
        // the calibration file is, although the rename could replace it.
        if (!file_writable(path)) {
            fail_about("Unable to write the virtual PC file", path, strerror(EACCES));
        }
        struct stat st {};
        const Text refusal = lstat(path.c_str(), &st) == 0 ? rewrite_refusal(st) : Text();
        if (!refusal.empty()) fail_about("Unable to write the virtual PC file", path, refusal);
        if (!replace_file(path, text.data(), text.size())) {
            fail_about("Unable to write the virtual PC file", path, strerror(errno));
        }
    }
};

int64_t system_now(const Session& s) {
    const SystemClockLine& c = s.machine.system;
    return c.running ? c.value + (s.now - c.since) : c.value;
}

// The RTC's fields hold a real date and time (only such a clock can run).
bool rtc_is_real(const RtcLine& r) {
    const uint8_t fields[] = {r.century, r.year, r.month, r.day, r.hour, r.minute, r.second};
    for (uint8_t b : fields) {
        if (!is_bcd(b)) return false;
    }
    return is_real_day(from_bcd(r.century) * 100 + from_bcd(r.year), from_bcd(r.month), from_bcd(r.day)) &&
           from_bcd(r.hour) <= 23 && from_bcd(r.minute) <= 59 && from_bcd(r.second) <= 59;
}

void set_rtc_fields(RtcLine* r, const CivilTime& t) {
    r->century = to_bcd(static_cast<int>(t.year / 100 % 100));
    r->year = to_bcd(static_cast<int>(t.year % 100));
    r->month = to_bcd(t.month);
    r->day = to_bcd(t.day);
    r->hour = to_bcd(t.hour);
    r->minute = to_bcd(t.minute);
    r->second = to_bcd(t.second);
}

// The RTC as it reads now. A running clock comes back rebased on now (its
// fraction of a second moved into its starting moment); one whose fields
// are not a real time cannot run and reads as written.
RtcLine rtc_now(const Session& s) {
    RtcLine r = s.machine.rtc;
    if (r.state != RtcLine::State::running || !rtc_is_real(r)) return r;
    const int64_t start =
        civil_to_micros(CivilTime{from_bcd(r.century) * 100 + from_bcd(r.year), from_bcd(r.month), from_bcd(r.day),
                                  from_bcd(r.hour), from_bcd(r.minute), from_bcd(r.second), 0});
    const CivilTime t = civil_from_micros(start + (s.now - r.since));
    set_rtc_fields(&r, t);
    r.since = s.now - t.micros;
    return r;
}

void set_system(Session* s, int64_t value) {
    s->machine.system.value = value;
    if (s->machine.system.running) s->machine.system.since = s->now;
    s->machine.system_changed = true;
}

void set_rtc(Session* s, RtcLine r) {
    s->machine.rtc = r;
    s->machine.rtc_changed = true;
}

}  // namespace

void system_get_time(const Text& path, platform::SystemTime* out) {
    const Session s(path, false);
    const CivilTime t = civil_from_micros(system_now(s));
    *out = platform::SystemTime{static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
                                static_cast<uint8_t>(t.second), static_cast<uint8_t>(t.micros / 10000)};
}

void system_get_date(const Text& path, platform::SystemDate* out) {
    const Session s(path, false);
    const int64_t value = system_now(s);
    const CivilTime t = civil_from_micros(value);
    int64_t days = value / kMicrosPerDay;
    if (value % kMicrosPerDay < 0) --days;
    *out = platform::SystemDate{static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month),
                                static_cast<uint8_t>(t.day), static_cast<uint8_t>(weekday_from_days(days))};
}

namespace {

// A clock that refuses for a reason of the OS, as the host's may: true,
// having said so.
bool refused_when_told(const Text& path, const char* step) {
    if (!fault_injected(path, step)) return false;
    char line[96];
    platform::err_write(line, named_message(line, sizeof line, "Unable to set the system clock: Input/output error\n"));
    return true;
}

}  // namespace

platform::SetResult system_set_time(const Text& path, const platform::SystemTime* in) {
    if (!dos_rules::accepts(*in)) return platform::SetResult::refused;
    if (refused_when_told(path, "time")) return platform::SetResult::failed;
    Session s(path, true);
    CivilTime t = civil_from_micros(system_now(s));
    t.hour = in->hour;
    t.minute = in->minute;
    t.second = in->second;
    t.micros = in->hundredths * 10000;
    set_system(&s, civil_to_micros(t));
    RtcLine r = rtc_now(s);
    r.hour = to_bcd(in->hour);
    r.minute = to_bcd(in->minute);
    r.second = to_bcd(in->second);
    r.since = s.now;
    set_rtc(&s, r);
    s.save();
    return platform::SetResult::done;
}

platform::SetResult system_set_date(const Text& path, const platform::SystemDate* in) {
    if (!dos_rules::accepts(*in)) return platform::SetResult::refused;
    if (refused_when_told(path, "date")) return platform::SetResult::failed;
    Session s(path, true);
    CivilTime t = civil_from_micros(system_now(s));
    t.year = in->year;
    t.month = in->month;
    t.day = in->day;
    set_system(&s, civil_to_micros(t));
    RtcLine r = rtc_now(s);
    r.century = to_bcd(in->year / 100);
    r.year = to_bcd(in->year % 100);
    r.month = to_bcd(in->month);
    r.day = to_bcd(in->day);
    set_rtc(&s, r);
    s.save();
    return platform::SetResult::done;
}

platform::RtcRead rtc_get(const Text& path, platform::RtcTime* time, platform::RtcDate* date) {
    const Session s(path, false);
    const RtcLine r = rtc_now(s);
    if (time != nullptr) *time = platform::RtcTime{r.hour, r.minute, r.second};
    if (date != nullptr) *date = platform::RtcDate{r.century, r.year, r.month, r.day};
    return r.state != RtcLine::State::stopped ? platform::RtcRead::running : platform::RtcRead::not_running;
}

platform::SetResult rtc_set(const Text& path, const platform::RtcTime* time, const platform::RtcDate* date) {
    if (time == nullptr && date == nullptr) return platform::SetResult::done;
    Session s(path, true);
    RtcLine r = rtc_now(s);
    if (time != nullptr) {
        r.hour = time->hour;
        r.minute = time->minute;
        r.second = time->second;
        r.since = s.now;
    }
    if (date != nullptr) {
        r.century = date->century;
        r.year = date->year;
        r.month = date->month;
        r.day = date->day;
    }
    set_rtc(&s, r);
    s.save();
    return platform::SetResult::done;
}

// The virtual clock's seconds since midnight x 1193180 / 65536.
uint32_t tick_count(const Text& path) {
    const Session s(path, false);
    int64_t of_day = system_now(s) % kMicrosPerDay;
    if (of_day < 0) of_day += kMicrosPerDay;
    return static_cast<uint32_t>(of_day * 1193180 / (65536 * kMicrosPerSecond));
}

platform::SecondWait wait_for_second_or_key(const Text& path, uint32_t bound_milliseconds) {
    // A key or a change of the file is seen within this; the second itself
    // is slept to exactly, from the clock's microseconds.
    constexpr int64_t kLookMicros = 100 * 1000;
    const uint32_t start = platform::elapsed_milliseconds();
    bool first = true;
    int64_t shown = 0;
    for (;;) {
        int64_t value = 0;
        bool running = false;
        {
            const Session s(path, false);
            if (!s.machine.keys.empty()) return platform::SecondWait::kKey;
            value = system_now(s);
            running = s.machine.system.running;
        }
        int64_t second = value / kMicrosPerSecond;
        if (value % kMicrosPerSecond < 0) --second;
        if (first) {
            shown = second;
            first = false;
        } else if (second != shown) {
            return platform::SecondWait::kSecond;
        }
        const uint32_t spent = platform::elapsed_milliseconds() - start;
        if (spent >= bound_milliseconds) return platform::SecondWait::kBound;
        int64_t sleep = static_cast<int64_t>(bound_milliseconds - spent) * 1000;
        if (sleep > kLookMicros) sleep = kLookMicros;
        const int64_t to_second = (second + 1) * kMicrosPerSecond - value;
        if (running && to_second < sleep) sleep = to_second;
        const timespec pause{static_cast<time_t>(sleep / kMicrosPerSecond),
                             static_cast<long>(sleep % kMicrosPerSecond) * 1000L};
        nanosleep(&pause, nullptr);
    }
}

bool country_info(const Text& path, platform::CountryInfo* out) {
    const Session s(path, false);
    if (s.machine.country.none) return false;
    *out = s.machine.country.info;
    return true;
}

bool key_pending(const Text& path) {
    const Session s(path, false);
    return !s.machine.keys.empty();
}

bool fault_injected(const Text& path, const char* step) {
    // How often each step has come in this run.
    struct Seen {
        Text step;
        int count;
    };
    static List<Seen> seen;
    size_t i = 0;
    while (i < seen.size() && seen[i].step != step) ++i;
    if (i == seen.size()) seen.push_back(Seen{step, 0});
    const int occurrence = ++seen[i].count;
    const Session s(path, false);
    for (const Fault& fault : s.machine.faults) {
        if (fault.step == step && (fault.nth == 0 || fault.nth == occurrence)) return true;
    }
    return false;
}

// Time, then date, as DOS sets them; each also sets the RTC.
platform::SetResult system_set(const Text& path, const platform::SystemTime* time, const platform::SystemDate* date) {
    bool refused = false;
    if (time != nullptr) {
        const platform::SetResult r = system_set_time(path, time);
        if (r == platform::SetResult::failed) return r;
        refused = r == platform::SetResult::refused;
    }
    if (date != nullptr) {
        const platform::SetResult r = system_set_date(path, date);
        if (r == platform::SetResult::failed) {
            return time != nullptr && !refused ? platform::SetResult::partly : r;
        }
        refused = refused || r == platform::SetResult::refused;
    }
    return refused || (time == nullptr && date == nullptr) ? platform::SetResult::refused : platform::SetResult::done;
}

int read_key(const Text& path) {
    for (;;) {
        {
            Session s(path, true);
            if (!s.machine.keys.empty()) {
                const int key = static_cast<unsigned char>(s.machine.keys[0]);
                s.machine.keys.erase(0, 1);
                s.machine.keys_changed = true;
                s.save();
                return key;
            }
        }
        platform::idle();  // waits, like the keyboard, until a key is there
    }
}

void discard_keys(const Text& path) {
    Session s(path, true);
    if (s.machine.keys.empty()) return;
    s.machine.keys.clear();
    s.machine.keys_changed = true;
    s.save();
}

}  // namespace virtual_pc

namespace {

Text machine() { return machine_path(); }

}  // namespace

const Backend virtual_pc_backend = {
    /* system_get_time */ [](platform::SystemTime* out) { virtual_pc::system_get_time(machine(), out); },
    /* system_get_date */ [](platform::SystemDate* out) { virtual_pc::system_get_date(machine(), out); },
    /* system_set */
    [](const platform::SystemTime* time, const platform::SystemDate* date, platform::Rtc) {
        return virtual_pc::system_set(machine(), time, date);
    },
    /* rtc_moves_with_system_clock */ true,
    /* system_step */ nullptr,
    /* rtc_get */
    [](platform::RtcTime* time, platform::RtcDate* date) { return virtual_pc::rtc_get(machine(), time, date); },
    /* rtc_set */
    [](const platform::RtcTime* time, const platform::RtcDate* date) {
        return virtual_pc::rtc_set(machine(), time, date);
    },
    /* rtc_wait_for_update */ [](uint32_t) { return platform::RtcUpdate::kNotSignalled; },
    // The simulated RTC moved with each setting of the system clock.
    /* rtc_follow_system_clock */ [] { return platform::SetResult::done; },
    /* tick_count */ [] { return virtual_pc::tick_count(machine()); },
    /* wait_for_second_or_key */ [](uint32_t bound) { return virtual_pc::wait_for_second_or_key(machine(), bound); },
    /* country_info */ [](platform::CountryInfo* out) { return virtual_pc::country_info(machine(), out); },
    /* key_pending */ [] { return virtual_pc::key_pending(machine()); },
    /* read_key */ [] { return virtual_pc::read_key(machine()); },
    /* discard_keys */ [] { virtual_pc::discard_keys(machine()); },
    /* console_on_terminal */ false,
};

}  // namespace linux_platform
