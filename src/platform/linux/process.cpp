// Standard output is buffered and flushed at the end of the run (at once on
// a terminal); a failure to write it is remembered and turns the exit code
// into 255 with a message, so that `kep > /dev/full` never looks like
// success. Standard error is written at once.
#include "platform/linux/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/console.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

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

// fd (closed: poll reported it POLLNVAL) taken by /dev/null.
void occupy(int fd, bool* was_closed) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
    if (was_closed != nullptr) *was_closed = true;
}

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
    // One call tells which of the three are closed (POLLNVAL), where a test
    // of each would take three.
    pollfd handles[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (poll(handles, 3, 0) > 0) {
        for (int fd = 0; fd < 3; ++fd) {
            if ((handles[fd].revents & POLLNVAL) != 0) occupy(fd, fd == 1 ? &out.closed : nullptr);
        }
    }
    set_out_of_memory_handler(on_out_of_memory);
    // The handlers themselves wait until there is something to give back:
    // the console installs them before it takes the terminal, a rewrite
    // before its temporary file exists. Until then a signal's default does
    // what they would (24 signals: most of a short run's own system calls).
    signal(SIGPIPE, SIG_IGN);
}

namespace {

// The signals whose default ends or stops the process (SIGKILL and SIGSTOP
// cannot be caught), and what each had before the handlers came.
struct Handled {
    int number;
    struct sigaction previous;
};
Handled handled[64];
size_t handled_count = 0;
bool installed = false;

void add_signal(int number, const struct sigaction& action) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) != 0) return;
    // A signal the caller chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN) return;
    if (handled_count == sizeof handled / sizeof handled[0]) return;
    if (sigaction(number, &action, nullptr) != 0) return;
    handled[handled_count++] = Handled{number, previous};
}

}  // namespace

void install_signal_handlers() {
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Every signal whose default ends or stops the process: the terminal is
    // given back first (and taken again after a stop).
    const int kSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGTRAP, SIGABRT,
                            SIGBUS,    SIGFPE,  SIGILL,  SIGSEGV, SIGSYS,  SIGPWR,
#ifdef SIGSTKFLT
                            SIGSTKFLT,
#endif
                            SIGTSTP,   SIGTTIN, SIGTTOU};
    handled_count = 0;
    for (int s : kSignals) add_signal(s, action);
    // The real-time signals end the process too (those the C library keeps
    // for itself lie below SIGRTMIN).
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add_signal(s, action);
    struct sigaction resume {};
    resume.sa_handler = on_continue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    add_signal(SIGCONT, resume);
    // A closed pipe on standard output is a write error that ends the run
    // with 255 (without a message: report_output_error), not a death by
    // signal.
    signal(SIGPIPE, SIG_IGN);
}

void release_signal_handlers() {
    if (!installed || terminal_taken() || temporary_pending()) return;
    for (size_t i = 0; i < handled_count; ++i) sigaction(handled[i].number, &handled[i].previous, nullptr);
    handled_count = 0;
    installed = false;
}

}  // namespace linux_platform

namespace platform {

namespace {
sigset_t held_from;
}  // namespace

// Every signal that can be blocked, but those a fault of the program itself
// raises (which blocked would end it without a word).
void hold_ending_signals() {
    sigset_t all;
    sigfillset(&all);
    const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
    for (int s : kFaults) sigdelset(&all, s);
    sigprocmask(SIG_BLOCK, &all, &held_from);
}

void release_ending_signals() { sigprocmask(SIG_SETMASK, &held_from, nullptr); }

}  // namespace platform

namespace linux_platform {

char** arguments_for_core(int argc, char** argv) {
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

void fail(const char* message) {
    flush_standard_output();
    err_write(message, strlen(message));
    err_write("\n", 1);
    exit_program(255);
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
