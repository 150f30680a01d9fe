// Cursor control is ANSI: the row comes from a cursor position report
// (ESC [ 6 n, answered by ESC [ row ; column R) when a terminal answers, and
// otherwise from counting the line feeds written; moves are relative to
// that row, so "column 1 of the row above" works on both.
//
// A terminal that knows no escape sequences (TERM=dumb, or no TERM at all)
// gets none and is never asked where its cursor is: it has carriage return,
// line feed and backspace. The line the cursor is on is kept, so that
// clearing to its end writes spaces over what was written there and comes
// back by a carriage return and the line's start again; a move up cannot
// be made and is left out.
#include "platform/linux/console.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/backend.h"
#include "platform/linux/file_io.h"
#include "platform/linux/signals.h"
#include "platform/linux/standard_output.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

namespace {

struct Terminal {
    bool tried = false;
    int fd = -1;                  // /dev/tty, or -1: none
    bool keys = false;            // non-canonical input is ours to read
    int key_fd = -1;              // where keys come from: the terminal, standard input, or none
    bool standard_input = false;  // the keys are standard input's (no controlling terminal)
    // No key can come any more: the input hung up, ended or failed. It
    // counts as a key, so that the running clock and the monitor end
    // instead of spinning or running for ever; but the end of a standard
    // input during a watch of the clock (end_counts false) is only that.
    bool ended = false;
    bool end_counts = true;
    bool watching = false;  // see watch_console()
    termios saved{};
    termios raw{};  // the modes while keys are read
    volatile sig_atomic_t must_restore = 0;
    unsigned char pending[64];  // keys read while waiting for a cursor report
    size_t pending_count = 0;
    int row = 0;
    // The line the cursor is on, as written (code page 437), for a terminal
    // without escape sequences.
    char line[256];
    size_t column = 0;
    size_t line_end = 0;  // how far the line was written
};

Terminal terminal;

void open_terminal() {
    if (terminal.tried) return;
    terminal.tried = true;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No controlling terminal (cron, a service, setsid): the keys are
        // standard input's bytes, and its end (at once from /dev/null)
        // ends the running clock as a key does (not a watch of the clock:
        // watch_console).
        terminal.key_fd = 0;
        terminal.standard_input = true;
        return;
    }
    terminal.fd = fd;
    // A process in the background would be stopped for touching the
    // terminal's modes: it writes, but reads no keys.
    if (tcgetpgrp(fd) != getpgrp()) return;
    if (tcgetattr(fd, &terminal.saved) != 0) {
        terminal.ended = true;
        return;
    }
    install_signal_handlers();
    termios raw = terminal.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.raw = raw;
    terminal.must_restore = 1;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        terminal.keys = true;
        terminal.key_fd = fd;
    } else {
        terminal.ended = true;
    }
}

// The terminal hung up or its input ended: whatever SIGHUP's disposition
// (ignored under nohup), the waits end and the modes are given back as far
// as a hung-up terminal still takes them.
void end_input() {
    terminal.ended = true;
    terminal.end_counts = !(terminal.watching && terminal.standard_input);
    restore_terminal();
    terminal.keys = false;  // nothing to take again after a stop
    terminal.key_fd = -1;
    release_signal_handlers();
}

// TERM unset, empty or "dumb".
bool plain_terminal() {
    static const bool plain = [] {
        const char* term = getenv("TERM");
        return term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0;
    }();
    return plain;
}

// Follows the cursor along the line.
void track(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++terminal.row;
            terminal.column = 0;
            terminal.line_end = 0;
        } else if (c == '\r') {
            terminal.column = 0;
        } else if (c == '\b') {
            if (terminal.column > 0) --terminal.column;
        } else if (terminal.column < sizeof terminal.line) {
            terminal.line[terminal.column++] = c;
            if (terminal.column > terminal.line_end) terminal.line_end = terminal.column;
        }
    }
}

bool on_terminal() {
    if (!backend().console_on_terminal) return false;
    open_terminal();
    return terminal.fd >= 0;
}

// A watch of the clock draws nothing on a standard error that is no
// terminal (a log, a journal).
bool watch_draws_nothing() {
    if (!terminal.watching) return false;
    open_terminal();
    return terminal.fd < 0 && isatty(2) == 0;
}

void write_console(const char* text, size_t length) {
    if (length == 0) return;
    flush_standard_output();
    const bool terminal_console = on_terminal();
    // A watch draws nothing into a log or a journal.
    if (!terminal_console && watch_draws_nothing()) return;
    const int fd = terminal_console ? terminal.fd : 2;
    const Text bytes = codepage::cp437_to_host(text, length);
    // A console that cannot be written is not worth ending the run for.
    (void)write_all(fd, bytes.data(), bytes.size());
    track(text, length);
}

// Back to the column from the line's start: a carriage return and what the
// line holds before it (spaces where nothing was written).
void return_to_column(Text* out, size_t column) {
    out->push_back('\r');
    for (size_t i = 0; i < column; ++i) out->push_back(i < terminal.line_end ? terminal.line[i] : ' ');
}

void keep_key(unsigned char c) {
    if (terminal.pending_count < sizeof terminal.pending) terminal.pending[terminal.pending_count++] = c;
}

