// Files that other processes (and other users) may read or rewrite at the
// same moment, opened as a careful program run by root must open them.
//
// - Only regular files: a device, FIFO, socket or folder is refused at
//   once (opened without blocking, then checked with fstat).
// - Symbolic links: a name is walked one component at a time, and a link
//   (of a folder on the way as of the last part) is followed only when it
//   belongs to the running user or to root (the kernel's protected-symlinks
//   rule, made unconditional and applied everywhere); a rewrite then replaces
//   the file the link points to, in that file's own folder, so the link
//   stays. A file with more than one hard link is not rewritten: replacing
//   it would split it from its other names.
// - A rewrite goes to a temporary file with an unpredictable name beside
//   the file, created with O_EXCL and given the final owner and mode (and
//   no ACL inherited from the folder; a rewrite keeps the old file's) before
//   any byte is written, flushed to the disk and renamed over the old file:
//   a reader (or a crash, or a kill) sees the old contents or the new ones.
//   Temporaries that a killed run of this user left are removed at the next
//   rewrite. The two steps are separate (stage_file, commit_file) so that a
//   caller can do everything that may fail before the one step that may not
//   be undone.
// - Locks live in "<file>.lock" beside the file, opened with O_NOFOLLOW,
//   checked to be a regular file and open to nobody who may not write the
//   file; a lock that cannot be had (within a bound) is reported, for the
//   caller to end the run rather than go on unlocked.
#ifndef KEP_PLATFORM_LINUX_ATOMIC_FILE_H
#define KEP_PLATFORM_LINUX_ATOMIC_FILE_H

#include <stddef.h>
#include <sys/stat.h>

#include "platform/shared/growable.h"

namespace linux_platform {

Text directory_of(const Text& path);
// A new file may be made in (or renamed into) the directory of path.
bool directory_writable(const Text& path);
// An existing file that may be written: the process has the right, and the
// file has at least one write permission bit. A file with none counts as
// read-only even for the superuser, like the DOS read-only attribute.
bool file_writable(const Text& path);

// The file that path names after the link rule above: the path itself, or
// the path with every link on the way replaced by what it points to (the
// end need not exist). At most 40 links. false with *why (a few words for a
// message) when a link is refused.
bool resolve_links(const Text& path, Text* target, Text* why);

// Opens an existing regular file (no links followed) for reading; the
// descriptor, or -1 with errno set and, when the file is there but must not
// be used, *why.
int open_regular(const Text& path, struct stat* st, Text* why);

// Reads at most limit bytes from fd into *text; *more tells whether the
// file holds more. false with errno set on a read error.
bool read_bounded(int fd, size_t limit, Text* text, bool* more);

// Why a regular file may not be rewritten (several hard links), or empty.
Text rewrite_refusal(const struct stat& st);

// Why the superuser should not let the file (or the folders above it) steer
// anything important: another user owns or may write one of them, by its
// mode bits or its POSIX ACL (posix_acl.h). Empty when it may, and always
// when the process is not the superuser.
Text trust_refusal(const Text& target, const struct stat& st);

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
// A temporary file is being written (the signal handlers must stay).
bool temporary_pending();

// An flock on "<target>.lock" (created when missing), which only those who
// may write the file can open: the lock has the file's owner and group and
// read-write for each class that may write the file (0600 beside a file of
// mode 0644), and no ACL; an older, wider lock file is narrowed. Without the
// right to create it, the lock falls back to the directory itself when
// fall_back_to_directory is set, and is otherwise not held. A lock file that
// is a link or not a regular file, a lock that another process holds beyond
// the bound, or one that fails for any other reason (ENOLCK) is not taken:
// false with *message saying why ("Unable to lock ..."), for the caller to
// end the run with. Never unlocked in silence.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool acquire(const Text& target, bool exclusive, bool fall_back_to_directory, Text* message);
    void release();
    bool held() const { return fd_ >= 0; }

    static constexpr unsigned kBoundSeconds = 10;

private:
    int fd_ = -1;
};

}  // namespace linux_platform

#endif
