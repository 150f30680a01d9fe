// Locks that live in "<file>.lock" beside the file, opened with O_NOFOLLOW,
// checked to be a regular file and open to nobody who may not write the
// file; a lock that cannot be had (within a bound) is reported, for the
// caller to end the run rather than go on unlocked.
#ifndef KEP_PLATFORM_LINUX_FILE_LOCK_H
#define KEP_PLATFORM_LINUX_FILE_LOCK_H

#include "platform/shared/growable.h"

namespace linux_platform {

// An flock on "<target>.lock" (created when missing), which only those who
// may write the file can open: the lock has the file's owner and group and
// read-write for each class that may write the file (0600 beside a file of
// mode 0644), and no ACL; an older, wider lock file is narrowed. Without the
// right to create it, the lock falls back to the directory itself when
// fall_back_to_directory is set, and is otherwise not held. A lock file that
// is a link or not a regular file, a lock that another process holds beyond
// the bound, or one that fails for any other reason (ENOLCK) is not taken:
// false with *message saying why ("kep: Unable to lock ..."), for the caller to
// end the run with. Never unlocked in silence.
//
// A lock file that belongs to anybody but the file's owner, root or the
// run's own user (one planted first in a folder like /tmp, to hold off
// root's run for as long as it is held) is replaced: a new lock, held
// before it has the name, is exchanged with whatever holds the name then
// (renameat2 RENAME_EXCHANGE), and what it displaced is removed, after
// waiting for it when a run may rely on it (its owner may own locks, or
// others than the file's owner may write the file). Where the exchange is
// not allowed (another user's file in a sticky folder that is not the
// run's) the lock is used as it is. Every lock taken is checked to be the
// one the name still names (device and inode), and taken again if not, so
// that two runs never both hold it.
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
