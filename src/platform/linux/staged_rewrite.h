// A file rewritten so that a reader (or a crash, or a kill) sees the old
// contents or the new ones, never a mixture: the new contents go to a
// temporary file with an unpredictable name beside the file, created with
// O_EXCL and given the final owner and mode (and no ACL inherited from the
// folder; a rewrite keeps the old file's) before any byte is written,
// flushed to the disk and renamed over the old file. Temporaries that a
// killed run of this user left are removed at the next rewrite. The two
// steps are separate (stage_file, commit_file) so that a caller can do
// everything that may fail before the one step that may not be undone. A
// file with more than one hard link is not rewritten: replacing it would
// split it from its other names.
#ifndef KEP_PLATFORM_LINUX_STAGED_REWRITE_H
#define KEP_PLATFORM_LINUX_STAGED_REWRITE_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/shared/growable.h"

namespace linux_platform {

// Why a regular file may not be rewritten (several hard links), or empty.
Text rewrite_refusal(const struct stat& st);

// The permission bits a new file gets under the process's umask.
mode_t creation_mode();

// A rewrite in two steps: stage_file writes the whole new contents into a
// temporary file beside target and flushes it; commit_file renames it over
// target and flushes the folder. Both false with errno set, having removed
// the temporary. discard_file removes a staged temporary.
struct StagedFile {
    Text target;
    Text temporary;  // empty: nothing staged
};
bool stage_file(const Text& target, const void* data, size_t size, StagedFile* staged);
bool commit_file(StagedFile* staged);
void discard_file(StagedFile* staged);

// Replaces (or creates) target with the bytes given, as one step. An
// existing file keeps its permission bits and, where allowed, its owner.
// false with errno set when nothing was changed.
bool replace_file(const Text& target, const void* data, size_t size);
// Creates target with the bytes given unless it exists already (then true,
// and the file that is there stays). false with errno set on failure.
bool create_file_once(const Text& target, const void* data, size_t size);

// Async-signal-safe: removes a temporary file that a rewrite was writing.
void remove_pending_temporaries();
// Removes the temporaries of target that this user's runs left when they
// were killed: those whose process is gone.
void remove_stale_temporaries(const Text& target);
// A temporary file is being written (the signal handlers must stay).
bool temporary_pending();

}  // namespace linux_platform

#endif
