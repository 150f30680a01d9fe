#include "platform/linux/signals.h"

#include <errno.h>
#include <signal.h>
#include <stddef.h>

#include "platform/linux/console.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/platform.h"

namespace linux_platform {

namespace {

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
