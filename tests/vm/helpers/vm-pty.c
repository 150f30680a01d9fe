/* Runs a program on a pseudo-terminal as if typed at a console, presses a
 * key after a while, and tells how the terminal was left.
 *   vm-pty OUTPUT MS KEY PROGRAM ARGS...
 * Everything the program writes goes to OUTPUT; after MS milliseconds KEY
 * (its first byte) is typed. Prints "exit N" (or "killed": no exit within 5 s
 * of the key) and "terminal restored" or "terminal changed". */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int die(const char* what) {
    fprintf(stderr, "vm-pty: %s: %s\n", what, strerror(errno));
    return 2;
}

/* Copies what the program wrote until the deadline; 0 once it hung up. */
static int drain(int master, FILE* output, long long deadline) {
    for (;;) {
        const long long left = deadline - now_ms();
        if (left <= 0) return 1;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return 0;
        fwrite(buffer, 1, (size_t)got, output);
    }
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: vm-pty OUTPUT MS KEY PROGRAM ARGS...\n");
        return 2;
    }
    FILE* output = fopen(argv[1], "wb");
    if (output == NULL) return die(argv[1]);
    const long wait = strtol(argv[2], NULL, 10);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return die("posix_openpt");
    const char* name = ptsname(master);
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) return die(name);
    struct winsize size = {25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    struct termios before;
    tcgetattr(slave, &before);

    const pid_t child = fork();
    if (child < 0) return die("fork");
    if (child == 0) {
        setsid();
        const int tty = open(name, O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(die("controlling terminal"));
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (tty > 2) close(tty);
        close(master);
        close(slave);
        execvp(argv[4], argv + 4);
        _exit(die(argv[4]));
    }
    drain(master, output, now_ms() + wait);
    if (write(master, argv[3], 1) != 1) return die("typing the key");
    /* The slave stays open here, so the program's exit is seen through waitpid. */
    int status = 0;
    pid_t done = 0;
    const long long deadline = now_ms() + 5000;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && now_ms() < deadline) {
        drain(master, output, now_ms() + 20);
    }
    drain(master, output, now_ms() + 50);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        printf("killed\n");
    } else {
        printf("exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    struct termios after;
    tcgetattr(slave, &after);
    const int same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                     before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                     before.c_cc[VMIN] == after.c_cc[VMIN] && before.c_cc[VTIME] == after.c_cc[VTIME];
    printf("terminal %s\n", same ? "restored" : "changed");
    fclose(output);
    return 0;
}
