// Where the calibration file lies and how its one record is read and
// written. The record is always moved byte by byte, least significant byte
// first, so every build (and both editions) shares one file format.
#include "calib/calibration_file.h"

#include "calib/clock_step.h"

#include "platform/output.h"
#include "platform/platform.h"
#include "shared/signed_bits.h"

namespace {

// Any mode other than create is worded as "open", so an update that fails reads as a failure to
// open.
const char* mode_verb(platform::FileMode mode) { return mode == platform::FileMode::create ? "create" : "open"; }

}  // namespace

// Never null: an unnamed file gives an empty string, because the messages pass the result straight
// to a %s.
const char* calibration_path() {
    const char* name = platform::calibration_file_name();
    return name != nullptr ? name : "";
}

bool calibration_file_named() {
    if (platform::calibration_file_name() != nullptr) return true;
    platform::err_format("%s\n", platform::calibration_file_problem());
    return false;
}

bool calibration_file_exists() { return platform::calibration_file_exists(); }

namespace {

// Going through unsigned keeps the shifts well defined for negative fields: -2 becomes FE FF FF
// FF, and get_field turns those bytes back into -2.
void put_field(int32_t field, uint8_t* bytes) {
    const uint32_t value = static_cast<uint32_t>(field);
    for (size_t b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>((value >> (8 * b)) & 0xFFu);
}

int32_t get_field(const uint8_t* bytes) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b) value |= static_cast<uint32_t>(bytes[b]) << (8 * b);
    return as_signed32(value);
}

void put_wide(int64_t field, uint8_t* bytes) {
    const uint64_t value = static_cast<uint64_t>(field);
    for (size_t b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>((value >> (8 * b)) & 0xFFu);
}

int64_t get_wide(const uint8_t* bytes) {
    uint64_t value = 0;
    for (size_t b = 0; b < 8; ++b) value |= static_cast<uint64_t>(bytes[b]) << (8 * b);
    // The upper half is mapped to negatives without an out-of-range cast: with all 64 bits set,
    // ~value is 0 and the result is -1.
    return value <= 0x7FFFFFFFFFFFFFFFull ? static_cast<int64_t>(value) : -static_cast<int64_t>(~value) - 1;
}

}  // namespace

// The byte offsets here and in decode_calibration must agree. Each longer shape contains the
// shorter one, so the early returns only choose where the record ends.
size_t encode_calibration(const CalibrationRecord* record, uint8_t bytes[kExtendedRecordSize]) {
    put_field(record->reference_time, bytes);
    put_field(record->total_correction, bytes + 4);
    put_field(record->total_elapsed, bytes + 8);
    // The short form needs all three conditions. A record that was read with an extension writes
    // one again even when nothing is carried.
    if (record->carried_elapsed == 0 && !record->extended && !record->zoned) return kCalibrationRecordSize;
    // This second copy of the reference time is what decode_calibration compares with the first to
    // accept the extension.
    put_field(record->reference_time, bytes + 12);
    put_field(record->carried_elapsed, bytes + 16);
    // A note is reached only past this point, so pending has no effect in a record without a zone.
    if (!record->zoned) return kCarryingRecordSize;
    put_field(record->zone_offset, bytes + 20);
    if (!record->pending) return kZonedRecordSize;
    // The note of a step, guarded by another copy of the reference time.
    put_field(record->reference_time, bytes + 24);
    put_field(record->after_reference_time, bytes + 28);
    put_field(record->after_total_correction, bytes + 32);
    put_field(record->after_total_elapsed, bytes + 36);
    put_field(record->after_carried_elapsed, bytes + 40);
    put_field(record->step_seconds, bytes + 44);
    put_wide(record->noted.real_ms, bytes + 48);
    put_wide(record->noted.boot_ms, bytes + 56);
    // The boot bytes fill 64 to 79, the end of the 80-byte buffer, so this array cannot grow
    // beyond 16 bytes without a larger record size.
    for (size_t i = 0; i < sizeof record->noted.boot; ++i) bytes[64 + i] = record->noted.boot[i];
    return kExtendedRecordSize;
}

// Expects at least 12 bytes. Each flag builds on the one before: zoned needs extended, and pending
// needs zoned. A size between two shapes counts as the smaller, so 22 bytes give carried time but
// no zone.
void decode_calibration(const uint8_t* bytes, size_t size, CalibrationRecord* record) {
    record->reference_time = get_field(bytes);
    record->total_correction = get_field(bytes + 4);
    record->total_elapsed = get_field(bytes + 8);
    // The extension belongs to the reference it was written with; bytes that
    // do not are left alone, as whatever follows the record always was.
    record->extended = size >= kCarryingRecordSize && get_field(bytes + 12) == record->reference_time;
    // Carried time counts only in a calibration that has a rate.
    const bool has_rate = record->total_elapsed != 0 && record->total_correction != 0;
    record->carried_elapsed = record->extended && has_rate ? get_field(bytes + 16) : 0;
    record->zoned = record->extended && size >= kZonedRecordSize;
    record->zone_offset = record->zoned ? get_field(bytes + 20) : 0;
    record->pending = record->zoned && size >= kExtendedRecordSize && get_field(bytes + 24) == record->reference_time;
    // Without a note the after fields, the step and the noted clock keep whatever the caller's
    // record held; they mean something only while pending is true.
    if (!record->pending) return;
    record->after_reference_time = get_field(bytes + 28);
    record->after_total_correction = get_field(bytes + 32);
    record->after_total_elapsed = get_field(bytes + 36);
    record->after_carried_elapsed = get_field(bytes + 40);
    record->step_seconds = get_field(bytes + 44);
    record->noted.real_ms = get_wide(bytes + 48);
    record->noted.boot_ms = get_wide(bytes + 56);
    for (size_t i = 0; i < sizeof record->noted.boot; ++i) record->noted.boot[i] = bytes[64 + i];
}

