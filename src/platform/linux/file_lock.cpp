#include "platform/linux/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock's name still names the open lock: one that a run replaced
// between the open and the flock is no lock any more.
bool still_named(int fd, const Text& lock_path) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && lstat(lock_path.c_str(), &named) == 0 && same_file(held, named);
}

// Who may own the lock without it being replaced: the record's owner (the
// run's own user for a record still to be made), root, and the run's own
// user (one who may write another's record makes locks that it cannot give
// away). Anybody else's lock was planted, or made by a writer that the
// record's owner replaces.
struct Owners {
    uid_t record;
    bool may_own(uid_t uid) const { return uid == record || uid == 0 || uid == geteuid(); }
};

// Whether anybody but the record's owner may write the record (its mode or
// its ACL, or the mode a new one gets): such a writer's lock may be held by
// a run that relies on it, and is waited for when it is replaced; anybody
// else's is no lock for the record at all.
bool others_may_write(const Text& target, const struct stat* record) {
    if (record == nullptr) return (creation_mode() & 022) != 0;
    if ((record->st_mode & 022) != 0) return true;
    Text raw;
    int error = 0;
    return has_access_acl(target.c_str(), &raw, &error);
}

// Polls for the flock until the bound from start; false with *message.
bool wait_for_flock(int fd, int operation, uint32_t start, const Text& lock_path, Text* message) {
    long pause = 200;
    while (flock(fd, operation | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            // ENOLCK (NFS without its lock manager), say: going on unlocked
            // could let two runs write at once.
            return refuse_lock(lock_path, strerror(error), message);
        }
        if (platform::elapsed_milliseconds() - start > FileLock::kBoundSeconds * 1000) {
            char reason[96];
            snprintf(reason, sizeof reason, "another process has held it for %u seconds", FileLock::kBoundSeconds);
            return refuse_lock(lock_path, reason, message);
        }
        sleep_micros(pause);
        if (pause < 5000) pause *= 2;
    }
    return true;
}

