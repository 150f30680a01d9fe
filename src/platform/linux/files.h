// The host's file code for the calibration file, below the platform's
// calibration_file_* functions: a file named by its host path, opened by
// the rules of path_walk.h and file_io.h, kept in memory and put in place as one step.
// The host and the virtual PC alike keep their calibration file here.
#ifndef KEP_PLATFORM_LINUX_FILES_H
#define KEP_PLATFORM_LINUX_FILES_H

#include "platform/platform.h"
#include "platform/shared/growable.h"

namespace linux_platform {
namespace files {

// The platform's calibration_file_open() and calibration_file_lock() for a
// file at this host path.
platform::File* open(const Text& host_path, platform::FileMode mode);
bool lock(const Text& host_path);
void calibration_lock_release();
// Frees the file, removing anything staged and not committed.
void release(platform::File* file);

}  // namespace files
}  // namespace linux_platform

#endif
