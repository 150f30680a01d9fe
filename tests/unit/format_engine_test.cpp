/*
 * Tests the format language from end to end: a format and a stamp go in through format_stamp and
 * the text is compared. Most tests are tables of FormatCase run by expect_cases, which traces the
 * failing format. The result also depends on the process-wide conventions and weekday, which the
 * fixture sets before each test and restores afterwards; some tests change the conventions
 * halfway, so their later checks rely on that order. Date formatting and ordinal suffixes are also
 * called directly.
 */
#include "unit/format_fixture.h"

namespace {

const DateTime kNow = stamp_at(13, 5, 9);
const DateTime kNine = stamp_at(9, 5, 9);

// The expansion is passed in as a function pointer, because FormatTest::expand is protected and
// out of reach for a free function.
void expect_cases(const FormatCase* cases, size_t count, std::string (*expand)(const std::string&, const DateTime&)) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i]);
        EXPECT_EQ(expand(cases[i].format, cases[i].stamp), cases[i].expected);
    }
}

// Takes the table's length from its type, so a row can be added without keeping a count. The
// lambda captures nothing and therefore converts to the function pointer above.
template <size_t N>
void expect_cases(const FormatCase (&cases)[N]) {
    expect_cases(cases, N, [](const std::string& f, const DateTime& s) {
        char buffer[256];
        format_stamp(buffer, sizeof buffer, f.c_str(), &s);
        return std::string(buffer);
    });
}

}  // namespace

TEST_F(FormatTest, LiteralTextDollarsAndUnknownCodes) {
    // An unknown code is printed with its "$" but without its prefixes. A "$" after a prefix
    // counts as such a code: "$0$" gives "$$", while a plain "$$" gives one "$". In "$1$d" the
    // second "$" is used up this way, so the "d" is ordinary text.
    const FormatCase cases[] = {
        {"$+2C  $D, $d $M, $Y", kNow, "13:05:09  Tuesday, 3 July, 2001"},
        {"$Y$0m$0d$0H$0n$0s", kNow, "20010703130509"},
        {"$$", kNow, "$"},
        {"a$$b", kNow, "a$b"},
        {"$x", kNow, "$x"},
        {"$+x", kNow, "$x"},
        {"$", kNow, "$"},
        {"ab$", kNow, "ab$"},
        {"$-03", kNow, "$"},  // only prefixes after the "$"
        {"$$$", kNow, "$$"},
        {"100%", kNow, "100%"},
        {"%s%n%d %%", kNow, "%s%n%d %%"},  // never a printf pattern
        {"", kNow, ""},
        {"$0$", kNow, "$$"},
        {"$1$d", kNow, "$$d"},
        {"$l$t", kNow, "\n\t"},
    };
    expect_cases(cases);
}

TEST_F(FormatTest, NumberPrefixes) {
    // For numbers "0" fills with zeros to two places, "2" and "3" set the width, and "1" or "-"
    // adds the ordinal suffix. Prefixes combine in any order, but of two widths the last wins:
    // "$23H" is 3 wide, "$32H" 2 wide. For the year, "0", "2" and "3" all mean its last two
    // digits, and no width is applied, so "$3Y" is "01" and not " 01".
    const FormatCase cases[] = {
        {"$H", kNine, "9"},
        {"$0H", kNine, "09"},
        {"$2H", kNine, " 9"},
        {"$3H", kNine, "  9"},
        {"$03H", kNine, "009"},
        {"$30H", kNine, "009"},
        {"$23H", kNine, "  9"},
        {"$32H", kNine, " 9"},
        {"$1H", kNine, "9th"},
        {"$01H", kNine, "09th"},
        {"$-H", kNine, "9th"},
        {"$+H", kNine, "9"},
        {"$m", kNow, "7"},
        {"$0m", kNow, "07"},
        {"$1m", kNow, "7th"},
        {"$2m", kNow, " 7"},
        {"$3m", kNow, "  7"},
        {"$n", kNow, "5"},
        {"$0s", kNow, "09"},
        {"$1d", kNow, "3rd"},
        {"$2H", stamp_at(123, 0, 0), "123"},  // wider than the width: in full
        {"$Y", kNow, "2001"},
        {"$2Y", kNow, "01"},
        {"$0Y", kNow, "01"},
        {"$3Y", kNow, "01"},
        {"$02Y", kNow, "01"},
        {"$1Y", kNow, "2001st"},
        {"$12Y", kNow, "01st"},
        {"$2Y", stamp_at(13, 5, 9, 1, 1, 2000), "00"},
    };
    expect_cases(cases);
}

