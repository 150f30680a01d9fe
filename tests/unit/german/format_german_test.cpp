/*
 * Checks what the German edition does differently: its approximate phrases, the widths of its
 * names, its date and number separators, and its brief stamp. Phrases are tested directly through
 * phrase(), the rest through format_stamp under the fixture's conventions. Umlauts are single
 * bytes in all expected texts, because lengths and columns are counted in bytes.
 */
#include <cstring>

#include "format/edition.h"
#include "unit/format_fixture.h"

TEST(GermanApproximateTime, EveryStepOfAnHour) {
    // German turns to the next hour earlier than English does: 3:25 is already "vor halb vier" and
    // 3:30 "halb vier", both naming four. Inside the strings \x81 is the one-byte ü.
    const char* steps[13] = {"drei uhr",
                             "f\x81"
                             "nf nach drei",
                             "zehn nach drei",
                             "viertel nach drei",
                             "zwanzig nach drei",
                             "f\x81"
                             "nf vor halb vier",
                             "halb vier",
                             "f\x81"
                             "nf nach halb vier",
                             "zwanzig vor vier",
                             "dreiviertel vier",
                             "zehn vor vier",
                             "f\x81"
                             "nf vor vier",
                             "vier uhr"};
    for (int step = 0; step < 13; ++step) EXPECT_EQ(phrase(3, step * 5, 0), steps[step]) << step;
    // Same rounding limit as in English: 2 min 30 s is the first moment that counts as five past.
    EXPECT_EQ(phrase(3, 2, 29), "drei uhr");
    EXPECT_EQ(phrase(3, 2, 30),
              "f\x81"
              "nf nach drei");
}

TEST(GermanApproximateTime, SamplePhrases) {
    // Hour one has two forms, "ein" before "uhr" and "eins" elsewhere, so 12:57:30 gives "ein uhr"
    // but 13:02:30 ends in "eins". Midnight and midday share one word, \x94 being its ö, so 0:25
    // and 12:25 read alike.
    const struct {
        int h, m, s;
        const char* text;
    } cases[] = {
        {0, 0, 0,
         "zw\x94"
         "lf uhr"},
        {0, 5, 0,
         "f\x81"
         "nf nach zw\x94"
         "lf"},
        {0, 25, 0,
         "f\x81"
         "nf vor halb eins"},
        {0, 30, 0, "halb eins"},
        {0, 35, 0,
         "f\x81"
         "nf nach halb eins"},
        {0, 45, 0, "dreiviertel eins"},
        {1, 0, 0, "ein uhr"},
        {11, 35, 0,
         "f\x81"
         "nf nach halb zw\x94"
         "lf"},
        {12, 0, 0,
         "zw\x94"
         "lf uhr"},
        {12, 25, 0,
         "f\x81"
         "nf vor halb eins"},
        {12, 30, 0, "halb eins"},
        {12, 40, 0, "zwanzig vor eins"},
        {12, 57, 30, "ein uhr"},
        {13, 2, 30,
         "f\x81"
         "nf nach eins"},
        {23, 35, 0,
         "f\x81"
         "nf nach halb zw\x94"
         "lf"},
        {23, 57, 30,
         "zw\x94"
         "lf uhr"},
        {23, 59, 59,
         "zw\x94"
         "lf uhr"},
    };
    for (const auto& c : cases) EXPECT_EQ(phrase(c.h, c.m, c.s), c.text) << c.h << ":" << c.m;
}

TEST(GermanApproximateTime, CapitalAndLengthInCharacters) {
    int n = 0;
    EXPECT_EQ(phrase(1, 0, 0, 'a', &n), "ein uhr");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(phrase(3, 55, 0, 'a', &n),
              "f\x81"
              "nf vor vier");
    // 4 + 1 + 3 + 1 + 4: the umlaut counts once. In UTF-8 it would take two bytes and the length
    // would be 14.
    EXPECT_EQ(n, 13);
    EXPECT_EQ(phrase(0, 25, 0, 'A'),
              "F\x81"
              "nf vor halb eins");
    EXPECT_EQ(phrase(1, 0, 0, 'A'), "Ein uhr");
    EXPECT_EQ(phrase(3, 30, 0, 'A'), "Halb vier");
    EXPECT_EQ(phrase(3, 0, 0, 'A'), "Drei uhr");
}

TEST_F(FormatTest, GermanWordsAndWidths) {
    // Columns follow the German names: 10 for the half of the day ("Nachmittag") and for weekdays
    // ("Donnerstag"), 9 for months ("September"). So "$1c" puts an extra space before "Vormittag",
    // and "$01D" puts eight before "Di". The ordinal suffix stays English: "3rd".
    const FormatCase cases[] = {
        {"$1c", stamp_at(9, 5, 0), "9:05  Vormittag"},
        {"$-c", stamp_at(9, 5, 0), "9:05 Vormittag "},
        {"$c", stamp_at(13, 5, 0), "1:05 Nachmittag"},
        {"$01D", stamp_at(13, 5, 9), "        Di"},
        {"$1p", stamp_at(9, 5, 0), " Vormittag"},
        {"$1d", stamp_at(13, 5, 9), "3rd"},
        {"$1M", stamp_at(0, 0, 0, 1, 3, 2001),
         "     M\x84"
         "rz"},
        {"$0M $0M", stamp_at(0, 0, 0, 1, 10, 2001), "Okt Okt"},
        {"$0M", stamp_at(0, 0, 0, 1, 5, 2001), "Mai"},
        {"$b", stamp_at(13, 5, 9), "3.7.01"},
        {"$D, $d. $M $Y  $+2C", stamp_at(13, 5, 9), "Dienstag, 3. Juli 2001  13:05:09"},
        {"$0D, $1b $+C", stamp_at(13, 5, 9), "Di, 3.07.01 13:05:09"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(expand(c.format, c.stamp), c.expected);
    }
}

TEST_F(FormatTest, GermanBriefStampShowsTheStampsOwnWeekday) {
    const DateTime sunday = stamp_at(10, 0, 0, 1, 7, 2001);
    // Must come before the expansion: "$D" prints current_weekday, not a day worked out from the
    // stamp. The fixture set it to 2 (Tuesday), and without this call the text would begin with
    // "Di".
    edition_prepare_brief_stamp(&sunday);
    EXPECT_EQ(current_weekday, 0);
    EXPECT_EQ(expand(language_table.default_formats[kDateAndTime][kBrief], sunday), "So, 1.07.01 10:00:00");
}

TEST(GermanTable, ConventionDefaultsAndBanner) {
    EXPECT_EQ(language_table.date_separator, '.');
    EXPECT_EQ(language_table.thousands_separator, '.');
    EXPECT_EQ(language_table.decimal_separator, ',');
    // A table saved as UTF-8 would give 5 here and shift every column that holds an umlaut.
    EXPECT_EQ(std::strlen(language_table.approximate_words[5]), 4u);  // "fünf": one byte per letter
    ASSERT_NE(edition_banner_line, nullptr);
}
