#include "platform/linux/standard_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/file_io.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"
#include "platform/shared/program_name.h"

namespace linux_platform {

namespace {

constexpr size_t kOutRoom = 4096;

struct StandardOutput {
    char data[kOutRoom];
    size_t used = 0;
    int error = 0;        // the first errno of a failed write
    bool closed = false;  // handle 1 was closed when the program started
};

StandardOutput out;

void append_out(const char* data, size_t length) {
    if (out.error != 0) return;
    if (out.closed) {
        out.error = EBADF;
        return;
    }
    while (length > 0) {
        if (out.used == kOutRoom) flush_standard_output();
        if (out.error != 0) return;
        size_t room = kOutRoom - out.used;
        const size_t n = length < room ? length : room;
        memcpy(out.data + out.used, data, n);
        out.used += n;
        data += n;
        length -= n;
    }
}

// A reader that has gone (EPIPE: `kep | head -c 1`, `kep | true`) is no
// fault to tell anybody about: the run ends quietly, still with 255. A full
// disk or a closed handle is reported.
void report_output_error() {
    if (out.error == EPIPE) return;
    char reason[192];
    snprintf(reason, sizeof reason, "cannot write standard output: %s\n", strerror(out.error));
    char line[256];
    platform::err_write(line, named_message(line, sizeof line, reason));
}

}  // namespace

void flush_standard_output() {
    if (out.used == 0 || out.error != 0) {
        out.used = 0;
        return;
    }
    out.error = write_all(1, out.data, out.used);
    out.used = 0;
}

void standard_output_was_closed() { out.closed = true; }

bool standard_output_written() {
    flush_standard_output();
    if (out.error == 0) return true;
    report_output_error();
    return false;
}

}  // namespace linux_platform

namespace platform {

using linux_platform::Text;

using namespace linux_platform;

// Asked once: every write to standard output asks it again.
bool stdout_is_terminal() {
    static const bool terminal = isatty(1) == 1;
    return !out.closed && terminal;
}

void out_write(const char* text, size_t length) {
    const Text converted = codepage::cp437_to_host(text, length);
    append_out(converted.data(), converted.size());
    if (stdout_is_terminal()) flush_standard_output();
}

void err_write(const char* text, size_t length) {
    flush_standard_output();
    // Messages echo names and bytes from outside: control characters in
    // them are shown as \xNN, never sent to the terminal as they are. The
    // C1 controls (0x80-0x9F, CSI among them) too where the bytes pass
    // unconverted (the C locale): there CP437's 0x80-0x9F are the host's
    // own bytes. Where the text is converted they are CP437 letters (from
    // the host's letters), and a host's U+0080-U+009F, which CP437 lacks,
    // arrived as "?".
    const bool c1_passes = codepage::host_charset() == nullptr;
    Text safe;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (c1_passes && byte >= 0x80 && byte <= 0x9F)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            safe += escape;
        } else {
            safe.push_back(static_cast<char>(byte));
        }
    }
    const Text converted = codepage::cp437_to_host(safe.data(), safe.size());
    (void)write_all(2, converted.data(), converted.size());
}

}  // namespace platform
