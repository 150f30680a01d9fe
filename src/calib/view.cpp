// The calibration view: the last reference, the rate and the overall error.
// It is printed whatever -q says.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/clock_keeping.h"
#include "calib/plans.h"
#include "calib/record_file.h"
#include "calib/report_lines.h"
#include "platform/output.h"
#include "platform/platform.h"

// Returning false ends the run with the failure code. Of the style only brief is read here, and it
// decides just one line break.
bool view_calibration(ReportStyle style) {
    if (!calibration_file_named()) return false;
    // No calibration yet is an answer, not a failure: the run goes on to its other actions.
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    // No lock: the record is replaced in one step, so a reader sees the
    // old one or the new one.
    RecordFile file;
    if (!file.load(platform::FileMode::read)) return false;
    // The result is not looked at: where taking a reference stops if a noted step cannot be
    // settled, the view still goes on to print.
    file.settle_noted_step(RecordFile::Settling::view);
    file.close();
    // A damaged record brings a warning and is still shown, while taking a reference refuses it.
    file.warn_of_damage();
    // Refers into file, which therefore has to live until the last report line.
    const CalibrationRecord& record = file.record();

    DateTime now_stamp{};
    ViewPlan plan{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    plan_view(&record, now, &plan);
    // Both are needed: the model in use, and one present in the record that was loaded.
    const bool modelled = keeps_clock_model() && file.model().has(ClockModel::kPresent);
    // Without a reference there is no rate or overall error to show, so the view ends here.
    if (plan.in_progress) {
        report_in_progress(plan.reference, plan.since);
        if (modelled) report_model(&file.model());
        return true;
    }
    char reference_text[kBriefStampRoom];
    char span[kDurationTextRoom];
    platform::out_format("Last reference or adjustment was at %s,\nwhich was %s ago.\n",
                         brief_stamp_at(reference_text, sizeof reference_text, plan.reference),
                         seconds_text(span, sizeof span, plan.since));
    report_rate(record.totals.total_correction, record.totals.total_elapsed);
    char error[kDurationTextRoom];
    char covered[kDurationTextRoom];
    // A total of -30 is a clock 30 seconds ahead over the whole calibration, hence "gain"; 30 is a
    // "loss".
    platform::out_format("(An overall %s of %s%s over %s.)\n", record.totals.total_correction < 0 ? "gain" : "loss",
                         seconds_text(error, sizeof error, record.totals.total_correction), style.brief ? "" : "\n",
                         seconds_text(covered, sizeof covered, plan.covered));
    if (modelled) report_model(&file.model());
    return true;
}