// Only the reference times are shifted, since the totals and the carried time are spans and do not
// depend on a zone. A record that names no zone is taken to be on the current scale already: its
// numbers stay and it just gains the offset.
void adopt_current_scale(CalibrationRecord* record) {
    int32_t now_offset = 0;
    if (!platform::calibration_scale_offset(&now_offset)) {
        record->zoned = false;  // a scale without a zone: the clock's own
        return;
    }
    // A moment on the scale is UTC plus the offset: the same moment on
    // another zone's scale differs by the offsets' difference.
    if (record->zoned && record->zone_offset != now_offset) {
        // For a record written at offset 3600 and read at 7200 the shift is 3600, so its reference
        // time grows by an hour. Unsigned arithmetic lets the stored low 32 bits wrap instead of
        // overflowing.
        const uint32_t shift = static_cast<uint32_t>(now_offset) - static_cast<uint32_t>(record->zone_offset);
        record->reference_time = as_signed32(static_cast<uint32_t>(record->reference_time) + shift);
        record->after_reference_time = as_signed32(static_cast<uint32_t>(record->after_reference_time) + shift);
        record->zone_shifted = true;
    }
    record->zoned = true;
    record->zone_offset = now_offset;
}

void report_unopened(platform::FileMode mode) {
    platform::err_format("Unable to %s calibration file %s!\n", mode_verb(mode), calibration_path());
    const char* reason = platform::file_refusal();
    if (reason != nullptr) platform::err_format("Reason: %s.\n", reason);
}

platform::File* open_calibration_file(platform::FileMode mode) {
    platform::File* file = platform::calibration_file_open(mode);
    if (file == nullptr) report_unopened(mode);
    return file;
}

// The record and its extension; anything after them is not read.
platform::File* load_calibration(platform::FileMode mode, CalibrationRecord* record) {
    // On success the file is returned still open and the caller must release it, usually through
    // one of the save functions.
    platform::File* file = open_calibration_file(mode);
    if (file == nullptr) return nullptr;
    uint8_t bytes[kExtendedRecordSize];
    size_t got = 0;
    // A read may deliver fewer bytes than asked for, so reading goes on until the buffer is full
    // or a read returns nothing.
    while (got < sizeof bytes) {
        const size_t n = platform::file_read(file, bytes + got, sizeof bytes - got);
        if (n == 0) break;
        got += n;
    }
    if (got < kCalibrationRecordSize) {
        platform::file_close(file);
        platform::err_format("Calibration file %s is damaged (%u bytes, expected %u).\n", calibration_path(),
                             static_cast<unsigned>(got), static_cast<unsigned>(kCalibrationRecordSize));
        return nullptr;
    }
    decode_calibration(bytes, got, record);
    // At most 80 bytes are read, so the count fits in 8 bits.
    record->read_size = static_cast<uint8_t>(got);
    // Needs the zone offset just decoded, and runs before the noted step is settled so that
    // settling sees moments on the scale in force.
    adopt_current_scale(record);
    settle_noted_step(record);
    return file;
}

void report_unwritable() { platform::err_format("Unable to write calibration file %s!\n", calibration_path()); }

namespace {

// Without the note of a step: only the step itself writes one.
bool write_record(platform::File* file, const CalibrationRecord* record) {
    // Clearing the flag on a copy leaves the caller's note intact and limits the encoded size to
    // 24 bytes.
    CalibrationRecord plain = *record;
    plain.pending = false;
    uint8_t bytes[kExtendedRecordSize];
    const size_t size = encode_calibration(&plain, bytes);
    // Rewinding is needed because load_calibration leaves the position after the bytes it read. A
    // short write counts as a failure.
    return platform::file_rewind(file) && platform::file_write(file, bytes, size) == size;
}

}  // namespace

bool save_calibration(platform::File* file, const CalibrationRecord* record) {
    if (!write_record(file, record)) {
        // Only a failed write closes the file here; file_commit releases it even when it fails, so
        // closing again after that would release it twice.
        platform::file_close(file);
    } else if (platform::file_commit(file)) {
        return true;
    }
    report_unwritable();
    return false;
}

bool save_quietly(platform::File* file, const CalibrationRecord* record) {
    if (write_record(file, record)) return platform::file_commit(file);
    platform::file_close(file);
    return false;
}

// On true the file is still open, and the caller has to finish with commit_calibration.
bool stage_calibration(platform::File* file, const CalibrationRecord* record) {
    if (write_record(file, record) && platform::file_stage(file)) return true;
    platform::file_close(file);
    return false;
}

bool commit_calibration(platform::File* file) { return platform::file_commit(file); }

// On true the file stays open and remains the caller's to release.
bool require_trusted_calibration_file(platform::File* file) {
    if (platform::file_trusted(file)) return true;
    platform::err_format("Calibration file %s is not used to set the clock: %s.\n", calibration_path(),
                         platform::file_refusal());
    platform::file_close(file);
    return false;
}

// Failure to get the lock shows only through held(), so the holder must test that before touching
// the file.
CalibrationLock::CalibrationLock() : held_(platform::calibration_file_lock()) {}

CalibrationLock::~CalibrationLock() {
    // A lock that was not obtained must not be given back.
    if (held_) platform::calibration_file_unlock();
}
