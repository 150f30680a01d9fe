#include <gtest/gtest.h>

#include "calib/clock_model.h"

namespace {

// A machine whose clock really drifts: running_ppb while it runs, the RTC
// rtc_ppb while it carries the time, the kernel's frequency added to the
// running rate. Its clocks are what the model reads; error_us is the truth.
struct Machine {
    int32_t running_ppb;
    int32_t rtc_ppb;
    uint8_t boot_number = 1;
    int64_t real_ms = 1800000000000;  // the system clock
    int64_t running_ms = 5000;        // since the boot
    int64_t suspended_ms = 0;
    int32_t frequency_ppb = 0;
    double error_us = 0;      // the system clock less the true time
    double rtc_error_us = 0;  // the RTC's

    ModelClock clock() const {
        ModelClock c{};
        for (uint8_t& b : c.boot) b = boot_number;
        c.real_ms = real_ms;
        c.running_ms = running_ms;
        c.boot_ms = running_ms + suspended_ms;
        return c;
    }
    void run(int64_t ms) {
        running_ms += ms;
        real_ms += ms;
        error_us += (running_ppb + frequency_ppb) * 1e-9 * ms * 1000;
        rtc_error_us += rtc_ppb * 1e-9 * ms * 1000;
    }
    void suspend(int64_t ms) {  // the RTC carries the time meanwhile
        suspended_ms += ms;
        real_ms += ms;
        error_us += rtc_ppb * 1e-9 * ms * 1000;
        rtc_error_us += rtc_ppb * 1e-9 * ms * 1000;
    }
    void write_rtc() { rtc_error_us = error_us; }
    // Off for ms, then a boot: the kernel sets the clock from the RTC and
    // starts its frequency at 0.
    void off_and_boot(int64_t ms) {
        rtc_error_us += rtc_ppb * 1e-9 * ms * 1000;
        ++boot_number;
        running_ms = 3000;
        suspended_ms = 0;
        frequency_ppb = 0;
        error_us = rtc_error_us;
        real_ms += ms + 3000;
    }
    // The RTC's reading at its tick, as ms since 1970.
    int64_t rtc_ms() const {
        return real_ms - static_cast<int64_t>(error_us / 1000) + static_cast<int64_t>(rtc_error_us / 1000);
    }
    void step(int64_t ms) {
        error_us += ms * 1000.0;
        real_ms += ms;
    }
};

// What kep does at each event, through the model alone.
struct Keeper {
    Machine* m;
    ClockModel model;

