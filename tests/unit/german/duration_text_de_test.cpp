// Durations as text in the German edition: its unit names, "und", and the
// "." that separates thousands until the country says otherwise.
#include <gtest/gtest.h>

#include <string>

#include "calendar/duration.h"
#include "calendar/duration_text.h"
#include "clock/conventions.h"
#include "shared/options.h"

namespace {

// The brief level is a process-wide option, so it is set only for this call and then put back. The
// result is copied into a string before the local buffer goes away.
std::string text(const Duration& d, char unit, int brief_level) {
    const Options saved = options;
    options.brief_level = static_cast<int16_t>(brief_level);
    char buffer[kDurationTextRoom];
    const std::string result = format_duration(buffer, sizeof buffer, &d, unit);
    options = saved;
    return result;
}

}  // namespace

TEST(DurationTextGerman, UnitNamesAndSeparatorOfTheEdition) {
    // No fixture sets the conventions here, so the expected texts hold only while the start-up
    // default is in place.
    ASSERT_EQ(conventions.thousands_separator, '.') << "the edition's default before any country is loaded";
    struct Case {
        Duration span;
        char unit;
        const char* wordy;
        const char* compact;
    };
    // The unit caps the largest one shown: 'M' turns 2 years and 1 month into 25 months. In
    // minutes, 1 year, 2 months and 3 days count as 429 days, and 429 * 1440 = 617,760. The
    // compact form keeps the same letters as in English, but uses the edition's separator.
    const Case cases[] = {
        {Duration{0, 3, 2, 1}, 0, "1 Jahr, 2 Monate und 3 Tage", "1y 2M 3d"},
        {Duration{3661, 1, 0, 0}, 'd', "1 Tag, 1 Stunde, 1 Minute und 1 Sekunde", "1d 1h 1m 1s"},
        {Duration{0, 3, 2, 1}, 'm', "617.760 Minuten", "617.760m"},
        {Duration{0, 15, 0, 0}, 'w', "2 Wochen und 1 Tag", "2w 1d"},
        {Duration{7200, 0, 1, 2}, 'M', "25 Monate und 2 Stunden", "25M 2h"},
        {Duration{1, 0, 0, 0}, 's', "1 Sekunde", "1s"},
        {Duration{4294967295u, 0, 0, 0}, 's', "4.294.967.295 Sekunden", "4.294.967.295s"},
        {Duration{0, 0, 0, 0}, 0, "Keine Systemzeit!", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.span, c.unit, 0), c.wordy);
        EXPECT_EQ(text(c.span, c.unit, 1), c.compact) << c.wordy;
    }
    char buffer[kDurationTextRoom];
    // Zero seconds has its own phrase here, unlike the empty duration in the table above.
    EXPECT_STREQ(format_seconds(buffer, sizeof buffer, 0), "Weniger als eine Sekunde");
}
