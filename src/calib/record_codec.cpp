// Every field is moved byte by byte, least significant byte first, so that
// every build (and both editions) shares one file format.
#include "calib/record_codec.h"

#include "shared/signed_bits.h"

namespace {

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
    return value <= 0x7FFFFFFFFFFFFFFFull ? static_cast<int64_t>(value) : -static_cast<int64_t>(~value) - 1;
}

void put_totals(const CalibrationTotals& totals, uint8_t* bytes) {
    put_field(totals.reference_time, bytes);
    put_field(totals.total_correction, bytes + 4);
    put_field(totals.total_elapsed, bytes + 8);
}

void get_totals(const uint8_t* bytes, CalibrationTotals* totals) {
    totals->reference_time = get_field(bytes);
    totals->total_correction = get_field(bytes + 4);
    totals->total_elapsed = get_field(bytes + 8);
}

}  // namespace

size_t encode_record(const RecordImage* image, uint8_t bytes[kExtendedRecordSize]) {
    const CalibrationTotals& totals = image->record.totals;
    const RecordExtension& extension = image->record.extension;
    put_totals(totals, bytes);
    if (extension.carried_elapsed == 0 && !extension.kept && !extension.zoned) return kCalibrationRecordSize;
    put_field(totals.reference_time, bytes + 12);
    put_field(extension.carried_elapsed, bytes + 16);
    if (!extension.zoned) return kCarryingRecordSize;
    put_field(extension.zone_offset, bytes + 20);
    const StepNote& note = image->note;
    if (!note.present) return kZonedRecordSize;
    put_field(totals.reference_time, bytes + 24);
    put_totals(note.after, bytes + 28);
    put_field(note.after_carried_elapsed, bytes + 40);
    put_field(note.step_seconds, bytes + 44);
    put_wide(note.noted.real_ms, bytes + 48);
    put_wide(note.noted.boot_ms, bytes + 56);
    for (size_t i = 0; i < sizeof note.noted.boot; ++i) bytes[64 + i] = note.noted.boot[i];
    return kExtendedRecordSize;
}

void decode_record(const uint8_t* bytes, size_t size, RecordImage* image) {
    *image = RecordImage{};
    CalibrationTotals& totals = image->record.totals;
    RecordExtension& extension = image->record.extension;
    get_totals(bytes, &totals);
    // The extension belongs to the reference it was written with; bytes that
    // do not are left alone, as whatever follows the record always was.
    extension.kept = size >= kCarryingRecordSize && get_field(bytes + 12) == totals.reference_time;
    // Carried time counts only in a calibration that has a rate.
    const bool has_rate = totals.total_elapsed != 0 && totals.total_correction != 0;
    extension.carried_elapsed = extension.kept && has_rate ? get_field(bytes + 16) : 0;
    extension.zoned = extension.kept && size >= kZonedRecordSize;
    extension.zone_offset = extension.zoned ? get_field(bytes + 20) : 0;
    StepNote& note = image->note;
    note.present = extension.zoned && size >= kExtendedRecordSize && get_field(bytes + 24) == totals.reference_time;
    if (!note.present) return;
    get_totals(bytes + 28, &note.after);
    note.after_carried_elapsed = get_field(bytes + 40);
    note.step_seconds = get_field(bytes + 44);
    note.noted.real_ms = get_wide(bytes + 48);
    note.noted.boot_ms = get_wide(bytes + 56);
    for (size_t i = 0; i < sizeof note.noted.boot; ++i) note.noted.boot[i] = bytes[64 + i];
}

void shift_record(RecordImage* image, uint32_t shift) {
    int32_t* const moments[] = {&image->record.totals.reference_time, &image->note.after.reference_time};
    for (int32_t* moment : moments) *moment = as_signed32(static_cast<uint32_t>(*moment) + shift);
}
