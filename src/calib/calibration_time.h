// Moments of the calibration: seconds since 1980-01-01 00:00:00 on the
// platform's calibration scale (platform.h: the clock's own local time on
// DOS and the virtual PC, local standard time on the Linux host, which does
// not jump when summer time begins or ends), held in 64 bits so that no
// year a clock can show overflows them. Stamps are what the clock shows,
// local civil time. Every reading of "now" by the calibration and every
// conversion between a stamp and a moment goes through these functions.
//
// The record keeps only the low 32 bits of a moment. A moment read back is
// the one nearest to now with those bits (differences taken modulo 2^32, as
// serial numbers are), so a calibration shorter than about 68 years works
// in any year, and a moment from 1980 to 2048 written by any earlier build
// reads back as it always did.
#ifndef KEP_CALIB_CALIBRATION_TIME_H
#define KEP_CALIB_CALIBRATION_TIME_H

#include <stdint.h>

struct DateTime;

// Reads the date and time with the ClockSource into *stamp and its moment
// into *moment; false when the clock could not be read (the reason is on
// standard error), which ends the action.
bool calibration_now(DateTime* stamp, int64_t* moment);
// A stamp shown twice (the hour repeated when summer time ends) is taken
// at its occurrence nearer to the present.
int64_t moment_of(const DateTime* stamp);
void stamp_of(int64_t moment, DateTime* stamp);

// The calendar arithmetic alone, seconds since 1980 of a stamp as it reads,
// is civil_seconds_of and civil_stamp_at of calendar/stamp.h.

// The 32 bits a record holds of a moment, and the moment nearest to near
// that they stand for.
int32_t stored_moment(int64_t moment);
int64_t recalled_moment(int32_t stored, int64_t near);

#endif
