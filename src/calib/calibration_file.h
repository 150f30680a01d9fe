// The calibration file: one 12-byte record of three little-endian signed
// 32-bit fields (reference time in epoch seconds, total correction, total
// elapsed), beside the program.
#ifndef KEP_CALIB_CALIBRATION_FILE_H
#define KEP_CALIB_CALIBRATION_FILE_H

#include <stdint.h>

struct CalibrationRecord {
    int32_t reference_time;
    int32_t total_correction;
    int32_t total_elapsed;
};

// Built once by the command line from the program's path.
void set_calibration_path(const char* program_path);
const char* calibration_path();
bool calibration_file_exists();

#endif
