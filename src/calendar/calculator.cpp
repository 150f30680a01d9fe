// The time calculator and the conversion of one operand. Results go to
// standard output; the operand messages go to standard error and end the
// calculation only, never the run.
#include "calendar/calculator.h"

#include "calendar/duration.h"
#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "clock/clock_source.h"
#include "format/format_engine.h"
#include "format/language_table.h"
#include "platform/output.h"
#include "shared/options.h"

namespace {

// The run's display buffer: every span text and every stamp fits.
constexpr size_t kResultRoom = 256;

// Wordy spans end in a full stop, unless there is no time to speak of.
void print_span(const Duration* span, char unit) {
    char buffer[kResultRoom];
    platform::out_text(format_duration(buffer, sizeof buffer, span, unit));
    if (options.brief_level == 0 && !is_zero_duration(span)) platform::out_text(".");
    platform::out_text("\n");
}

// A time operand stands for now in whatever part it does not give. false:
// the clock could not be read.
bool complete(DateTime* stamp) {
    if (stamp->time.hour == -1 && !clock_source.read_time(&stamp->time)) return false;
    return stamp->date.day != -1 || clock_source.read_date(&stamp->date);
}

const char* print_stamp(const DateTime* stamp) {
    current_weekday = day_of_week(&stamp->date);
    const char* format = options.user_format;
    if (format == nullptr) format = default_format(kDateAndTime, options.brief_level);
    char buffer[kResultRoom];
    platform::out_text(format_stamp(buffer, sizeof buffer, format, stamp));
    platform::out_text("\n");
    return format;
}

}  // namespace

bool calculate(DateTime* first_stamp, Duration* first_span, char op, DateTime* second_stamp, Duration* second_span,
               char unit, const char** format) {
    *format = nullptr;
    if (has_time_or_date(*first_stamp) && !is_zero_duration(first_span)) {
        platform::err_text("Operand one can only be time OR duration.\n");
        return true;
    }
    if (has_time_or_date(*second_stamp) && !is_zero_duration(second_span)) {
        platform::err_text("Operand two can only be time OR duration.\n");
        return true;
    }
    const bool first_is_span = !is_zero_duration(first_span);
    const bool second_is_span = !is_zero_duration(second_span);
    if (first_is_span && second_is_span) {
        if (op == '+') {
            add_durations(first_span, second_span);
        } else {
            subtract_durations(first_span, second_span);
        }
        print_span(first_span, unit);
        return true;
    }
    if (!first_is_span && !complete(first_stamp)) return false;
    if (!second_is_span && !complete(second_stamp)) return false;
    if (!first_is_span && !second_is_span) {
        stamp_difference(first_stamp, second_stamp, unit, first_span);
        print_span(first_span, unit);
        return true;
    }
    DateTime* time = first_is_span ? second_stamp : first_stamp;
    Duration* span = first_is_span ? first_span : second_span;
    if (!apply_duration(time, op, span)) {
        // A wrapped 16-bit year would print a wrong date without a sign.
        platform::err_text("The result lies outside the years 1 to 9999.\n");
        return true;
    }
    *format = print_stamp(time);
    return true;
}

bool convert_operand(DateTime* stamp, Duration* span, char unit) {
    if (is_zero_duration(span)) {
        if (!has_time_or_date(*stamp) && !clock_source.read_now(stamp)) return false;
        if (stamp->time.hour != -1) span->seconds = static_cast<uint32_t>(seconds_of_day(&stamp->time));
        if (stamp->date.day != -1) span->days = day_of_year(&stamp->date);
    } else {
        normalise_duration(span);
    }
    char buffer[kResultRoom];
    platform::out_text(format_duration(buffer, sizeof buffer, span, unit));
    platform::out_text("\n");
    return true;
}
