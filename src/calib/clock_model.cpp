#include "calib/clock_model.h"

#include "calib/rounding.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
// How far apart two readings of the clocks may lie.
constexpr int64_t kSlackMs = 1000;
// The longest span any accounting covers: twenty years.
constexpr int64_t kLongestMs = 20LL * 366 * 86400 * kMsPerSecond;

// rate (ns a second) x time (ms) in microseconds: ppb x ms / 10^6.
int64_t gain_us(int64_t ppb, int64_t ms) {
    // |ppb| <= 10^7 and |ms| <= 2^40: the product fits.
    return rounded_quotient(ppb * ms, 1000000);
}

double seconds(int64_t ms) { return static_cast<double>(ms) / 1000.0; }

int64_t rounded(double value) { return static_cast<int64_t>(value >= 0 ? value + 0.5 : value - 0.5); }

bool within_rate(double rate) { return rate <= kLargestRatePpb * 1e-9 && rate >= -kLargestRatePpb * 1e-9; }

// One equation joins the fit: running and carried times (s) and the error
// they left (s). The information grows by x x'; the solution is the one of
// the normal equations whose right side is the old information times the
// old rates (whatever solution they were, where it was singular) plus x y.
void fit(ClockModel* model, double running, double carried, double error) {
    const double r0 = model->running_ppb * 1e-9;
    const double q0 = model->rtc_ppb * 1e-9;
    const double a = static_cast<double>(model->info_running) + running * running;
    const double c = static_cast<double>(model->info_cross) + running * carried;
    const double d = static_cast<double>(model->info_carried) + carried * carried;
    const double b1 =
        static_cast<double>(model->info_running) * r0 + static_cast<double>(model->info_cross) * q0 + running * error;
    const double b2 =
        static_cast<double>(model->info_cross) * r0 + static_cast<double>(model->info_carried) * q0 + carried * error;
    const double det = a * d - c * c;
    double r = r0;
    double q = q0;
    uint32_t known = 0;
    if (d > 0 && a > 0 && det > 1e-6 * a * d) {
        r = (b1 * d - c * b2) / det;
        q = (a * b2 - c * b1) / det;
        known = ClockModel::kRunningKnown | ClockModel::kRtcKnown;
    } else if (a > 0) {
        // The RTC's part cannot be told apart yet: the rate it had (0 while
        // unknown) stands, and the running rate takes the rest.
        r = (b1 - c * q0) / a;
        known = ClockModel::kRunningKnown;
    }
    if (!within_rate(r) || !within_rate(q)) return;
    model->info_running = rounded(a);
    model->info_cross = rounded(c);
    model->info_carried = rounded(d);
    model->running_ppb = static_cast<int32_t>(rounded(r * 1e9));
    if (known & ClockModel::kRtcKnown) model->rtc_ppb = static_cast<int32_t>(rounded(q * 1e9));
    model->flags |= known;
}

void anchor_at(ClockModel* model, const ModelClock* now) {
    for (unsigned i = 0; i < sizeof model->boot; ++i) model->boot[i] = now->boot[i];
    model->anchor_running_ms = now->running_ms;
    model->anchor_boot_ms = now->boot_ms;
    model->flags |= ClockModel::kAnchored;
}

bool point_sound(const ModelPoint& p) {
    if (p.running_ms < 0 || p.running_ms > kLongestMs || p.carried_ms < 0 || p.carried_ms > kLongestMs) return false;
    // Corrections of at most 1 % of the time, and a second more.
    const int64_t bound = 10 * (p.running_ms + p.carried_ms) + 1000000;
    return p.applied_us <= bound && p.applied_us >= -bound;
}

}  // namespace

ClockModel new_clock_model(const ModelClock* now, int32_t frequency_ppb) {
    ClockModel model{};
    model.flags = ClockModel::kPresent | ClockModel::kWhole;
    model.frequency_ppb = frequency_ppb;
    anchor_at(&model, now);
    return model;
}

bool same_boot(const ClockModel* model, const ModelClock* now) {
    if (!model->has(ClockModel::kAnchored)) return false;
    for (unsigned i = 0; i < sizeof model->boot; ++i) {
        if (model->boot[i] != now->boot[i]) return false;
    }
    return true;
}

void advance_model(ClockModel* model, const ModelClock* now) {
    if (!same_boot(model, now)) return;
    const int64_t running = now->running_ms - model->anchor_running_ms;
    int64_t suspended = (now->boot_ms - model->anchor_boot_ms) - running;
    // The two clocks are read one after the other, to the millisecond: what
    // lies between two readings is no suspend.
    if (suspended < kSlackMs && suspended > -kSlackMs) suspended = 0;
    // Not this boot's clocks after all.
    if (running < 0 || suspended < 0 || running > kLongestMs || suspended > kLongestMs) return;
    model->now.running_ms += running;
    model->now.carried_ms += suspended;
    model->now.applied_us += gain_us(model->frequency_ppb, running);
    anchor_at(model, now);
}

int64_t predicted_error_us(const ClockModel* model) {
    return gain_us(model->running_ppb, model->now.running_ms) + gain_us(model->rtc_ppb, model->now.carried_ms) +
           model->now.applied_us;
}

void account_step(ClockModel* model, int64_t step_us) {
    model->now.applied_us += step_us;
    // A step no rate explains (the clock's time lost, a calibration on the
    // totals alone over clock time that was set, not run): the accounting
    // cannot hold it, and the next reference measures nothing.
    if (!point_sound(model->now)) {
        model->now = ModelPoint{};
        model->flags &= ~ClockModel::kWhole;
    }
}

