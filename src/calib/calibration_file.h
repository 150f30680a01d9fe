// The calibration file beside the program: a record of three little-endian
// signed 32-bit fields (the reference time's low 32 bits of epoch seconds,
// the total correction, the total elapsed), 12 bytes that every build
// reads, and after them an optional extension of two more such fields: a
// copy of the reference time, then the carried clock time. The copy tells
// whether the extension still belongs to the record: a writer that knows
// only the 12 bytes and rewrites them leaves a copy that no longer matches,
// and the file then reads as the plain record it wrote.
#ifndef KEP_CALIB_CALIBRATION_FILE_H
#define KEP_CALIB_CALIBRATION_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

struct CalibrationRecord {
    int32_t reference_time;  // the low 32 bits (see calib/calibration_time.h)
    int32_t total_correction;
    int32_t total_elapsed;
    // Clock seconds before reference_time that are still to be measured:
    // the time whose drift (less than a second) the last adjustment could
    // not correct. The rate's arithmetic counts from reference_time less
    // this; the reports name reference_time itself. 0 in a plain record.
    int32_t carried_elapsed = 0;
    // Read from a file whose extension belongs to the record, so that a
    // rewrite in place replaces it rather than leave it stale.
    bool extended = false;
};

// Built once by the command line from the program's path.
void set_calibration_path(const char* program_path);
// A calibration file named in full, in place of the one beside the program.
void set_calibration_file(const char* path);
const char* calibration_path();
bool calibration_file_exists();

// --- Used by the calibration operations ----------------------------------

constexpr size_t kCalibrationRecordSize = 12;
constexpr size_t kExtendedRecordSize = 20;

// The record's bytes, least significant byte of each field first: 12, or
// 20 when it carries clock time or replaces an extension. Returns the size.
size_t encode_calibration(const CalibrationRecord* record, uint8_t bytes[kExtendedRecordSize]);
// size: how many bytes the file holds (at least 12; more than 20 are not read).
void decode_calibration(const uint8_t* bytes, size_t size, CalibrationRecord* record);

// Never returns a failure: "Unable to open/create calibration file ...!"
// and exit code 255 instead.
platform::File* open_calibration_file(platform::FileMode mode);
// A file that does not hold a whole record is reported as damaged and ends
// the run with exit code 255: its values would be guesses.
void read_calibration(platform::File* file, CalibrationRecord* record);
void write_calibration(platform::File* file, const CalibrationRecord* record);
void rewind_calibration_file(platform::File* file);
// The record written over the file's start and staged (platform's
// file_prepare), so that only the commit can still fail. false: nothing
// changed, and the file is discarded.
bool stage_calibration(platform::File* file, const CalibrationRecord* record);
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
