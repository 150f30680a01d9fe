// The host backend. The real clocks are never set here: every test that
// asks for a setting runs in a child that has first given up the right to
// set a clock, so the kernel could only refuse.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/linux/host.h"
#include "platform/linux/time_scale.h"
#include "platform_child.h"
#include "support/clock_right.h"

namespace host = linux_platform::host;
using platform_test::ChildResult;
using platform_test::run_child;

namespace {

// The exit code of a child that could not give up the right.
constexpr int kCannotDrop = 77;

// Runs a setting in a child without the right to set clocks.
ChildResult run_without_clock_right(const char* guard, const std::function<void()>& body) {
    return run_child([&] {
        if (!kep_test::drop_clock_right()) _exit(kCannotDrop);
        if (guard != nullptr) {
            setenv("KEP_HOST_CLOCK", guard, 1);
        } else {
            unsetenv("KEP_HOST_CLOCK");
        }
        body();
        printf("returned");
        fflush(stdout);
    });
}

bool locale_installed(const char* name) {
    const locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    freelocale(l);
    return true;
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}) {
            const char* v = getenv(name);
            saved_.push_back({name, v != nullptr, v != nullptr ? v : ""});
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name, value, 1);
    }
    ~LocaleEnvironment() {
        for (const auto& s : saved_) {
            if (s.set) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                unsetenv(s.name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace

TEST(PlatformHost, TheClockReadsLikeTime) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const time_t before = time(nullptr);
        platform::SystemTime t{};
        platform::SystemDate d{};
        host::system_get_time(&t);
        host::system_get_date(&d);
        const uint32_t ticks = host::tick_count();
        const time_t after = time(nullptr);
        // time() may lag the fine clock by a few milliseconds: stay clear
        // of the second's edges.
        if (before != after || t.hundredths < 5 || t.hundredths > 94) {
            usleep(70 * 1000);
            continue;
        }
        tm local{};
        localtime_r(&before, &local);
        EXPECT_EQ(t.hour, local.tm_hour);
        EXPECT_EQ(t.minute, local.tm_min);
        EXPECT_EQ(t.second, local.tm_sec);
        EXPECT_LE(t.hundredths, 99);
        EXPECT_EQ(d.year, local.tm_year + 1900);
        EXPECT_EQ(d.month, local.tm_mon + 1);
        EXPECT_EQ(d.day, local.tm_mday);
        EXPECT_EQ(d.weekday, local.tm_wday);
        // The count follows local standard time, which summer time leaves alone.
        const int64_t standard = before + linux_platform::time_scale::standard_offset();
        const uint32_t seconds = static_cast<uint32_t>((standard % 86400 + 86400) % 86400);
        EXPECT_GE(ticks, seconds * 1193180ull / 65536);
        EXPECT_LE(ticks, (seconds + 1) * 1193180ull / 65536 + 1);
        return;
    }
    FAIL() << "the clock never held still for a second";
}

// A failed setting comes back to its caller, which ends the run as the
// command line would.
void end_with(platform::SetResult result) {
    if (result == platform::SetResult::failed) _exit(255);
}

TEST(PlatformHost, TheReadOnlyGuardRefusesEverySetBeforeAnyCall) {
    struct Case {
        const char* clock;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"system clock",
         [] {
             const platform::SystemTime t{10, 30, 0, 10};
             end_with(host::system_set(&t, nullptr, platform::Rtc::keeps));
         }},
        {"system clock",
         [] {
             const platform::SystemDate d{2001, 7, 3, 0};
             end_with(host::system_set(nullptr, &d, platform::Rtc::keeps));
         }},
        {"system clock", [] { end_with(host::system_step(0, platform::Rtc::keeps)); }},
        {"system clock", [] { end_with(host::system_step(-15000, platform::Rtc::follows)); }},
        {"kernel's frequency", [] { end_with(platform::set_clock_frequency(0)); }},
        {"kernel's frequency", [] { end_with(platform::set_clock_frequency(-35000)); }},
        {"real-time clock",
         [] {
             const platform::RtcTime t{0x10, 0x30, 0x00};
             end_with(host::rtc_set(&t, nullptr));
         }},
        {"real-time clock",
         [] {
             const platform::RtcDate d{0x20, 0x01, 0x07, 0x03};
             end_with(host::rtc_set(nullptr, &d));
         }},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_without_clock_right("readonly", c.set);
        if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
        // Had the OS been asked, it would have said "Operation not permitted"
        // (or that there is no RTC): the guard's own message shows it was not.
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("kep: Unable to set the ") + c.clock +
                             ": the host's clocks are read-only (KEP_HOST_CLOCK=readonly)\n");
    }
}

