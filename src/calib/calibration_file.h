// The calibration file: one 12-byte record of three little-endian signed
// 32-bit fields (reference time in epoch seconds, total correction, total
// elapsed), beside the program.
#ifndef KEP_CALIB_CALIBRATION_FILE_H
#define KEP_CALIB_CALIBRATION_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

struct CalibrationRecord {
    int32_t reference_time;
    int32_t total_correction;
    int32_t total_elapsed;
};

// Built once by the command line from the program's path.
void set_calibration_path(const char* program_path);
// A calibration file named in full, in place of the one beside the program.
void set_calibration_file(const char* path);
const char* calibration_path();
bool calibration_file_exists();

// --- Used by the calibration operations ----------------------------------

constexpr size_t kCalibrationRecordSize = 12;

// The record's bytes, least significant byte of each field first.
void encode_calibration(const CalibrationRecord* record, uint8_t bytes[kCalibrationRecordSize]);
void decode_calibration(const uint8_t bytes[kCalibrationRecordSize], CalibrationRecord* record);

// Never returns a failure: "Unable to open/create calibration file ...!"
// and exit code 255 instead.
platform::File* open_calibration_file(platform::FileMode mode);
// A file that does not hold a whole record is reported as damaged and ends
// the run with exit code 255: its values would be guesses.
void read_calibration(platform::File* file, CalibrationRecord* record);
void write_calibration(platform::File* file, const CalibrationRecord* record);
void rewind_calibration_file(platform::File* file);
// Commits what was written; a failure to commit ends the run (exit 255).
void close_calibration_file(platform::File* file);

// Before the record sets the clock: a file that the platform does not trust
// for that (one that another user could have written, when the program runs
// as the superuser) ends the run with the reason and exit code 255.
void require_trusted_calibration_file(platform::File* file);
// Held around each whole read-modify-write of the record, so that two runs
// at once never lose an update.
void lock_calibration_file();
void unlock_calibration_file();

#endif
