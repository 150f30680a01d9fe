// The host's calibration scale: local standard time, which does not jump
// when summer time begins or ends, against real zones from the system's
// zoneinfo. In Europe/Berlin summer time in 2026 begins at 01:00 UTC on
// 29 March (02:00 becomes 03:00) and ends at 01:00 UTC on 25 October
// (03:00 becomes 02:00, so 02:00 to 03:00 is shown twice).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "calendar/stamp.h"
#include "calib/calibration_time.h"
#include "platform/linux/time_scale.h"
#include "platform/shared/civil_time.h"

namespace scale = linux_platform::time_scale;

namespace {

// Sets TZ for the test's lifetime.
class Zone {
public:
    explicit Zone(const char* zone) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Seconds since 1970 (for a UTC time) or since 1980 (for a civil one) of
// year-month-day hour:minute.
int64_t unix_at(int64_t year, int month, int day, int hour, int minute) {
    return linux_platform::days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60;
}
int64_t civil_at(int64_t year, int month, int day, int hour, int minute) {
    return unix_at(year, month, day, hour, minute) - scale::kUnixAt1980;
}

bool have_zone(const char* zone) { return access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) == 0; }

}  // namespace

TEST(TimeScale, IsUtcPlusTheZonesStandardOffset) {
    const struct {
        const char* zone;
        int32_t standard;
    } cases[] = {
        {"UTC", 0},
        {"Europe/Berlin", 3600},
        {"Asia/Tokyo", 32400},
        {"Australia/Sydney", 36000},
        {"America/New_York", -18000},
    };
    for (const auto& c : cases) {
        if (!have_zone(c.zone)) GTEST_SKIP() << "no zoneinfo for " << c.zone;
        const Zone zone(c.zone);
        EXPECT_EQ(scale::standard_offset(), c.standard) << c.zone;
    }
}

TEST(TimeScale, CivilTimeIsAheadOnlyInSummerTime) {
    const struct {
        const char* zone;
        int64_t unix_seconds;
        int32_t ahead;
    } cases[] = {
        {"Europe/Berlin", unix_at(2026, 3, 29, 0, 59) + 59, 0},
        {"Europe/Berlin", unix_at(2026, 3, 29, 1, 0), 3600},
        {"Europe/Berlin", unix_at(2026, 7, 1, 12, 0), 3600},
        {"Europe/Berlin", unix_at(2026, 10, 25, 0, 59) + 59, 3600},
        {"Europe/Berlin", unix_at(2026, 10, 25, 1, 0), 0},
        {"Europe/Berlin", unix_at(2001, 7, 3, 11, 5), 3600},
        {"Asia/Tokyo", unix_at(2026, 7, 1, 0, 0), 0},  // no summer time: nothing new
        {"UTC", unix_at(2026, 7, 1, 0, 0), 0},
        {"Australia/Sydney", unix_at(2026, 1, 15, 0, 0), 3600},  // summer in January
        {"Australia/Sydney", unix_at(2026, 7, 15, 0, 0), 0},
    };
    for (const auto& c : cases) {
        if (!have_zone(c.zone)) GTEST_SKIP() << "no zoneinfo for " << c.zone;
        const Zone zone(c.zone);
        const int64_t on_scale = c.unix_seconds + scale::standard_offset() - scale::kUnixAt1980;
        EXPECT_EQ(scale::civil_ahead_at_scale(on_scale), c.ahead) << c.zone << " at " << c.unix_seconds;
    }
}