// The setter that reports rather than ends: under the guard it says EROFS
// before it touches the device (without the guard, the kernel would refuse
// this child with another reason), and prints nothing.
TEST(PlatformHost, TheReadOnlyGuardRefusesTheRtcWriteInPhaseWithoutEndingTheRun) {
    const ChildResult r = run_without_clock_right("readonly", [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (host::write_rtc_in_phase(now.tv_sec, now) != EROFS) _exit(1);
    });
    if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "returned");
    EXPECT_EQ(r.err, "");
}

TEST(PlatformHost, AClockTheKernelRefusesFailsWithItsReason) {
    const std::function<void()> settings[] = {
        [] {
            platform::SystemTime t{};
            host::system_get_time(&t);  // the time it is: nothing would move even if it were set
            end_with(host::system_set(&t, nullptr, platform::Rtc::keeps));
        },
        [] { end_with(host::system_step(0, platform::Rtc::keeps)); },  // a step by nothing
    };
    for (const auto& setting : settings) {
        const ChildResult r = run_without_clock_right(nullptr, setting);
        if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "kep: Unable to set the system clock: Operation not permitted\n");
    }
    // The frequency in force, asked again: nothing would change even if it
    // were set.
    int32_t in_force = 0;
    ASSERT_TRUE(platform::clock_frequency(&in_force));
    const ChildResult r =
        run_without_clock_right(nullptr, [in_force] { end_with(platform::set_clock_frequency(in_force)); });
    if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "kep: Unable to set the kernel's frequency: Operation not permitted\n");
}

// A time and a date are one setting of the RTC: a part the kernel could not
// hold fails the whole setting before the device is reached (the device
// would be read first, and this machine may have none), so that the other
// part is never set alone.
TEST(PlatformHost, AnImpossiblePartFailsTheWholeRtcSettingBeforeTheDevice) {
    struct Case {
        platform::RtcTime time;
        platform::RtcDate date;
    };
    const Case cases[] = {
        {{0x10, 0x30, 0x00}, {0x20, 0x01, 0x02, 0x30}},  // 30 February
        {{0x10, 0x30, 0x00}, {0x20, 0x01, 0x13, 0x01}},  // month 13
        {{0x24, 0x00, 0x00}, {0x20, 0x01, 0x07, 0x03}},  // hour 24
        {{0x10, 0x3A, 0x00}, {0x20, 0x01, 0x07, 0x03}},  // not BCD
    };
    for (const Case& c : cases) {
        const ChildResult r = run_without_clock_right(nullptr, [&] { end_with(host::rtc_set(&c.time, &c.date)); });
        if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "kep: Unable to set the real-time clock /dev/rtc0: Invalid argument\n");
    }
}

TEST(PlatformHost, ValuesDosRefusesAreRefusedQuietly) {
    const ChildResult r = run_without_clock_right(nullptr, [] {
        const platform::SystemTime times[] = {{24, 0, 0, 10}, {0, 60, 0, 10}, {0, 0, 60, 10}, {0, 0, 0, 100}};
        for (const auto& t : times) {
            if (host::system_set(&t, nullptr, platform::Rtc::keeps) != platform::SetResult::refused) _exit(1);
        }
        const platform::SystemDate dates[] = {{2001, 2, 29, 0}, {1979, 1, 1, 0}, {2100, 1, 1, 0}, {65535, 255, 255, 0}};
        for (const auto& d : dates) {
            if (host::system_set(nullptr, &d, platform::Rtc::keeps) != platform::SetResult::refused) _exit(2);
        }
    });
    if (r.code == kCannotDrop) GTEST_SKIP() << "cannot give up the right to set clocks";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "returned");
    EXPECT_EQ(r.err, "");
}

