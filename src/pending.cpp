// Placeholders while the subsystems land; every real definition overrides
// these weak ones. This file goes once nothing here is used.
#include <stdarg.h>
#include "calendar/calendar.h"
#include "format/format.h"
#include "clock/clock.h"
#include "calib/calibration.h"
#include "cli/help_screens.h"
#include "cli/operand_parser.h"
#include "cli/options.h"
#include "platform/platform.h"

#define WEAK __attribute__((weak))

// All six fields are -1, which no real date or time contains, so an unfilled field differs from a
// zero one.
WEAK DateTime unfilled_stamp() { return DateTime{{-1, -1, -1}, {-1, -1, -1}}; }
WEAK int16_t is_leap_year(int16_t) { return 0; }
WEAK uint16_t month_offset(int16_t) { return 0; }
WEAK int32_t days_through_year(int16_t) { return 0; }
WEAK int32_t to_day_number(const CalendarDate*) { return 0; }
// Does not touch its output, so the caller's date keeps whatever it held before; the other empty
// converters below behave the same way.
WEAK void from_day_number(int32_t, CalendarDate*) {}
WEAK int16_t day_of_year(const CalendarDate*) { return 0; }
WEAK int16_t week_of_year(const CalendarDate*) { return 1; }
WEAK int16_t day_of_week(const CalendarDate*) { return 0; }
WEAK int32_t seconds_of_day(const TimeOfDay*) { return 0; }
WEAK void time_from_seconds(int32_t, TimeOfDay*) {}
WEAK int32_t to_epoch_seconds(const DateTime*) { return 0; }
WEAK void from_epoch_seconds(int32_t, DateTime*) {}
WEAK void to_moment(const DateTime*, Duration*) {}
WEAK void from_moment(const Duration*, DateTime*) {}
// Does real work: a duration is zero only when all four fields are, so parts that would cancel
// out, such as a month against days, still count as non-zero.
WEAK int16_t is_zero_duration(const Duration* d) { return d->seconds == 0 && d->days == 0 && d->months == 0 && d->years == 0; }
WEAK void normalise_duration(Duration*) {}
WEAK void add_durations(Duration*, const Duration*) {}
WEAK void subtract_durations(Duration*, Duration*) {}
WEAK void moment_add(Duration*, const Duration*) {}
WEAK void moment_difference(Duration*, const Duration*) {}
WEAK void apply_duration(DateTime*, char, Duration*) {}
WEAK void stamp_difference(const DateTime*, const DateTime*, char, Duration*) {}
WEAK const char* number_text(uint32_t) { return ""; }
// The size is ignored and the terminator written regardless, so the buffer needs room for at least
// one character.
WEAK char* format_duration(char* b, size_t, const Duration*, char) { b[0] = 0; return b; }
WEAK const char* format_seconds(char* b, size_t, int32_t) { b[0] = 0; return b; }
WEAK void calculate(DateTime*, Duration*, char, DateTime*, Duration*, char) {}
WEAK void convert_operand(DateTime*, Duration*, char) {}

// Returns the buffer, as the header promises, so a call can be used directly as a text argument.
WEAK char* format_stamp(char* b, size_t, const char*, const DateTime*) { b[0] = 0; return b; }
WEAK int format_date(char* out, size_t, const CalendarDate*, int, char) { out[0] = 0; return 0; }
WEAK const char* ordinal_suffix(int32_t) { return "th"; }

// The same six values as in the English language table; they stay in force because
// load_conventions below changes nothing.
WEAK Conventions conventions = {':', '/', 1, 1, ',', '.'};
WEAK void load_conventions() {}
WEAK void compare_clocks() {}

WEAK void set_calibration_path(const char*) {}
// Fixed, since set_calibration_path discards what it is given.
WEAK const char* calibration_path() { return "kep.dat"; }
WEAK bool calibration_file_exists() { return false; }
WEAK void take_reference(const DateTime*, DateTime*) {}
WEAK void set_reference_now() {}
WEAK char* format_brief_stamp(char* b, size_t, const DateTime*) { b[0] = 0; return b; }
WEAK void report_rate(int32_t, int32_t) {}
WEAK void monitor_update() {}
WEAK void correct_drift() {}
WEAK void view_calibration() {}

WEAK void print_banner() {}
WEAK void print_usage() {}
WEAK void print_format_help() {}
WEAK void print_default_formats() {}
WEAK void print_exit_code_help() {}
WEAK void print_calculator_help() {}
WEAK void parse_operand(const char*, DateTime*, Duration*) {}

