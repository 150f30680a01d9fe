// Names walked as a careful program run by root must walk them, for files
// that other processes (and other users) may read or rewrite at the same
// moment: one component at a time, and a symbolic link (of a folder on the
// way as of the last part) followed only when it belongs to the running
// user or to root (the kernel's protected-symlinks rule, made
// unconditional and applied everywhere). A rewrite then replaces the file
// the link points to, in that file's own folder, so the link stays.
#ifndef KEP_PLATFORM_LINUX_PATH_WALK_H
#define KEP_PLATFORM_LINUX_PATH_WALK_H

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

}  // namespace linux_platform

#endif