TEST(TimeScale, ACivilTimeShownTwiceIsTakenNearerTheMoment) {
    if (!have_zone("Europe/Berlin")) GTEST_SKIP() << "no zoneinfo for Europe/Berlin";
    const Zone zone("Europe/Berlin");
    const int64_t half_past_two = civil_at(2026, 10, 25, 2, 30);
    const struct {
        int64_t civil;
        int64_t near_unix;
        int64_t unix_seconds;
        int32_t ahead;
    } cases[] = {
        // The repeated hour: first in summer time (00:30 UTC), then not (01:30 UTC).
        {half_past_two, unix_at(2026, 10, 25, 0, 10), unix_at(2026, 10, 25, 0, 30), 3600},
        {half_past_two, unix_at(2026, 10, 25, 1, 10), unix_at(2026, 10, 25, 1, 30), 0},
        {half_past_two, unix_at(2026, 10, 24, 12, 0), unix_at(2026, 10, 25, 0, 30), 3600},
        {half_past_two, unix_at(2026, 10, 26, 12, 0), unix_at(2026, 10, 25, 1, 30), 0},
        // Shown once: the moment is known whatever is near.
        {civil_at(2026, 10, 25, 3, 30), unix_at(2026, 10, 25, 0, 10), unix_at(2026, 10, 25, 2, 30), 0},
        {civil_at(2026, 3, 29, 3, 30), unix_at(2026, 3, 29, 0, 0), unix_at(2026, 3, 29, 1, 30), 3600},
        {civil_at(2026, 3, 29, 1, 30), unix_at(2026, 3, 29, 3, 0), unix_at(2026, 3, 29, 0, 30), 0},
        // Never shown (the skipped hour): read as the time before the change.
        {civil_at(2026, 3, 29, 2, 30), unix_at(2026, 3, 29, 1, 0), unix_at(2026, 3, 29, 1, 30), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale::unix_from_civil(c.civil, c.near_unix), c.unix_seconds) << c.civil << " near " << c.near_unix;
        EXPECT_EQ(scale::civil_ahead_at_civil(c.civil, c.near_unix), c.ahead) << c.civil << " near " << c.near_unix;
    }
}

// Through both changes minute by minute: a clock reading taken at a moment
// and turned into the scale gives that moment, and the scale runs evenly.
TEST(TimeScale, ReadingsAcrossBothChangesComeBackEvenly) {
    for (const char* zone_name : {"Europe/Berlin", "Australia/Sydney", "America/New_York", "Asia/Tokyo"}) {
        if (!have_zone(zone_name)) GTEST_SKIP() << "no zoneinfo for " << zone_name;
        const Zone zone(zone_name);
        for (const int64_t change :
             {unix_at(2026, 3, 29, 1, 0), unix_at(2026, 10, 25, 1, 0), unix_at(2026, 4, 5, 0, 0),
              unix_at(2026, 10, 4, 0, 0), unix_at(2026, 3, 8, 7, 0), unix_at(2026, 11, 1, 6, 0)}) {
            for (int64_t u = change - 7200; u <= change + 7200; u += 60) {
                const int64_t on_scale = u + scale::standard_offset() - scale::kUnixAt1980;
                time_t t = static_cast<time_t>(u);
                tm local{};
                localtime_r(&t, &local);
                const int64_t civil =
                    civil_at(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min) +
                    local.tm_sec;
                ASSERT_EQ(civil, on_scale + scale::civil_ahead_at_scale(on_scale)) << zone_name << " " << u;
                ASSERT_EQ(civil - scale::civil_ahead_at_civil(civil, u), on_scale) << zone_name << " " << u;
            }
        }
    }
}

// The calibration's moments on the host: summer time is left out, and a
// moment comes back as the stamp the clock showed.
TEST(TimeScale, CalibrationMomentsLeaveSummerTimeOut) {
    if (!have_zone("Europe/Berlin")) GTEST_SKIP() << "no zoneinfo for Europe/Berlin";
    const Zone zone("Europe/Berlin");
    const struct {
        DateTime stamp;
        int32_t ahead;
    } cases[] = {
        {{{12, 0, 0}, {1, 1, 2026}}, 0},    {{{12, 0, 0}, {1, 7, 2026}}, 3600}, {{{1, 59, 59}, {29, 3, 2026}}, 0},
        {{{3, 0, 0}, {29, 3, 2026}}, 3600}, {{{3, 0, 0}, {25, 10, 2026}}, 0},
    };
    for (const auto& c : cases) {
        const int64_t civil = civil_seconds_of(&c.stamp);
        EXPECT_EQ(moment_of(&c.stamp), civil - c.ahead) << civil;
        DateTime back{};
        stamp_of(civil - c.ahead, &back);
        EXPECT_EQ(civil_seconds_of(&back), civil) << civil;
    }
    // A day across the change in spring is a day on the scale, 25 hours on the wall.
    const DateTime before{{12, 0, 0}, {28, 3, 2026}};
    const DateTime after{{13, 0, 0}, {29, 3, 2026}};
    EXPECT_EQ(moment_of(&after) - moment_of(&before), 86400);
}