void account_rtc_written(ClockModel* model, int64_t real_ms) {
    model->written = model->now;
    model->rtc_written_ms = real_ms;
    model->flags |= ClockModel::kRtcWritten;
}

int32_t cancelling_frequency(const ClockModel* model) {
    if (!model->has(ClockModel::kRunningKnown)) return 0;
    int32_t frequency = -model->running_ppb;
    if (frequency > kLargestFrequencyPpb) frequency = kLargestFrequencyPpb;
    if (frequency < -kLargestFrequencyPpb) frequency = -kLargestFrequencyPpb;
    return frequency;
}

void account_frequency(ClockModel* model, int32_t frequency_ppb) { model->frequency_ppb = frequency_ppb; }

BootPlan plan_boot(const ClockModel* model, int64_t rtc_ms) {
    BootPlan plan{false, model->has(ClockModel::kRtcWritten), 0, 0};
    if (!plan.written) return plan;
    const int64_t carried = rtc_ms - model->rtc_written_ms;
    if (carried < 0 || carried > kLongestMs) return plan;
    plan.usable = true;
    plan.carried_ms = carried;
    plan.correction_us = model->has(ClockModel::kRtcKnown) ? -gain_us(model->rtc_ppb, carried) : 0;
    return plan;
}

void account_boot(ClockModel* model, const BootPlan* plan, const ModelClock* now) {
    model->frequency_ppb = 0;  // the kernel starts every boot at 0
    if (plan->usable && model->has(ClockModel::kWhole)) {
        model->now = model->written;
        model->now.carried_ms += plan->carried_ms;
        model->now.applied_us += plan->correction_us;
    } else {
        model->flags &= ~(ClockModel::kWhole | ClockModel::kRtcWritten);
        model->now = ModelPoint{};
    }
    // (The RTC keeps its own time through a boot: its last writing stands.)
    anchor_at(model, now);
}

void lose_accounting(ClockModel* model, const ModelClock* now, int32_t frequency_ppb) {
    model->flags &= ~(ClockModel::kWhole | ClockModel::kRtcWritten);
    model->now = ModelPoint{};
    model->frequency_ppb = frequency_ppb;
    anchor_at(model, now);
}

SampleVerdict take_model_reference(ClockModel* model, int64_t error_us, int64_t step_us, bool keeps_totals_point,
                                   bool rtc_written, int64_t real_ms) {
    SampleVerdict verdict = SampleVerdict::unmeasured;
    const ModelPoint& p = model->now;
    if (model->has(ClockModel::kWhole) && p.running_ms > 0) {
        const int64_t own_us = error_us - p.applied_us;
        const int64_t span_us = (p.running_ms + p.carried_ms) * kMsPerSecond;
        if (own_us > span_us / 100 || own_us < -(span_us / 100)) {
            verdict = SampleVerdict::beyond;
        } else {
            fit(model, seconds(p.running_ms), seconds(p.carried_ms), static_cast<double>(own_us) / 1e6);
            verdict = SampleVerdict::measured;
        }
    }
    model->totals_carry_us = keeps_totals_point ? model->totals_carry_us + p.applied_us + step_us : 0;
    restart_accounting(model, real_ms, rtc_written);
    return verdict;
}

void restart_accounting(ClockModel* model, int64_t real_ms, bool rtc_written) {
    model->now = ModelPoint{};
    model->flags |= ClockModel::kWhole;
    model->flags &= ~ClockModel::kRtcWritten;
    if (rtc_written) account_rtc_written(model, real_ms);
}

int64_t totals_correction_seconds(const ClockModel* model) {
    return rounded_quotient(model->now.applied_us + model->totals_carry_us, 1000000);
}

bool clock_model_sound(const ClockModel* model) {
    if (!model->has(ClockModel::kPresent)) return true;
    if (model->flags >= (ClockModel::kRtcWritten << 1)) return false;
    if (model->running_ppb > kLargestRatePpb || model->running_ppb < -kLargestRatePpb ||
        model->rtc_ppb > kLargestRatePpb || model->rtc_ppb < -kLargestRatePpb) {
        return false;
    }
    if (model->frequency_ppb > kLargestFrequencyPpb || model->frequency_ppb < -kLargestFrequencyPpb) return false;
    constexpr int64_t kLargestInfo = 1LL << 61;
    if (model->info_running < 0 || model->info_carried < 0 || model->info_running > kLargestInfo ||
        model->info_carried > kLargestInfo) {
        return false;
    }
    // The information is a sum of squares: |cross| no more than the mean of
    // the other two (each rounded to a whole second squared).
    const double a = static_cast<double>(model->info_running) + 1;
    const double d = static_cast<double>(model->info_carried) + 1;
    const double c = static_cast<double>(model->info_cross < 0 ? -model->info_cross : model->info_cross) - 1;
    if (c > 0 && c * c > a * d * (1 + 1e-9)) return false;
    // The anchor's clocks count from a boot; the RTC's writing lies after
    // 1970 and before 2100.
    // (Loosely, and not one against the other: a program that fakes the
    // time, such as faketime, may move one clock and not the other.)
    constexpr int64_t kLargestClockMs = 1LL << 50;
    if (model->anchor_running_ms < 0 || model->anchor_running_ms > kLargestClockMs || model->anchor_boot_ms < 0 ||
        model->anchor_boot_ms > kLargestClockMs) {
        return false;
    }
    if (model->rtc_written_ms < 0 || model->rtc_written_ms > 4102444800000LL) return false;
    constexpr int64_t kCarryBound = 3600LL * 1000000;
    if (model->totals_carry_us > kCarryBound || model->totals_carry_us < -kCarryBound) return false;
    return point_sound(model->now) && point_sound(model->written);
}
