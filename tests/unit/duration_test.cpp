// Duration arithmetic in the duration calendar, and the promise that the
// calendar difference keeps: the earlier stamp moved by it is the later.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "calendar/duration.h"
#include "calendar/stamp.h"

namespace {

// Takes the largest unit first, whereas Duration lists its seconds first. The casts are needed
// because brace initialisation refuses to narrow an int to 16 bits.
Duration span(int years, int months, int32_t days, uint32_t seconds = 0) {
    return Duration{seconds, days, static_cast<int16_t>(months), static_cast<int16_t>(years)};
}

// Prints the raw fields without normalising them, so comparing two of these texts compares the
// form as well as the length, and a failure shows both spans readably.
std::string show(const Duration& d) {
    std::ostringstream s;
    s << d.years << "y " << d.months << "M " << d.days << "d " << d.seconds << "s";
    return s.str();
}

// Nothing is checked or folded here, which lets a case pass an hour of 25 straight to the code
// under test.
DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return DateTime{{static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second)},
                    {static_cast<int16_t>(day), static_cast<int16_t>(month), static_cast<int16_t>(year)}};
}

std::string show(const DateTime& t) {
    std::ostringstream s;
    s << t.date.year << "-" << t.date.month << "-" << t.date.day << " " << t.time.hour << ":" << t.time.minute << ":"
      << t.time.second;
    return s.str();
}

bool is_leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The duration calendar's month lengths: 30, 31, 30 ... and the twelfth 30
// or 31 in a long year; year n of a span is long when n is a leap year.
long month_length(long year_number, long month_number) {
    // The first eleven months make 6 x 30 + 5 x 31 = 335 days, so a twelfth of 30 or 31 completes
    // a year of 365 or 366.
    if (month_number == 12) return is_leap(year_number) ? 31 : 30;
    return month_number % 2 == 1 ? 30 : 31;
}

// Days of a span counted month by month, with no shortcut.
long long counted_days(const Duration& d) {
    long long total = d.days;
    for (long y = 1; y <= d.years; ++y) total += is_leap(y) ? 366 : 365;
    // The months lie in the year after the whole ones, hence d.years + 1. For 3 years, 11 months
    // and 30 days this counts 1095 + 335 + 30 = 1460.
    for (long m = 1; m <= d.months; ++m) total += month_length(d.years + 1, m);
    return total;
}

bool same(const DateTime& a, const DateTime& b) {
    return a.time.hour == b.time.hour && a.time.minute == b.time.minute && a.time.second == b.time.second &&
           a.date.day == b.date.day && a.date.month == b.date.month && a.date.year == b.date.year;
}

// The canonical form: each field stays below what would fill the next larger one. The limit for
// the days is the length of the month the span has entered, so 30 days are allowed after 3 years
// and 11 months, where year 4 is long, but not after 2 years and 11 months.
bool is_normalised(const Duration& d) {
    return d.seconds < 86400 && d.months >= 0 && d.months <= 11 && d.years >= 0 && d.days >= 0 &&
           d.days < month_length(d.years + 1, d.months + 1);
}

}  // namespace

TEST(Duration, NormalisesByTheDurationCalendar) {
    struct Case {
        Duration given;
        Duration expected;
    };
    // Whole years come off first, then months: 400 days less year 1 (365) and month 1 (30) leave 1
    // year, 1 month and 5 days. The leap years show at 1460 days, which stop one day short of 4
    // years.
    const Case cases[] = {
        {span(0, 0, 30), span(0, 1, 0)},
        {span(0, 0, 60), span(0, 1, 30)},
        {span(0, 0, 61), span(0, 2, 0)},
        {span(0, 0, 335), span(0, 11, 0)},
        {span(0, 0, 364), span(0, 11, 29)},
        {span(0, 0, 365), span(1, 0, 0)},
        {span(0, 0, 366), span(1, 0, 1)},
        {span(0, 0, 400), span(1, 1, 5)},
        {span(0, 0, 1460), span(3, 11, 30)},
        {span(0, 0, 1461), span(4, 0, 0)},
        {span(0, 0, 36524), span(100, 0, 0)},
        {span(0, 0, 146097), span(400, 0, 0)},
        {span(0, 0, 0, 100000), span(0, 0, 1, 13600)},
        {span(0, 18, 0), span(1, 6, 0)},
        // Days added to whole years continue the span's own years: year 5
        // has 365 days, so 4 years and 365 days are 5 years.
        {span(4, 0, 365), span(5, 0, 0)},
        {span(4, 0, 366), span(5, 0, 1)},
        {span(3, 0, 365), span(3, 11, 30)},
    };
    for (const Case& c : cases) {
        Duration d = c.given;
        normalise_duration(&d);
        EXPECT_EQ(show(d), show(c.expected)) << "from " << show(c.given);
    }
}

