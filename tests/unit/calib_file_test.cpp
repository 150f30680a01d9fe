/*
 * Pins the byte layout of a calibration record: three 32-bit little-endian fields, optionally
 * followed by an extension holding a copy of the reference time and the carried time. Expected
 * images are built by hand or with a small field helper instead of the encoder, so a mistake
 * shared by encoder and decoder still shows. The decoder is then fed images whose extension
 * matches, is cut short or belongs to another reference, to fix when the carried time counts.
 */
#include <gtest/gtest.h>

#include <string>

#include "calib/calibration_file.h"

namespace {

std::string bytes_of(const CalibrationRecord& r) {
    uint8_t bytes[kExtendedRecordSize];
    // The buffer has room for the longer form; the returned size says which form was written, and
    // the string needs it because the bytes may include zeros.
    const size_t size = encode_calibration(&r, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

CalibrationRecord decoded(const std::string& bytes) {
    // Zeroed first, so a field the decoder leaves alone reads as 0 or false.
    CalibrationRecord r{};
    decode_calibration(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &r);
    return r;
}

std::string field(int32_t value) {
    std::string text(4, '\0');
    // Lowest byte first: -44 is 0xFFFFFFD4 as unsigned, giving D4 FF FF FF.
    for (int b = 0; b < 4; ++b) text[b] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
    return text;
}

TEST(CalibrationRecordBytes, LittleEndianFieldsInOrder) {
    // The length 12 is passed because 86430 is 0x0001519E and its last byte is zero, where a plain
    // C string would end.
    EXPECT_EQ(bytes_of({0x01020304, -30, 86430}), std::string("\x04\x03\x02\x01"
                                                              "\xE2\xFF\xFF\xFF"
                                                              "\x9E\x51\x01\x00",
                                                              12));
    const CalibrationRecord cases[] = {
        {0, 0, 0}, {INT32_MAX, INT32_MIN, -1}, {677894400, -45, 129645}, {-1, 1, INT32_MIN + 1}};
    for (const CalibrationRecord& c : cases) {
        const std::string bytes = bytes_of(c);
        ASSERT_EQ(bytes.size(), 12u);
        const CalibrationRecord back = decoded(bytes);
        EXPECT_EQ(back.reference_time, c.reference_time);
        EXPECT_EQ(back.total_correction, c.total_correction);
        EXPECT_EQ(back.total_elapsed, c.total_elapsed);
        EXPECT_EQ(back.carried_elapsed, 0);
        EXPECT_FALSE(back.extended);
    }
}

TEST(CalibrationRecordBytes, CarriedTimeFollowsACopyOfTheReference) {
    const std::string plain = field(677894400) + field(-44) + field(126764);
    EXPECT_EQ(bytes_of({677894400, -44, 126764, 2866}), plain + field(677894400) + field(2866));
    // An extension read in keeps being written, so a rewrite in place
    // replaces it rather than leaving a stale one behind.
    CalibrationRecord was_extended{677894400, -44, 126764, 0};
    // With nothing carried, only this flag makes the encoder write the longer form.
    was_extended.extended = true;
    EXPECT_EQ(bytes_of(was_extended), plain + field(677894400) + field(0));
}

TEST(CalibrationRecordBytes, TheExtensionCountsOnlyWhileItBelongsToTheRecord) {
    const std::string plain = field(677894400) + field(-44) + field(126764);
    // The flag and the carried time are decided separately: a matching reference sets the flag,
    // yet the carried time still reads 0 when the total correction is 0.
    const struct {
        std::string bytes;
        int32_t carried;
        bool extended;
        const char* what;
    } cases[] = {
        {plain, 0, false, "the 12 bytes alone"},
        {plain + field(677894400) + field(2866), 2866, true, "an extension of the same reference"},
        {plain + field(677894400) + field(-2866), -2866, true, "carried time may be negative"},
        {plain + field(677894400) + field(2866) + "later", 2866, true, "bytes after the extension"},
        // A writer of 12 bytes rewrote the record in place and left the
        // extension of the reference before.
        {plain + field(677850000) + field(2866), 0, false, "an extension of another reference"},
        {plain + field(677894400), 0, false, "a cut extension"},
        {field(677894400) + field(0) + field(0) + field(677894400) + field(2866), 0, true, "no reference yet"},
        {field(677894400) + field(0) + field(86400) + field(677894400) + field(2866), 0, true, "no rate"},
    };
    for (const auto& c : cases) {
        const CalibrationRecord r = decoded(c.bytes);
        EXPECT_EQ(r.reference_time, 677894400) << c.what;
        EXPECT_EQ(r.carried_elapsed, c.carried) << c.what;
        EXPECT_EQ(r.extended, c.extended) << c.what;
    }
}

}  // namespace
