// The pieces every calibration report shares: a moment in the edition's
// brief layout, and the line with the measured rate.
#include "calib/report_lines.h"

#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/calibration_time.h"
#include "calib/drift_arithmetic.h"
#include "clock/conventions.h"
#include "format/edition.h"
#include "format/format_engine.h"
#include "format/language_table.h"
#include "platform/output.h"

char* format_brief_stamp(char* buffer, size_t size, const DateTime* stamp) {
    // The German brief layout shows a weekday, which must be the stamp's.
    edition_prepare_brief_stamp(stamp);
    // The level is fixed at kBrief, not taken from options.brief_level or options.user_format, so
    // -b and -f leave the stamps in reports as they are.
    return format_stamp(buffer, size, default_format(kDateAndTime, kBrief), stamp);
}

// Goes through format_brief_stamp, so a moment and a stamp of the same second read alike. What it
// returns can be passed straight to out_format, as long as the buffer outlives that call.
char* brief_stamp_at(char* buffer, size_t size, int64_t moment) {
    DateTime stamp{};
    stamp_of(moment, &stamp);
    return format_brief_stamp(buffer, size, &stamp);
}

const char* seconds_text(char* buffer, size_t size, int64_t seconds) {
    return format_seconds(buffer, size, clamp_seconds(seconds));
}

// The correction is the correct time minus the clock's, so a positive total is a clock that loses.
// rate_text tells the direction apart from the figure, through gains, and the word printed carries
// it. When it returns false there is no figure to print, and the line says so instead.
void report_rate(int32_t total_correction, int32_t total_elapsed) {
    char figure[48];
    bool gains = false;
    if (!rate_text(figure, sizeof figure, total_correction, total_elapsed, conventions.decimal_separator, &gains)) {
        platform::out_text("\nThe clock's rate cannot be worked out: no time has been measured yet.\n");
        return;
    }
    platform::out_format("\nThe clock %s %s seconds a day.\n", gains ? "gains" : "loses", figure);
}

void report_in_progress(int64_t reference, int64_t since) {
    // Two buffers, because both texts must still be there when out_format reads them.
    char reference_text[kBriefStampRoom];
    char span[kDurationTextRoom];
    platform::out_format("Calibration started at %s\nand has been in progress for %s.\n",
                         brief_stamp_at(reference_text, sizeof reference_text, reference),
                         seconds_text(span, sizeof span, since));
}