// The reading comes back failed, having said why, for the core to end the
// action: the backend ends nothing.
TEST(PlatformHost, NoRtcDeviceIsReportedClearly) {
    struct stat st {};
    if (stat("/dev/rtc0", &st) == 0) GTEST_SKIP() << "this machine has an RTC";
    const ChildResult r = run_child([] {
        platform::RtcTime t{1, 1, 1};
        platform::RtcDate d{1, 1, 1, 1};
        if (host::rtc_get(&t, &d) != platform::RtcRead::failed) _exit(1);
        if (t.hour != 0 || t.second != 0 || d.century != 0 || d.day != 0) _exit(2);
        if (host::rtc_wait_for_update(10) != platform::RtcUpdate::kUnreadable) _exit(3);
        printf("returned");
        fflush(stdout);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "returned");
    EXPECT_EQ(r.err,
              "kep: Unable to read the real-time clock /dev/rtc0: No such file or directory\n"
              "kep: Unable to read the real-time clock /dev/rtc0: No such file or directory\n");
}

// The country information of a run in that environment. The locale is
// loaded once a run, so each environment gets a process of its own.
struct Country {
    bool given = false;
    platform::CountryInfo info{};
};

Country country_in(std::initializer_list<std::pair<const char*, const char*>> env) {
    const ChildResult r = run_child([&] {
        const LocaleEnvironment e(env);
        platform::CountryInfo info{};
        if (host::country_info(&info)) (void)!write(1, &info, sizeof info);
    });
    Country c;
    c.given = r.out.size() == sizeof c.info;
    if (c.given) memcpy(&c.info, r.out.data(), sizeof c.info);
    return c;
}

TEST(PlatformHost, CountryInformationFollowsTheLocale) {
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* needs;
        int16_t order;
        char date, time, thousands, decimal;
        uint8_t format;
    };
    const Case cases[] = {
        {{{"LC_ALL", "de_DE.UTF-8"}}, "de_DE.UTF-8", 1, '.', ':', '.', ',', 1},
        {{{"LANG", "en_US.UTF-8"}}, "en_US.UTF-8", 0, '/', ':', ',', '.', 0},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "de_DE.UTF-8", 1, '.', ':', ',', '.', 1},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}}, "de_DE.UTF-8", 1, '.', ':', 0, '.', 1},
        {{{"LC_ALL", "de_DE.ISO-8859-1"}}, "de_DE.ISO-8859-1", 1, '.', ':', '.', ',', 1},
        {{{"LC_ALL", "ja_JP.UTF-8"}}, "ja_JP.UTF-8", 2, 0, 0, ',', '.', 1},
        // A category whose locale is not installed is C's; the others keep theirs.
        {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "xx_NOWHERE.UTF-8"}}, "de_DE.UTF-8", 0, '/', ':', '.', ',', 1},
    };
    for (const Case& c : cases) {
        if (!locale_installed(c.needs)) {
            printf("(locale %s not installed: case skipped)\n", c.needs);
            continue;
        }
        const Country country = country_in(c.env);
        ASSERT_TRUE(country.given) << c.needs;
        const platform::CountryInfo& info = country.info;
        EXPECT_EQ(info.date_order, c.order) << c.needs;
        EXPECT_EQ(info.date_separator, c.date) << c.needs;
        EXPECT_EQ(info.time_separator, c.time) << c.needs;
        EXPECT_EQ(info.thousands_separator, c.thousands) << c.needs;
        EXPECT_EQ(info.decimal_separator, c.decimal) << c.needs;
        EXPECT_EQ(info.time_format, c.format) << c.needs;
    }
    // The process's own formatting keeps the C locale's point.
    char text[16];
    snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
}

TEST(PlatformHost, TheCLocaleIsARefusal) {
    for (auto env : {std::initializer_list<std::pair<const char*, const char*>>{{"LC_ALL", "C"}},
                     {{"LC_ALL", "POSIX"}},
                     {{"LANG", "C.UTF-8"}},
                     {},
                     {{"LC_ALL", "xx_NOWHERE.UTF-8"}}}) {
        EXPECT_FALSE(country_in(env).given);
    }
}
