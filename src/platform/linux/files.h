// The host's file code for the calibration file, below the platform's
// calibration_file_* functions: a file named by its host path, opened by
// the rules of atomic_file.h, kept in memory and put in place as one step.
// The virtual PC's backend wraps the staging and the commit with the
// faults its machine file asks for; the host's code knows nothing of them.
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
// Why the last open() or trust check refused a file, or null.
const char* last_refusal();
void set_refusal(const Text& why);

// What was written still has to be staged before it can be committed.
bool needs_staging(const platform::File* file);
// The file replaces what lies there when it is committed (a create, or an
// update that wrote).
bool replaces(const platform::File* file);
// Writes and flushes the new contents to a temporary file beside the
// target. false with nothing staged.
bool stage(platform::File* file);
// Removes what stage() wrote.
void unstage(platform::File* file);
// Renames the staged temporary over the target. false: it stays as it was.
bool commit_staged(platform::File* file);
// Frees the file, removing anything staged and not committed.
void release(platform::File* file);

// The host's file_stage and file_commit, as the backend table offers them.
bool host_stage(platform::File* file);
bool host_commit(platform::File* file);

}  // namespace files
}  // namespace linux_platform

#endif
