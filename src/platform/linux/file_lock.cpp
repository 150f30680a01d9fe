#include "platform/linux/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/path_walk.h"
#include "platform/linux/posix_acl.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"
#include "platform/shared/program_name.h"

namespace linux_platform {

namespace {

void sleep_micros(long micros) {
    const timespec pause{0, micros * 1000};
    nanosleep(&pause, nullptr);
}

bool refuse_lock(const Text& lock_path, const char* reason, Text* message) {
    const Text plain = "Unable to lock " + codepage::host_to_cp437(lock_path.c_str()) + ": " + reason + ".";
    List<char> line(plain.size() + 64);
    named_message(line.data(), line.size(), plain.c_str());
    *message = line.data();
    return false;
}

// The mode of a lock: read-write for each class that may write the record,
// nothing for the others (0600 beside a record of mode 0644); for a
// read-only record, its owner's, who may make it writable.
mode_t lock_mode(mode_t record) {
    if ((record & 0222) == 0) return S_IRUSR | S_IWUSR;
    mode_t mode = 0;
    if ((record & S_IWUSR) != 0) mode |= S_IRUSR | S_IWUSR;
    if ((record & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
    if ((record & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
    return mode;
}

// Opens the lock file, creating it when missing; -1 with errno set.
int open_lock_file(const Text& lock_path, mode_t mode) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(lock_path.c_str(), kFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = open(lock_path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
        if (made >= 0 || errno != EEXIST) return made;
        // Made by another run meanwhile (or removed again): open it.
    }
    errno = EAGAIN;
    return -1;
}

// Gives the lock the owner, group and mode that the record has or will
// have, and no ACL: only who may write the record may open the lock, so
// nobody else can hold it. A lock from an older version (0644) is narrowed.
// What may not be changed (another user's lock) stays as it is.
void fit_lock(int fd, const struct stat& lock, const struct stat* record, mode_t mode) {
    if (record != nullptr && (lock.st_uid != record->st_uid || lock.st_gid != record->st_gid)) {
        (void)!fchown(fd, record->st_uid, record->st_gid);
    }
    (void)remove_access_acl(fd);
    if ((lock.st_mode & 07777) != mode) (void)fchmod(fd, mode);
}

}  // namespace

FileLock::~FileLock() { release(); }

bool FileLock::acquire(const Text& target, bool exclusive, bool fall_back_to_directory, Text* message) {
    release();
    // A device, FIFO or folder gets no lock file beside it (no
    // "/dev/null.lock"): the open that follows refuses it.
    struct stat named {};
    const bool exists = lstat(target.c_str(), &named) == 0;
    if (exists && !S_ISREG(named.st_mode)) return true;
    const Text lock_path = target + ".lock";
    const mode_t mode = lock_mode(exists ? named.st_mode : creation_mode());
    int fd = open_lock_file(lock_path, mode);
    if (fd < 0) {
        // Only a missing lock file that may not be made is left for the
        // folder; one that is there and cannot be opened (a link, even
        // where the kernel refuses to follow it) ends the run.
        const int error = errno;
        // Who may not write the file needs no lock: the open that follows
        // refuses what it would write.
        if (error == EACCES && (exists ? !file_writable(target) : !directory_writable(target))) return true;
        struct stat there {};
        if (lstat(lock_path.c_str(), &there) == 0) {
            return refuse_lock(lock_path, S_ISLNK(there.st_mode) ? "it is a symbolic link" : strerror(error), message);
        }
        if (error == ENAMETOOLONG) return refuse_lock(lock_path, "the name is too long", message);
    }
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return refuse_lock(lock_path, "it is not a regular file", message);
        }
        fit_lock(fd, st, exists ? &named : nullptr, mode);
    } else if (fall_back_to_directory) {
        // A folder the user may not write: the folder itself is the lock.
        fd = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return true;
    // Polled rather than blocking, so that a lock held by a stuck process
    // costs at most the bound, never a hang.
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    long pause = 200;
    const uint32_t start = platform::elapsed_milliseconds();
    while (flock(fd, operation) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            // ENOLCK (NFS without its lock manager), say: going on unlocked
            // could let two runs write at once.
            close(fd);
            return refuse_lock(lock_path, strerror(error), message);
        }
        if (platform::elapsed_milliseconds() - start > kBoundSeconds * 1000) {
            close(fd);
            char reason[96];
            snprintf(reason, sizeof reason, "another process has held it for %u seconds", kBoundSeconds);
            return refuse_lock(lock_path, reason, message);
        }
        sleep_micros(pause);
        if (pause < 5000) pause *= 2;
    }
    fd_ = fd;
    // A writer's lock: what a killed run left is removed now, also by a run
    // that then writes nothing (one that finds its killed predecessor's
    // step made).
    if (exclusive) remove_stale_temporaries(target);
    return true;
}

void FileLock::release() {
    if (fd_ < 0) return;
    close(fd_);  // closing the last handle drops the flock
    fd_ = -1;
}

}  // namespace linux_platform