TEST(Duration, LongSpansNormaliseExactly) {
    // Beyond the reach of a single leap-year correction (552244 days) and up
    // to the last 16-bit year, the count of days is kept and the form is canonical.
    for (int32_t days = 0; days < 11900000; days += 997) {
        Duration d = span(0, 0, days);
        normalise_duration(&d);
        // Both checks are needed: a span can be canonical and have lost days, or keep its days in
        // a form that is not canonical.
        ASSERT_TRUE(is_normalised(d)) << days << " -> " << show(d);
        ASSERT_EQ(counted_days(d), days) << show(d);
    }
}

TEST(Duration, SumsBeyondTheFieldsKeepTheirTotal) {
    // Seconds beyond 32 bits.
    Duration a = span(0, 0, 0, 4000000000u);
    const Duration b = span(0, 0, 0, 1000000000u);
    add_durations(&a, &b);
    // The sum is 57,870 days and 32,000 seconds. Added in 32 bits it would wrap to 705,032,704
    // seconds, a little over 8,160 days.
    Duration expected = span(0, 0, 5000000000LL / 86400, 5000000000LL % 86400);
    normalise_duration(&expected);
    EXPECT_EQ(show(a), show(expected));

    // Years beyond 16 bits: the whole years the record cannot hold stay as days.
    Duration y = span(30000, 0, 0);
    const Duration more = span(30000, 0, 0);
    add_durations(&y, &more);
    EXPECT_EQ(y.years, INT16_MAX);
    // 60000 years are 150 cycles of 146,097 days, 21,914,550 in all. The year field stops at
    // 32767, so the other 27,233 years have to turn up in the remaining fields for the totals to
    // agree.
    long long days60000 = 0;
    for (long n = 1; n <= 60000; ++n) days60000 += is_leap(n) ? 366 : 365;
    EXPECT_EQ(counted_days(y), days60000);
}

