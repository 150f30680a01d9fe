/* Runs a program without the right to set the clock.
 *   vm-drop -u UID PROGRAM ARGS...   as that user (and group), no capabilities
 *   vm-drop -c PROGRAM ARGS...       as root, without CAP_SYS_TIME (dropped from
 *                                    the bounding, permitted, effective and
 *                                    inheritable sets) */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int die(const char* what) {
    fprintf(stderr, "vm-drop: %s: %s\n", what, strerror(errno));
    return 126;
}

static int drop_sys_time(void) {
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) return -1;
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof data);
    if (syscall(SYS_capget, &header, data) != 0) return -1;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    data[CAP_SYS_TIME / 32].effective &= ~bit;
    data[CAP_SYS_TIME / 32].permitted &= ~bit;
    data[CAP_SYS_TIME / 32].inheritable &= ~bit;
    return (int)syscall(SYS_capset, &header, data);
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "-u") == 0) {
        const gid_t id = (gid_t)strtoul(argv[2], NULL, 10);
        if (setgroups(0, NULL) != 0 || setgid(id) != 0 || setuid((uid_t)id) != 0) return die("setuid");
        execvp(argv[3], argv + 3);
        return die(argv[3]);
    }
    if (argc >= 3 && strcmp(argv[1], "-c") == 0) {
        if (drop_sys_time() != 0) return die("dropping CAP_SYS_TIME");
        execvp(argv[2], argv + 2);
        return die(argv[2]);
    }
    fprintf(stderr, "usage: vm-drop -u UID PROGRAM ARGS... | -c PROGRAM ARGS...\n");
    return 126;
}
