// How the Linux host keeps its clock right between references: two rates
// and the accounting they are measured from. No file, no clock, no output.
//
// The system clock's error since the last reference comes from two
// sources: its running rate over the time the machine ran (CLOCK_MONOTONIC:
// off time does not count), and the RTC's rate over the time the RTC
// carried the time (from kep's last writing of it to the boot that read it
// back, and every suspend). So each reference gives one equation,
//
//     error - corrections = running rate x running time + RTC rate x RTC time
//
// where the corrections are kep's own (the kernel's frequency it set, its
// steps, the correction it made at each boot). The rates are the least
// squares fit of all the equations: a reference with no boot before it
// measures the running rate alone, one after a boot both.
//
// Between references the model predicts the clock's error; kep cancels the
// running rate with the kernel's frequency, the RTC's rate at each boot,
// and what is left with exact steps.
//
// A boot takes the clock from the RTC, so what a boot leaves depends only
// on the accounting when kep last wrote the RTC: that point is kept apart
// (written), and a boot resumes from it.
#ifndef KEP_CALIB_CLOCK_MODEL_H
#define KEP_CALIB_CLOCK_MODEL_H

#include <stdint.h>

#include "platform/platform.h"

// The accounting since the last reference.
// (Plain records, zeroed by {}: the DOS edition holds one and keeps no
// model, so its construction must cost no code there.)
struct ModelPoint {
    int64_t running_ms;  // running time whose error the clock still carries
    int64_t carried_ms;  // time the RTC carried the clock (off, suspended)
    int64_t applied_us;  // kep's own corrections (forward positive)
};

struct ClockModel {
    enum : uint32_t {
        kPresent = 1u << 0,       // a model is kept
        kRunningKnown = 1u << 1,  // running_ppb is measured
        kRtcKnown = 1u << 2,      // rtc_ppb is measured
        kAnchored = 1u << 3,      // boot and the anchor's clocks hold
        kWhole = 1u << 4,         // the accounting since the last reference is
                                  // complete: the next reference measures
        kRtcWritten = 1u << 5,    // rtc_written_ms and written hold
    };
    uint32_t flags;
    int32_t running_ppb;  // the system clock's gain while it runs, ns a second
    int32_t rtc_ppb;      // the RTC's gain while it carries the time
    // The fit's information: sums of the squared and crossed times of the
    // equations, in seconds squared.
    int64_t info_running;
    int64_t info_cross;
    int64_t info_carried;
    // The last moment the accounting was brought up to (the anchor).
    uint8_t boot[16];
    int64_t anchor_running_ms;  // CLOCK_MONOTONIC then
    int64_t anchor_boot_ms;     // CLOCK_BOOTTIME then
    int32_t frequency_ppb;      // the kernel's frequency kep put in force, since then
    ModelPoint now;
    ModelPoint written;      // when kep last wrote the RTC
    int64_t rtc_written_ms;  // that moment, ms since 1970 (UTC)
    // Corrections since the 12 bytes' reference point that were made before
    // the last reference (which kept that point: its error was under a
    // second): the totals measure the clock as if uncorrected.
    int64_t totals_carry_us;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
};

// The clock as the model reads it: the boot, CLOCK_REALTIME, CLOCK_BOOTTIME
// and CLOCK_MONOTONIC.
using ModelClock = platform::BootClock;

// The kernel's frequency can cancel a rate this large at most.
constexpr int32_t kLargestFrequencyPpb = 500000;
// A rate beyond 1 % is not a clock's drift.
constexpr int32_t kLargestRatePpb = 10000000;

// A model starting at now, with nothing measured: the clock taken as right,
// frequency_ppb in force.
ClockModel new_clock_model(const ModelClock* now, int32_t frequency_ppb);
// Whether the anchor belongs to this boot.
bool same_boot(const ClockModel* model, const ModelClock* now);
// The accounting brought up to now, within the anchor's boot (nothing
// otherwise).
void advance_model(ClockModel* model, const ModelClock* now);
// The error (clock less true time) the model predicts at its anchor, in
// microseconds.
int64_t predicted_error_us(const ClockModel* model);
// A step of the clock by step_us, made at the anchor (one beyond what a
// clock drifts in the time accounted loses the accounting).
void account_step(ClockModel* model, int64_t step_us);
// The RTC written from the system clock at the anchor (real_ms).
void account_rtc_written(ClockModel* model, int64_t real_ms);
// The kernel's frequency that cancels the running rate (0 while unknown),
// within what the kernel takes; put in force at the anchor.
int32_t cancelling_frequency(const ClockModel* model);
void account_frequency(ClockModel* model, int32_t frequency_ppb);

// A boot: the RTC read rtc_ms (ms since 1970, at its tick) at now. The
// correction (microseconds, to add to the RTC's time) is its rate over the
// time since kep wrote it; usable false when nothing says how long that was
// (the RTC never written by kep, or a reading before that writing: a dead
// battery, a clock set back), and then the accounting breaks.
struct BootPlan {
    bool usable;
    bool written;           // kep's last writing of the RTC is known
    int64_t carried_ms;     // the time since kep wrote the RTC
    int64_t correction_us;  // minus the RTC's gain over it
};
BootPlan plan_boot(const ClockModel* model, int64_t rtc_ms);
// The boot taken: the clock set to the RTC's time with the plan's
// correction (or left as the kernel set it, broken: nothing measured until
// the next reference), the anchor moved to now.
void account_boot(ClockModel* model, const BootPlan* plan, const ModelClock* now);

// The clock came through something the accounting did not see (another
// boot with no boot run): nothing is measured until the next reference; the
// anchor moves to now, frequency_ppb in force.
void lose_accounting(ClockModel* model, const ModelClock* now, int32_t frequency_ppb);

// A reference found the clock error_us ahead of the true time at the anchor
// (advanced to it): the equation joins the fit where the accounting is
// whole; the accounting then starts again (the clock right, the RTC
// written, or not where rtc_written is false). keeps_totals_point: the
// 12 bytes' reference point stays (the corrections made so far are carried
// to it).
enum class SampleVerdict : uint8_t { measured, unmeasured, beyond };
SampleVerdict take_model_reference(ClockModel* model, int64_t error_us, int64_t step_us, bool keeps_totals_point,
                                   bool rtc_written, int64_t real_ms);
// -rr: the clock taken as right now, the time since the last reference
// left out of the fit.
void restart_accounting(ClockModel* model, int64_t real_ms, bool rtc_written);

// The corrections since the 12 bytes' reference point, in whole seconds
// (rounded), that the totals' measurement leaves out.
int64_t totals_correction_seconds(const ClockModel* model);

// Whether the model's fields are ones it could honestly hold.
bool clock_model_sound(const ClockModel* model);

#endif
