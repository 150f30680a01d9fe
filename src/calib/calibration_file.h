// The calibration file: a record of three little-endian
// signed 32-bit fields (the reference time's low 32 bits of epoch seconds,
// the total correction, the total elapsed), 12 bytes that every build
// reads, and after them an optional extension of such fields: a copy of
// the reference time, the carried clock time, and (where the platform's
// scale has a zone: the Linux host) the scale's offset from UTC, so that a
// run under another zone reads the same moments. The copy tells whether
// the extension still belongs to the record: a writer that knows only the
// 12 bytes and rewrites them leaves a copy that no longer matches, and the
// file then reads as the plain record it wrote (on the scale of the zone in
// force, as the 12 bytes always were).
#ifndef KEP_CALIB_CALIBRATION_FILE_H
#define KEP_CALIB_CALIBRATION_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

constexpr size_t kCalibrationRecordSize = 12;
constexpr size_t kCarryingRecordSize = 20;
constexpr size_t kZonedRecordSize = 24;
constexpr size_t kExtendedRecordSize = 80;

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
    // Seconds east of UTC of the scale the moments are on, when known.
    bool zoned = false;
    int32_t zone_offset = 0;
    // A step of the clock noted before it was made (calib/clock_step.h):
    // the record it leads to, the step, and the clock when it was noted.
    // Only in a record that names its zone.
    bool pending = false;
    int32_t after_reference_time = 0;
    int32_t after_total_correction = 0;
    int32_t after_total_elapsed = 0;
    int32_t after_carried_elapsed = 0;
    int32_t step_seconds = 0;
    platform::BootClock noted{};
    // How many bytes the record was read from (load_calibration), so that a
    // step that did not happen puts back the record in the shape it had.
    uint8_t read_size = 0;
    bool zone_shifted = false;  // its moments were moved onto the zone in force
};

// The name messages give the file: the platform's, for wherever it lies.
const char* calibration_path();
// false, having said why, when the platform cannot name the file (a name
// too long to hold). Every operation asks this before it touches the file.
bool calibration_file_named();
bool calibration_file_exists();

// --- Used by the calibration operations ----------------------------------

// The record's bytes, least significant byte of each field first: 12; 20
// when it carries clock time or replaces an extension; 24 when it names
// its zone; 80 with a step noted. Returns the size.
size_t encode_calibration(const CalibrationRecord* record, uint8_t bytes[kExtendedRecordSize]);
// size: how many bytes the file holds (at least 12; more than 80 are not read).
void decode_calibration(const uint8_t* bytes, size_t size, CalibrationRecord* record);
// The record's moments moved onto the scale in force (the zone may have
// changed since it was written), and the record marked with it.
void adopt_current_scale(CalibrationRecord* record);

// Every operation below that returns false has said why on standard error
// ("Unable to open calibration file ...!", "... is damaged ...") and left
// the file as it was.

// null: "Unable to open/create calibration file ...!" and the reason.
platform::File* open_calibration_file(platform::FileMode mode);
// That message, after a platform::calibration_file_open() that returned null.
void report_unopened(platform::FileMode mode);
// Opened and its record read; a file that does not hold a whole record is
// reported as damaged (its values would be guesses) and closed.
platform::File* load_calibration(platform::FileMode mode, CalibrationRecord* record);
// The record written as the file's whole new contents (a create), or over
// its start (an update), and committed; the file is released either way.
bool save_calibration(platform::File* file, const CalibrationRecord* record);
// The same, saying nothing.
bool save_quietly(platform::File* file, const CalibrationRecord* record);
bool restore_quietly(platform::File* file, const CalibrationRecord* record);
// The record written over the file's start and staged (platform's
// file_stage), so that only the commit can still fail. false: nothing
// changed, and the file is released.
bool stage_calibration(platform::File* file, const CalibrationRecord* record);
// Commits what was staged; the file is released either way.
bool commit_calibration(platform::File* file);
// "Unable to write calibration file ...!"
void report_unwritable();

// Before the record sets the clock: a file that the platform does not trust
// for that (one that another user could have written, when the program runs
// as the superuser) is refused with the reason (and closed).
bool require_trusted_calibration_file(platform::File* file);

// Held around each whole read-modify-write of the record, so that two runs
// at once never lose an update; given back when it goes out of scope.
class CalibrationLock {
public:
    CalibrationLock();
    ~CalibrationLock();
    CalibrationLock(const CalibrationLock&) = delete;
    CalibrationLock& operator=(const CalibrationLock&) = delete;
    // false: not had, and the reason is on standard error.
    bool held() const { return held_; }

private:
    bool held_;
};

#endif