TEST_F(FormatTest, TwelveHourForms) {
    // Hours 0 and 12 both show as 12, told apart by am and pm. "+" adds the seconds, and width and
    // zero fill act on the hour alone: "$+03c" turns 9 into "009". "$T" follows the country's
    // clock, here 24 hours.
    const FormatCase cases[] = {
        {"$c", stamp_at(0, 5, 0), "12:05 am"},
        {"$c", stamp_at(12, 5, 0), "12:05 pm"},
        {"$c", stamp_at(13, 5, 0), "1:05 pm"},
        {"$h", stamp_at(0, 5, 0), "12"},
        {"$h", stamp_at(12, 5, 0), "12"},
        {"$h", stamp_at(23, 5, 0), "11"},
        {"$1c", stamp_at(9, 5, 0), "9:05 am"},
        {"$-c", stamp_at(9, 5, 0), "9:05 am"},
        {"$+03c", kNine, "009:05:09 am"},
        {"$p", kNow, "pm"},
        {"$p", stamp_at(11, 59, 59), "am"},
        {"$T", kNow, "13:05"},
        {"$+2T", kNow, "13:05:09"},
        {"$+2T", kNine, " 9:05:09"},
    };
    expect_cases(cases);
}

TEST_F(FormatTest, TwelveHourCountry) {
    conventions.twenty_four_hour = 0;
    // Only "$C" and "$T" change with the country; "$H" stays on 24 hours. "$C" leaves out am and
    // pm, "$T" adds them.
    const FormatCase cases[] = {
        {"$C", kNow, "1:05"},           {"$T", kNow, "1:05 pm"}, {"$+2T", kNow, " 1:05:09 pm"},
        {"$+2T", kNine, " 9:05:09 am"}, {"$H", kNow, "13"},      {"$+C", stamp_at(0, 0, 1), "12:00:01"},
    };
    expect_cases(cases);
    conventions.time_separator = '.';
    // The new separator takes effect at once, since the engine reads the conventions during each
    // expansion.
    EXPECT_EQ(expand("$+T"), "1.05.09 pm");
}

TEST_F(FormatTest, WordsAlignedInTheirRowsWidth) {
    const DateTime september = stamp_at(13, 5, 9, 3, 9, 2001);
    // For names "0", "2" and "3" give the short form, "1" aligns right and "-" left. The column is
    // as wide as the longest full name, even for short forms: "$01D" puts six spaces before "Tue"
    // to reach the 9 of "Wednesday". "$1p" shows no padding because am and pm are equally long.
    const FormatCase cases[] = {
        {"$D", kNow, "Tuesday"},
        {"$0D", kNow, "Tue"},
        {"$2D", kNow, "Tue"},
        {"$3D", kNow, "Tue"},
        {"$1D", kNow, "  Tuesday"},
        {"$-D", kNow, "Tuesday  "},
        {"$01D", kNow, "      Tue"},
        {"$-0D", kNow, "Tue      "},
        {"$M", september, "September"},
        {"$0M", september, "Sep"},
        {"$1M", september, "September"},
        {"$-0M", september, "Sep      "},
        {"$0M", stamp_at(0, 0, 0, 1, 5, 2001), "May"},
        {"$1p", kNow, "pm"},
    };
    expect_cases(cases);
}

