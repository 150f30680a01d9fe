// The one owner of the calibration file: the lock, the reading of its
// record, the note of a step, the staging, the commit and the release. No
// other file of the calibration touches the platform's file operations.
//
// Every operation that returns false has said why on standard error
// ("Unable to open calibration file ...!", "... is damaged ...") and left
// the file as it was.
#ifndef KEP_CALIB_RECORD_FILE_H
#define KEP_CALIB_RECORD_FILE_H

#include <stdint.h>

#include "calib/plans.h"
#include "calib/record_codec.h"
#include "platform/platform.h"

// The name messages give the file: the platform's, for wherever it lies.
const char* calibration_path();
// false, having said why, when the platform cannot name the file (a name
// too long to hold). Every action asks this before it touches the file.
bool calibration_file_named();
bool calibration_file_exists();
// "Unable to write calibration file ...!"
void report_unwritable();

// A record that starts now names the zone its moments are on, where the
// platform's scale has one.
void name_current_zone(CalibrationRecord* record);

class RecordFile {
public:
    RecordFile() = default;
    // Releases the file (committing nothing) and the lock.
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Held around each whole read-modify-write of the record, so that two
    // runs at once never lose an update.
    bool lock();
    // Opened (read or update) and its record read, its moments moved onto
    // the scale in force (the zone may have changed since it was written).
    // A file that does not hold a whole record is reported as damaged (its
    // values would be guesses) and released.
    bool load(platform::FileMode mode);
    // Opened to be replaced; nothing is read.
    bool create();
    // Before a new calibration replaces the record: a step noted in it that
    // was made is followed by the RTC first, as a settling run does (false,
    // said why, when it cannot be).
    bool settle_before_replacing();
    // Released, committing nothing.
    void close();

    // What load() read (and settle_noted_step() made of it). A record whose
    // extension is damaged holds its 12 bytes alone.
    const CalibrationRecord& record() const { return image_.record; }
    // The clock model the file keeps (none: its kPresent flag clear), and
    // the one the next save or stage writes (as read, unless replaced).
    const ClockModel& model() const { return model_; }
    void keep_model(const ClockModel& model) { next_model_ = model; }

    // A step noted by a run that was killed: made or not, as the clock
    // tells, and the record made the one that goes with the clock, which
    // replaces the note in the file at once (where the file can be
    // written: a failure leaves the note for the next run, saying nothing);
    // where the clock cannot tell (after a restart), the note stays. A step
    // made may have been killed before the RTC followed it: a run that may
    // set clocks writes the RTC from the system clock first (false, said
    // why, when it cannot: the note stays); the view says so and leaves
    // the note.
    enum class Settling : uint8_t { may_set_clocks, view };
    bool settle_noted_step(Settling settling);
    // When the note could not be settled: says so, with the remedy, and
    // returns true.
    bool refused_for_unsettled_step() const;
    // When the record's extension failed its guard or its bounds: says so
    // ("Calibration file ... is damaged: ...", then not_made and the
    // remedy) and returns true.
    bool refused_for_damage(const char* not_made) const;
    // The same, as a warning for a report that goes on with the 12 bytes.
    void warn_of_damage() const;

    // Before the record sets the clock: a file that the platform does not
    // trust for that (one that another user could have written, when the
    // program runs as the superuser) is refused with the reason and released.
    bool trusted();

    // The record written as the file's whole new contents (a create), or
    // over its start (an update), and committed; released either way.
    bool save(const CalibrationRecord* record);
    // The record written and staged (flushed beside the file), so that only
    // the commit can still fail. false: nothing changed, and it is released.
    bool stage(const CalibrationRecord* record);
    // Commits what was staged; released either way.
    bool commit();

    // Before a step of the clock by step_seconds that leads to after: the
    // record read, with the step noted, committed, and the file opened again
    // for the record after. not_noted: the platform cannot tell one boot
    // from another, and nothing was written. failed (said why): also where
    // the host's boot identity cannot be read, so that no step is made
    // that a kill could leave un-noted.
    enum class Noting : uint8_t { noted, not_noted, failed };
    Noting note_step(const CalibrationRecord* after, int32_t step_seconds);
    // After a step that did not happen: the record as read, without the
    // note, so that a restart before the next run does not leave it
    // unsettled. Said nothing; a failure leaves the note, which the next
    // run settles as not made.
    void withdraw_note();

private:
    bool open(platform::FileMode mode);
    bool read_image(bool quietly);
    NoteVerdict judge_noted_step() const;
    bool rtc_follows_made_step();
    bool write(const RecordImage* image, const ClockModel* model, bool with_extension);
    const char* damage() const;

    platform::File* file_ = nullptr;
    platform::FileMode mode_ = platform::FileMode::read;
    bool locked_ = false;
    RecordImage image_{};
    ClockModel model_{};
    ClockModel next_model_{};
    // How the record was read: what was found wrong with it, and, so that a
    // withdrawn note leaves it in the shape it had, whether it held the 12
    // bytes alone and had its moments moved onto the zone in force.
    RecordRead read_ = RecordRead::plain;
    RecordCheck check_ = RecordCheck::sound;
    bool zone_shifted_ = false;
};

#endif
