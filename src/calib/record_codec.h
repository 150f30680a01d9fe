// The calibration file's bytes, and nothing else: no file, no clock.
//
// The record is three little-endian signed 32-bit fields (the reference
// time's low 32 bits of seconds since 1980, the total correction, the total
// elapsed): 12 bytes that every build reads. After them may follow an
// extension of such fields: a copy of the reference time, the carried clock
// time, and (where the platform's scale has a zone: the Linux host) the
// scale's offset from UTC, so that a run under another zone reads the same
// moments. The copy tells whether the extension still belongs to the
// record: a writer that knows only the 12 bytes and rewrites them leaves a
// copy that no longer matches, and the file then reads as the plain record
// it wrote. After a zoned extension may follow the note of a step about to
// be made (calib/clock_step.h), guarded by another copy of the reference.
#ifndef KEP_CALIB_RECORD_CODEC_H
#define KEP_CALIB_RECORD_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

constexpr size_t kCalibrationRecordSize = 12;
constexpr size_t kCarryingRecordSize = 20;
constexpr size_t kZonedRecordSize = 24;
constexpr size_t kExtendedRecordSize = 80;

// The 12 bytes.
struct CalibrationTotals {
    int32_t reference_time;  // the low 32 bits (see calib/calibration_time.h)
    int32_t total_correction;
    int32_t total_elapsed;
};

// What the extension adds to them.
struct RecordExtension {
    // The file held an extension of this record, or a rewrite must replace
    // one rather than leave it stale.
    bool kept = false;
    // Clock seconds before reference_time that are still to be measured:
    // the time whose drift (less than a second) the last adjustment could
    // not correct. The rate's arithmetic counts from reference_time less
    // this; the reports name reference_time itself. 0 in a plain record.
    int32_t carried_elapsed = 0;
    // Seconds east of UTC of the scale the moments are on, when known.
    bool zoned = false;
    int32_t zone_offset = 0;
};

// The calibration as the plans read and write it.
struct CalibrationRecord {
    CalibrationTotals totals;
    RecordExtension extension;
};

// A step of the clock noted before it was made: the record it leads to
// (on the same zone), the step, and the clock when it was noted. Only in a
// record that names its zone.
struct StepNote {
    bool present = false;
    CalibrationTotals after{};
    int32_t after_carried_elapsed = 0;
    int32_t step_seconds = 0;
    platform::BootClock noted{};
};

// Everything the file holds.
struct RecordImage {
    CalibrationRecord record;
    StepNote note;
};

// The bytes, least significant byte of each field first: 12; 20 when the
// record carries clock time or replaces an extension; 24 when it names its
// zone; 80 with a step noted. Returns the size.
size_t encode_record(const RecordImage* image, uint8_t bytes[kExtendedRecordSize]);
// size: how many bytes the file holds (at least 12; more than 80 are not read).
void decode_record(const uint8_t* bytes, size_t size, RecordImage* image);

// The record's moments (and its note's) moved by shift seconds: onto the
// scale of another zone.
void shift_record(RecordImage* image, uint32_t shift);

#endif
