// The calibration view: the last reference, the rate and the overall error.
// It is printed whatever -q says.
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration.h"
#include "calib/calibration_time.h"
#include "calib/report_lines.h"
#include "platform/output.h"
#include "platform/platform.h"

namespace {

// The correct time the calibration covers: the clock time measured, the
// corrections made, and the clock time carried past the last adjustment
// (measured, but not yet folded into the totals, which keep the rate).
int64_t covered_time(const CalibrationRecord* record) {
    return static_cast<int64_t>(record->total_correction) + record->total_elapsed + record->carried_elapsed;
}

}  // namespace

bool view_calibration(ReportStyle style) {
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        platform::out_text("Calibration has not been started.\n");
        return true;
    }
    // No lock: the record is replaced in one step, so a reader sees the
    // old one or the new one.
    CalibrationRecord record{};
    platform::File* file = load_calibration(platform::FileMode::read, &record);
    if (file == nullptr) return false;
    platform::file_close(file);

    DateTime now_stamp{};
    int64_t now = 0;
    if (!calibration_now(&now_stamp, &now)) return false;
    const int64_t reference = recalled_moment(record.reference_time, now);
    const int64_t since = now - reference;
    if (record.total_elapsed == 0) {
        report_in_progress(reference, since);
        return true;
    }
    char reference_text[kBriefStampRoom];
    char span[kDurationTextRoom];
    platform::out_format("Last reference or adjustment was at %s,\nwhich was %s ago.\n",
                         brief_stamp_at(reference_text, sizeof reference_text, reference),
                         seconds_text(span, sizeof span, since));
    report_rate(record.total_correction, record.total_elapsed);
    char error[kDurationTextRoom];
    char covered[kDurationTextRoom];
    platform::out_format("(An overall %s of %s%s over %s.)\n", record.total_correction < 0 ? "gain" : "loss",
                         seconds_text(error, sizeof error, record.total_correction), style.brief ? "" : "\n",
                         seconds_text(covered, sizeof covered, covered_time(&record)));
    return true;
}
