// The calibration file's bytes, and nothing else: no file, no clock.
//
// The record is three little-endian signed 32-bit fields (the reference
// time's low 32 bits of seconds since 1980, the total correction, the total
// elapsed): 12 bytes that every build reads, holding the totals every build
// keeps (a correction adds the clock time since the reference to the total
// elapsed, whatever part of it the whole seconds corrected account for).
// Where the platform keeps more (the Linux host), an extension follows:
//
//   12  a copy of the reference time, which tells whether the extension
//       still belongs to the 12 bytes: a writer that knows only them and
//       rewrites them in place leaves a copy that no longer matches, and
//       the file then reads as the plain record it wrote
//   16  0 (earlier versions kept the carried clock time here)
//   20  the scale's offset from UTC, so that a run under another zone reads
//       the same moments
//   24  the note of a step about to be made (calib/clock_step.h), marked by
//       another copy of the reference time (its complement when none): the
//       record it leads to, the step, and the clock when it was noted
//   80  the guard: a mark, the size, the carried clock time (of the record
//       and of the note's), flags, and a CRC-32 of bytes 12 on
//  104  where a clock model is kept (calib/clock_model.h): its own block,
//       with a mark, its size, the guard's CRC (so that it belongs to the
//       bytes before it), the model, and a CRC-32 of the block
//
// so that a reader of an earlier version, which reads at most 80 bytes,
// sees either the fields it knows or the plain record, and a damaged byte
// of the extension is found. Files written by earlier versions (20, 24 or
// 80 bytes, no guard) are read as they were written.
#ifndef KEP_CALIB_RECORD_CODEC_H
#define KEP_CALIB_RECORD_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "calib/clock_model.h"
#include "platform/platform.h"

constexpr size_t kCalibrationRecordSize = 12;
constexpr size_t kGuardedRecordSize = 104;
constexpr size_t kModelledRecordSize = 256;
constexpr size_t kLargestRecordWritten = kModelledRecordSize;
// (An earlier version reads at most 128 bytes: the guarded record, which it
// knows, without the model's block.)
constexpr size_t kLargestRecordRead = 256;

// The 12 bytes.
struct CalibrationTotals {
    int32_t reference_time;  // the low 32 bits (see calib/calibration_time.h)
    int32_t total_correction;
    int32_t total_elapsed;
};

// What the extension adds to them.
struct RecordExtension {
    // Clock seconds of total_elapsed, just before reference_time, whose
    // drift (less than a second) the last adjustment could not correct:
    // the rate counts them as still to be measured, so truncating each
    // correction never adds up. 0 in a plain record.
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
// (on the same zone), the step, and the clock when it was noted.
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

enum class RecordRead : uint8_t {
    plain,     // the 12 bytes alone (or an extension that is not theirs)
    extended,  // with its extension
    damaged,   // an extension that fails its guard: *image holds the 12 bytes
};

// The bytes, least significant byte of each field first: the 12 alone, or
// (with_extension) the whole guarded record, and the clock model's block
// where one is kept (model not null, its kPresent flag set). Returns the
// size.
size_t encode_record(const RecordImage* image, const ClockModel* model, bool with_extension,
                     uint8_t bytes[kLargestRecordWritten]);
// size: how many bytes the file holds (at least 12); with_extension false
// reads the 12 bytes alone, whatever follows. *model: the clock model, or
// one without kPresent where the file keeps none.
RecordRead decode_record(const uint8_t* bytes, size_t size, bool with_extension, RecordImage* image, ClockModel* model);

// The record's moments (and its note's) moved by shift seconds: onto the
// scale of another zone.
void shift_record(RecordImage* image, uint32_t shift);

#endif
