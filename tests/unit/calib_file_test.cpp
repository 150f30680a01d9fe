#include <gtest/gtest.h>

#include <string>

#include "calib/calibration_file.h"

namespace {

std::string bytes_of(const CalibrationRecord& r) {
    uint8_t bytes[kCalibrationRecordSize];
    encode_calibration(&r, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(CalibrationRecordBytes, LittleEndianFieldsInOrder) {
    EXPECT_EQ(bytes_of({0x01020304, -30, 86430}),
              std::string("\x04\x03\x02\x01"
                          "\xE2\xFF\xFF\xFF"
                          "\x9E\x51\x01\x00",
                          12));
    const CalibrationRecord cases[] = {
        {0, 0, 0}, {INT32_MAX, INT32_MIN, -1}, {677894400, -45, 129645}, {-1, 1, INT32_MIN + 1}};
    for (const CalibrationRecord& c : cases) {
        uint8_t bytes[kCalibrationRecordSize];
        encode_calibration(&c, bytes);
        CalibrationRecord back{};
        decode_calibration(bytes, &back);
        EXPECT_EQ(back.reference_time, c.reference_time);
        EXPECT_EQ(back.total_correction, c.total_correction);
        EXPECT_EQ(back.total_elapsed, c.total_elapsed);
    }
}

TEST(CalibrationPath, BesideTheProgram) {
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"/usr/local/bin/kep", "/usr/local/bin/kep.dat"},
        {"/kep", "/kep.dat"},
        {"tools/kep-de", "tools/kep.dat"},
        {"kep", "kep.dat"},  // no directory: the current one
        {"/odd/dir/", "/odd/dir/kep.dat"},
    };
    for (const auto& c : cases) {
        set_calibration_path(c.program);
        EXPECT_STREQ(calibration_path(), c.expected) << c.program;
    }
}

TEST(CalibrationPath, ALongDirectoryFitsExactlyOrIsRefused) {
    // 1016 characters of directory plus "kep.dat" and the NUL fill the room.
    const std::string fits = "/" + std::string(1014, 'd') + "/";
    set_calibration_path((fits + "kep").c_str());
    EXPECT_EQ(std::string(calibration_path()), fits + "kep.dat");

    const std::string too_long = "/" + std::string(1015, 'd') + "/";
    set_calibration_path((too_long + "kep").c_str());
    EXPECT_EXIT(calibration_file_exists(), ::testing::ExitedWithCode(255), "too long");
    set_calibration_path("kep");
}

}  // namespace
