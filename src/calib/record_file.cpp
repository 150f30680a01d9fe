#include "calib/record_file.h"

#include "platform/output.h"
#include "platform/platform.h"

namespace {

const char* mode_verb(platform::FileMode mode) { return mode == platform::FileMode::create ? "create" : "open"; }

// Where the platform's scale has a zone (the Linux host) the record keeps
// its extension; elsewhere the 12 bytes alone are read and written. Asked
// each time, so that a build whose platform never keeps it (DOS) leaves the
// extension's code out.
bool keeps_extension() {
    int32_t offset = 0;
    return platform::calibration_scale_offset(&offset);
}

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
    mode_ = mode;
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
    return read_image(false);
}

bool RecordFile::read_image(bool quietly) {
    uint8_t bytes[kLargestRecordRead];
    size_t got = 0;
    while (got < sizeof bytes) {
        const size_t n = platform::file_read(file_, bytes + got, sizeof bytes - got);
        if (n == 0) break;
        got += n;
    }
    if (got < kCalibrationRecordSize) {
        close();
        if (quietly) return false;
        platform::err_format("Calibration file %s is damaged (%u bytes, expected %u).\n", calibration_path(),
                             static_cast<unsigned>(got), static_cast<unsigned>(kCalibrationRecordSize));
        return false;
    }
    read_ = decode_record(bytes, got, keeps_extension(), &image_, &model_);
    check_ = keeps_extension() && read_ == RecordRead::extended ? check_record(&image_, &model_) : RecordCheck::sound;
    if (check_ != RecordCheck::sound) {
        image_.record.extension = RecordExtension{};
        image_.note = StepNote{};
    }
    if (read_ != RecordRead::extended || check_ != RecordCheck::sound) model_ = ClockModel{};
    next_model_ = model_;
    zone_shifted_ = adopt_current_scale(&image_);
    return true;
}

bool RecordFile::create() { return open(platform::FileMode::create); }

NoteVerdict RecordFile::judge_noted_step() const {
    platform::BootClock now{};
    const bool known = platform::boot_clock(&now) == platform::BootIdentity::known;
    return judge_note(&image_.note, known ? &now : nullptr);
}

// The kill may have come before the RTC followed the step: it follows now,
// so that the next start of the machine begins from the step.
bool RecordFile::rtc_follows_made_step() {
    const platform::SetResult rtc = platform::rtc_follow_system_clock();
    if (rtc == platform::SetResult::done || rtc == platform::SetResult::no_rtc) return true;
    platform::err_text(
        "The last adjustment was cut short after it set the system clock, and the real-time clock cannot follow it "
        "now.\n");
    return false;
}

bool RecordFile::settle_before_replacing() {
    if (!keeps_extension() || !platform::calibration_file_exists()) return true;
    file_ = platform::calibration_file_open(platform::FileMode::read);
    if (file_ == nullptr || !read_image(true)) return true;  // nothing to settle: replaced all the same
    close();
    return !image_.note.present || judge_noted_step() != NoteVerdict::made || rtc_follows_made_step();
}

bool RecordFile::settle_noted_step(Settling settling) {
    if (!keeps_extension() || !image_.note.present) return true;
    const NoteVerdict verdict = judge_noted_step();
    if (verdict == NoteVerdict::unknown) return true;
    if (verdict == NoteVerdict::made) {
        if (settling == Settling::view) {
            platform::err_text(
                "The last adjustment was cut short after it set the system clock; the real-time clock follows it at "
                "the next -d, -r, -rr or -n.\n");
            settle_note(&image_, verdict);
            image_.note.present = true;  // shown as settled, kept in the file
            return true;
        }
        if (!rtc_follows_made_step()) return false;
    }
    settle_note(&image_, verdict);
    // A step the model's accounting never saw: the next reference measures
    // nothing.
    if (verdict == NoteVerdict::made) model_.flags &= ~ClockModel::kWhole;
    next_model_ = model_;
    // The settled record replaces the note now, so that a restart before
    // the next write finds nothing left to settle.
    const platform::FileMode mode = mode_;
    const bool was_open = file_ != nullptr;
    close();
    file_ = platform::calibration_file_open(platform::FileMode::update);
    if (file_ != nullptr && write(&image_, &model_, keeps_extension())) (void)platform::file_commit(file_);
    file_ = nullptr;
    return !was_open || open(mode);
}

