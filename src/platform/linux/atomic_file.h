// Files that other processes may read or rewrite at the same moment: a
// rewrite goes to a temporary file in the same directory, is flushed to the
// disk and renamed over the old one, so a reader (or a crash, or a kill)
// sees the old contents or the new ones, never a mixture or an empty file.
// Because the file itself is replaced, its lock lives beside it.
#ifndef KEP_PLATFORM_LINUX_ATOMIC_FILE_H
#define KEP_PLATFORM_LINUX_ATOMIC_FILE_H

#include <stddef.h>

#include <string>

namespace linux_platform {

std::string directory_of(const std::string& path);
// A new file may be made in (or renamed into) the directory of path.
bool directory_writable(const std::string& path);
// An existing file that may be written: the process has the right, and the
// file has at least one write permission bit. A file with none counts as
// read-only even for the superuser, like the DOS read-only attribute.
bool file_writable(const std::string& path);

// Replaces (or creates) path with the bytes given, as one step. An existing
// file keeps its permission bits and, where allowed, its owner. false with
// errno set when nothing was changed.
bool replace_file(const std::string& path, const void* data, size_t size);
// A rewrite in two steps: stage_file writes the whole new contents into a
// temporary file beside target and flushes it; commit_file renames it over
// target and flushes the folder. Both false with errno set, having removed
// the temporary. discard_file removes a staged temporary.
struct StagedFile {
    std::string target;
    std::string temporary;  // empty: nothing staged
};
bool stage_file(const std::string& target, const void* data, size_t size, StagedFile* staged);
bool commit_file(StagedFile* staged);
void discard_file(StagedFile* staged);
// Creates path with the bytes given unless it exists already (then true,
// and the file that is there stays). false with errno set on failure.
bool create_file_once(const std::string& path, const void* data, size_t size);

// Async-signal-safe: removes a temporary file that a replace was writing.
void remove_pending_temporaries();

// An flock on "<path>.lock" (created when missing), or, when the directory
// cannot hold it and fall_back_to_directory is set, on the directory itself.
// A lock that cannot be had within a few seconds is given up: the operation
// then goes on unlocked rather than failing or hanging.
class FileLock {
public:
    FileLock() = default;
    FileLock(const std::string& path, bool exclusive, bool fall_back_to_directory);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    void acquire(const std::string& path, bool exclusive, bool fall_back_to_directory);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace linux_platform

#endif
