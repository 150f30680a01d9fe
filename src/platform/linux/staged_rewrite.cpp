#include "platform/linux/staged_rewrite.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/file_io.h"
#include "platform/linux/path_walk.h"
#include "platform/linux/posix_acl.h"
#include "platform/linux/signals.h"
#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

// The temporary file being written, for the signal handlers and exits.
char pending_temporary[PATH_MAX + 1];

void set_pending(const Text& name) {
    pending_temporary[0] = '\0';
    if (name.size() < sizeof pending_temporary) memcpy(pending_temporary, name.c_str(), name.size() + 1);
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

bool fail_staged(StagedFile* staged, int fd) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    discard_file(staged);
    errno = saved;
    return false;
}

}  // namespace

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

Text rewrite_refusal(const struct stat& st) {
    if (st.st_nlink <= 1) return Text();
    return "it has " + to_text(st.st_nlink) + " hard links, and a rewrite would split it from the others";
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
    if (exists && has_access_acl(target.c_str(), &acl, &acl_error) && acl_error == 0 && !set_access_acl(fd, acl)) {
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

}  // namespace linux_platform
