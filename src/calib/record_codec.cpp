// Every field is moved byte by byte, least significant byte first, so that
// every build (and both editions) shares one file format.
#include "calib/record_codec.h"

#include "shared/signed_bits.h"

namespace {

constexpr int32_t kGuardMark = 0x3250454B;  // "KEP2"
constexpr size_t kLegacyCarrying = 20;      // earlier versions' sizes
constexpr size_t kLegacyZoned = 24;
constexpr size_t kLegacyNoted = 80;
constexpr size_t kGuardAt = 80;
constexpr int32_t kModelMark = 0x3350454B;  // "KEP3"
constexpr size_t kModelAt = kGuardedRecordSize;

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
    put_field(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(field))), bytes);
    put_field(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(field) >> 32)), bytes + 4);
}

int64_t get_wide(const uint8_t* bytes) {
    const uint64_t value = static_cast<uint32_t>(get_field(bytes)) |
                           static_cast<uint64_t>(static_cast<uint32_t>(get_field(bytes + 4))) << 32;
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

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), bit by bit:
// a few dozen bytes are checked once a run.
uint32_t crc32(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_point(const ModelPoint& point, uint8_t* bytes) {
    put_wide(point.running_ms, bytes);
    put_wide(point.carried_ms, bytes + 8);
    put_wide(point.applied_us, bytes + 16);
}

void get_point(const uint8_t* bytes, ModelPoint* point) {
    point->running_ms = get_wide(bytes);
    point->carried_ms = get_wide(bytes + 8);
    point->applied_us = get_wide(bytes + 16);
}

// The model's block, from offset 104 (b below): mark, size, the guard's CRC,
// flags, the two rates, the fit's information, the anchor (boot, its
// clocks, the frequency in force), the accounting now and when the RTC was
// written, that moment, the totals' carried corrections, and the CRC.
void put_model(const ClockModel& model, uint8_t* b) {
    put_field(kModelMark, b);
    put_field(static_cast<int32_t>(kModelledRecordSize - kModelAt), b + 4);
    const uint8_t* const guard_crc = b - 4;
    for (size_t i = 0; i < 4; ++i) b[8 + i] = guard_crc[i];
    put_field(static_cast<int32_t>(model.flags), b + 12);
    put_field(model.running_ppb, b + 16);
    put_field(model.rtc_ppb, b + 20);
    put_wide(model.info_running, b + 24);
    put_wide(model.info_cross, b + 32);
    put_wide(model.info_carried, b + 40);
    for (size_t i = 0; i < sizeof model.boot; ++i) b[48 + i] = model.boot[i];
    put_wide(model.anchor_running_ms, b + 64);
    put_wide(model.anchor_boot_ms, b + 72);
    put_field(model.frequency_ppb, b + 80);
    put_point(model.now, b + 84);
    put_point(model.written, b + 108);
    put_wide(model.rtc_written_ms, b + 132);
    put_wide(model.totals_carry_us, b + 140);
    put_field(static_cast<int32_t>(crc32(b, 148)), b + 148);
}

void get_model(const uint8_t* b, ClockModel* model) {
    model->flags = static_cast<uint32_t>(get_field(b + 12));
    model->running_ppb = get_field(b + 16);
    model->rtc_ppb = get_field(b + 20);
    model->info_running = get_wide(b + 24);
    model->info_cross = get_wide(b + 32);
    model->info_carried = get_wide(b + 40);
    for (size_t i = 0; i < sizeof model->boot; ++i) model->boot[i] = b[48 + i];
    model->anchor_running_ms = get_wide(b + 64);
    model->anchor_boot_ms = get_wide(b + 72);
    model->frequency_ppb = get_field(b + 80);
    get_point(b + 84, &model->now);
    get_point(b + 108, &model->written);
    model->rtc_written_ms = get_wide(b + 132);
    model->totals_carry_us = get_wide(b + 140);
}

// What follows the guarded record: nothing, the model's block (read into
// *model when it is whole and belongs to the bytes before it), or damage.
RecordRead read_model(const uint8_t* bytes, size_t size, size_t guarded, ClockModel* model) {
    if (size == guarded) return RecordRead::extended;
    if (guarded != kModelAt || size < kModelledRecordSize || get_field(bytes + kModelAt) != kModelMark ||
        get_field(bytes + kModelAt + 4) != static_cast<int32_t>(kModelledRecordSize - kModelAt)) {
        return RecordRead::damaged;
    }
    const uint8_t* b = bytes + kModelAt;
    if (static_cast<uint32_t>(get_field(b + 148)) != crc32(b, 148)) return RecordRead::damaged;
    // A guarded record rewritten by a version that keeps no model leaves a
    // block that is no longer its own: no model.
    if (get_field(b + 8) != get_field(bytes + kModelAt - 4)) return RecordRead::extended;
    get_model(b, model);
    if ((model->flags & ClockModel::kPresent) == 0) *model = ClockModel{};
    return RecordRead::extended;
}

void get_note(const uint8_t* bytes, StepNote* note) {
    note->present = true;
    get_totals(bytes + 28, &note->after);
    note->step_seconds = get_field(bytes + 44);
    note->noted.real_ms = get_wide(bytes + 48);
    note->noted.boot_ms = get_wide(bytes + 56);
    for (size_t i = 0; i < sizeof note->noted.boot; ++i) note->noted.boot[i] = bytes[64 + i];
}

// A file of an earlier version: its total elapsed left out the carried
// time, which the totals now count.
RecordRead decode_legacy(const uint8_t* bytes, size_t size, RecordImage* image) {
    CalibrationRecord& record = image->record;
    const int32_t carried = get_field(bytes + 16);
    // Carried time counted only in a calibration that had a rate.
    const bool has_rate = record.totals.total_elapsed != 0 && record.totals.total_correction != 0;
    record.extension.carried_elapsed = has_rate ? carried : 0;
    record.totals.total_elapsed = as_signed32(static_cast<uint32_t>(record.totals.total_elapsed) +
                                              static_cast<uint32_t>(record.extension.carried_elapsed));
    record.extension.zoned = size >= kLegacyZoned;
    record.extension.zone_offset = record.extension.zoned ? get_field(bytes + 20) : 0;
    if (size >= kLegacyNoted && get_field(bytes + 24) == record.totals.reference_time) {
        get_note(bytes, &image->note);
        image->note.after_carried_elapsed = get_field(bytes + 40);
        image->note.after.total_elapsed = as_signed32(static_cast<uint32_t>(image->note.after.total_elapsed) +
                                                      static_cast<uint32_t>(image->note.after_carried_elapsed));
    }
    return RecordRead::extended;
}

}  // namespace

