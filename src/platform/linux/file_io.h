// One descriptor's bytes: only regular files are opened for reading (a
// device, FIFO, socket or folder is refused at once: opened without
// blocking, then checked with fstat), read to a bound, and everything
// handed to a write is written.
#ifndef KEP_PLATFORM_LINUX_FILE_IO_H
#define KEP_PLATFORM_LINUX_FILE_IO_H

#include <stddef.h>
#include <sys/stat.h>

#include "platform/shared/growable.h"

namespace linux_platform {

// Opens an existing regular file (no links followed) for reading; the
// descriptor, or -1 with errno set and, when the file is there but must not
// be used, *why.
int open_regular(const Text& path, struct stat* st, Text* why);

// Reads at most limit bytes from fd into *text; *more tells whether the
// file holds more. false with errno set on a read error.
bool read_bounded(int fd, size_t limit, Text* text, bool* more);

// Writes all size bytes to fd, taking up a write that a signal cut short.
// 0 when everything was written, else the errno of the write that failed
// (also left in errno).
int write_all(int fd, const void* data, size_t size);

}  // namespace linux_platform

#endif
