/*
 * Fetches a file's access ACL as raw bytes and decides from them whether anyone besides the owner
 * and root may write. The path and descriptor readers share one fetch loop, has_attribute, and
 * differ only in the system call they pass it. The bytes stay in the kernel's form throughout, so
 * what a reader returned can go to acl_writers to be judged or to set_access_acl to be put on
 * another file unchanged.
 */
#include "platform/linux/posix_acl.h"

#include <errno.h>
#include <stdint.h>
#include <sys/xattr.h>

#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

constexpr char kAccess[] = "system.posix_acl_access";

// The kernel's form (include/uapi/linux/posix_acl_xattr.h): a 4-byte
// version, then 8-byte entries of tag, permissions and id, little-endian.
constexpr uint32_t kVersion = 2;
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint16_t kWrite = 0x02;

uint32_t little(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// The attribute's size first, then its bytes; it may grow in between.
template <class Get>
bool has_attribute(Get get, Text* raw, int* error) {
    // ERANGE means the value outgrew the buffer after it was measured, so the next round measures
    // again; after four such rounds ERANGE itself is the error.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return false;
            *error = errno;
            // True with *error set keeps an unreadable ACL apart from an absent one, so callers
            // must look at *error before using *raw.
            return true;
        }
        raw->resize(static_cast<size_t>(size));
        const ssize_t n = get(raw->data(), raw->size());
        if (n >= 0) {
            // The value may also have shrunk since it was measured.
            raw->resize(static_cast<size_t>(n));
            return true;
        }
        if (errno == ENODATA) return false;
        if (errno != ERANGE) {
            *error = errno;
            return true;
        }
    }
    *error = ERANGE;
    return true;
}

}  // namespace

AclWriters acl_writers(const void* raw, size_t size, const struct stat& st, Text* who) {
    who->clear();
    const unsigned char* p = static_cast<const unsigned char*>(raw);
    // The size is tested first, since size - 4 is unsigned and would wrap; three entries, for
    // example, make 4 + 3 * 8 = 28 bytes.
    if (size < 4 || (size - 4) % 8 != 0 || little(p, 4) != kVersion) return AclWriters::malformed;
    // The mask first: it bounds every entry but the owner's and others'.
    uint16_t mask = 0x07;
    for (size_t at = 4; at < size; at += 8) {
        if (little(p + at, 2) == kMask) mask = static_cast<uint16_t>(little(p + at + 2, 2));
    }
    for (size_t at = 4; at < size; at += 8) {
        const uint16_t tag = static_cast<uint16_t>(little(p + at, 2));
        const uint16_t perm = static_cast<uint16_t>(little(p + at + 2, 2));
        const uint32_t id = little(p + at + 4, 4);
        switch (tag) {
            case kUserObj:
            case kMask: break;
            case kUser:
                // A named user with permissions 6 under mask 4 has 6 & 4 & 2 = 0, so does not
                // count as a writer.
                if ((perm & mask & kWrite) != 0 && id != 0 && id != st.st_uid) {
                    *who = "user " + to_text(id);
                    return AclWriters::others;
                }
                break;
            case kGroupObj:
                if ((perm & mask & kWrite) != 0 && st.st_gid != 0) {
                    *who = "group " + to_text(st.st_gid);
                    return AclWriters::others;
                }
                break;
            case kGroup:
                if ((perm & mask & kWrite) != 0 && id != 0) {
                    *who = "group " + to_text(id);
                    return AclWriters::others;
                }
                break;
            case kOther:
                // The mask does not bound this entry, so its own bits decide.
                if ((perm & kWrite) != 0) {
                    *who = "all users";
                    return AclWriters::others;
                }
                break;
            default: return AclWriters::malformed;
        }
    }
    return AclWriters::owner_and_root;
}

bool has_access_acl(const char* path, Text* raw, int* error) {
    return has_attribute([path](char* into, size_t room) { return lgetxattr(path, kAccess, into, room); }, raw, error);
}

bool has_access_acl(int fd, Text* raw, int* error) {
    return has_attribute([fd](char* into, size_t room) { return fgetxattr(fd, kAccess, into, room); }, raw, error);
}

// A missing attribute, or a file system without them, counts as success because no ACL is left
// either way.
bool remove_access_acl(int fd) { return fremovexattr(fd, kAccess) == 0 || errno == ENODATA || errno == ENOTSUP; }

bool set_access_acl(int fd, const Text& raw) { return fsetxattr(fd, kAccess, raw.data(), raw.size(), 0) == 0; }

}  // namespace linux_platform