TEST_F(FormatTest, DayAndWeekOfTheYear) {
    struct {
        int day, month, year;
        // Weeks are counted in sevens from 1 January, whatever its weekday: (day - 1) / 7 + 1. Day
        // 7 is in week 1, day 8 in week 2, and day 366 gives 365 / 7 + 1 = 53.
        const char* expected;
    } const cases[] = {
        {1, 1, 2001, "1 1"},   {7, 1, 2001, "7 1"},      {8, 1, 2001, "8 2"},
        {29, 2, 2000, "60 9"}, {31, 12, 2000, "366 53"}, {31, 12, 2001, "365 53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(expand("$y $w", stamp_at(0, 0, 0, c.day, c.month, c.year)), c.expected);
    }
    EXPECT_EQ(expand("$1y $1w $03y"), "184th 27th 184");
}

TEST_F(FormatTest, DateStyles) {
    // The prefixes select one of four styles, and when they are combined "0" wins over "2", and
    // "1" over "2" as well. Prefixes end with their code: in "$2b$3d" the day gets its own width
    // of 3.
    const FormatCase cases[] = {
        {"$b", kNow, "3/7/01"},     {"$1b", kNow, "3/07/01"},        {"$-b", kNow, "3/07/01"},
        {"$2b", kNow, " 3/07/01"},  {"$3b", kNow, " 3/07/01"},       {"$0b", kNow, "03/07/01"},
        {"$02b", kNow, "03/07/01"}, {"$20b", kNow, "03/07/01"},      {"$12b", kNow, "3/07/01"},
        {"$B", kNow, "3/7/2001"},   {"$2b$3d", kNow, " 3/07/01  3"}, {"$b", stamp_at(0, 0, 0, 1, 1, 2005), "1/1/05"},
    };
    expect_cases(cases);
    conventions.date_order = 2;
    conventions.date_separator = '-';
    // With the year first, the day comes last and its padding space moves behind it, so the width
    // stays 8.
    EXPECT_EQ(expand("$2b"), "01-07-3 ");
    EXPECT_EQ(expand("$0B"), "2001-07-03");
}

TEST_F(FormatTest, DateOrdersAndStyles) {
    const CalendarDate date{3, 7, 2001};
    // Columns are styles 0 to 3: no padding, two-digit second and third fields, the first field
    // padded with a space, and zeros throughout. In order 2 the day is the field that varies.
    const char* expected[3][4] = {
        {"7/3/01", "7/03/01", " 7/03/01", "07/03/01"},  // order 0: month-day-year
        {"3/7/01", "3/07/01", " 3/07/01", "03/07/01"},  // order 1: day-month-year
        {"01/7/3", "01/07/3", "01/07/3 ", "01/07/03"},  // order 2: year-month-day
    };
    for (int16_t order = 0; order < 3; ++order) {
        conventions.date_order = order;
        for (int style = 0; style < 4; ++style) {
            char out[32];
            const int n = format_date(out, sizeof out, &date, style, 'b');
            EXPECT_EQ(std::string(out), expected[order][style]) << "order " << order << " style " << style;
            // The returned length excludes the NUL but includes a trailing padding space.
            EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
        }
    }
    char out[32];
    conventions.date_order = 2;
    format_date(out, sizeof out, &date, 3, 'B');
    EXPECT_EQ(std::string(out), "2001/07/03");
    conventions.date_order = 7;  // not a known order: day-month-year
    format_date(out, sizeof out, &date, 0, 'B');
    EXPECT_EQ(std::string(out), "3/7/2001");
}

TEST(OrdinalSuffix, EnglishPlaceSuffixes) {
    // 11 to 13 take "th" in every hundred, so the last two digits decide before the last one does.
    // Negative numbers go by their magnitude; that of INT32_MIN does not fit an int32_t, so it
    // cannot simply be negated.
    const struct {
        int32_t n;
        const char* suffix;
    } cases[] = {{0, "th"},   {1, "st"},   {2, "nd"},   {3, "rd"},    {4, "th"},  {11, "th"},  {12, "th"},
                 {13, "th"},  {20, "th"},  {21, "st"},  {22, "nd"},   {23, "rd"}, {100, "th"}, {101, "st"},
                 {111, "th"}, {112, "th"}, {113, "th"}, {2001, "st"}, {-1, "st"}, {-12, "th"}, {INT32_MIN, "th"}};
    for (const auto& c : cases) EXPECT_STREQ(ordinal_suffix(c.n), c.suffix) << c.n;
}
