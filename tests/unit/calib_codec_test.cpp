#include <gtest/gtest.h>

#include <string>

#include "calib/record_codec.h"

namespace {

CalibrationRecord record_of(int32_t reference, int32_t correction, int32_t elapsed, int32_t carried = 0) {
    CalibrationRecord r{};
    r.totals = CalibrationTotals{reference, correction, elapsed};
    r.extension.carried_elapsed = carried;
    return r;
}

std::string bytes_of(const CalibrationRecord& r) {
    uint8_t bytes[kExtendedRecordSize];
    const RecordImage image{r, StepNote{}};
    const size_t size = encode_record(&image, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

CalibrationRecord decoded(const std::string& bytes) {
    RecordImage image{};
    decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image);
    return image.record;
}

std::string field(int32_t value) {
    std::string text(4, '\0');
    for (int b = 0; b < 4; ++b) text[b] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
    return text;
}

TEST(CalibrationRecordBytes, LittleEndianFieldsInOrder) {
    EXPECT_EQ(bytes_of(record_of(0x01020304, -30, 86430)), std::string("\x04\x03\x02\x01"
                                                                       "\xE2\xFF\xFF\xFF"
                                                                       "\x9E\x51\x01\x00",
                                                                       12));
    const CalibrationTotals cases[] = {
        {0, 0, 0}, {INT32_MAX, INT32_MIN, -1}, {677894400, -45, 129645}, {-1, 1, INT32_MIN + 1}};
    for (const CalibrationTotals& c : cases) {
        const std::string bytes = bytes_of(record_of(c.reference_time, c.total_correction, c.total_elapsed));
        ASSERT_EQ(bytes.size(), 12u);
        const CalibrationRecord back = decoded(bytes);
        EXPECT_EQ(back.totals.reference_time, c.reference_time);
        EXPECT_EQ(back.totals.total_correction, c.total_correction);
        EXPECT_EQ(back.totals.total_elapsed, c.total_elapsed);
        EXPECT_EQ(back.extension.carried_elapsed, 0);
        EXPECT_FALSE(back.extension.kept);
    }
}

TEST(CalibrationRecordBytes, CarriedTimeFollowsACopyOfTheReference) {
    const std::string plain = field(677894400) + field(-44) + field(126764);
    EXPECT_EQ(bytes_of(record_of(677894400, -44, 126764, 2866)), plain + field(677894400) + field(2866));
    // An extension read in keeps being written, so a rewrite in place
    // replaces it rather than leaving a stale one behind.
    CalibrationRecord was_extended = record_of(677894400, -44, 126764);
    was_extended.extension.kept = true;
    EXPECT_EQ(bytes_of(was_extended), plain + field(677894400) + field(0));
}

TEST(CalibrationRecordBytes, TheExtensionCountsOnlyWhileItBelongsToTheRecord) {
    const std::string plain = field(677894400) + field(-44) + field(126764);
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
        EXPECT_EQ(r.totals.reference_time, 677894400) << c.what;
        EXPECT_EQ(r.extension.carried_elapsed, c.carried) << c.what;
        EXPECT_EQ(r.extension.kept, c.extended) << c.what;
    }
}

}  // namespace
