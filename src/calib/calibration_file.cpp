// Where the calibration file lies and how its one record is read and
// written. The record is always moved byte by byte, least significant byte
// first, so every build (and both editions) shares one file format.
#include "calib/calibration_file.h"

#include "platform/output.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr char kFileName[] = "kep.dat";

// Room for a long program path plus the file name. A path that does not
// fit is not cut short (that would name some other file): it is refused
// when the file is first needed.
constexpr size_t kPathRoom = 1024;

char path_text[kPathRoom] = "kep.dat";
bool path_fits = true;
bool path_named = false;  // the user named the file: a refusal must say so

const char* mode_verb(platform::FileMode mode) {
    return mode == platform::FileMode::create ? "create" : "open";
}

}  // namespace

void set_calibration_path(const char* program_path) {
    // Keep everything up to and including the last separator; a bare name
    // leaves the directory part empty: the current directory.
    const char separator = platform::path_separator();
    path_named = false;
    size_t directory_length = 0;
    for (size_t i = 0; program_path[i] != '\0'; ++i) {
        if (program_path[i] == separator) directory_length = i + 1;
    }
    path_fits = directory_length + sizeof kFileName <= sizeof path_text;
    if (!path_fits) {
        path_text[0] = '\0';
        return;
    }
    for (size_t i = 0; i < directory_length; ++i) path_text[i] = program_path[i];
    text::copy(path_text + directory_length, sizeof path_text - directory_length, kFileName);
}

void set_calibration_file(const char* path) {
    path_named = true;
    path_fits = text::length(path) < sizeof path_text;
    if (path_fits) {
        text::copy(path_text, sizeof path_text, path);
    } else {
        path_text[0] = '\0';
    }
}

const char* calibration_path() {
    if (!path_fits) {
        platform::fail(path_named ? "The calibration file's name is too long."
                                  : "The program's directory name is too long to hold the calibration file's path.");
    }
    return path_text;
}

bool calibration_file_exists() { return platform::file_exists(calibration_path()); }

namespace {

void put_field(int32_t field, uint8_t* bytes) {
    const uint32_t value = static_cast<uint32_t>(field);
    for (size_t b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>((value >> (8 * b)) & 0xFFu);
}

int32_t get_field(const uint8_t* bytes) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b) value |= static_cast<uint32_t>(bytes[b]) << (8 * b);
    // Two's complement by arithmetic, not by a cast of an out-of-range value.
    return value <= 0x7FFFFFFFu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

}  // namespace

size_t encode_calibration(const CalibrationRecord* record, uint8_t bytes[kExtendedRecordSize]) {
    put_field(record->reference_time, bytes);
    put_field(record->total_correction, bytes + 4);
    put_field(record->total_elapsed, bytes + 8);
    if (record->carried_elapsed == 0 && !record->extended) return kCalibrationRecordSize;
    put_field(record->reference_time, bytes + 12);
    put_field(record->carried_elapsed, bytes + 16);
    return kExtendedRecordSize;
}

void decode_calibration(const uint8_t* bytes, size_t size, CalibrationRecord* record) {
    record->reference_time = get_field(bytes);
    record->total_correction = get_field(bytes + 4);
    record->total_elapsed = get_field(bytes + 8);
    // The extension belongs to the reference it was written with; bytes that
    // do not are left alone, as whatever follows the record always was.
    record->extended = size >= kExtendedRecordSize && get_field(bytes + 12) == record->reference_time;
    // Carried time counts only in a calibration that has a rate.
    const bool has_rate = record->total_elapsed != 0 && record->total_correction != 0;
    record->carried_elapsed = record->extended && has_rate ? get_field(bytes + 16) : 0;
}

platform::File* open_calibration_file(platform::FileMode mode) {
    platform::File* file = platform::file_open(calibration_path(), mode);
    if (file == nullptr) {
        platform::err_format("Unable to %s calibration file %s!\n", mode_verb(mode), calibration_path());
        const char* reason = platform::file_refusal();
        if (reason != nullptr) platform::err_format("Reason: %s.\n", reason);
        platform::exit_program(255);
    }
    return file;
}

// The record and its extension; anything after them is not read.
void read_calibration(platform::File* file, CalibrationRecord* record) {
    uint8_t bytes[kExtendedRecordSize];
    size_t got = 0;
    while (got < sizeof bytes) {
        const size_t n = platform::file_read(file, bytes + got, sizeof bytes - got);
        if (n == 0) break;
        got += n;
    }
    if (got < kCalibrationRecordSize) {
        platform::err_format("Calibration file %s is damaged (%u bytes, expected %u).\n", calibration_path(),
                             static_cast<unsigned>(got), static_cast<unsigned>(kCalibrationRecordSize));
        platform::exit_program(255);
    }
    decode_calibration(bytes, got, record);
}

void write_calibration(platform::File* file, const CalibrationRecord* record) {
    uint8_t bytes[kExtendedRecordSize];
    const size_t size = encode_calibration(record, bytes);
    if (platform::file_write(file, bytes, size) != size) {
        platform::err_format("Unable to write calibration file %s!\n", calibration_path());
        platform::exit_program(255);
    }
}

bool stage_calibration(platform::File* file, const CalibrationRecord* record) {
    uint8_t bytes[kExtendedRecordSize];
    const size_t size = encode_calibration(record, bytes);
    if (platform::file_rewind(file) && platform::file_write(file, bytes, size) == size &&
        platform::file_prepare(file)) {
        return true;
    }
    platform::file_discard(file);
    return false;
}

void rewind_calibration_file(platform::File* file) {
    if (!platform::file_rewind(file)) {
        platform::err_format("Unable to write calibration file %s!\n", calibration_path());
        platform::exit_program(255);
    }
}

void close_calibration_file(platform::File* file) {
    if (!platform::file_close(file)) {
        platform::err_format("Unable to write calibration file %s!\n", calibration_path());
        platform::exit_program(255);
    }
}

void require_trusted_calibration_file(platform::File* file) {
    if (!platform::file_trusted(file)) {
        platform::err_format("Calibration file %s is not used to set the clock: %s.\n", calibration_path(),
                             platform::file_refusal());
        platform::exit_program(255);
    }
}

void lock_calibration_file() { platform::file_lock(calibration_path()); }
void unlock_calibration_file() { platform::file_unlock(); }
