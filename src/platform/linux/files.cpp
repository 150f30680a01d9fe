// The calibration file. The C library's "wb" truncates before it writes and
// "rb+" overwrites in place, so a crash or a kill between the two could
// leave an empty, short or mixed file. Here an update or a create keeps the
// file's new contents in memory and puts them in place as one step at
// file_close(); the modes still fail at open exactly where the C library's
// would, so the core's messages come at the same moments.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/atomic_file.h"
#include "platform/linux/backend.h"
#include "platform/linux/process.h"
#include "platform/linux/virtual_pc.h"
#include "platform/platform.h"

namespace platform {

struct File {
    FileMode mode;
    std::string path;  // the host's form
    std::vector<unsigned char> contents;
    size_t position = 0;
    bool written = false;
    linux_platform::StagedFile staged;  // what file_prepare() wrote
};

namespace {

bool read_whole(const std::string& path, std::vector<unsigned char>* into) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    unsigned char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        into->insert(into->end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

linux_platform::FileLock calibration_lock;

}  // namespace

bool file_exists(const char* path) {
    return access(linux_platform::host_path(path).c_str(), F_OK) == 0;
}

File* file_open(const char* core_path, FileMode mode) {
    using namespace linux_platform;
    File* file = new File{mode, host_path(core_path), {}, 0, false, {}};
    bool ok = false;
    switch (mode) {
        case FileMode::read:
            ok = read_whole(file->path, &file->contents);
            break;
        case FileMode::update:
            // "rb+" needs an existing file that may be written; the rename
            // at the end also needs the directory.
            ok = file_writable(file->path) && directory_writable(file->path) &&
                 read_whole(file->path, &file->contents);
            break;
        case FileMode::create:
            ok = !is_directory(file->path) && directory_writable(file->path) &&
                 (access(file->path.c_str(), F_OK) != 0 || file_writable(file->path));
            break;
    }
    if (!ok) {
        delete file;
        return nullptr;
    }
    return file;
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
    if (length > 0) memcpy(file->contents.data() + file->position, data, length);
    file->position = end;
    file->written = true;
    return length;
}

bool file_rewind(File* file) {
    if (file == nullptr) return false;
    file->position = 0;
    return true;
}

namespace {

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

bool stage(File* file) {
    if (injected("write")) return false;
    if (!linux_platform::stage_file(file->path, file->contents.data(), file->contents.size(), &file->staged)) {
        return false;
    }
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
    delete file;
    return ok;
}

void file_discard(File* file) {
    if (file == nullptr) return;
    linux_platform::discard_file(&file->staged);
    delete file;
}

void file_lock(const char* path) {
    calibration_lock.acquire(linux_platform::host_path(path), true, true);
}

void file_unlock() { calibration_lock.release(); }

}  // namespace platform
