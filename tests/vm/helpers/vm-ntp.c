/* Says to the guest's kernel that a time service does (or does not) keep the
 * system clock, through the status that adjtimex reports to every program.
 *   vm-ntp synced     clears STA_UNSYNC (and the estimated errors)
 *   vm-ntp unsynced   sets STA_UNSYNC, as at boot
 *   vm-ntp status     prints "synced" or "unsynced" */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>
#include <sys/timex.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vm-ntp synced|unsynced|status\n");
        return 2;
    }
    struct timex t;
    memset(&t, 0, sizeof t);
    if (adjtimex(&t) < 0) {
        perror("vm-ntp: adjtimex");
        return 2;
    }
    if (strcmp(argv[1], "status") == 0) {
        printf("%s\n", (t.status & STA_UNSYNC) ? "unsynced" : "synced");
        return 0;
    }
    const int synced = strcmp(argv[1], "synced") == 0;
    if (!synced && strcmp(argv[1], "unsynced") != 0) {
        fprintf(stderr, "vm-ntp: %s: not synced, unsynced or status\n", argv[1]);
        return 2;
    }
    const int status = synced ? (t.status & ~STA_UNSYNC) : (t.status | STA_UNSYNC);
    memset(&t, 0, sizeof t);
    t.modes = ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
    t.status = status;
    if (adjtimex(&t) < 0) {
        perror("vm-ntp: adjtimex");
        return 2;
    }
    return 0;
}
