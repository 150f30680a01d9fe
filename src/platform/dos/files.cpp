// Files through DOS handles (int 21h):
//   3Ch Create  CX attributes, DS:DX name -> AX handle (truncates)
//   3Dh Open    AL access (0 read, 2 read/write), DS:DX name -> AX handle
//   3Eh Close   BX handle
//   3Fh Read / 40h Write  BX handle, CX count, DS:DX data -> AX count
//   41h Delete  DS:DX name
//   42h Seek    AL origin (0 start), BX handle, CX:DX offset
//   43h Get Attributes (AL 00h)  DS:DX name -> CX (bit 0 read-only); carry
//       with AX 2 or 3 when there is no such file or directory
//   56h Rename  DS:DX old name, ES:DI new name (in the same drive); fails
//       when the new name exists
// Every call reports failure through the carry flag.
//
// An update or a create never writes the file itself: the new contents go
// to "KEP.$$$" beside it, and file_close() deletes the old file and renames
// the new one into its place. DOS cannot rename over an existing file, so
// the one moment between the delete and the rename leaves the complete new
// contents under the temporary name rather than a short or mixed file. DOS
// runs one program at a time, so the lock has nothing to do.
//
// The calibration file lies beside the program, as "kep.dat" in the folder
// of the path DOS passes it.
#include "platform/dos/backend.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/services.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace platform {

struct File {
    bool in_use;
    uint16_t handle;
    bool replaces;  // update or create: commit the temporary at close
    bool wrote;
    bool failed;  // a write fell short: do not commit
    char target[128];
    char temporary[128];
};

namespace {

constexpr uint16_t kReadOnly = 0x01;

File files[2];

dos::Registers call21(dos::Registers r) {
    dos_int21(&r);
    return r;
}

dos::Registers named(uint8_t function, const char* path) {
    dos::Registers r = dos::request(function);
    r.edx = dos::offset_of(path);
    return r;
}

bool attributes(const char* path, uint16_t* out) {
    const dos::Registers r = call21(named(0x43, path));
    if (r.carry()) return false;
    *out = r.cx();
    return true;
}

bool open_handle(const char* path, uint8_t access, uint16_t* handle) {
    dos::Registers r = named(0x3D, path);
    r.eax |= access;
    r = call21(r);
    if (r.carry()) return false;
    *handle = r.ax();
    return true;
}

bool create_handle(const char* path, uint16_t* handle) {
    const dos::Registers r = call21(named(0x3C, path));  // CX = 0: normal file
    if (r.carry()) return false;
    *handle = r.ax();
    return true;
}

void close_handle(uint16_t handle) {
    dos::Registers r = dos::request(0x3E);
    r.ebx = handle;
    call21(r);
}

size_t transfer(uint8_t function, uint16_t handle, const void* data, size_t length) {
    dos::Registers r = dos::request(function);
    r.ebx = handle;
    r.ecx = static_cast<uint32_t>(length);
    r.edx = dos::offset_of(data);
    r = call21(r);
    return r.carry() ? 0 : r.ax();
}

bool seek_start(uint16_t handle) {
    dos::Registers r = dos::request(0x42);
    r.ebx = handle;
    return !call21(r).carry();
}

void remove(const char* path) { call21(named(0x41, path)); }

bool rename(const char* from, const char* to) {
    dos::Registers r = named(0x56, from);
    r.edi = dos::offset_of(to);
    return !call21(r).carry();
}

// Copies the whole of one handle to another from their current positions.
bool copy_contents(uint16_t from, uint16_t to) {
    char block[128];
    for (;;) {
        const size_t n = transfer(0x3F, from, block, sizeof block);
        if (n == 0) return true;
        if (transfer(0x40, to, block, n) != n) return false;
    }
}

// The calibration file's name, made at the first question: a DOS path
// holds at most 128 characters, and so does this.
char calibration_name[128];
bool name_fits = false;
bool name_made = false;

const char* calibration_name_made() {
    if (!name_made) {
        name_made = true;
        name_fits = dos::path_beside(dos::program_path(), "kep.dat", calibration_name, sizeof calibration_name);
    }
    return name_fits ? calibration_name : nullptr;
}

File* take_slot() {
    for (File& f : files) {
        if (!f.in_use) {
            f = File{};
            f.in_use = true;
            return &f;
        }
    }
    return nullptr;
}

}  // namespace

const char* calibration_file_name() { return calibration_name_made(); }

const char* calibration_file_problem() {
    return "The program's directory name is too long to hold the calibration file's path.";
}

bool calibration_file_exists() {
    uint16_t ignored;
    const char* path = calibration_name_made();
    return path != nullptr && attributes(path, &ignored);
}

File* calibration_file_open(FileMode mode) {
    const char* path = calibration_name_made();
    File* f = path != nullptr ? take_slot() : nullptr;
    if (f == nullptr) return nullptr;
    if (text::copy(f->target, sizeof f->target, path) + 1 >= sizeof f->target ||
        !dos::temporary_path(path, f->temporary, sizeof f->temporary)) {
        f->in_use = false;
        return nullptr;
    }
    if (mode == FileMode::read) {
        if (!open_handle(path, 0, &f->handle)) f->in_use = false;
        return f->in_use ? f : nullptr;
    }
    // Update and create: refused for a read-only file, as DOS would refuse
    // to open it for writing.
    uint16_t attribute = 0;
    const bool exists = attributes(path, &attribute);
    if ((exists && (attribute & kReadOnly) != 0) || (mode == FileMode::update && !exists)) {
        f->in_use = false;
        return nullptr;
    }
    uint16_t original = 0;
    if (mode == FileMode::update && !open_handle(path, 0, &original)) {
        f->in_use = false;
        return nullptr;
    }
    if (!create_handle(f->temporary, &f->handle)) {
        if (mode == FileMode::update) close_handle(original);
        f->in_use = false;
        return nullptr;
    }
    f->replaces = true;
    if (mode == FileMode::update) {
        const bool copied = copy_contents(original, f->handle);
        close_handle(original);
        if (!copied || !seek_start(f->handle)) {
            close_handle(f->handle);
            remove(f->temporary);
            f->in_use = false;
            return nullptr;
        }
    }
    // A create replaces the file even when nothing is written.
    f->wrote = mode == FileMode::create;
    return f;
}

size_t file_read(File* file, void* data, size_t length) { return transfer(0x3F, file->handle, data, length); }

size_t file_write(File* file, const void* data, size_t length) {
    const size_t n = transfer(0x40, file->handle, data, length);
    file->wrote = true;
    if (n != length) file->failed = true;
    return n;
}

bool file_rewind(File* file) { return seek_start(file->handle); }

// DOS writes through its buffers at the close; the temporary is complete
// once every write went in whole.
bool file_stage(File* file) { return !file->replaces || !file->failed; }

void file_close(File* file) {
    close_handle(file->handle);
    file->in_use = false;
    if (file->replaces) remove(file->temporary);
}

bool file_commit(File* file) {
    close_handle(file->handle);
    file->in_use = false;
    if (!file->replaces) return true;
    if (!file->wrote || file->failed) {
        remove(file->temporary);
        return !file->failed;
    }
    remove(file->target);
    return rename(file->temporary, file->target);
}

// DOS has one user, no links and no devices under the program's folder's
// "kep.dat": nothing to refuse.
const char* file_refusal() { return nullptr; }
bool file_trusted(File*) { return true; }

bool calibration_file_lock() { return true; }
void calibration_file_unlock() {}

}  // namespace platform