// Asks the terminal where the cursor is; false when it does not answer
// within a fifth of a second. Keys typed meanwhile are kept for read_key.
bool query_row(int* row) {
    static const char kQuery[] = "\033[6n";
    if (write(terminal.fd, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) return false;
    Text seen;  // a possible answer, not yet complete
    int waited = 0;
    while (waited < 200) {
        pollfd p{terminal.fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
            waited += 10;
            continue;
        }
        unsigned char c = 0;
        if (read(terminal.fd, &c, 1) != 1) return false;
        seen.push_back(static_cast<char>(c));
        // The answer's shape: ESC [ digits ; digits R
        const bool fits = (seen.size() == 1 && c == 0x1B) || (seen.size() == 2 && c == '[') ||
                          (seen.size() > 2 && (isdigit(c) || c == ';' || c == 'R'));
        if (!fits) {
            for (char k : seen) keep_key(static_cast<unsigned char>(k));
            seen.clear();
            continue;
        }
        if (c == 'R') {
            int r = 0, column = 0;
            if (sscanf(seen.c_str() + 2, "%d;%dR", &r, &column) == 2 && r >= 1) {
                *row = r - 1;
                return true;
            }
            for (char k : seen) keep_key(static_cast<unsigned char>(k));
            seen.clear();
        }
    }
    for (char k : seen) keep_key(static_cast<unsigned char>(k));
    return false;
}

}  // namespace

void restore_terminal() {
    if (terminal.must_restore) {
        tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
        terminal.must_restore = 0;
    }
}

void retake_terminal() {
    // Also when it was never given back (a SIGSTOP): the shell may have
    // set its own modes meanwhile.
    if (!terminal.keys) return;
    if (tcgetpgrp(terminal.fd) != getpgrp()) return;  // continued in the background
    terminal.must_restore = 1;
    tcsetattr(terminal.fd, TCSANOW, &terminal.raw);
}

bool terminal_taken() { return terminal.keys; }

void watch_console(bool watching) {
    open_terminal();
    terminal.watching = watching;
}

bool terminal_key_pending() {
    open_terminal();
    if (terminal.pending_count > 0) return true;
    if (terminal.ended) return terminal.end_counts;
    if (terminal.key_fd < 0) return false;
    pollfd p{terminal.key_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (terminal.watching && terminal.standard_input) {
        // Read now, to tell a key from the end (at once from /dev/null),
        // which is no key here, and after which nothing is polled.
        unsigned char c = 0;
        const ssize_t n = read(terminal.key_fd, &c, 1);
        if (n == 1) {
            keep_key(c);
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        end_input();
        return false;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        end_input();
        return true;
    }
    return (p.revents & POLLIN) != 0;
}

bool terminal_input_ended() {
    open_terminal();
    return terminal.ended && terminal.pending_count == 0;
}

int terminal_key_descriptor() {
    open_terminal();
    return terminal.key_fd;
}

void terminal_discard_keys() {
    // An ended input stays "pending": it is not read away.
    while (terminal_key_pending() && !terminal_input_ended()) (void)terminal_read_key();
}

int terminal_read_key() {
    open_terminal();
    if (terminal.pending_count > 0) {
        const int key = terminal.pending[0];
        memmove(terminal.pending, terminal.pending + 1, --terminal.pending_count);
        return key;
    }
    if (terminal.key_fd < 0) return 0;
    flush_standard_output();
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = read(terminal.key_fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        // 0 after a hang-up (or EIO): no key will come any more.
        if (n == 0 || errno != EAGAIN) end_input();
        return 0;
    }
}

}  // namespace linux_platform

namespace platform {

using linux_platform::Text;

using namespace linux_platform;

void console_write(const char* text) { write_console(text, strlen(text)); }

void console_put(char c) { write_console(&c, 1); }

void console_clear_to_eol() {
    if (!plain_terminal()) {
        write_console("\033[K", 3);
        terminal.line_end = terminal.column;
        return;
    }
    const size_t column = terminal.column;
    if (terminal.line_end <= column) return;
    Text blank(terminal.line_end - column, ' ');
    return_to_column(&blank, column);
    write_console(blank.data(), blank.size());
    terminal.line_end = column;
}

int console_row() {
    if (!plain_terminal() && on_terminal() && terminal.keys) {
        flush_standard_output();
        int row = 0;
        if (query_row(&row)) terminal.row = row;
    }
    return terminal.row;
}

void console_move(int row, int column) {
    if (plain_terminal()) {
        // Down by line feeds; up cannot be done.
        Text moves;
        for (int i = terminal.row; i < row; ++i) moves.push_back('\n');
        write_console(moves.data(), moves.size());
        moves.clear();
        return_to_column(&moves, column > 0 ? static_cast<size_t>(column) : 0);
        write_console(moves.data(), moves.size());
        return;
    }
    char moves[64];
    const int delta = row - terminal.row;
    int n = 0;
    if (delta < 0) n = snprintf(moves, sizeof moves, "\033[%dA", -delta);
    if (delta > 0) n = snprintf(moves, sizeof moves, "\033[%dB", delta);
    n += snprintf(moves + n, sizeof moves - static_cast<size_t>(n), "\r");
    if (column > 0) n += snprintf(moves + n, sizeof moves - static_cast<size_t>(n), "\033[%dC", column);
    write_console(moves, static_cast<size_t>(n));
    terminal.row = row;
}

bool key_pending() { return backend().key_pending(); }

int read_key() { return backend().read_key(); }

void discard_keys() { backend().discard_keys(); }

}  // namespace platform
