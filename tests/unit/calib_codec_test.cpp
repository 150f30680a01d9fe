/*
 * Checks the bytes of the calibration record in both directions: images are encoded and read back,
 * and byte strings built by hand, cut short or altered are decoded. The format grows in layers,
 * with 12 bytes of totals, then a guarded extension that may hold a note, then a clock model, and
 * each layer has to stay readable to a reader that knows only the ones before it. The tests
 * therefore tell apart three outcomes: a plain record, an extended one and a damaged one. Two
 * sample builders supply the full note and model that most of the later tests start from.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "calib/record_codec.h"

namespace {

CalibrationRecord record_of(int32_t reference, int32_t correction, int32_t elapsed, int32_t carried = 0) {
    CalibrationRecord r{};
    r.totals = CalibrationTotals{reference, correction, elapsed};
    r.extension.carried_elapsed = carried;
    return r;
}

// The string has the length encode_record() returns, so tests can check the size as well as the
// content. Without a model the record ends after the guarded part, or after the totals when
// with_extension is false.
std::string bytes_of(const RecordImage& image, bool with_extension = true, const ClockModel* model = nullptr) {
    uint8_t bytes[kLargestRecordWritten];
    const size_t size = encode_record(&image, model, with_extension, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// A test that does not care about the model passes none, and a throwaway one takes its place for
// decode_record() to fill.
RecordRead decoded(const std::string& bytes, RecordImage* image, bool with_extension = true,
                   ClockModel* model = nullptr) {
    ClockModel unused{};
    return decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), with_extension, image,
                         model != nullptr ? model : &unused);
}

// Written apart from the codec, so that expected bytes do not come from the code under test. 3600
// is 0E10 in hex and becomes 10 0E 00 00.
std::string field(int32_t value) {
    std::string text(4, '\0');
    for (int b = 0; b < 4; ++b) text[b] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
    return text;
}

// The inverse of field(); at + 4 must not pass the end. The cast to uint8_t matters where char is
// signed: E2 would widen to FFFFFFE2 and its set bits would spoil the higher bytes.
int32_t field_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + b])) << (8 * b);
    return static_cast<int32_t>(value);
}

// A record with a zone and a note of a step. The totals before and after fit together, -44 and a
// step of -15 giving -59, and the boot bytes count up from A0 so that a shifted or partial copy
// shows.
RecordImage noted_image() {
    RecordImage image{record_of(677894400, -44, 126764, 2866), StepNote{}};
    image.record.extension.zoned = true;
    image.record.extension.zone_offset = 3600;
    StepNote& note = image.note;
    note.present = true;
    note.after = CalibrationTotals{677937600, -59, 169994};
    note.after_carried_elapsed = 17;
    note.step_seconds = -15;
    note.noted.real_ms = 993816000123;
    note.noted.boot_ms = 4567;
    for (size_t i = 0; i < sizeof note.noted.boot; ++i) note.noted.boot[i] = static_cast<uint8_t>(0xA0 + i);
    return image;
}

TEST(CalibrationRecordBytes, LittleEndianFieldsInOrder) {
    // -30 is FFFFFFE2 and 86430 is 0001519E, each stored lowest byte first. The length 12 is given
    // because the last byte is zero and would otherwise be lost as the string's end.
    EXPECT_EQ(bytes_of(RecordImage{record_of(0x01020304, -30, 86430), StepNote{}}, false),
              std::string("\x04\x03\x02\x01"
                          "\xE2\xFF\xFF\xFF"
                          "\x9E\x51\x01\x00",
                          12));
    // The extremes and -1 show that all 32 bits and the sign survive in each place.
    const CalibrationTotals cases[] = {
        {0, 0, 0}, {INT32_MAX, INT32_MIN, -1}, {677894400, -45, 129645}, {-1, 1, INT32_MIN + 1}};
    for (const CalibrationTotals& c : cases) {
        for (const bool with_extension : {false, true}) {
            const std::string bytes = bytes_of(RecordImage{CalibrationRecord{c, {}}, StepNote{}}, with_extension);
            ASSERT_EQ(bytes.size(), with_extension ? kGuardedRecordSize : 12u);
            EXPECT_EQ(bytes.substr(0, 12),
                      field(c.reference_time) + field(c.total_correction) + field(c.total_elapsed));
            RecordImage back{};
            EXPECT_EQ(decoded(bytes, &back, with_extension), with_extension ? RecordRead::extended : RecordRead::plain);
            EXPECT_EQ(memcmp(&back.record.totals, &c, sizeof c), 0);
            EXPECT_FALSE(back.note.present);
        }
    }
}

TEST(CalibrationRecordBytes, TheGuardedRecordReadsBackWhole) {
    const RecordImage image = noted_image();
    RecordImage back{};
    ASSERT_EQ(decoded(bytes_of(image), &back), RecordRead::extended);
    EXPECT_EQ(back.record.totals.total_elapsed, 126764);
    EXPECT_EQ(back.record.extension.carried_elapsed, 2866);
    EXPECT_TRUE(back.record.extension.zoned);
    EXPECT_EQ(back.record.extension.zone_offset, 3600);
    ASSERT_TRUE(back.note.present);
    EXPECT_EQ(memcmp(&back.note.after, &image.note.after, sizeof image.note.after), 0);
    EXPECT_EQ(back.note.after_carried_elapsed, 17);
    EXPECT_EQ(back.note.step_seconds, -15);
    // This value needs more than 32 bits, so a field cut to 32 would show here.
    EXPECT_EQ(back.note.noted.real_ms, 993816000123);
    EXPECT_EQ(back.note.noted.boot_ms, 4567);
    EXPECT_EQ(memcmp(back.note.noted.boot, image.note.noted.boot, sizeof image.note.noted.boot), 0);
}

// A reader of the earlier version reads at most 80 bytes: the copy of the
// reference at 12, the carried time at 16, the zone at 20, a note where 24
// holds the reference again. It must find the 12 bytes' totals and no carried
// time (which the totals already count), and a note only where there is one.
TEST(CalibrationRecordBytes, AnEarlierReaderSeesTheFieldsItKnows) {
    RecordImage image = noted_image();
    std::string bytes = bytes_of(image);
    EXPECT_EQ(field_at(bytes, 12), 677894400);
    // The image carries 2866, but this place holds 0: the total elapsed already includes it, and
    // an earlier reader would add it a second time. The same goes for the note's 17 at offset 40.
    EXPECT_EQ(field_at(bytes, 16), 0);
    EXPECT_EQ(field_at(bytes, 20), 3600);
    EXPECT_EQ(field_at(bytes, 24), 677894400);
    EXPECT_EQ(field_at(bytes, 28), 677937600);
    EXPECT_EQ(field_at(bytes, 36), 169994);
    EXPECT_EQ(field_at(bytes, 40), 0);
    image.note.present = false;
    bytes = bytes_of(image);
    // The reference repeated at 24 is what marks a note for such a reader, so without a note
    // anything but the reference has to stand there.
    EXPECT_NE(field_at(bytes, 24), 677894400);
}

TEST(CalibrationRecordBytes, AnyFlippedBitOfTheExtensionIsDamage) {
    const std::string bytes = bytes_of(noted_image());
    // Starts after the 12 bytes of totals, which the guard does not cover because an older writer
    // may change them in place. Bit 100, for example, is bit 4 of byte 12. Damage costs the
    // extension and the note, while the totals are still handed back.
    for (size_t bit = 12 * 8; bit < bytes.size() * 8; ++bit) {
        std::string flipped = bytes;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        RecordImage back{};
        ASSERT_EQ(decoded(flipped, &back), RecordRead::damaged) << "bit " << bit;
        EXPECT_EQ(back.record.totals.reference_time, 677894400);
        EXPECT_FALSE(back.note.present);
    }
    RecordImage back{};
    // Four bytes short of the 104 of a guarded record.
    EXPECT_EQ(decoded(bytes.substr(0, 100), &back), RecordRead::damaged) << "cut short";
    EXPECT_EQ(decoded(bytes.substr(0, 80) + "1234", &back), RecordRead::damaged) << "no guard past 80 bytes";
}

TEST(CalibrationRecordBytes, ReadsWhatEarlierVersionsWrote) {
    // The three totals as the oldest writers left them; each case adds what a later one put
    // behind. Those writers kept carried time out of the total elapsed, so decoding adds it:
    // 126764 + 2866 = 129630. An extension counts only if it repeats the reference of the totals,
    // and with a correction of 0 there is no rate, so the carried time is dropped.
    const std::string plain = field(677894400) + field(-44) + field(126764);
    const struct {
        std::string bytes;
        RecordRead read;
        int32_t elapsed, carried;
        bool zoned;
        const char* what;
    } cases[] = {
        {plain, RecordRead::plain, 126764, 0, false, "the 12 bytes alone"},
        {plain + field(677894400) + field(2866), RecordRead::extended, 126764 + 2866, 2866, false,
         "carried time, counted into the total elapsed"},
        {plain + field(677894400) + field(-2866), RecordRead::extended, 126764 - 2866, -2866, false,
         "carried time may be negative"},
        {plain + field(677894400) + field(2866) + field(-18000), RecordRead::extended, 126764 + 2866, 2866, true,
         "a zone"},
        // A writer of 12 bytes rewrote the record in place and left the
        // extension of the reference before.
        {plain + field(677850000) + field(2866), RecordRead::plain, 126764, 0, false,
         "an extension of another reference"},
        {plain + field(677894400), RecordRead::plain, 126764, 0, false, "a cut extension"},
        {field(677894400) + field(0) + field(86400) + field(677894400) + field(2866), RecordRead::extended, 86400, 0,
         false, "no rate: nothing carried"},
    };
    for (const auto& c : cases) {
        RecordImage r{};
        EXPECT_EQ(decoded(c.bytes, &r), c.read) << c.what;
        EXPECT_EQ(r.record.totals.reference_time, 677894400) << c.what;
        EXPECT_EQ(r.record.totals.total_elapsed, c.elapsed) << c.what;
        EXPECT_EQ(r.record.extension.carried_elapsed, c.carried) << c.what;
        EXPECT_EQ(r.record.extension.zoned, c.zoned) << c.what;
    }
    // An earlier version's note, its record after counted the same way.
    std::string noted = plain + field(677894400) + field(2866) + field(3600) + field(677894400) + field(677937600) +
                        field(-59) + field(169977) + field(17) + field(-15) + std::string(32, '\x01');
    // The string is 80 bytes long, the full length of that version. The note's total takes in its
    // own carried time as well: 169977 + 17 = 169994.
    RecordImage r{};
    ASSERT_EQ(decoded(noted, &r), RecordRead::extended);
    ASSERT_TRUE(r.note.present);
    EXPECT_EQ(r.note.after.total_elapsed, 169977 + 17);
    EXPECT_EQ(r.note.after_carried_elapsed, 17);
}

TEST(CalibrationRecordBytes, TwelveByteWritersAndReaders) {
    const std::string bytes = bytes_of(noted_image());
    // Rewritten in place by a writer of the 12 bytes: the guard still holds,
    // but the extension is another reference's.
    const std::string rewritten = field(677950000) + field(-50) + field(180000) + bytes.substr(12);
    RecordImage r{};
    // Plain, not damaged: the extension still repeats 677894400 while the totals now say
    // 677950000, which is the ordinary result of an older program's write. The new totals count,
    // without the old carried time or note.
    EXPECT_EQ(decoded(rewritten, &r), RecordRead::plain);
    EXPECT_EQ(r.record.totals.total_elapsed, 180000);
    EXPECT_FALSE(r.note.present);
    // A platform that keeps the 12 bytes alone reads them whatever follows.
    EXPECT_EQ(decoded(bytes, &r, false), RecordRead::plain);
    EXPECT_EQ(r.record.extension.carried_elapsed, 0);
    EXPECT_FALSE(r.note.present);
}

}  // namespace

namespace {

// Positive and negative values, several of them beyond the range of a signed 32-bit field, so that
// a lost sign, a narrowed field or two fields exchanged would show in the comparison.
ClockModel sample_model() {
    ClockModel model{};
    model.flags = ClockModel::kPresent | ClockModel::kRunningKnown | ClockModel::kRtcKnown | ClockModel::kAnchored |
                  ClockModel::kWhole | ClockModel::kRtcWritten;
    model.running_ppb = 35012;
    model.rtc_ppb = -20004;
    model.info_running = 51840000;
    model.info_cross = -7;
    model.info_carried = 2540160000;
    for (size_t i = 0; i < sizeof model.boot; ++i) model.boot[i] = static_cast<uint8_t>(0x30 + i);
    model.anchor_running_ms = 9876543;
    model.anchor_boot_ms = 9999999;
    model.frequency_ppb = -35012;
    model.now = ModelPoint{3600000, 50400000, -126000};
    model.written = ModelPoint{1800000, 50400000, -63000};
    model.rtc_written_ms = 1799325000052;
    model.totals_carry_us = -3024000;
    return model;
}

std::string modelled_bytes() {
    const ClockModel model = sample_model();
    return bytes_of(noted_image(), true, &model);
}

}  // namespace

TEST(CalibrationRecordBytes, TheClockModelReadsBackWhole) {
    const std::string bytes = modelled_bytes();
    ASSERT_EQ(bytes.size(), kModelledRecordSize);
    RecordImage back{};
    ClockModel model{};
    ASSERT_EQ(decoded(bytes, &back, true, &model), RecordRead::extended);
    const ClockModel want = sample_model();
    EXPECT_EQ(model.flags, want.flags);
    EXPECT_EQ(model.running_ppb, want.running_ppb);
    EXPECT_EQ(model.rtc_ppb, want.rtc_ppb);
    EXPECT_EQ(model.info_running, want.info_running);
    EXPECT_EQ(model.info_cross, want.info_cross);
    EXPECT_EQ(model.info_carried, want.info_carried);
    EXPECT_EQ(memcmp(model.boot, want.boot, sizeof want.boot), 0);
    EXPECT_EQ(model.anchor_running_ms, want.anchor_running_ms);
    EXPECT_EQ(model.anchor_boot_ms, want.anchor_boot_ms);
    EXPECT_EQ(model.frequency_ppb, want.frequency_ppb);
    EXPECT_EQ(model.now.carried_ms, want.now.carried_ms);
    EXPECT_EQ(model.now.applied_us, want.now.applied_us);
    EXPECT_EQ(model.written.running_ms, want.written.running_ms);
    EXPECT_EQ(model.rtc_written_ms, want.rtc_written_ms);
    EXPECT_EQ(model.totals_carry_us, want.totals_carry_us);
    // The note and the guarded fields are as without it.
    EXPECT_TRUE(back.note.present);
    EXPECT_EQ(back.record.extension.carried_elapsed, 2866);
    // Without a model kept, the guarded record alone.
    ClockModel none{};
    // The pointer is not null here; a model that is all zeros is left out just as a missing one
    // is.
    EXPECT_EQ(bytes_of(noted_image(), true, &none).size(), kGuardedRecordSize);
}

// The guarded record's first 104 bytes stand alone: a reader that knows no
// model reads them as they are, and this one reads them so too.
TEST(CalibrationRecordBytes, TheGuardedRecordStandsWithoutTheModel) {
    const std::string bytes = modelled_bytes();
    // Adding the model must not change a byte before it, so the guard at the end of this part
    // cannot depend on the block that follows.
    EXPECT_EQ(bytes.substr(0, kGuardedRecordSize), bytes_of(noted_image()));
    RecordImage back{};
    // Filled in beforehand, so that the check below shows decoding cleared the model and not that
    // it was empty all along.
    ClockModel model = sample_model();
    EXPECT_EQ(decoded(bytes.substr(0, kGuardedRecordSize), &back, true, &model), RecordRead::extended);
    EXPECT_FALSE(model.has(ClockModel::kPresent));
    // Rewritten in place by such a reader (another record, its own guard):
    // the block that is left no longer belongs to it, and is no model.
    RecordImage other = noted_image();
    other.note.present = false;
    // The block belongs to the record it was written with. Without its note the record has other
    // bytes and another guard, so the old block behind it is passed over and the record itself
    // still reads as extended.
    const std::string rewritten = bytes_of(other) + bytes.substr(kGuardedRecordSize);
    model = sample_model();
    EXPECT_EQ(decoded(rewritten, &back, true, &model), RecordRead::extended);
    EXPECT_FALSE(model.has(ClockModel::kPresent));
    EXPECT_FALSE(back.note.present);
}

TEST(CalibrationRecordBytes, AnyFlippedBitOfTheModelIsDamage) {
    const std::string bytes = modelled_bytes();
    // Starts at bit 104 x 8 = 832, the first one of the model block. A single wrong bit there
    // makes the whole read damaged, unlike an intact block left over from another record, which is
    // only ignored.
    for (size_t bit = kGuardedRecordSize * 8; bit < bytes.size() * 8; ++bit) {
        std::string flipped = bytes;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        RecordImage back{};
        ClockModel model{};
        ASSERT_EQ(decoded(flipped, &back, true, &model), RecordRead::damaged) << "bit " << bit;
        EXPECT_FALSE(model.has(ClockModel::kPresent));
    }
    RecordImage back{};
    // Cut inside the model block: the guarded 104 bytes are whole, but what follows them is too
    // short to be a block, and that too is damage.
    EXPECT_EQ(decoded(bytes.substr(0, 200), &back), RecordRead::damaged) << "cut short";
    EXPECT_EQ(decoded(bytes_of(noted_image()) + "1234", &back), RecordRead::damaged) << "no block past 104 bytes";
}