namespace platform {
// The system clock and the RTC below give the same moment, 13:05:09 on 3 July 2001. The RTC's is
// in BCD, one decimal digit per four bits: 0x13 means 13, and 0x20 with 0x01 means 2001. Change
// one and the other must follow, or the two clocks disagree.
WEAK void system_get_time(SystemTime* o) { *o = SystemTime{13, 5, 9, 0}; }
WEAK void system_get_date(SystemDate* o) { *o = SystemDate{2001, 7, 3, 2}; }
WEAK bool system_set_time(const SystemTime*) { return false; }
WEAK bool system_set_date(const SystemDate*) { return false; }
WEAK bool rtc_get_time(RtcTime* o) { *o = RtcTime{0x13, 0x05, 0x09}; return true; }
WEAK bool rtc_get_date(RtcDate* o) { *o = RtcDate{0x20, 0x01, 0x07, 0x03}; return true; }
WEAK void rtc_set_time(const RtcTime*) {}
WEAK void rtc_set_date(const RtcDate*) {}
WEAK uint32_t tick_count() { return 0; }
// Moves on 5 ms per call rather than with real time, so a loop bounded by it still ends: a 1000 ms
// bound is reached after 200 further calls. tick_count, by contrast, never moves.
WEAK uint32_t elapsed_milliseconds() { static uint32_t t = 0; return t += 5; }
// False means nothing was filled in; the caller must not read the block.
WEAK bool country_info(CountryInfo*) { return false; }
WEAK void console_write(const char*) {}
WEAK void console_put(char) {}
WEAK void console_clear_to_eol() {}
WEAK int console_row() { return 0; }
WEAK void console_move(int, int) {}
// With a key always reported and read_key returning 0 at once, a wait for the keyboard cannot
// block.
WEAK bool key_pending() { return true; }
WEAK int read_key() { return 0; }
WEAK bool stdout_is_terminal() { return false; }
WEAK void out_write(const char*, size_t) {}
WEAK void err_write(const char*, size_t) {}
WEAK bool file_exists(const char*) { return false; }
// Null is the failure result, in step with file_exists; reads and writes then report 0 bytes.
WEAK File* file_open(const char*, FileMode) { return nullptr; }
WEAK size_t file_read(File*, void*, size_t) { return 0; }
WEAK size_t file_write(File*, const void*, size_t) { return 0; }
WEAK bool file_rewind(File*) { return false; }
WEAK bool file_close(File*) { return false; }
WEAK void file_lock(const char*) {}
WEAK void file_unlock() {}
WEAK const char* program_path() { return "kep"; }
WEAK char path_separator() { return '/'; }
WEAK void idle() {}
// Must not return, because callers may have nothing valid to do afterwards; the empty loop keeps
// that promise. fail does likewise.
WEAK void exit_program(int) { for (;;) {} }
WEAK void fail(const char*) { for (;;) {} }
// Unlike the formatters above, this checks the size first, so a zero-sized buffer is left
// untouched.
WEAK int vformat(char* b, size_t s, const char*, va_list) { if (s) b[0] = 0; return 0; }
WEAK int format(char* b, size_t s, const char*, ...) { if (s) b[0] = 0; return 0; }
}  // namespace platform

// The empty braces leave the name and word pointers null although the widths and the count of 22
// are set; only the formats, separators and single texts can be used.
WEAK extern const LanguageTable language_table = {
    {{"$+2C  $D, $d $M, $Y", "$+C $b", "$Y$0m$0d$0H$0n$0s"}, {"The time is $a.", "It's $a.", "$A."},
     {"$d $M is the $1y day of $Y.", "Day $y, Year $Y.", "$y"}, {"It is the $1w week of $Y.", "Week $w, Year $Y.", "$w"}},
    {}, {}, 9, {}, {}, 9, {"am", "pm"}, 2, ':', '/', 1, 1, {}, 22, "DYyMwdhms", {},
    "less than a second", "There's no time!", "and", ',', '.', "yMwdhms"};
WEAK extern const char* const ordinal_suffixes[4] = {"th", "st", "nd", "rd"};
// Indexed by BriefLevel, so the order must stay normal, brief, concise.
WEAK extern const char* const level_names[3] = {"Normal", "Brief", "Concise"};
WEAK int format_approximate_time(char* out, size_t, const DateTime*, char) { out[0] = 0; return 0; }
// Null stands for no extra banner line, as in the English edition.
WEAK extern const char* const edition_banner_line = nullptr;
WEAK void edition_prepare_brief_stamp(const DateTime*) {}