size_t encode_record(const RecordImage* image, const ClockModel* model, bool with_extension,
                     uint8_t bytes[kLargestRecordWritten]) {
    const CalibrationTotals& totals = image->record.totals;
    put_totals(totals, bytes);
    if (!with_extension) return kCalibrationRecordSize;
    for (size_t i = kCalibrationRecordSize; i < kLargestRecordWritten; ++i) bytes[i] = 0;
    const RecordExtension& extension = image->record.extension;
    const StepNote& note = image->note;
    put_field(totals.reference_time, bytes + 12);
    put_field(extension.zone_offset, bytes + 20);
    put_field(note.present ? totals.reference_time : ~totals.reference_time, bytes + 24);
    if (note.present) {
        put_totals(note.after, bytes + 28);
        put_field(note.step_seconds, bytes + 44);
        put_wide(note.noted.real_ms, bytes + 48);
        put_wide(note.noted.boot_ms, bytes + 56);
        for (size_t i = 0; i < sizeof note.noted.boot; ++i) bytes[64 + i] = note.noted.boot[i];
    }
    put_field(kGuardMark, bytes + kGuardAt);
    put_field(static_cast<int32_t>(kGuardedRecordSize), bytes + 84);
    put_field(extension.carried_elapsed, bytes + 88);
    put_field(note.after_carried_elapsed, bytes + 92);
    // 96: flags, none yet.
    put_field(static_cast<int32_t>(crc32(bytes + 12, kGuardedRecordSize - 16)), bytes + kGuardedRecordSize - 4);
    if (model == nullptr || !model->has(ClockModel::kPresent)) return kGuardedRecordSize;
    put_model(*model, bytes + kModelAt);
    return kModelledRecordSize;
}

RecordRead decode_record(const uint8_t* bytes, size_t size, bool with_extension, RecordImage* image,
                         ClockModel* model) {
    *image = RecordImage{};
    *model = ClockModel{};
    CalibrationRecord& record = image->record;
    get_totals(bytes, &record.totals);
    if (!with_extension || size < kLegacyCarrying) return RecordRead::plain;
    const bool marked = size >= kGuardAt + 8 && get_field(bytes + kGuardAt) == kGuardMark;
    if (!marked) {
        // Earlier versions wrote 20, 24 or 80 bytes and nothing after them.
        if (size > kLegacyNoted) return RecordRead::damaged;
        return get_field(bytes + 12) == record.totals.reference_time ? decode_legacy(bytes, size, image)
                                                                     : RecordRead::plain;
    }
    const int32_t guarded = get_field(bytes + 84);
    if (guarded < static_cast<int32_t>(kGuardedRecordSize) || static_cast<size_t>(guarded) > size ||
        static_cast<size_t>(guarded) > kModelAt) {
        return RecordRead::damaged;
    }
    const size_t end = static_cast<size_t>(guarded);
    if (static_cast<uint32_t>(get_field(bytes + end - 4)) != crc32(bytes + 12, end - 16)) return RecordRead::damaged;
    // Whole, but no longer the 12 bytes' own: rewritten in place by a
    // writer that knows only them.
    if (get_field(bytes + 12) != record.totals.reference_time) return RecordRead::plain;
    if (read_model(bytes, size, end, model) == RecordRead::damaged) return RecordRead::damaged;
    record.extension.carried_elapsed = get_field(bytes + 88);
    record.extension.zoned = true;
    record.extension.zone_offset = get_field(bytes + 20);
    if (get_field(bytes + 24) == record.totals.reference_time) {
        get_note(bytes, &image->note);
        image->note.after_carried_elapsed = get_field(bytes + 92);
    }
    return RecordRead::extended;
}

void shift_record(RecordImage* image, uint32_t shift) {
    int32_t* const moments[] = {&image->record.totals.reference_time, &image->note.after.reference_time};
    for (int32_t* moment : moments) *moment = as_signed32(static_cast<uint32_t>(*moment) + shift);
}
