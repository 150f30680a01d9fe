#include "platform/linux/calibration_location.h"

#include <limits.h>
#include <stdlib.h>

// Set by CMakeLists.txt for this file alone, so that another prefix
// rebuilds only it.
#ifndef KEP_INSTALLED_BIN_FOLDER
#define KEP_INSTALLED_BIN_FOLDER ""
#endif
#ifndef KEP_INSTALLED_CALIBRATION_FILE
#define KEP_INSTALLED_CALIBRATION_FILE ""

#include "platform/shared/growable.h"
#endif

namespace linux_platform {

namespace {

// The folder without its final "/"s, through its links when it exists (the
// running program's folder comes from /proc/self/exe, which has none).
Text real_folder(const Text& folder) {
    char resolved[PATH_MAX];
    Text real = realpath(folder.c_str(), resolved) != nullptr ? Text(resolved) : folder;
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    return real;
}

}  // namespace

Installation configured_installation() {
    return Installation{KEP_INSTALLED_BIN_FOLDER, KEP_INSTALLED_CALIBRATION_FILE};
}

Text calibration_location(const char* kep_dat, const Text& program_folder, const Installation& installed) {
    if (kep_dat != nullptr && *kep_dat != '\0') return kep_dat;
    if (*installed.calibration_file != '\0' && *installed.bin_folder != '\0' &&
        real_folder(program_folder) == real_folder(installed.bin_folder)) {
        return installed.calibration_file;
    }
    return "";
}

}  // namespace linux_platform
