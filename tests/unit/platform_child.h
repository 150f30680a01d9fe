// Runs a piece of platform code in a child process, which may end the run
// (exit_program, fail) or must not touch this process's state, and captures
// its standard output, standard error and exit code.
#ifndef KEP_TESTS_UNIT_PLATFORM_CHILD_H
#define KEP_TESTS_UNIT_PLATFORM_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace platform_test {

struct ChildResult {
    std::string out;
    std::string err;
    int code = -1;  // -1: ended by a signal
};

inline ChildResult run_child(const std::function<void()>& body) {
    int out_pipe[2], err_pipe[2];
    ChildResult r;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        body();
        _exit(0);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 1000);
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(chunk, static_cast<size_t>(n));
            } else {
                (i == 0 ? out_open : err_open) = false;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

}  // namespace platform_test

#endif