    void start() {
        const ModelClock now = clock();
        model = new_clock_model(&now, m->frequency_ppb);
    }
    ModelClock clock() const { return m->clock(); }
    void set_frequency() {
        m->frequency_ppb = cancelling_frequency(&model);
        account_frequency(&model, m->frequency_ppb);
    }
    // A reference at the true time: the clock set right, the RTC with it.
    SampleVerdict reference() {
        const ModelClock now = clock();
        advance_model(&model, &now);
        const int64_t error_us = static_cast<int64_t>(m->error_us);
        m->step(-error_us / 1000);
        m->error_us = 0;
        m->write_rtc();
        const SampleVerdict verdict = take_model_reference(&model, error_us, -error_us, false, true, m->real_ms);
        set_frequency();
        return verdict;
    }
    // -d in the same boot: what remains stepped off, the RTC written.
    void daily() {
        const ModelClock now = clock();
        advance_model(&model, &now);
        const int64_t step_ms = -predicted_error_us(&model) / 1000;
        m->step(step_ms);
        account_step(&model, step_ms * 1000);
        m->write_rtc();
        account_rtc_written(&model, m->real_ms);
        set_frequency();
    }
    void boot() {
        const BootPlan plan = plan_boot(&model, m->rtc_ms());
        if (plan.usable) {
            const int64_t target = m->rtc_ms() + plan.correction_us / 1000;
            m->step(target - m->real_ms);
        }
        const ModelClock now = clock();
        account_boot(&model, &plan, &now);
        set_frequency();
    }
};

TEST(ClockModel, ARunningRateFromOneBootAndTheRTCsFromTheNext) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(2 * 3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
    EXPECT_TRUE(k.model.has(ClockModel::kRunningKnown));
    EXPECT_FALSE(k.model.has(ClockModel::kRtcKnown));
    EXPECT_NEAR(k.model.running_ppb, 35000, 5);
    EXPECT_EQ(m.frequency_ppb, -k.model.running_ppb);
    // A shutdown write, a night off, a boot, an hour on.
    m.run(90 * 60 * 1000);
    k.daily();
    m.off_and_boot(14LL * 3600 * 1000);
    k.boot();
    EXPECT_NEAR(m.error_us, -1008000, 2000);  // the RTC's loss, not yet known
    m.run(3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
    EXPECT_TRUE(k.model.has(ClockModel::kRtcKnown));
    EXPECT_NEAR(k.model.running_ppb, 35000, 5);
    EXPECT_NEAR(k.model.rtc_ppb, -20000, 5);
    // Now a weekend off: the boot takes the RTC's loss off.
    m.run(90 * 60 * 1000);
    k.daily();
    m.off_and_boot(62LL * 3600 * 1000);
    k.boot();
    EXPECT_NEAR(m.error_us, 0, 3000);
    m.run(86400 * 1000);
    EXPECT_NEAR(m.error_us, 0, 3000);
}

TEST(ClockModel, BothRatesFromReferencesThatAllFollowBoots) {
    // Weekly references, a night off before each: each equation mixes both
    // times, and two of them tell the rates apart.
    Machine m{-12000, 30000};
    Keeper k{&m, {}};
    k.start();
    for (int week = 0; week < 3; ++week) {
        m.run(5LL * 86400 * 1000);
        k.daily();
        m.off_and_boot((14 + 10 * week) * 3600LL * 1000);
        k.boot();
        m.run(2 * 3600 * 1000);
        EXPECT_EQ(k.reference(), SampleVerdict::measured) << week;
    }
    EXPECT_NEAR(k.model.running_ppb, -12000, 20);
    EXPECT_NEAR(k.model.rtc_ppb, 30000, 20);
}

TEST(ClockModel, WhatTheModelPredictsIsTheClocksError) {
    // A clock 620 ppm fast: more than the kernel's frequency cancels, so
    // that -d steps off what remains.
    Machine m{620000, -5000};
    Keeper k{&m, {}};
    k.start();
    m.run(86400 * 1000);
    k.reference();
    m.run(3600 * 1000);
    k.daily();
    m.off_and_boot(10 * 3600 * 1000);
    k.boot();
    m.run(3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
    EXPECT_NEAR(k.model.running_ppb, 620000, 20);
    EXPECT_NEAR(k.model.rtc_ppb, -5000, 20);
    EXPECT_EQ(m.frequency_ppb, -kLargestFrequencyPpb);
    m.run(2 * 3600 * 1000);
    EXPECT_NEAR(m.error_us, 864000, 2000);
    k.daily();
    EXPECT_NEAR(m.error_us, 0, 1000);
    // A suspend, then an unclean shutdown: the RTC counts from its last
    // writing (the daily), and the prediction still follows the clock.
    m.run(3600 * 1000);
    m.suspend(2 * 3600 * 1000);
    m.run(3600 * 1000);
    ModelClock now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_NEAR(static_cast<double>(predicted_error_us(&k.model)), m.error_us, 2000);
    m.off_and_boot(8 * 3600 * 1000);
    k.boot();
    EXPECT_NEAR(m.error_us, 0, 2000);
    m.run(600 * 1000);
    now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_NEAR(static_cast<double>(predicted_error_us(&k.model)), m.error_us, 2000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
}

TEST(ClockModel, ReferencesThatMeasureNothing) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(3600 * 1000);
    // An error beyond 1 % of the time: a mistyped reference.
    ModelClock now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_EQ(take_model_reference(&k.model, 37000000, -37000000, false, true, m.real_ms), SampleVerdict::beyond);
    EXPECT_FALSE(k.model.has(ClockModel::kRunningKnown));
    // The accounting starts again: the next one measures.
    m.error_us = 0;
    m.run(3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
    // A boot kep did not see (no boot run): nothing is measured until the
    // next reference.
    m.off_and_boot(3600 * 1000);
    now = m.clock();
    lose_accounting(&k.model, &now, 0);
    m.run(3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::unmeasured);
    m.run(3600 * 1000);
    EXPECT_EQ(k.reference(), SampleVerdict::measured);
}

TEST(ClockModel, ABootThatCannotBeCorrected) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(3600 * 1000);
    // Never written by kep: nothing says how long the RTC carried the time.
    EXPECT_FALSE(plan_boot(&k.model, m.rtc_ms()).usable);
    k.daily();
    const BootPlan written = plan_boot(&k.model, m.real_ms + 3600 * 1000);
    EXPECT_TRUE(written.usable);
    EXPECT_EQ(written.carried_ms, 3600 * 1000);
    EXPECT_EQ(written.correction_us, 0);  // its rate is not known yet
    // A dead battery: the RTC reads before its last writing.
    EXPECT_FALSE(plan_boot(&k.model, m.real_ms - 86400LL * 1000 * 365 * 27).usable);
    const BootPlan dead = plan_boot(&k.model, 946684800000);
    const ModelClock now = m.clock();
    account_boot(&k.model, &dead, &now);
    EXPECT_FALSE(k.model.has(ClockModel::kWhole));
    EXPECT_FALSE(k.model.has(ClockModel::kRtcWritten));
    EXPECT_EQ(k.model.frequency_ppb, 0);
}

TEST(ClockModel, TheTotalsSeeTheClockAsIfUncorrected) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(86400 * 1000);
    k.reference();
    // A day on with the frequency in force: the clock is right, yet kep
    // took 3.024 s off it.
    m.run(86400 * 1000);
    ModelClock now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_EQ(totals_correction_seconds(&k.model), -3);
    // A reference that keeps the totals' point carries those corrections.
    EXPECT_EQ(take_model_reference(&k.model, 2000, -2000, true, true, m.real_ms), SampleVerdict::measured);
    EXPECT_NEAR(static_cast<double>(k.model.totals_carry_us), -3024000, 2000);
    m.run(86400 * 1000);
    now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_EQ(totals_correction_seconds(&k.model), -6);
    // One that moves it starts the count again.
    take_model_reference(&k.model, 0, 0, false, true, m.real_ms);
    EXPECT_EQ(totals_correction_seconds(&k.model), 0);
}

TEST(ClockModel, OnlyThisBootsClocksAdvanceIt) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(1000);
    ModelClock other = m.clock();
    other.boot[3] ^= 1;
    const ClockModel before = k.model;
    EXPECT_FALSE(same_boot(&k.model, &other));
    advance_model(&k.model, &other);
    EXPECT_EQ(k.model.now.running_ms, before.now.running_ms);
    // Clocks that went back are not this boot's either.
    ModelClock back = m.clock();
    back.running_ms = k.model.anchor_running_ms - 1;
    advance_model(&k.model, &back);
    EXPECT_EQ(k.model.now.running_ms, before.now.running_ms);
    // Less than a second between the two clocks is their readings' own
    // distance, no suspend.
    m.suspend(900);
    m.run(1000);
    ModelClock close = m.clock();
    advance_model(&k.model, &close);
    EXPECT_EQ(k.model.now.carried_ms, 0);
    // A suspend counts as the RTC's time.
    m.suspend(7000);
    m.run(1000);
    const ModelClock now = m.clock();
    advance_model(&k.model, &now);
    EXPECT_EQ(k.model.now.running_ms, 3000);
    EXPECT_EQ(k.model.now.carried_ms, 7000);
    // The time since the boot read a millisecond before the running time:
    // the clocks still advance it (a shutdown's run lost hours so).
    m.run(6 * 3600 * 1000);
    ModelClock apart = m.clock();
    apart.boot_ms -= 1;
    advance_model(&k.model, &apart);
    EXPECT_EQ(k.model.now.running_ms, 3000 + 6 * 3600 * 1000);
    EXPECT_EQ(k.model.now.carried_ms, 7000);
}

TEST(ClockModel, AFitOverMillisecondsOfRtcTimeStaysSound) {
    // Information rounded to whole seconds squared: a cross term of 65 with
    // an RTC time of 3 ms (9e-6 s squared, rounded to 0) is still a sum of
    // squares.
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(6 * 3600 * 1000);
    ModelClock now = m.clock();
    advance_model(&k.model, &now);
    k.model.now.carried_ms = 3;
    ASSERT_EQ(take_model_reference(&k.model, 756000, -756000, false, true, m.real_ms), SampleVerdict::measured);
    EXPECT_EQ(k.model.info_carried, 0);
    EXPECT_EQ(k.model.info_cross, 65);
    EXPECT_TRUE(clock_model_sound(&k.model));
}

TEST(ClockModel, FieldsNoClockHasAreUnsound) {
    Machine m{35000, -20000};
    Keeper k{&m, {}};
    k.start();
    m.run(86400 * 1000);
    k.reference();
    m.run(3600 * 1000);
    k.daily();
    ASSERT_TRUE(clock_model_sound(&k.model));
    const struct {
        void (*spoil)(ClockModel*);
        const char* what;
    } cases[] = {
        {[](ClockModel* c) { c->running_ppb = kLargestRatePpb + 1; }, "a running rate beyond 1 %"},
        {[](ClockModel* c) { c->rtc_ppb = -kLargestRatePpb - 1; }, "an RTC rate beyond 1 %"},
        {[](ClockModel* c) { c->frequency_ppb = kLargestFrequencyPpb + 1; }, "a frequency the kernel refuses"},
        {[](ClockModel* c) { c->info_running = -1; }, "negative information"},
        {[](ClockModel* c) { c->info_cross = c->info_running + c->info_carried + 1000000; }, "a cross term too large"},
        {[](ClockModel* c) { c->now.running_ms = -1; }, "negative running time"},
        {[](ClockModel* c) { c->written.carried_ms = 1LL << 50; }, "carried for centuries"},
        {[](ClockModel* c) { c->now.applied_us = 10 * (c->now.running_ms + c->now.carried_ms) + 1000001; },
         "corrections beyond 1 % of the time"},
        {[](ClockModel* c) { c->totals_carry_us = 3600LL * 1000000 + 1; }, "an hour carried to the totals"},
        {[](ClockModel* c) { c->flags |= 1u << 9; }, "an unknown flag"},
        {[](ClockModel* c) { c->anchor_running_ms = INT64_MIN; }, "an anchor before any boot"},
        {[](ClockModel* c) { c->anchor_boot_ms = -1; }, "a boot's clock before the boot"},
        {[](ClockModel* c) { c->rtc_written_ms = 1LL << 62; }, "the RTC written after 2100"},
    };
    for (const auto& c : cases) {
        ClockModel spoilt = k.model;
        c.spoil(&spoilt);
        EXPECT_FALSE(clock_model_sound(&spoilt)) << c.what;
    }
}

}  // namespace
