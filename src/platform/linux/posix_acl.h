// POSIX access ACLs, read straight from the "system.posix_acl_access"
// extended attribute (the kernel's own little-endian form), so that the
// root trust check needs no library. An ACL can let a named user or group
// write a file whose mode bits look private (with an ACL the group bits of
// the mode are its mask). NFSv4 ACLs ("system.nfs4_acl") are not read.
#ifndef KEP_PLATFORM_LINUX_POSIX_ACL_H
#define KEP_PLATFORM_LINUX_POSIX_ACL_H

#include <stddef.h>
#include <sys/stat.h>

#include "platform/shared/growable.h"

namespace linux_platform {

// Who besides the owner and root (user 0, group 0) may write through the
// ACL given in its raw form, judged by the rights that the mask leaves:
// nobody else; others, with *who naming the first ("user 65534", "group
// 100" (the file's own group too, when it is not 0), "all users"); or
// nothing known, for a malformed ACL or one with an entry of an unknown
// kind, which is never to be read as "nobody".
enum class AclWriters { owner_and_root, others, malformed };
AclWriters acl_writers(const void* raw, size_t size, const struct stat& st, Text* who);

// Whether the file at path (links not followed) has an access ACL: false
// when it has none (or the file system keeps none); true with *raw its
// bytes, or with *error set (errno) when it is there but cannot be read.
bool has_access_acl(const char* path, Text* raw, int* error);
bool has_access_acl(int fd, Text* raw, int* error);

// Removes the access ACL of an open file (a new file may have inherited one
// from the folder's default ACL). true when it has none left.
bool remove_access_acl(int fd);
// Gives an open file the access ACL raw (the old file's, on a rewrite).
bool set_access_acl(int fd, const Text& raw);

}  // namespace linux_platform

#endif
