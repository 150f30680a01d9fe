/*
 * Opens regular files and moves bytes through descriptors, going on after short transfers and
 * interrupting signals. The functions share no state: the caller owns the descriptor from
 * open_regular and must close it, also after read_bounded has failed.
 */
#include "platform/linux/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared/growable.h"

namespace linux_platform {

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
    // The name may change hands after lstat: O_NONBLOCK keeps a FIFO put there from hanging the
    // open, and O_NOFOLLOW fails on a link.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) *why = "it is a symbolic link";
        return -1;
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_ino != seen.st_ino || st->st_dev != seen.st_dev) {
        close(fd);
        *why = "it was replaced while it was opened";
        // Set after close, which may change errno itself.
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

bool read_bounded(int fd, size_t limit, Text* text, bool* more) {
    char chunk[4096];
    *more = false;
    for (;;) {
        // Bytes already in *text count towards the limit. At the limit one byte more is asked for,
        // to tell a full text from a longer file: with limit 5000 and an empty text, full reads
        // take 4096, 904, then 1, which is dropped.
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

int write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // nothing taken: never loop on it
            return errno;
        }
        // A short write goes on from the first byte not taken.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace linux_platform
