/*
 * Keeps the system clock, the RTC and the recorded clock model in agreement across steps,
 * frequency changes and boots. A model is first brought up to the present with model_now, then
 * changed by the accounting calls, then handed to the record file, so that one commit stores
 * record and model together. Both the kept-clock step and the boot path end in step_with_record,
 * which ties the step of the clock to that commit and undoes it when the commit fails. The
 * remaining functions turn rates and corrections into report text.
 */
#include "calib/clock_keeping.h"

#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration_time.h"
#include "calib/clock_step.h"
#include "calib/report_lines.h"
#include "calib/rounding.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

// 3652 days, with the leap days of 1972 and 1976, times 86400.
constexpr int64_t kSince1970 = 315532800;  // 1970-01-01 to 1980-01-01, seconds

// The record staged, the clock stepped by step_ms (0: not at all, the
// record alone), the record committed, with the ending signals held
// throughout; whatever fails, the clock is put back and the record stays as
// it was, and the message says so.
bool step_with_record(RecordFile* file, const CalibrationRecord* record, int64_t step_ms, platform::Rtc rtc) {
    // Staging comes before the step, so a record that cannot be written is found out while the
    // clock is still untouched.
    if (!file->stage(record)) {
        report_unwritable();
        return false;
    }
    platform::hold_ending_signals();
    // A zero step makes no platform call and counts as done, so the commit below still runs.
    const platform::SetResult set = step_ms != 0 ? platform::system_step(step_ms, rtc) : platform::SetResult::done;
    bool done = setting_took(set);
    if (!done) {
        file->close();
        // The system clock took the step but the RTC could not follow: back.
        if (set == platform::SetResult::rtc_kept) (void)platform::system_step(-step_ms, platform::Rtc::keeps);
    } else if (!file->commit()) {
        report_unwritable();
        // The undo passes the same rtc mode as the step, so an RTC that followed the clock forward
        // is asked to follow it back.
        if (step_ms != 0) (void)platform::system_step(-step_ms, rtc);
        done = false;
    }
    platform::release_ending_signals();
    if (!done) platform::err_text("The clock was not changed.\n");
    return done;
}

// A figure with three decimals, the country's separator in place of the
// point.
void decimal_text(char* buffer, size_t size, double value) {
    platform::format(buffer, size, "%.3f", value);
    for (size_t i = 0; buffer[i] != '\0'; ++i) {
        if (buffer[i] == '.') buffer[i] = conventions.decimal_separator;
    }
}

// "gains 3.024 seconds a day", from a rate in ns a second.
void rate_words(char* buffer, size_t size, int32_t ppb) {
    char figure[32];
    // One ns a second is 86400e-9 seconds a day, so 35000 gives 3.024. The sign is dropped after
    // widening to double, because negating the lowest 32-bit value as an integer would overflow.
    decimal_text(figure, sizeof figure, (ppb < 0 ? -static_cast<double>(ppb) : ppb) * 86400e-9);
    platform::format(buffer, size, "%s %s seconds a day", ppb < 0 ? "loses" : "gains", figure);
}

}  // namespace

bool keeps_clock_model() {
    int32_t offset = 0;
    // Only whether an offset can be had matters here; utc_ms_of asks for its value again when it
    // converts.
    return platform::system_steps_exactly() && platform::calibration_scale_offset(&offset);
}

bool read_model_clock(ModelClock* now) { return platform::boot_clock(now) == platform::BootIdentity::known; }

// Works on a copy, so the kept model stays as it was until a caller hands the result to the file.
// A model from the same boot is advanced to now; one from another boot loses its accounting and
// starts again from the frequency in force.
ClockModel model_now(const ClockModel* kept, const ModelClock* now) {
    int32_t frequency = 0;
    if (!kept->has(ClockModel::kPresent)) {
        (void)platform::clock_frequency(&frequency);
        return new_clock_model(now, frequency);
    }
    ClockModel model = *kept;
    if (same_boot(&model, now)) {
        advance_model(&model, now);
    } else {
        (void)platform::clock_frequency(&frequency);
        lose_accounting(&model, now, frequency);
    }
    return model;
}

int64_t utc_ms_of(int64_t moment) {
    int32_t offset = 0;
    (void)platform::calibration_scale_offset(&offset);
    // The offset counts seconds east of UTC, hence the subtraction: moment 0 at offset 3600 gives
    // (0 - 3600 + 315532800) * 1000 = 315529200000.
    return (moment - offset + kSince1970) * 1000;
}

// The model accounts a frequency only once it is known to be in force, either found there already
// or set with the result done. While a time service keeps the clock, neither the kernel nor the
// model is touched.
void put_frequency_in_force(ClockModel* model) {
    if (platform::clock_kept_by_time_service()) return;
    const int32_t frequency = cancelling_frequency(model);
    int32_t in_force = 0;
    if (platform::clock_frequency(&in_force) && in_force == frequency) {
        account_frequency(model, frequency);
        return;
    }
    if (platform::set_clock_frequency(frequency) == platform::SetResult::done) account_frequency(model, frequency);
}