bool RecordFile::refused_for_unsettled_step() const {
    if (!keeps_extension() || !image_.note.present) return false;
    platform::err_text(
        "The last adjustment was cut short before the machine was restarted, and whether it set the clock cannot "
        "be told - no adjustment made.\n");
    platform::err_text("Use -rr if the clock is right now, or -n to start a new calibration.\n");
    return true;
}

const char* RecordFile::damage() const {
    if (!keeps_extension()) return nullptr;
    if (read_ == RecordRead::damaged) return "its extension fails its check";
    switch (check_) {
        case RecordCheck::sound: break;
        case RecordCheck::carried: return "its carried time is more than its rate leaves uncorrected";
        case RecordCheck::zone: return "its zone offset is beyond any zone's";
        case RecordCheck::note: return "its note of a step does not follow from its record";
        case RecordCheck::model: return "its clock model holds rates or times no clock has";
    }
    return nullptr;
}

bool RecordFile::refused_for_damage(const char* not_made) const {
    const char* why = damage();
    if (why == nullptr) return false;
    platform::err_format("Calibration file %s is damaged: %s - %s.\n", calibration_path(), why, not_made);
    platform::err_text("Use -rr if the clock is right now, or -n to start a new calibration.\n");
    return true;
}

void RecordFile::warn_of_damage() const {
    const char* why = damage();
    if (why == nullptr) return;
    platform::err_format("Calibration file %s is damaged: %s; its first 12 bytes are shown.\n", calibration_path(),
                         why);
    platform::err_text("Use -rr if the clock is right now, or -n to start a new calibration.\n");
}

bool RecordFile::trusted() {
    if (platform::file_trusted(file_)) return true;
    platform::err_format("Calibration file %s is not used to set the clock: %s.\n", calibration_path(),
                         platform::file_refusal());
    close();
    return false;
}

bool RecordFile::write(const RecordImage* image, const ClockModel* model, bool with_extension) {
    uint8_t bytes[kLargestRecordWritten];
    const size_t size = encode_record(image, model, with_extension, bytes);
    if (platform::file_rewind(file_) && platform::file_write(file_, bytes, size) == size) return true;
    close();
    return false;
}

bool RecordFile::save(const CalibrationRecord* record) {
    // Without the note of a step: only the step itself writes one.
    const RecordImage image{*record, StepNote{}};
    const bool done = write(&image, &next_model_, keeps_extension()) && platform::file_commit(file_);
    file_ = nullptr;
    if (!done) report_unwritable();
    return done;
}

bool RecordFile::stage(const CalibrationRecord* record) {
    const RecordImage image{*record, StepNote{}};
    if (write(&image, &next_model_, keeps_extension()) && platform::file_stage(file_)) return true;
    close();
    return false;
}

bool RecordFile::commit() {
    const bool done = platform::file_commit(file_);
    file_ = nullptr;
    return done;
}

RecordFile::Noting RecordFile::note_step(const CalibrationRecord* after, int32_t step_seconds) {
    if (!keeps_extension()) return Noting::not_noted;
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
    noted.note.present = true;
    noted.note.after = after->totals;
    noted.note.after_carried_elapsed = after->extension.carried_elapsed;
    noted.note.step_seconds = step_seconds;
    const bool written = write(&noted, &model_, keeps_extension()) && platform::file_commit(file_);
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
    if (!keeps_extension()) return;  // no note was written
    // In the shape it was read: a record read without its zone, in the zone
    // it was written under, gets none now either.
    const RecordImage as_read{image_.record, StepNote{}};
    const bool plain = read_ != RecordRead::extended && !zone_shifted_;
    close();
    file_ = platform::calibration_file_open(platform::FileMode::update);
    if (file_ == nullptr) return;
    if (write(&as_read, &model_, keeps_extension() && !plain)) (void)platform::file_commit(file_);
    file_ = nullptr;
}
