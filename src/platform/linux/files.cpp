// The calibration file. The C library's "wb" truncates before it writes and
// "rb+" overwrites in place, so a crash or a kill between the two could
// leave an empty, short or mixed file. Here an update or a create keeps the
// file's new contents in memory and puts them in place as one step at
// file_commit(); the modes still fail at open exactly where the C library's
// would, so the core's messages come at the same moments.
//
// The file is opened by the rules of path_walk.h, file_io.h and
// staged_rewrite.h (regular files only, links followed only when they
// belong to the user or to root, no rewrite of a file with several hard
// links). Only its first bytes are read, and a rewrite holds what was
// written: bytes past the record are never copied.
//
// Where it lies is found at the first question about it (the order of
// calibration_location.h), never before: a display needs none of it.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/calibration_location.h"
#include "platform/linux/file_io.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/files.h"
#include "platform/linux/path_walk.h"
#include "platform/linux/root_trust.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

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
    linux_platform::StagedFile staged;  // what stage() wrote
};

}  // namespace platform

namespace linux_platform {
namespace files {

using platform::File;
using platform::FileMode;

namespace {

// The record with its extension and the clock model's block is at most 256
// bytes; a little more tells a longer file from it.
constexpr size_t kReadLimit = 320;

Text refusal;

FileLock calibration_lock;

bool open_existing(File* file) {
    Text why;
    const int fd = open_regular(file->target, &file->st, &why);
    if (fd < 0) {
        refusal = why;
        return false;
    }
    bool more = false;
    const bool ok = read_bounded(fd, kReadLimit, &file->contents, &more);
    close(fd);
    file->existed = true;
    return ok;
}

bool may_rewrite(File* file) {
    refusal = rewrite_refusal(file->st);
    return refusal.empty() && file_writable(file->target) && directory_writable(file->target);
}

// The file replaces what lies there when it is committed (a create, or an
// update that wrote).
bool replaces(const File* file) {
    return file->mode == FileMode::create || (file->mode == FileMode::update && file->written);
}

// Writes and flushes the new contents to a temporary file beside the
// target, once; false with nothing staged. An update keeps only what was
// written: bytes past the record are never carried into the new file.
bool stage(File* file) {
    if (!replaces(file) || !file->staged.temporary.empty()) return true;
    const Text bytes = file->mode == FileMode::create ? file->contents : file->contents.substr(0, file->written_end);
    return stage_file(file->target, bytes.data(), bytes.size(), &file->staged);
}

// Renames the staged temporary over the target and frees the file.
bool commit(File* file) {
    const bool ok = stage(file) && (!replaces(file) || commit_file(&file->staged));
    release(file);
    return ok;
}

}  // namespace

File* open(const Text& host_path, FileMode mode) {
    refusal.clear();
    // (All zero is an empty File: no operator new in this build.)
    File* file = static_cast<File*>(allocate_zeroed(1, sizeof(File)));
    file->mode = mode;
    bool ok = resolve_links(host_path, &file->target, &refusal);
    if (ok) {
        switch (mode) {
            case FileMode::read: ok = open_existing(file); break;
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
        release(file);
        return nullptr;
    }
    return file;
}

bool lock(const Text& host_path) {
    Text target, why;
    // A refused link is reported by the open that follows; no lock is made
    // through it.
    if (!resolve_links(host_path, &target, &why)) return true;
    if (calibration_lock.acquire(target, true, true, &why)) return true;
    platform::err_write(why.data(), why.size());
    platform::err_write("\n", 1);
    return false;
}

void calibration_lock_release() { calibration_lock.release(); }

void release(File* file) {
    if (file == nullptr) return;
    discard_file(&file->staged);
    file->~File();
    linux_platform::release(file);
}

}  // namespace files
}  // namespace linux_platform

namespace {

using linux_platform::Text;

// Where the calibration file lies, worked out once, at the first question.
struct Place {
    Text host;   // the host's form, for the system calls
    Text shown;  // the core's form (CP437), for messages
    bool fits;   // the shown name fits kCalibrationNameRoom
    bool named;  // named by KEP_DAT or the installation, not beside the program
};

// The real folder of the running program, with its final "/", or "" (the
// current folder) when the kernel does not say.
Text program_folder() {
    linux_platform::List<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return Text();
    const Text path(buffer.data(), static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

const Place& place() {
    static const Place found = [] {
        Place p;
        const char* kep_dat = getenv("KEP_DAT");
        const bool given = kep_dat != nullptr && *kep_dat != '\0';
        const Text folder = given ? Text() : program_folder();
        const Text where =
            linux_platform::calibration_location(kep_dat, folder, linux_platform::configured_installation());
        p.named = !where.empty();
        p.host = p.named ? where : folder + "kep.dat";
        p.shown = codepage::host_to_cp437(p.host.c_str());
        p.fits = p.shown.size() < platform::kCalibrationNameRoom;
        return p;
    }();
    return found;
}

}  // namespace

namespace platform {

const char* calibration_file_name() { return place().fits ? place().shown.c_str() : nullptr; }

const char* calibration_file_problem() {
    return place().named ? "The calibration file's name is too long."
                         : "The program's directory name is too long to hold the calibration file's path.";
}

bool calibration_file_exists() {
    // Through a refused link nothing is looked up: the open that follows
    // says why.
    linux_platform::Text target, why;
    if (!linux_platform::resolve_links(place().host, &target, &why)) return true;
    return access(target.c_str(), F_OK) == 0;
}

File* calibration_file_open(FileMode mode) { return linux_platform::files::open(place().host, mode); }

bool calibration_file_lock() { return linux_platform::files::lock(place().host); }

void calibration_file_unlock() { linux_platform::files::calibration_lock_release(); }

const char* file_refusal() {
    const Text& refusal = linux_platform::files::refusal;
    return refusal.empty() ? nullptr : refusal.c_str();
}

bool file_trusted(File* file) {
    if (file == nullptr || !file->existed) return true;
    linux_platform::files::refusal = linux_platform::trust_refusal(file->target, file->st);
    return file_refusal() == nullptr;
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

bool file_stage(File* file) { return file != nullptr && linux_platform::files::stage(file); }

bool file_commit(File* file) { return file != nullptr && linux_platform::files::commit(file); }

void file_close(File* file) { linux_platform::files::release(file); }

}  // namespace platform
