// Standard output is buffered and flushed at the end of the run (at once on
// a terminal); a failure to write it is remembered and turns the exit code
// into 255 with a message, so that `kep > /dev/full` never looks like
// success. Standard error is written at once.
#include "platform/linux/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/atomic_file.h"
#include "platform/linux/calibration_location.h"
#include "platform/linux/console.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

constexpr size_t kOutRoom = 4096;

struct StandardOutput {
    char data[kOutRoom];
    size_t used = 0;
    int error = 0;          // the first errno of a failed write
    bool closed = false;    // handle 1 was closed when the program started
};

StandardOutput out;

// 0 when everything was written, else errno.
int write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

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

void on_signal(int signal_number) {
    // Only async-signal-safe work here.
    const int saved = errno;
    const bool stop = signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
    restore_terminal();
    // A stopped run goes on later and still commits what it writes.
    if (!stop) remove_pending_temporaries();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    // Only a stop returns here, at the continue: the terminal is taken
    // again and the handler put back.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    retake_terminal();
    errno = saved;
}

// A SIGSTOP cannot be caught: the terminal is taken again at the continue.
void on_continue(int) {
    const int saved = errno;
    retake_terminal();
    errno = saved;
}

// No exception leaves the program: running out of memory is a message and
// exit code 255, with the terminal and the files as they were.
void on_out_of_memory() {
    static const char kMessage[] = "kep: out of memory\n";
    restore_terminal();
    remove_pending_temporaries();
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(255);
}

void occupy_if_closed(int fd, bool* was_closed) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
    if (was_closed != nullptr) *was_closed = true;
}

// The program's folder as the host names it and as the core sees it (CP437,
// with "?" for what CP437 lacks), so that a path the core builds from
// program_path() leads back to the real folder even when the conversion
// lost something.
Text host_program_folder;
Text core_program_folder;

// A reader that has gone (EPIPE: `kep | head -c 1`, `kep | true`) is no
// fault to tell anybody about: the run ends quietly, still with 255. A full
// disk or a closed handle is reported.
void report_output_error() {
    if (out.error == EPIPE) return;
    char line[256];
    snprintf(line, sizeof line, "kep: cannot write standard output: %s\n", strerror(out.error));
    platform::err_write(line, strlen(line));
}

}  // namespace

void start() {
    occupy_if_closed(0, nullptr);
    occupy_if_closed(1, &out.closed);
    occupy_if_closed(2, nullptr);
    set_out_of_memory_handler(on_out_of_memory);
    // The handlers themselves wait until there is something to give back:
    // the console installs them before it takes the terminal, a rewrite
    // before its temporary file exists. Until then a signal's default does
    // what they would (24 signals: most of a short run's own system calls).
    signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Every signal whose default ends or stops the process: the terminal is
    // given back first (and taken again after a stop).
    const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                            SIGILL,  SIGSEGV, SIGSYS,  SIGTSTP, SIGTTIN, SIGTTOU};
    for (int s : kSignals) {
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    struct sigaction resume {};
    resume.sa_handler = on_continue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
    // A closed pipe on standard output is a write error that ends the run
    // with 255 (without a message: report_output_error), not a death by
    // signal.
    signal(SIGPIPE, SIG_IGN);
}

char** arguments_for_core(int argc, char** argv) {
    if (codepage::host_charset() == nullptr) return argv;
    static List<Text> texts;
    static List<char*> pointers;
    texts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) texts.push_back(codepage::host_to_cp437(argv[i]));
    for (auto& t : texts) pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    return pointers.data();
}

void flush_standard_output() {
    if (out.used == 0 || out.error != 0) {
        out.used = 0;
        return;
    }
    out.error = write_all(1, out.data, out.used);
    out.used = 0;
}

namespace {

// KEP_DAT as the user wrote it, and as the core sees it.
Text host_override;
Text core_override;

}  // namespace

Text host_path(const char* core_path) {
    (void)platform::program_path();
    const Text path = core_path;
    if (!core_override.empty() && path == core_override) return host_override;
    if (!core_program_folder.empty() && path.compare(0, core_program_folder.size(), core_program_folder) == 0) {
        const Text rest = path.substr(core_program_folder.size());
        return host_program_folder + codepage::cp437_to_host(rest.data(), rest.size());
    }
    return codepage::cp437_to_host(path.data(), path.size());
}

}  // namespace linux_platform

namespace platform {

using linux_platform::Text;

using namespace linux_platform;

bool stdout_is_terminal() { return !out.closed && isatty(1) == 1; }

void out_write(const char* text, size_t length) {
    const Text converted = codepage::cp437_to_host(text, length);
    append_out(converted.data(), converted.size());
    if (stdout_is_terminal()) flush_standard_output();
}

void err_write(const char* text, size_t length) {
    flush_standard_output();
    // Messages echo names and bytes from outside: control characters in
    // them are shown as \xNN, never sent to the terminal as they are.
    Text safe;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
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

const char* program_path() {
    static Text path = [] {
        List<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n <= 0) return Text("kep");
        const Text host(buffer.data(), static_cast<size_t>(n));
        const Text core = codepage::host_to_cp437(host.c_str());
        // Both forms keep the folder's final "/".
        host_program_folder = host.substr(0, host.rfind('/') + 1);
        core_program_folder = core.substr(0, core.rfind('/') + 1);
        return core;
    }();
    return path.c_str();
}

char path_separator() { return '/'; }

// KEP_DAT, else the installed programs' own file when this is one of them
// (calibration_location.h gives the order); null: beside the program.
const char* calibration_file_override() {
    (void)program_path();
    const Text where = linux_platform::calibration_location(
        getenv("KEP_DAT"), linux_platform::host_program_folder, linux_platform::configured_installation());
    if (where.empty()) return nullptr;
    linux_platform::host_override = where;
    linux_platform::core_override = codepage::host_to_cp437(where.c_str());
    return linux_platform::core_override.c_str();
}

void idle() {
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

void pause_milliseconds(uint32_t milliseconds) {
    const timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

uint32_t elapsed_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void exit_program(int code) {
    flush_standard_output();
    if (out.error != 0) {
        report_output_error();
        code = 255;
    }
    restore_terminal();
    remove_pending_temporaries();
    exit(code & 0xFF);
}

namespace {
void (*failure_handler)() = nullptr;
}  // namespace

void set_failure_handler(void (*handler)()) { failure_handler = handler; }

void fail(const char* message) {
    flush_standard_output();
    err_write(message, strlen(message));
    err_write("\n", 1);
    if (failure_handler != nullptr) {
        void (*const handler)() = failure_handler;
        failure_handler = nullptr;
        handler();
        flush_standard_output();
    }
    if (out.error != 0) report_output_error();
    restore_terminal();
    remove_pending_temporaries();
    exit(255);
}

int vformat(char* buffer, size_t size, const char* pattern, va_list args) {
    return vsnprintf(buffer, size, pattern, args);
}

int format(char* buffer, size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const int n = vsnprintf(buffer, size, pattern, args);
    va_end(args);
    return n;
}

}  // namespace platform
