#include "platform/linux/root_trust.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/path_walk.h"
#include "platform/linux/posix_acl.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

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
    if (!has_access_acl(path.c_str(), &raw, &error)) return writable_by_others(st) ? Writers::by_mode : Writers::none;
    if (error != 0) return Writers::unknown;
    switch (acl_writers(raw.data(), raw.size(), st, who)) {
        case AclWriters::owner_and_root: return Writers::none;
        case AclWriters::others: return Writers::by_acl;
        case AclWriters::malformed: break;
    }
    return Writers::unknown;
}

}  // namespace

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

}  // namespace linux_platform
