// Where the Linux build keeps its calibration file, first match wins:
//   1. KEP_DAT, when set and not empty;
//   2. the installed programs' file (KEP_CALIBRATION_FILE when configured,
//      /var/lib/kep/kep.dat in the package), when the program runs from
//      the folder it was installed to;
//   3. beside the program (the build tree, or a copy run from its own
//      folder), as on DOS.
#ifndef KEP_PLATFORM_LINUX_CALIBRATION_LOCATION_H
#define KEP_PLATFORM_LINUX_CALIBRATION_LOCATION_H

#include "platform/shared/growable.h"

namespace linux_platform {

struct Installation {
    const char* bin_folder;        // where `make install` puts the programs
    const char* calibration_file;  // their calibration file; "" keeps it beside them
};

// The installation this build was configured for.
Installation configured_installation();

// The calibration file by the order above, in the host's form, or "" for
// the file beside the program. program_folder is the real folder of the
// running executable.
Text calibration_location(const char* kep_dat, const Text& program_folder, const Installation& installed);

}  // namespace linux_platform

#endif
