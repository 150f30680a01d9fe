#include <gtest/gtest.h>

#include <string>

#include "calib/drift_arithmetic.h"

namespace {

TEST(PredictedCorrection, TruncatesTowardZeroAndNeverOverflows) {
    const struct {
        int32_t total_correction;
        int64_t elapsed;
        int32_t total_elapsed;
        int64_t expected;
    } cases[] = {
        {-30, 43215, 86430, -15},
        {-30, 2880, 86430, 0},  // -0.9997: less than a second
        {30, 2880, 86430, 0},
        {-30, 5762, 86430, -2},        // -2.0000 exactly
        {300, 7200000, 86400, 25000},  // 300 x 83 days overflows 32 bits
        {INT32_MIN, INT32_MAX, 1, static_cast<int64_t>(INT32_MIN) * INT32_MAX},
        {45, -86400, 86400, -45},  // a clock set back behind the reference
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predicted_correction(c.total_correction, c.elapsed, c.total_elapsed), c.expected)
            << c.total_correction << " x " << c.elapsed << " / " << c.total_elapsed;
    }
}

TEST(ClampSeconds, SymmetricSoTheSizeCanBeTaken) {
    EXPECT_EQ(clamp_seconds(5), 5);
    EXPECT_EQ(clamp_seconds(-5), -5);
    EXPECT_EQ(clamp_seconds(int64_t{1} << 40), INT32_MAX);
    EXPECT_EQ(clamp_seconds(-(int64_t{1} << 40)), -INT32_MAX);
    EXPECT_EQ(clamp_seconds(INT32_MIN), -INT32_MAX);
}

TEST(RateText, SecondsADayWithTheCountrysSeparator) {
    const struct {
        int32_t total_correction, total_elapsed;
        char separator;
        const char* text;
        bool gains;
    } cases[] = {
        {-30, 86430, '.', "30.00", true},
        {-30, 86430, ',', "30,00", true},
        {30, 86370, '.', "30.00", false},
        {0, 86400, '.', "0.00", false},  // back at no error: "loses"
        {10, 259190, '.', "3.33", false},
        {-60, 40, '.', "-259200.00", true},                        // negative correct time: a negative rate
        {-30000, 8640000, '.', "301.05", true},                    // 30000 x 86400 is past 2^31
        {INT32_MIN, INT32_MAX, '.', "-185542587187200.00", true},  // S = -1
    };
    for (const auto& c : cases) {
        char buffer[48];
        bool gains = !c.gains;
        ASSERT_TRUE(rate_text(buffer, sizeof buffer, c.total_correction, c.total_elapsed, c.separator, &gains));
        EXPECT_EQ(std::string(buffer), c.text) << c.total_correction << " / " << c.total_elapsed;
        EXPECT_EQ(gains, c.gains) << c.total_correction;
    }
}

TEST(RateText, NoCorrectTimeMeasuredHasNoRate) {
    char buffer[8] = "keep";
    bool gains = false;
    EXPECT_FALSE(rate_text(buffer, sizeof buffer, -86400, 86400, '.', &gains));
    EXPECT_EQ(std::string(buffer), "keep");
}

}  // namespace

namespace {

CalibrationRecord record_of(int32_t reference, int32_t correction, int32_t elapsed) {
    CalibrationRecord r{};
    r.totals = CalibrationTotals{reference, correction, elapsed};
    return r;
}

TEST(FoldCorrection, KeepsTheRateAndCarriesWhatCouldNotBeCorrected) {
    // An exact correction: the reference is where the clock was set, and
    // nothing is carried.
    CalibrationRecord r = record_of(1000000, -30, 86430);
    fold_correction(&r, 43215, -15, 1000000 + 43200);
    EXPECT_EQ(r.totals.reference_time, 1000000 + 43200);
    EXPECT_EQ(r.totals.total_correction, -45);
    EXPECT_EQ(r.totals.total_elapsed, 129645);
    EXPECT_EQ(r.extension.carried_elapsed, 0);

    // A truncated one (-29.99 seconds after 86400): the reference is still
    // the moment the clock was set, the total elapsed gains the whole day
    // (as every build keeps it), and the clock time beyond the 29 seconds
    // corrected is carried to the reference.
    r = record_of(1000000, -30, 86430);
    const int64_t q = predicted_correction(r.totals.total_correction, 86400, r.totals.total_elapsed);
    ASSERT_EQ(q, -29);
    fold_correction(&r, 86400, q, 1000000 + 86400 - 29);
    EXPECT_EQ(r.totals.reference_time, 1000000 + 86400 - 29);
    EXPECT_EQ(r.totals.total_correction, -59);
    EXPECT_EQ(r.totals.total_elapsed, 86430 + 86400);
    EXPECT_EQ(r.extension.carried_elapsed, 86400 - 83549);  // 29 x 86430 / 30 = 83549.0
    EXPECT_EQ(accounted_elapsed(&r), 86430 + 83549);
    EXPECT_EQ(measured_from(&r, r.totals.reference_time), 1000000 + 83549 - 29);
    // The remaining 0.99 seconds are corrected with the next one.
    EXPECT_EQ(predicted_correction(r.totals.total_correction, 86400 + r.extension.carried_elapsed,
                                   accounted_elapsed(&r)),
              -30);
}

TEST(FoldCorrection, ManyCorrectionsNeverDriftFromTheRate) {
    CalibrationRecord r = record_of(0, 1234, 8640000);  // loses 12.34 seconds a day
    int64_t clock = 0;                                  // the clock's reading, set at each correction
    int64_t reference = 0;
    int64_t measured = 0;
    for (int day = 1; day <= 1000; ++day) {
        clock += 86400 + (day % 7) * 613;  // a run at a different time each day
        const int64_t elapsed = clock - measured_from(&r, reference);
        const int64_t q = predicted_correction(r.totals.total_correction, elapsed, accounted_elapsed(&r));
        if (q != 0) {
            fold_correction(&r, elapsed, q, clock + q);
            measured += clock - reference;
            reference = clock + q;
        }
        clock += q;
        ASSERT_EQ(r.totals.reference_time, reference) << "day " << day;  // never back-dated
        const double rate = static_cast<double>(r.totals.total_correction) / accounted_elapsed(&r);
        ASSERT_NEAR(rate, 1234.0 / 8640000.0, 1e-8) << "day " << day;
        // Never more than one second of drift left uncorrected.
        const double left = rate * static_cast<double>(clock - measured_from(&r, reference));
        ASSERT_LT(left, 1.0) << "day " << day;
        ASSERT_GE(left, -1e-9) << "day " << day;
        // The total elapsed holds all the clock time from reference to
        // reference, as every build counts it.
        ASSERT_EQ(r.totals.total_elapsed, 8640000 + measured) << "day " << day;
    }
}

}  // namespace
