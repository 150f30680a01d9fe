#include "platform/linux/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/process.h"

namespace linux_platform {

namespace {

// The temporary file being written, for the signal handler.
char pending_temporary[PATH_MAX + 32];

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

void sync_directory(const std::string& path) {
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Writes data into a new temporary file beside path; returns its name, or
// an empty string with errno set.
std::string write_temporary(const std::string& path, const void* data, size_t size, const struct stat* like) {
    install_signal_handlers();
    static unsigned counter = 0;
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), counter++);
    const std::string temporary = path + suffix;
    if (temporary.size() >= sizeof pending_temporary) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    pending_temporary[0] = '\0';
    memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        pending_temporary[0] = '\0';
        return std::string();
    }
    if (like != nullptr) {
        (void)fchmod(fd, like->st_mode & 07777);
        if (fchown(fd, like->st_uid, like->st_gid) != 0) {
            // Not our file to give away: it becomes ours, with its old bits.
        }
    }
    if (write_all(fd, data, size) != 0 || fsync(fd) != 0) {
        const int saved = errno;
        close(fd);
        unlink(temporary.c_str());
        pending_temporary[0] = '\0';
        errno = saved;
        return std::string();
    }
    if (close(fd) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        pending_temporary[0] = '\0';
        errno = saved;
        return std::string();
    }
    return temporary;
}

void sleep_micros(long micros) {
    const timespec pause{0, micros * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool directory_writable(const std::string& path) {
    return access(directory_of(path).c_str(), W_OK | X_OK) == 0;
}

bool file_writable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool replace_file(const std::string& path, const void* data, size_t size) {
    StagedFile staged;
    return stage_file(path, data, size, &staged) && commit_file(&staged);
}

bool stage_file(const std::string& target, const void* data, size_t size, StagedFile* staged) {
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    staged->target = target;
    staged->temporary = write_temporary(target, data, size, exists ? &st : nullptr);
    return !staged->temporary.empty();
}

bool commit_file(StagedFile* staged) {
    if (staged->temporary.empty()) {
        errno = EINVAL;
        return false;
    }
    if (rename(staged->temporary.c_str(), staged->target.c_str()) != 0) {
        const int saved = errno;
        discard_file(staged);
        errno = saved;
        return false;
    }
    staged->temporary.clear();
    pending_temporary[0] = '\0';
    sync_directory(staged->target);
    return true;
}

void discard_file(StagedFile* staged) {
    if (!staged->temporary.empty()) (void)unlink(staged->temporary.c_str());
    staged->temporary.clear();
    pending_temporary[0] = '\0';
}

bool create_file_once(const std::string& path, const void* data, size_t size) {
    const std::string temporary = write_temporary(path, data, size, nullptr);
    if (temporary.empty()) return false;
    const int linked = link(temporary.c_str(), path.c_str());
    const int saved = errno;
    unlink(temporary.c_str());
    pending_temporary[0] = '\0';
    if (linked != 0 && saved != EEXIST) {
        errno = saved;
        return false;
    }
    sync_directory(path);
    return true;
}

void remove_pending_temporaries() {
    if (pending_temporary[0] != '\0') unlink(pending_temporary);
}

FileLock::FileLock(const std::string& path, bool exclusive, bool fall_back_to_directory) {
    acquire(path, exclusive, fall_back_to_directory);
}

FileLock::~FileLock() { release(); }

void FileLock::acquire(const std::string& path, bool exclusive, bool fall_back_to_directory) {
    release();
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && fall_back_to_directory) fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Polled rather than blocking, so that a lock held by a stuck process
    // costs at most the bound (about ten seconds), never a hang.
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    long pause = 200;
    long waited = 0;
    while (flock(fd, operation) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited > 10 * 1000 * 1000) {
            close(fd);
            return;
        }
        sleep_micros(pause);
        waited += pause;
        if (pause < 5000) pause *= 2;
    }
    fd_ = fd;
}

void FileLock::release() {
    if (fd_ < 0) return;
    close(fd_);  // closing the last handle drops the flock
    fd_ = -1;
}

}  // namespace linux_platform