bool step_kept_clock(RecordFile* file, const CalibrationRecord* record, ClockModel* model, int64_t step_ms,
                     const ModelClock* now) {
    if (step_ms == 0) {
        // Nothing to step: the RTC is written first, and an RTC that cannot
        // be written (said why) leaves the clock right all the same.
        if (platform::rtc_follow_system_clock() == platform::SetResult::done) {
            account_rtc_written(model, now->real_ms);
        }
        // Reached whether or not the RTC was written; the model notes the write only when it
        // succeeded.
        file->keep_model(*model);
        return file->save(record);
    }
    account_step(model, step_ms * 1000);
    // The RTC is to be written after the step, so its time is on the stepped clock: a reading of
    // 1000000 ms and a step of -250 ms give 999750.
    account_rtc_written(model, now->real_ms + step_ms);
    file->keep_model(*model);
    return step_with_record(file, record, step_ms, platform::Rtc::follows);
}

bool boot_from_rtc(RecordFile* file, ClockModel model, const ModelClock* now, ReportStyle style) {
    BootPlan plan{false, false, 0, 0};
    int64_t step_ms = 0;
    ModelClock at{};
    if (platform::rtc_absent()) {
        // The system clock alone: it runs on from wherever the boot left it.
        at = *now;
    } else {
        DateTime rtc{};
        // The clock is read straight after the tick so that both readings describe the same
        // instant; the date is read last, where its delay cannot come between them.
        if (!rtc_read_time_at_tick(&rtc.time) || !read_model_clock(&at) || !rtc_read_date(&rtc.date)) return false;
        const int64_t rtc_ms = utc_ms_of(moment_of(&rtc));
        // With rtc_ms 5000000, a correction of 1500000 us and a clock reading of 5001000 ms, the
        // step is 5000000 + 1500 - 5001000 = 500 ms. An unusable plan leaves the step at 0, and
        // the record is then committed alone.
        plan = plan_boot(&model, rtc_ms);
        // The offset from the clock's reading at the RTC's tick holds while
        // both run on.
        if (plan.usable) step_ms = rtc_ms + rounded_quotient(plan.correction_us, 1000) - at.real_ms;
    }
    account_boot(&model, &plan, &at);
    put_frequency_in_force(&model);
    file->keep_model(model);
    // The RTC is the source of this step, so it keeps its own time. The record's fields go back
    // unchanged; what is new is the model kept just before.
    if (!step_with_record(file, &file->record(), step_ms, platform::Rtc::keeps)) return false;
    if (style.quiet) return true;
    if (!plan.usable) {
        platform::out_text(platform::rtc_absent() ? "There is no real-time clock: the system clock runs on as the "
                                                    "boot left it.\n"
                           : plan.written
                               ? "The real-time clock reads a time before kep last set it (its battery may have "
                                 "died): the system clock was left as it was.\n"
                               : "The real-time clock was not set by kep before this boot: the system clock was "
                                 "left as it was.\n");
        return true;
    }
    char span[kDurationTextRoom];
    seconds_text(span, sizeof span, plan.carried_ms / 1000);
    if (plan.correction_us == 0) {
        platform::out_format("The system clock was set from the real-time clock, last set %s before.\n", span);
        return true;
    }
    char size[32];
    // The sign picks the wording: -250000 us prints as "less its gain of 0.250 seconds", a
    // positive value as "plus its loss".
    const int64_t correction = plan.correction_us;
    decimal_text(size, sizeof size, (correction < 0 ? -static_cast<double>(correction) : correction) / 1e6);
    platform::out_format(
        "The system clock was set from the real-time clock, %s its %s of %s seconds in the %s "
        "since it was last set.\n",
        correction < 0 ? "less" : "plus", correction < 0 ? "gain" : "loss", size, span);
    return true;
}

void report_model(const ClockModel* model) {
    char words[64];
    if (model->has(ClockModel::kRunningKnown)) {
        rate_words(words, sizeof words, model->running_ppb);
        platform::out_format("While running, the system clock %s.\n", words);
    } else {
        platform::out_text("While running, the system clock's rate is not measured yet.\n");
    }
    if (platform::rtc_absent()) {
        platform::out_text("There is no real-time clock.\n");
    } else if (model->has(ClockModel::kRtcKnown)) {
        rate_words(words, sizeof words, model->rtc_ppb);
        platform::out_format("While the machine is off, the real-time clock %s.\n", words);
    } else {
        platform::out_text("While the machine is off, the real-time clock's rate is not measured yet.\n");
    }
    int32_t in_force = 0;
    // A frequency that cannot be read only drops the last line; the rates above come from the
    // model and are already printed.
    if (!platform::clock_frequency(&in_force)) return;
    char figure[32];
    decimal_text(figure, sizeof figure, in_force / 1000.0);
    platform::out_format("The kernel's frequency in force: %s ppm%s.\n", figure,
                         platform::clock_kept_by_time_service() ? ", kept by a time service" : "");
}
