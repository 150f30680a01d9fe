// Whether the superuser may let a file steer anything important: nobody
// but root may own or write it or the folders above it, by their mode bits
// or their POSIX ACLs (posix_acl.h).
#ifndef KEP_PLATFORM_LINUX_ROOT_TRUST_H
#define KEP_PLATFORM_LINUX_ROOT_TRUST_H

#include <sys/stat.h>

#include "platform/shared/growable.h"

namespace linux_platform {

// Why the superuser should not trust the file target (st: its status):
// another user owns or may write it or one of the folders above it. Empty
// when it may, and always when the process is not the superuser.
Text trust_refusal(const Text& target, const struct stat& st);

}  // namespace linux_platform

#endif
