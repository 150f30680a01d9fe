// When the host writes the RTC: the moment of the system clock and the
// value that make the RTC's next increment fall on the system clock's.
#include <gtest/gtest.h>

#include "platform/linux/rtc_phase.h"

namespace rtc_phase = linux_platform::rtc_phase;

namespace {

constexpr long kMs = 1000000L;

timespec at(time_t seconds, long milliseconds) { return timespec{seconds, milliseconds * kMs}; }

struct Case {
    const char* what;
    const char* driver;
    timespec now;
    int64_t seconds;  // the RTC is to read this...
    timespec when;    // ...when the system clock read this
    timespec write_at;
    int64_t value;
};

}  // namespace

TEST(RtcPhase, TheWriteLandsWhereTheNextIncrementFallsOnAWholeSecond) {
    const Case cases[] = {
        // The MC146818 updates half a second after the write: S at S + 0.5.
        {"cmos, before the half", "rtc_cmos", at(100, 200), 1000, at(100, 0), at(100, 500), 1000},
        {"cmos, at the half", "rtc_cmos", at(100, 500), 1000, at(100, 0), at(100, 500), 1000},
        {"cmos, past the half: the next second's", "rtc_cmos", at(100, 501), 1000, at(100, 0), at(101, 500), 1001},
        {"cmos, the same second as the system clock", "rtc_cmos", at(7, 900), 5, at(5, 0), at(8, 500), 8},
        {"cmos, behind the system clock", "rtc_cmos", at(3600, 100), 0, at(3600, 0), at(3600, 500), 0},
        // Most chips increment a second after the write, 10 ms of bus: S at S - 0.01.
        {"other chip", "rtc-ds1307", at(100, 200), 1000, at(100, 0), at(100, 990), 1001},
        {"other chip, past the moment", "rtc-ds1307", at(100, 995), 1000, at(100, 0), at(101, 990), 1002},
        {"unknown driver", "", at(100, 990), 1000, at(100, 0), at(100, 990), 1001},
        // A fraction in the difference is rounded to the nearest second.
        {"fraction below a half", "rtc_cmos", at(100, 0), 1000, at(100, 400), at(100, 500), 1000},
        {"a half rounds up", "rtc_cmos", at(100, 0), 1000, at(100, 500), at(100, 500), 1000},
        {"fraction above a half", "rtc_cmos", at(100, 0), 1000, at(100, 600), at(100, 500), 999},
        // Beyond 2038 (a 64-bit time_t) and in the last years an RTC holds.
        {"2099", "rtc_cmos", at(4102444799, 700), 4102444799, at(4102444799, 0), at(4102444800, 500), 4102444800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rtc_phase::Write w =
            rtc_phase::plan(c.now, c.seconds, c.when, rtc_phase::increment_after_write(c.driver));
        EXPECT_EQ(w.at.tv_sec, c.write_at.tv_sec);
        EXPECT_EQ(w.at.tv_nsec, c.write_at.tv_nsec);
        EXPECT_EQ(w.value, c.value);
    }
}
