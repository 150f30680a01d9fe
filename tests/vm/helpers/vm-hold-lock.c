/* Holds an flock on a file, as a user who wants to keep kep from its own
 * record would: creates FILE (mode 0666) unless it is there, takes the
 * lock, makes MARK once it holds it, and holds it for SECONDS.
 *   vm-hold-lock FILE MARK SECONDS */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vm-hold-lock FILE MARK SECONDS\n");
        return 2;
    }
    umask(0);
    const int fd = open(argv[1], O_RDWR | O_CREAT, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        perror(argv[1]);
        return 1;
    }
    const int mark = open(argv[2], O_WRONLY | O_CREAT, 0666);
    if (mark >= 0) close(mark);
    struct timespec left = {atoi(argv[3]), 0};
    while (nanosleep(&left, &left) != 0) {
    }
    return 0;
}
