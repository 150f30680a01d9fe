// Shared by the format engine's unit tests of both editions: a known moment,
// the edition's own conventions, and expansion into a std::string.
#ifndef KEP_TESTS_UNIT_FORMAT_FIXTURE_H
#define KEP_TESTS_UNIT_FORMAT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "format/edition.h"
#include "format/format_engine.h"
#include "format/language_table.h"

inline DateTime stamp_at(int h, int m, int s, int day = 3, int month = 7, int year = 2001) {
    return DateTime{{static_cast<int16_t>(h), static_cast<int16_t>(m), static_cast<int16_t>(s)},
                    {static_cast<int16_t>(day), static_cast<int16_t>(month), static_cast<int16_t>(year)}};
}

// The edition's approximate time for h:m:s; its returned length is checked
// against the text and handed back through length.
inline std::string phrase(int h, int m, int s, char code = 'a', int* length = nullptr) {
    const DateTime stamp = stamp_at(h, m, s);
    char out[64];
    const int n = format_approximate_time(out, sizeof out, &stamp, code);
    if (length != nullptr) *length = n;
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(out));
    return out;
}

// Tuesday 3 July 2001 13:05:09 under the edition's defaults; the process-wide
// state the engine reads is put back after each test.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_conventions_ = conventions;
        saved_weekday_ = current_weekday;
        const LanguageTable& t = language_table;
        conventions = Conventions{t.time_separator,   t.date_separator,      t.date_order,
                                  t.twenty_four_hour, t.thousands_separator, t.decimal_separator};
        current_weekday = 2;
    }
    void TearDown() override {
        conventions = saved_conventions_;
        current_weekday = saved_weekday_;
    }

    static std::string expand(const std::string& format, const DateTime& stamp = stamp_at(13, 5, 9)) {
        char buffer[256];
        format_stamp(buffer, sizeof buffer, format.c_str(), &stamp);
        return buffer;
    }

private:
    Conventions saved_conventions_{};
    int16_t saved_weekday_ = 0;
};

struct FormatCase {
    const char* format;
    DateTime stamp;
    const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << '"' << c.format << '"'; }

#endif