TEST(Duration, AddsAndSubtractsWithTheBorrowRule) {
    Duration sum = span(1, 0, 0);
    const Duration days400 = span(0, 0, 400);
    // The 400 days first fill year 2 (365 days), then month 1 of the next year (30), and 5 are
    // left.
    add_durations(&sum, &days400);
    EXPECT_EQ(show(sum), show(span(2, 1, 5)));

    struct Case {
        Duration a, b, expected;
    };
    // The result is the size of the difference, without a sign: 3 days less 1 year is 362 days,
    // which is 335 + 27, or 11 months and 27 days. Borrowing follows the duration calendar's
    // months: 2 months and 5 days are 66 days, less 10 is 56, or 1 month and 26 days.
    const Case cases[] = {
        {span(2, 0, 0), span(0, 0, 1), span(1, 11, 29)},
        {span(4, 0, 0), span(0, 0, 1), span(3, 11, 30)},
        {span(0, 0, 3), span(1, 0, 0), span(0, 11, 27)},
        {span(1, 0, 0), span(0, 0, 0, 1), span(0, 11, 29, 86399)},
        {span(0, 0, 1), span(0, 0, 3), span(0, 0, 2)},
        {span(0, 2, 5), span(0, 0, 10), span(0, 1, 26)},
        {span(0, 0, 5, 100), span(0, 0, 5, 100), span(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Both spans are copied because the call may rewrite either: the first receives the result
        // and the second is normalised.
        Duration a = c.a, b = c.b;
        subtract_durations(&a, &b);
        EXPECT_EQ(show(a), show(c.expected)) << show(c.a) << " - " << show(c.b);
        // This matters most where b is the longer span: taking the smaller from the larger must
        // not leave the operands exchanged in the caller's hands.
        Duration normal_b = c.b;
        normalise_duration(&normal_b);
        EXPECT_EQ(show(b), show(normal_b)) << "b is left normalised";
    }
    // 2 years less a day is what 729 days normalise to.
    Duration days729 = span(0, 0, 729);
    normalise_duration(&days729);
    EXPECT_EQ(show(days729), show(span(1, 11, 29)));
}

TEST(Duration, AppliesToStamps) {
    struct Case {
        DateTime from;
        char op;
        Duration by;
        DateTime expected;
    };
    // Years and months move first, and a day the month reached does not have runs on: 31 January
    // plus a month is 31 February, which is 3 March in 2001. The span's days follow, so 1 March
    // less 1 month and 1 day goes by way of 1 February to 31 January.
    const Case cases[] = {
        {at(2001, 1, 31), '+', span(0, 1, 0), at(2001, 3, 3)},
        {at(2000, 2, 29), '+', span(1, 0, 0), at(2001, 3, 1)},
        {at(2001, 1, 15), '-', span(0, 1, 0), at(2000, 12, 15)},
        {at(2001, 1, 15), '-', span(0, 13, 0), at(1999, 12, 15)},
        {at(2001, 11, 15), '+', span(0, 14, 0), at(2003, 1, 15)},
        {at(2001, 3, 1), '-', span(0, 1, 1), at(2001, 1, 31)},
        {at(2001, 12, 31, 23), '+', span(0, 0, 0, 7200), at(2002, 1, 1, 1)},
        {at(2001, 1, 1, 0, 30), '-', span(0, 0, 0, 3600), at(2000, 12, 31, 23, 30)},
        {at(2001, 1, 15), '-', span(0, 24, 0), at(1999, 1, 15)},
        {at(2001, 1, 1, 25, 0), '+', span(0, 0, 0, 3600), at(2001, 1, 2, 2)},  // 25:00 runs on into the next day
        // The seconds carry into the days before the span's own days are added.
        {at(2001, 7, 3, 23, 53, 20), '+', span(0, 0, 2, 500), at(2001, 7, 6, 0, 1, 40)},
    };
    for (const Case& c : cases) {
        DateTime t = c.from;
        // A copy, because apply_duration folds the span it is given and the message should show
        // the case as written.
        Duration by = c.by;
        apply_duration(&t, c.op, &by);
        EXPECT_EQ(show(t), show(c.expected)) << show(c.from) << " " << c.op << " " << show(c.by);
    }
    DateTime noon = at(2001, 7, 3, 12);
    Duration hours30 = span(0, 0, 0, 30 * 3600);
    apply_duration(&noon, '+', &hours30);
    EXPECT_EQ(show(noon), show(at(2001, 7, 4, 18)));
    EXPECT_EQ(show(hours30), show(span(0, 0, 1, 21600))) << "the caller's span is folded";
}

TEST(Duration, ResultsOutsideTheYears1To9999LeaveTheStampAlone) {
    struct Case {
        DateTime from;
        char op;
        Duration by;
    };
    // Both ends of the range are tried by a single second, then by spans that strain the
    // arithmetic. 3 July 2001 is only some 730,600 days into the calendar, so 800,000 back falls
    // before year 1. In the last case the seconds hold another 46,296 days, which no longer fit in
    // 32 bits on top of INT32_MAX.
    const Case cases[] = {
        {at(9999, 12, 31, 23, 59, 59), '+', span(0, 0, 0, 1)},
        {at(1, 1, 1), '-', span(0, 0, 0, 1)},
        {at(2001, 7, 3), '+', span(32000, 0, 0)},  // the 16-bit year would wrap
        {at(2001, 7, 3), '+', span(0, 0, 99999999)},
        {at(2001, 7, 3), '-', span(0, 0, 800000)},  // before the year 1, not mirrored after it
        {at(2001, 7, 3), '+', span(0, 0, INT32_MAX, 4000000000u)},
    };
    for (const Case& c : cases) {
        DateTime t = c.from;
        Duration by = c.by;
        apply_duration(&t, c.op, &by);
        // The whole stamp is compared, so a time of day altered before the date turns out to be
        // out of range would fail too.
        EXPECT_EQ(show(t), show(c.from)) << c.op << " " << show(c.by);
    }
}

TEST(Duration, StampDifferences) {
    struct Case {
        DateTime first, second;
        char unit;
        Duration expected;
    };
    // The letter picks the largest unit counted: 0 gives years, months and days, 'y' leaves out
    // the months, and 'd' and 'w' give plain days. Months are calendar months from the earlier
    // stamp, taken only while they do not pass the later one. A month from 31 January 2001 would
    // reach 3 March, beyond 1 March, so that case stays at 29 days.
    const Case cases[] = {
        {at(2000, 1, 1), at(2001, 1, 1), 0, span(1, 0, 0)},
        {at(2001, 1, 15), at(2001, 3, 10), 0, span(0, 1, 23)},
        {at(2001, 3, 10), at(2001, 1, 15), 0, span(0, 1, 23)},
        {at(2001, 1, 28), at(2001, 3, 27), 0, span(0, 1, 27)},
        {at(2000, 12, 20, 23), at(2001, 1, 5, 1), 0, span(0, 0, 15, 7200)},
        {at(2001, 7, 3, 12), at(2001, 7, 3, 13, 30), 0, span(0, 0, 0, 5400)},
        {at(2000, 2, 29), at(2001, 3, 1), 0, span(1, 0, 0)},
        {at(2001, 7, 3, 13), at(2001, 7, 3, 13), 0, span(0, 0, 0)},
        {at(2000, 6, 15), at(2001, 3, 10), 'y', span(0, 0, 268)},
        {at(2000, 2, 29), at(2001, 2, 28), 'y', span(0, 0, 365)},
        {at(2000, 6, 15), at(2001, 3, 10), 'M', span(0, 8, 23)},
        {at(2000, 6, 15), at(2001, 3, 10), 'd', span(0, 0, 268)},
        {at(2000, 1, 1), at(2001, 1, 1), 'w', span(0, 0, 366)},
        // B's day beyond the month reached, and B's time later on the same day
        // of the month: one month fewer, the rest in days and seconds.
        {at(2001, 1, 31), at(2001, 3, 1), 0, span(0, 0, 29)},
        {at(2001, 5, 22, 12), at(2001, 6, 22, 10), 0, span(0, 0, 30, 79200)},
        {at(2001, 5, 22, 12), at(2001, 6, 22, 10), 'M', span(0, 0, 30, 79200)},
        {at(2000, 5, 22, 12), at(2001, 5, 22, 10), 'y', span(0, 0, 364, 79200)},
        // A time unit: the distance in days and seconds, a day borrowed for
        // the seconds, whichever stamp stands first.
        {at(2001, 7, 3, 0, 1, 40), at(2001, 7, 6, 0, 0, 50), 'd', span(0, 0, 2, 86350)},
        {at(2001, 7, 6, 0, 0, 50), at(2001, 7, 3, 0, 1, 40), 'd', span(0, 0, 2, 86350)},
    };
    for (const Case& c : cases) {
        // Filled with nines so that a field the function forgets to write shows up, even where the
        // expected value is 0.
        Duration out = span(9, 9, 9, 9);
        stamp_difference(&c.first, &c.second, c.unit, &out);
        EXPECT_EQ(show(out), show(c.expected))
            << show(c.first) << " to " << show(c.second) << " unit " << (c.unit ? c.unit : '0');
    }
}

TEST(Duration, EarlierStampMovedByTheDifferenceIsTheLater) {
    // Every pair of days from June 1999 to June 2001 (a leap day, month ends,
    // year ends), with times of day on either side of each other.
    const DateTime base = at(1999, 6, 1);
    const int32_t first = to_day_number(&base.date);
    // 366 + 365 days, from 1 June 1999 to 31 May 2001.
    const int kDays = 731;
    const int32_t times[] = {0, 36000, 43200, 86399};
    const char units[] = {0, 'M', 'y'};
    long checked = 0;
    for (int i = 0; i < kDays; ++i) {
        for (int j = i; j < kDays; ++j) {
            for (int32_t tb : times) {
                // The later stamp takes only the two middle times, which is enough for the earlier
                // time of day to fall before, on and after it.
                for (int32_t ta : {times[1], times[2]}) {
                    DateTime earlier = unfilled_stamp(), later = unfilled_stamp();
                    // A moment is carried in a Duration: the seconds of the day and the absolute
                    // day number, with months and years left at 0.
                    const Duration mb{static_cast<uint32_t>(tb), first + i, 0, 0};
                    const Duration ma{static_cast<uint32_t>(ta), first + j, 0, 0};
                    from_moment(&mb, &earlier);
                    from_moment(&ma, &later);
                    // On the same day the stamps would be in the wrong order, and the promise
                    // holds only when moving forward from the earlier one.
                    if (i == j && ta < tb) continue;
                    for (char unit : units) {
                        Duration d{};
                        // The later stamp is passed first on purpose: the difference has no sign,
                        // so the order must not matter.
                        stamp_difference(&later, &earlier, unit, &d);
                        DateTime moved = earlier;
                        apply_duration(&moved, '+', &d);
                        // The days get no upper limit here, since with 'y' nearly a whole year may
                        // remain in them.
                        ASSERT_TRUE(d.years >= 0 && d.months >= 0 && d.months <= 11 && d.days >= 0 && d.seconds < 86400)
                            << show(d) << " from " << show(earlier) << " to " << show(later);
                        ASSERT_TRUE(same(moved, later)) << show(moved) << " from " << show(earlier) << " by " << show(d)
                                                        << " unit " << (unit ? unit : '0');
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards against loops that skip their work and pass on nothing; as written they make about
    // 6.4 million checks.
    EXPECT_GT(checked, 1000000);
}

TEST(Duration, DifferenceOfAMovedStampMovesTheSameWay) {
    // A fixed seed, so that a failure comes back on the next run with the same standard library.
    std::mt19937 random(20010703);
    const DateTime from = at(1900, 1, 1), to = at(2100, 1, 1);
    std::uniform_int_distribution<int32_t> day(to_day_number(&from.date), to_day_number(&to.date));
    std::uniform_int_distribution<int32_t> second(0, 86399);
    std::uniform_int_distribution<int32_t> days(0, 40000);
    std::uniform_int_distribution<int> years(0, 99);
    for (int n = 0; n < 200000; ++n) {
        const Duration mb{static_cast<uint32_t>(second(random)), day(random), 0, 0};
        DateTime b = unfilled_stamp();
        from_moment(&mb, &b);
        // At most 99 years and 40,000 days (about 110 years) on top of a start no later than 2100
        // stay far below 9999. Otherwise apply_duration would leave the stamp alone and the test
        // would compare unmoved stamps.
        Duration d = span(years(random), 0, days(random), static_cast<uint32_t>(second(random)));
        normalise_duration(&d);
        DateTime a = b;
        Duration by = d;
        apply_duration(&a, '+', &by);
        Duration back{};
        stamp_difference(&b, &a, 0, &back);
        DateTime again = b;
        apply_duration(&again, '+', &back);
        // The stamps are compared and not the spans, because back may differ from d: 15 January
        // 2001 plus 1 month and 28 days is 15 March, and the difference between those two is 2
        // months.
        ASSERT_TRUE(same(again, a)) << show(again) << " from " << show(b) << " + " << show(d) << " gave back "
                                    << show(back);
    }
}
