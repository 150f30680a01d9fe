// The start and the end of the run: the standard handles made safe, the
// end that flushes standard output and gives back what was taken, and
// running out of memory as a message.
#include "platform/linux/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/console.h"
#include "platform/linux/staged_rewrite.h"
#include "platform/linux/standard_output.h"
#include "platform/platform.h"
#include "platform/shared/growable.h"
#include "platform/shared/program_name.h"

namespace linux_platform {

namespace {

// No exception leaves the program: running out of memory is a message and
// exit code 255, with the terminal and the files as they were.
void on_out_of_memory() {
    char line[64];
    const size_t length = named_message(line, sizeof line, "out of memory\n");
    restore_terminal();
    remove_pending_temporaries();
    (void)!write(2, line, length);
    _exit(255);
}

// fd (closed: poll reported it POLLNVAL) taken by /dev/null.
void occupy(int fd) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
    if (fd == 1) standard_output_was_closed();
}

}  // namespace

void start() {
    // One call tells which of the three are closed (POLLNVAL), where a test
    // of each would take three.
    pollfd handles[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (poll(handles, 3, 0) > 0) {
        for (int fd = 0; fd < 3; ++fd) {
            if ((handles[fd].revents & POLLNVAL) != 0) occupy(fd);
        }
    }
    set_out_of_memory_handler(on_out_of_memory);
    // The handlers themselves wait until there is something to give back:
    // the console installs them before it takes the terminal, a rewrite
    // before its temporary file exists. Until then a signal's default does
    // what they would (24 signals: most of a short run's own system calls).
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace linux_platform

namespace platform {

using namespace linux_platform;

void exit_program(int code) {
    if (!standard_output_written()) code = 255;
    restore_terminal();
    remove_pending_temporaries();
    exit(code & 0xFF);
}

void fail(const char* message) {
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
