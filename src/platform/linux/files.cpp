// The calibration file. The C library's "wb" truncates before it writes and
// "rb+" overwrites in place, so a crash or a kill between the two could
// leave an empty, short or mixed file. Here an update or a create keeps the
// file's new contents in memory and puts them in place as one step at
// file_close(); the modes still fail at open exactly where the C library's
// would, so the core's messages come at the same moments.
//
// The file is opened by the rules of atomic_file.h (regular files only,
// links followed only when they belong to the user or to root, no rewrite
// of a file with several hard links). Only its first bytes are read, and a
// rewrite holds what was written: bytes past the record are never copied.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/atomic_file.h"
#include "platform/linux/backend.h"
#include "platform/linux/process.h"
#include "platform/platform.h"
#include "platform/shared/growable.h"
#include "platform/virtual_pc/virtual_pc.h"

namespace platform {

using linux_platform::Text;

struct File {
    FileMode mode;
    Text target;     // the host's form, after the links
    struct stat st;  // when it existed at the open
    bool existed = false;
    Text contents;  // read: the first bytes; then what is written
    size_t position = 0;
    size_t written_end = 0;
    bool written = false;
    linux_platform::StagedFile staged;  // what file_prepare() wrote
};

namespace {

// The record is 12 bytes; a little more tells a longer file from it.
constexpr size_t kReadLimit = 64;

Text refusal;

void free_file(File* file) {
    file->~File();
    linux_platform::release(file);
}

linux_platform::FileLock calibration_lock;

bool open_existing(File* file) {
    Text why;
    const int fd = linux_platform::open_regular(file->target, &file->st, &why);
    if (fd < 0) {
        refusal = why;
        return false;
    }
    bool more = false;
    const bool ok = linux_platform::read_bounded(fd, kReadLimit, &file->contents, &more);
    close(fd);
    file->existed = true;
    return ok;
}

bool may_rewrite(File* file) {
    refusal = linux_platform::rewrite_refusal(file->st);
    return refusal.empty() && linux_platform::file_writable(file->target) &&
           linux_platform::directory_writable(file->target);
}

bool replaces(const File* file) {
    return file->mode == FileMode::create || (file->mode == FileMode::update && file->written);
}

// The virtual PC may be told to fail a step (docs/virtual-pc.md).
bool injected(const char* step) {
    const char* machine = linux_platform::machine_path();
    if (machine == nullptr || !linux_platform::virtual_pc::fault_injected(machine, step)) return false;
    errno = EIO;
    return true;
}

// An update keeps only what was written: bytes past the record are never
// carried into the new file.
bool stage(File* file) {
    if (injected("write")) return false;
    const Text bytes =
        file->mode == FileMode::create ? file->contents : file->contents.substr(0, file->written_end);
    if (!linux_platform::stage_file(file->target, bytes.data(), bytes.size(), &file->staged)) return false;
    if (!injected("fsync")) return true;
    linux_platform::discard_file(&file->staged);
    return false;
}

bool commit(File* file) {
    if (!injected("rename")) return linux_platform::commit_file(&file->staged);
    linux_platform::discard_file(&file->staged);
    return false;
}

}  // namespace

bool file_exists(const char* path) {
    // Through a refused link nothing is looked up: the open that follows
    // says why.
    Text target, why;
    if (!linux_platform::resolve_links(linux_platform::host_path(path), &target, &why)) return true;
    return access(target.c_str(), F_OK) == 0;
}

File* file_open(const char* core_path, FileMode mode) {
    using namespace linux_platform;
    refusal.clear();
    // (All zero is an empty File: no operator new in this build.)
    File* file = static_cast<File*>(allocate_zeroed(1, sizeof(File)));
    file->mode = mode;
    bool ok = resolve_links(host_path(core_path), &file->target, &refusal);
    if (ok) {
        switch (mode) {
            case FileMode::read:
                ok = open_existing(file);
                break;
            case FileMode::update:
                // "rb+" needs an existing file that may be written; the
                // rename at the end also needs the directory.
                ok = open_existing(file) && may_rewrite(file);
                break;
            case FileMode::create: {
                struct stat st {};
                if (lstat(file->target.c_str(), &st) == 0) {
                    ok = open_existing(file) && may_rewrite(file);
                    file->contents.clear();
                } else {
                    ok = errno == ENOENT && directory_writable(file->target);
                }
                break;
            }
        }
    }
    if (!ok) {
        free_file(file);
        return nullptr;
    }
    return file;
}

const char* file_refusal() { return refusal.empty() ? nullptr : refusal.c_str(); }

bool file_trusted(File* file) {
    if (file == nullptr || !file->existed) return true;
    refusal = linux_platform::trust_refusal(file->target, file->st);
    return refusal.empty();
}

size_t file_read(File* file, void* data, size_t length) {
    if (file == nullptr || file->mode == FileMode::create) return 0;
    const size_t left = file->position < file->contents.size() ? file->contents.size() - file->position : 0;
    const size_t n = length < left ? length : left;
    if (n > 0) memcpy(data, file->contents.data() + file->position, n);
    file->position += n;
    return n;
}

size_t file_write(File* file, const void* data, size_t length) {
    if (file == nullptr || file->mode == FileMode::read) return 0;
    const size_t end = file->position + length;
    if (end > file->contents.size()) file->contents.resize(end);
    if (length > 0) memcpy(&file->contents[file->position], data, length);
    file->position = end;
    if (end > file->written_end) file->written_end = end;
    file->written = true;
    return length;
}

bool file_rewind(File* file) {
    if (file == nullptr) return false;
    file->position = 0;
    return true;
}

bool file_prepare(File* file) {
    if (file == nullptr) return false;
    return !replaces(file) || !file->staged.temporary.empty() || stage(file);
}

bool file_close(File* file) {
    if (file == nullptr) return false;
    bool ok = true;
    if (replaces(file)) {
        ok = (!file->staged.temporary.empty() || stage(file)) && commit(file);
    }
    linux_platform::discard_file(&file->staged);
    free_file(file);
    return ok;
}

void file_discard(File* file) {
    if (file == nullptr) return;
    linux_platform::discard_file(&file->staged);
    free_file(file);
}

void file_lock(const char* path) {
    Text target, why;
    const Text named = linux_platform::host_path(path);
    // A refused link is reported by the open that follows; no lock is made
    // through it.
    if (!linux_platform::resolve_links(named, &target, &why)) return;
    if (!calibration_lock.acquire(target, true, true, &why)) fail(why.c_str());
}

void file_unlock() { calibration_lock.release(); }

}  // namespace platform
