// The two clocks of the PC behind one table of operations. The system clock
// is the DOS clock; the RTC is the battery-backed clock kept in BCD. The
// ClockSource points at the system clock until the first -t of the command
// line switches it to the RTC for the whole run.
#ifndef KEP_CLOCK_CLOCK_SOURCE_H
#define KEP_CLOCK_CLOCK_SOURCE_H

#include <stdint.h>

#include "platform/platform.h"

struct TimeOfDay;
struct CalendarDate;
struct DateTime;

// A reading is false when the clock could not be read at all (the RTC's
// device: the reason is on standard error), which ends the action; an RTC
// that is not running is read as it stands, as DOS programs do.
struct ClockSource {
    bool (*read_time)(TimeOfDay* out);
    bool (*read_date)(CalendarDate* out);
    bool (*read_now)(DateTime* out);
    platform::SetResult (*write_now)(const DateTime* in);
};

// The clock in use; read it, never assign it: use_rtc_clock() switches it.
extern const ClockSource& clock_source;
void use_rtc_clock();
// The state at the start of a run: the system clock, weekday and hundredths 0.
void reset_clock_state();

// Weekday of the last date read (0 = Sunday); also set by the calculator and
// the German brief stamp.
extern int16_t current_weekday;
// Hundredths of the last system_read_time.
extern int16_t system_hundredths;

// The system clock can always be read: these are always true.
bool system_read_time(TimeOfDay* out);
bool system_read_date(CalendarDate* out);
bool system_read_now(DateTime* out);
// The parts given (a part not given, -1, is left out) as one setting of the
// system clock (hundredths always 10); what the results mean: platform.h's
// SetResult. DOS refuses an impossible value, which most callers ignore, as
// DOS programs do.
platform::SetResult system_write(const DateTime* in, platform::Rtc rtc);
// The same, the RTC following (the ClockSource's write_now).
platform::SetResult system_write_now(const DateTime* in);

bool rtc_read_time(TimeOfDay* out);
bool rtc_read_date(CalendarDate* out);
bool rtc_read_now(DateTime* out);  // time and date from one reading
// The parts given (a part not given, -1, is left out) as one setting of the
// RTC, which takes whatever BCD it is given.
platform::SetResult rtc_write_now(const DateTime* in);
// The first reading of the RTC after its second changes. false, having said
// so, for an RTC that cannot be read, is not running or whose second does
// not change within a bound.
bool rtc_read_time_at_tick(TimeOfDay* out);

#endif
