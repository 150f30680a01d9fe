#include "calib/record_file.h"

#include "platform/output.h"
#include "platform/platform.h"

namespace {

const char* mode_verb(platform::FileMode mode) { return mode == platform::FileMode::create ? "create" : "open"; }

void report_unopened(platform::FileMode mode) {
    platform::err_format("Unable to %s calibration file %s!\n", mode_verb(mode), calibration_path());
    const char* reason = platform::file_refusal();
    if (reason != nullptr) platform::err_format("Reason: %s.\n", reason);
}

// A moment on the scale is UTC plus the offset: the same moment on another
// zone's scale differs by the offsets' difference. true when it moved.
bool adopt_current_scale(RecordImage* image) {
    RecordExtension& extension = image->record.extension;
    int32_t now_offset = 0;
    if (!platform::calibration_scale_offset(&now_offset)) {
        extension.zoned = false;  // a scale without a zone: the clock's own
        return false;
    }
    const bool shifted = extension.zoned && extension.zone_offset != now_offset;
    if (shifted) shift_record(image, static_cast<uint32_t>(now_offset) - static_cast<uint32_t>(extension.zone_offset));
    extension.zoned = true;
    extension.zone_offset = now_offset;
    return shifted;
}

}  // namespace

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

void report_unwritable() { platform::err_format("Unable to write calibration file %s!\n", calibration_path()); }

void name_current_zone(CalibrationRecord* record) {
    RecordImage image{*record, StepNote{}};
    (void)adopt_current_scale(&image);
    *record = image.record;
}

RecordFile::~RecordFile() {
    close();
    if (locked_) platform::calibration_file_unlock();
}

bool RecordFile::lock() {
    locked_ = platform::calibration_file_lock();
    return locked_;
}

bool RecordFile::open(platform::FileMode mode) {
    close();
    file_ = platform::calibration_file_open(mode);
    if (file_ == nullptr) report_unopened(mode);
    return file_ != nullptr;
}

void RecordFile::close() {
    if (file_ != nullptr) platform::file_close(file_);
    file_ = nullptr;
}

// The record and its extension; anything after them is not read.
bool RecordFile::load(platform::FileMode mode) {
    if (!open(mode)) return false;
    uint8_t bytes[kExtendedRecordSize];
    size_t got = 0;
    while (got < sizeof bytes) {
        const size_t n = platform::file_read(file_, bytes + got, sizeof bytes - got);
        if (n == 0) break;
        got += n;
    }
    if (got < kCalibrationRecordSize) {
        close();
        platform::err_format("Calibration file %s is damaged (%u bytes, expected %u).\n", calibration_path(),
                             static_cast<unsigned>(got), static_cast<unsigned>(kCalibrationRecordSize));
        return false;
    }
    decode_record(bytes, got, &image_);
    read_size_ = static_cast<uint8_t>(got);
    zone_shifted_ = adopt_current_scale(&image_);
    return true;
}

bool RecordFile::create() { return open(platform::FileMode::create); }

NoteVerdict RecordFile::settle_noted_step() {
    if (!image_.note.present) return NoteVerdict::none;
    platform::BootClock now{};
    const NoteVerdict verdict =
        judge_note(&image_.note, platform::boot_clock(&now) == platform::BootIdentity::known ? &now : nullptr);
    settle_note(&image_, verdict);
    return verdict;
}

bool RecordFile::refused_for_unsettled_step() const {
    if (!image_.note.present) return false;
    platform::err_text(
        "The last adjustment was cut short before the machine was restarted, and whether it set the clock cannot "
        "be told - no adjustment made.\n");
    platform::err_text("Use -rr if the clock is right now, or -n to start a new calibration.\n");
    return true;
}

bool RecordFile::trusted() {
    if (platform::file_trusted(file_)) return true;
    platform::err_format("Calibration file %s is not used to set the clock: %s.\n", calibration_path(),
                         platform::file_refusal());
    close();
    return false;
}

bool RecordFile::write(const RecordImage* image) {
    uint8_t bytes[kExtendedRecordSize];
    const size_t size = encode_record(image, bytes);
    if (platform::file_rewind(file_) && platform::file_write(file_, bytes, size) == size) return true;
    close();
    return false;
}

bool RecordFile::save(const CalibrationRecord* record) {
    // Without the note of a step: only the step itself writes one.
    const RecordImage image{*record, StepNote{}};
    const bool done = write(&image) && platform::file_commit(file_);
    file_ = nullptr;
    if (!done) report_unwritable();
    return done;
}

bool RecordFile::stage(const CalibrationRecord* record) {
    const RecordImage image{*record, StepNote{}};
    if (write(&image) && platform::file_stage(file_)) return true;
    close();
    return false;
}

bool RecordFile::commit() {
    const bool done = platform::file_commit(file_);
    file_ = nullptr;
    return done;
}

RecordFile::Noting RecordFile::note_step(const CalibrationRecord* after, int32_t step_seconds) {
    RecordImage noted = image_;
    switch (platform::boot_clock(&noted.note.noted)) {
        case platform::BootIdentity::known: break;
        case platform::BootIdentity::none: return Noting::not_noted;
        case platform::BootIdentity::unreadable:
            // Un-noted, a kill after the setting would leave a record that the
            // next run corrects again.
            platform::err_text("Without it a step of the clock cut short could not be told from one made.\n");
            return Noting::failed;
    }
    noted.record.extension.zoned = true;
    noted.record.extension.kept = true;
    noted.note.present = true;
    noted.note.after = after->totals;
    noted.note.after_carried_elapsed = after->extension.carried_elapsed;
    noted.note.step_seconds = step_seconds;
    const bool written = write(&noted) && platform::file_commit(file_);
    file_ = nullptr;
    if (!written) {
        report_unwritable();
        return Noting::failed;
    }
    if (open(platform::FileMode::update)) return Noting::noted;
    withdraw_note();
    return Noting::failed;
}

void RecordFile::withdraw_note() {
    // In the shape it was read: a record read without its zone, in the zone
    // it was written under, gets none now either.
    RecordImage as_read{image_.record, StepNote{}};
    if (read_size_ < kZonedRecordSize && !zone_shifted_) as_read.record.extension.zoned = false;
    close();
    file_ = platform::calibration_file_open(platform::FileMode::update);
    if (file_ == nullptr) return;
    if (write(&as_read)) (void)platform::file_commit(file_);
    file_ = nullptr;
}
