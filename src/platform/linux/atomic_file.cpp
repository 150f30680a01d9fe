#include "platform/linux/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/posix_acl.h"
#include "platform/linux/process.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

// The temporary file being written, for the signal handlers and exits.
char pending_temporary[PATH_MAX + 1];

void set_pending(const Text& name) {
    pending_temporary[0] = '\0';
    if (name.size() < sizeof pending_temporary) memcpy(pending_temporary, name.c_str(), name.size() + 1);
}

int write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

Text base_of(const Text& path) {
    const size_t slash = path.rfind('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

void sync_directory(const Text& path) {
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Temporaries are ".<name>.kep-<pid>-XXXXXX" beside the file: hidden, tied
// to the file and the process that wrote them, and (with the name cut
// short where needed) never longer than NAME_MAX.
constexpr size_t kRandomPart = 6;
constexpr size_t kPidRoom = 10;

Text temporary_stem(const Text& target) {
    const Text base = base_of(target);
    const size_t room = NAME_MAX - (1 + 5 + kPidRoom + 1 + kRandomPart);
    return "." + base.substr(0, room) + ".kep-";
}

// Removes the temporaries of target that this user's runs left when they
// were killed: those whose process is gone.
void remove_stale_temporaries(const Text& target) {
    const Text folder = directory_of(target);
    const Text stem = temporary_stem(target);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const Text name = entry->d_name;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        const Text rest = name.substr(stem.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == Text::npos || rest.size() - dash - 1 != kRandomPart) continue;
        if (rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const Text full = folder + "/" + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        (void)unlink(full.c_str());
    }
    closedir(dir);
}

mode_t creation_mode() {
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

bool fail_staged(StagedFile* staged, int fd) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    discard_file(staged);
    errno = saved;
    return false;
}

bool writable_by_others(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

// Who besides root and the owner may write path: through its access ACL
// where it has one (the group bits of its mode are then the ACL's mask),
// else through its mode bits.
enum class Writers { none, by_mode, by_acl, unknown };
Writers other_writers(const Text& path, const struct stat& st, Text* who) {
    Text raw;
    int error = 0;
    if (!read_access_acl(path.c_str(), &raw, &error)) return writable_by_others(st) ? Writers::by_mode : Writers::none;
    if (error != 0 || !acl_other_writer(raw.data(), raw.size(), st, who)) return Writers::unknown;
    return who->empty() ? Writers::none : Writers::by_acl;
}

void sleep_micros(long micros) {
    const timespec pause{0, micros * 1000};
    nanosleep(&pause, nullptr);
}

bool refuse_lock(const Text& lock_path, const char* reason, Text* message) {
    *message = "Unable to lock " + codepage::host_to_cp437(lock_path.c_str()) + ": " + reason + ".";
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

Text directory_of(const Text& path) {
    const size_t slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool directory_writable(const Text& path) { return access(directory_of(path).c_str(), W_OK | X_OK) == 0; }

bool file_writable(const Text& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

namespace {

// The kernel's own bound on the links of one path (MAXSYMLINKS).
constexpr int kMostLinks = 40;

void append_component(Text* at, const Text& name) {
    if (!at->empty() && at->back() != '/') at->push_back('/');
    *at += name;
}

// The components of path, last first (the walk takes them from the back).
void push_components(List<Text>* left, const Text& path) {
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == Text::npos ? 0 : slash + 1;
        if (end > begin) left->push_back(path.substr(begin, end - begin));
        if (slash == Text::npos) break;
        end = slash;
    }
}

}  // namespace

bool resolve_links(const Text& path, Text* target, Text* why) {
    if (path.empty()) {
        *target = path;
        return true;
    }
    // One component at a time, never letting the kernel follow a link: each
    // is opened with O_PATH|O_NOFOLLOW below the folder reached so far, and
    // a link is followed here only by the rule (a folder's link as the
    // last component's), so fs.protected_symlinks changes nothing.
    List<Text> left;
    push_components(&left, path);
    Text at = path[0] == '/' ? "/" : "";
    int folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool linked = false;
    int links = 0;
    bool ok = true;
    while (folder >= 0 && !left.empty()) {
        const Text name = left.back();
        left.pop_back();
        if (name == ".") continue;
        const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            // Missing, or not to be searched: the open that follows says so.
            if (fd >= 0) close(fd);
            left.push_back(name);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            append_component(&at, name);
            close(folder);
            folder = -1;
            if (S_ISDIR(st.st_mode)) {
                folder = fd;
            } else {
                close(fd);
            }
            continue;
        }
        const bool last = left.empty();
        Text shown = at;
        append_component(&shown, name);
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            *why = (last ? Text("it is") : "the folder " + codepage::host_to_cp437(shown.c_str()) + " is") +
                   " a symbolic link that belongs to another user (user " + to_text(st.st_uid) + ")";
            ok = false;
        } else if (++links > kMostLinks) {
            *why = "it is a chain of too many symbolic links";
            ok = false;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ok ? readlinkat(fd, "", buffer, sizeof buffer - 1) : -1;
        close(fd);
        if (!ok) break;
        if (n <= 0) {
            left.push_back(name);
            break;
        }
        const Text next(buffer, static_cast<size_t>(n));
        linked = true;
        push_components(&left, next);
        if (next[0] == '/') {
            at = "/";
            close(folder);
            folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    if (folder >= 0) close(folder);
    if (!ok) return false;
    if (!linked) {
        *target = path;
        return true;
    }
    // What the walk did not reach is taken as it stands.
    while (!left.empty()) {
        append_component(&at, left.back());
        left.pop_back();
    }
    *target = at.empty() ? Text(".") : at;
    return true;
}

int open_regular(const Text& path, struct stat* st, Text* why) {
    // The type is known before the open, so that opening a device never
    // does what opening it does (a tape rewinds, a FIFO waits).
    struct stat seen {};
    if (lstat(path.c_str(), &seen) != 0) return -1;
    if (!S_ISREG(seen.st_mode)) {
        *why = S_ISDIR(seen.st_mode)    ? "it is a folder, not a regular file"
               : S_ISLNK(seen.st_mode)  ? "it is a symbolic link"
               : S_ISFIFO(seen.st_mode) ? "it is a FIFO, not a regular file"
               : S_ISSOCK(seen.st_mode) ? "it is a socket, not a regular file"
                                        : "it is a device, not a regular file";
        errno = EINVAL;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) *why = "it is a symbolic link";
        return -1;
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_ino != seen.st_ino || st->st_dev != seen.st_dev) {
        close(fd);
        *why = "it was replaced while it was opened";
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

bool read_bounded(int fd, size_t limit, Text* text, bool* more) {
    char chunk[4096];
    *more = false;
    for (;;) {
        const size_t want = text->size() < limit ? limit - text->size() : 1;
        const ssize_t n = read(fd, chunk, want < sizeof chunk ? want : sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (text->size() >= limit) {
            *more = true;
            return true;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
}

Text rewrite_refusal(const struct stat& st) {
    if (st.st_nlink <= 1) return Text();
    return "it has " + to_text(st.st_nlink) + " hard links, and a rewrite would split it from the others";
}

Text trust_refusal(const Text& target, const struct stat& st) {
    if (geteuid() != 0) return Text();
    if (st.st_uid != 0) return "it belongs to user " + to_text(st.st_uid) + ", not to root";
    Text who;
    switch (other_writers(target, st, &who)) {
        case Writers::none: break;
        case Writers::by_mode: return "users other than root may write it";
        case Writers::by_acl: return "its ACL lets " + who + " write it";
        case Writers::unknown: return "its ACL cannot be read";
    }
    char real[PATH_MAX];
    if (realpath(directory_of(target).c_str(), real) == nullptr) return "its folder cannot be found";
    Text folder = real;
    for (;;) {
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0) return "its folder cannot be examined";
        if (dir.st_uid != 0) {
            return "the folder " + codepage::host_to_cp437(folder.c_str()) + " belongs to user " + to_text(dir.st_uid);
        }
        // In a sticky folder (such as /tmp) only a file's owner may remove
        // or rename it.
        if ((dir.st_mode & S_ISVTX) == 0) {
            const Text shown = codepage::host_to_cp437(folder.c_str());
            switch (other_writers(folder, dir, &who)) {
                case Writers::none: break;
                case Writers::by_mode: return "other users may write the folder " + shown;
                case Writers::by_acl: return "the ACL of the folder " + shown + " lets " + who + " write it";
                case Writers::unknown: return "the ACL of the folder " + shown + " cannot be read";
            }
        }
        if (folder == "/") return Text();
        folder = directory_of(folder);
    }
}

bool stage_file(const Text& target, const void* data, size_t size, StagedFile* staged) {
    install_signal_handlers();
    staged->target = target;
    staged->temporary.clear();
    remove_stale_temporaries(target);
    struct stat like {};
    const bool exists = lstat(target.c_str(), &like) == 0 && S_ISREG(like.st_mode);
    Text name = directory_of(target) + "/" + temporary_stem(target) + to_text(getpid()) + "-";
    name.append(kRandomPart, 'X');
    if (name.size() >= sizeof pending_temporary) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The handlers must know the name before the file exists.
    char chosen[PATH_MAX + 1];
    memcpy(chosen, name.c_str(), name.size() + 1);
    const int fd = mkostemp(chosen, O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return false;
    staged->temporary = chosen;
    set_pending(staged->temporary);
    // Owner and mode before the first byte: no moment in which anybody
    // else may read the new contents. A default ACL of the folder gave the
    // new file an access ACL (masked by mode 0600 to nobody else): it goes,
    // so that the record has exactly its mode bits, or the old file's ACL.
    if (!remove_access_acl(fd)) return fail_staged(staged, fd);
    if (exists) {
        if (fchown(fd, like.st_uid, like.st_gid) != 0) {
            // Not ours to give away: the file becomes ours, with its old bits.
        }
    }
    if (fchmod(fd, exists ? (like.st_mode & 07777) : creation_mode()) != 0) return fail_staged(staged, fd);
    Text acl;
    int acl_error = 0;
    if (exists && read_access_acl(target.c_str(), &acl, &acl_error) && acl_error == 0 && !set_access_acl(fd, acl)) {
        return fail_staged(staged, fd);
    }
    if (write_all(fd, data, size) != 0 || fsync(fd) != 0) return fail_staged(staged, fd);
    if (close(fd) != 0) return fail_staged(staged, -1);
    return true;
}

bool commit_file(StagedFile* staged) {
    if (staged->temporary.empty()) {
        errno = EINVAL;
        return false;
    }
    if (rename(staged->temporary.c_str(), staged->target.c_str()) != 0) return fail_staged(staged, -1);
    staged->temporary.clear();
    pending_temporary[0] = '\0';
    release_signal_handlers();
    sync_directory(staged->target);
    return true;
}

void discard_file(StagedFile* staged) {
    if (!staged->temporary.empty()) (void)unlink(staged->temporary.c_str());
    staged->temporary.clear();
    pending_temporary[0] = '\0';
    release_signal_handlers();
}

bool replace_file(const Text& target, const void* data, size_t size) {
    StagedFile staged;
    return stage_file(target, data, size, &staged) && commit_file(&staged);
}

bool create_file_once(const Text& target, const void* data, size_t size) {
    StagedFile staged;
    if (!stage_file(target, data, size, &staged)) return false;
    // link() never replaces: a file made meanwhile by another run stays.
    const int linked = link(staged.temporary.c_str(), target.c_str());
    const int saved = errno;
    discard_file(&staged);
    if (linked != 0 && saved != EEXIST) {
        errno = saved;
        return false;
    }
    sync_directory(target);
    return true;
}

void remove_pending_temporaries() {
    if (pending_temporary[0] != '\0') unlink(pending_temporary);
}

bool temporary_pending() { return pending_temporary[0] != '\0'; }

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
