// Drift calibration, as the command line asks for it: a new calibration,
// references, the monitor for an external update of the clock, drift
// correction and the calibration view.
#ifndef KEP_CALIB_CALIBRATION_H
#define KEP_CALIB_CALIBRATION_H

struct DateTime;
struct TimeOfDay;

// What the command line asks of the reports: quiet (-q) leaves out the
// start, reference and drift reports; brief (a brief level above 0) runs
// some of their lines on instead of breaking them.
struct ReportStyle {
    bool quiet;
    bool brief;
};

// false, having said why, when the platform cannot name the calibration
// file. Whether it exists decides whether -r starts a calibration.
bool calibration_file_named();
bool calibration_file_exists();

// Each action returns false when it failed, having said why on standard
// error and left the clock and the record as they were (or said where they
// disagree); the run then ends with exit code 255.

// -n: a new calibration, starting now, or at the time and date given (the
// parts the clock takes: null, or -1 for a part not given), which the
// system clock is set to, with its RTC, together with the new record.
bool start_calibration_at(const DateTime* given, ReportStyle style);
// -r with a time: the time typed is correct now; the system clock is set to
// it, with its RTC, together with the record of its error (a reference).
bool take_reference_at(const TimeOfDay* correct_time, ReportStyle style);
// -rr, and -r without a time: the current time is the new reference point.
bool set_reference_now(ReportStyle style);
// -m: waits for an external update of the clock and takes it as a
// reference; start_new (-n with -m): the update starts a new calibration.
bool monitor_update(ReportStyle style, bool start_new);
// -d
bool correct_drift(ReportStyle style);
// -v, printed whatever style.quiet says.
bool view_calibration(ReportStyle style);

#endif