// A new lock, held, under a name of its own beside the lock's: -1 when it
// cannot be made.
int make_held_lock(const Text& lock_path, const struct stat* record, mode_t mode, Text* name) {
    const Text pattern = directory_of(lock_path) + "/." + lock_path.substr(lock_path.rfind('/') + 1) + ".kep-" +
                         to_text(getpid()) + "-XXXXXX";
    if (pattern.size() > PATH_MAX) return -1;
    char chosen[PATH_MAX + 1];
    memcpy(chosen, pattern.c_str(), pattern.size() + 1);
    const int fd = mkostemp(chosen, O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return -1;
    *name = chosen;
    struct stat st {};
    if (fstat(fd, &st) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        unlink(name->c_str());
        close(fd);
        return -1;
    }
    fit_lock(fd, st, record, mode);
    return fd;
}

enum class Replacing { replaced, kept, failed };

// Replaces the lock that lock_fd (seen as *seen) is open on, which belongs
// to nobody who may own it: a new lock, already held, is exchanged with
// whatever the name holds at that moment (one step, so that a lock another
// run made meanwhile is never removed unseen), and what it displaced is
// removed; held first when a run may rely on it (a writer's lock, or one
// that is not the lock seen). replaced: *lock_fd is the new lock, held.
// kept: the lock may not be replaced here (a sticky folder that is not
// the run's, a file system without the exchange): it is used as it is.
Replacing replace_lock(const Text& lock_path, const Text& target, const struct stat* record, mode_t mode,
                       const Owners& owners, int* lock_fd, const struct stat& seen, uint32_t start, Text* message) {
    Text aside;
    const int fresh = make_held_lock(lock_path, record, mode, &aside);
    if (fresh < 0) return Replacing::kept;
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, lock_path.c_str(), RENAME_EXCHANGE) != 0) {
        // Gone meanwhile: the new lock takes the free name, or another's did.
        const bool gone = errno == ENOENT;
        if (gone && renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, lock_path.c_str(), RENAME_NOREPLACE) == 0) {
            close(*lock_fd);
            *lock_fd = fresh;
            return Replacing::replaced;
        }
        unlink(aside.c_str());
        close(fresh);
        return Replacing::kept;
    }
    struct stat displaced {};
    const bool there = lstat(aside.c_str(), &displaced) == 0;
    const bool was_seen = there && same_file(displaced, seen);
    const int other = was_seen || !there ? -1 : open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int displaced_fd = was_seen ? *lock_fd : other;
    const bool relied = there && S_ISREG(displaced.st_mode) &&
                        (owners.may_own(displaced.st_uid) || others_may_write(target, record));
    bool ok = true;
    if (relied && displaced_fd >= 0) ok = wait_for_flock(displaced_fd, LOCK_EX, start, lock_path, message);
    if (!ok) {
        // Its holder goes on: the name is given back to it.
        struct stat now {};
        if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, lock_path.c_str(), RENAME_EXCHANGE) == 0 &&
            lstat(aside.c_str(), &now) == 0 && fstat(fresh, &displaced) == 0 && same_file(now, displaced)) {
            unlink(aside.c_str());
        }
    } else {
        struct stat now {};
        if (there && lstat(aside.c_str(), &now) == 0 && same_file(now, displaced)) unlink(aside.c_str());
    }
    if (other >= 0) close(other);
    if (!ok) {
        close(fresh);
        return Replacing::failed;
    }
    close(*lock_fd);
    *lock_fd = fresh;
    return Replacing::replaced;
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
    const struct stat* record = exists ? &named : nullptr;
    const Owners owners{exists ? named.st_uid : geteuid()};
    const Text lock_path = target + ".lock";
    const mode_t mode = lock_mode(exists ? named.st_mode : creation_mode());
    const int operation = exclusive ? LOCK_EX : LOCK_SH;
    const uint32_t start = platform::elapsed_milliseconds();
    int fd = -1;
    for (;;) {
        fd = open_lock_file(lock_path, mode);
        if (fd < 0) break;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return refuse_lock(lock_path, "it is not a regular file", message);
        }
        // Polled rather than blocking, so that a lock held by a stuck
        // process costs at most the bound, never a hang.
        const Replacing replacing =
            owners.may_own(st.st_uid) ? Replacing::kept
                                      : replace_lock(lock_path, target, record, mode, owners, &fd, st, start, message);
        if (replacing == Replacing::failed) {
            close(fd);
            return false;
        }
        if (replacing == Replacing::kept) fit_lock(fd, st, record, mode);
        if (!wait_for_flock(fd, operation, start, lock_path, message)) {
            close(fd);
            return false;
        }
        // Taken: the lock's name must still name it, or a run that replaced
        // it meanwhile holds the lock that counts. Again, within the bound.
        if (still_named(fd, lock_path)) break;
        close(fd);
        fd = -1;
        if (platform::elapsed_milliseconds() - start > FileLock::kBoundSeconds * 1000) {
            return refuse_lock(lock_path, "another process keeps replacing it", message);
        }
    }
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
        if (!fall_back_to_directory) return true;
        // A folder the user may not write: the folder itself is the lock.
        fd = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return true;
        if (!wait_for_flock(fd, operation, start, lock_path, message)) {
            close(fd);
            return false;
        }
    }
    fd_ = fd;
    // A writer's lock: what a killed run left is removed now, also by a run
    // that then writes nothing (one that finds its killed predecessor's
    // step made), and so are the locks a killed run was putting in place.
    if (exclusive) {
        remove_stale_temporaries(target);
        remove_stale_temporaries(lock_path);
    }
    return true;
}

void FileLock::release() {
    if (fd_ < 0) return;
    close(fd_);  // closing the last handle drops the flock
    fd_ = -1;
}

}  // namespace linux_platform
