/* An LD_PRELOAD library that holds every rename of a staged temporary of
 * the calibration file (".kep.dat.kep-...") into its place for a few
 * seconds, so that a test can kill kep -d, under its systemd unit, while
 * the clock has been stepped and the record not yet replaced. Each hold is
 * announced on standard error (the unit's journal) as it begins:
 *   vm-hold-rename: holding rename N for S s
 *   VM_HOLD_SECONDS=S    the length of each hold (default 5)
 * A file of its own: vm-fault's VM_SLOW holds two seconds and announces
 * through a file, which a unit's sandbox gives no place to write. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    static int held;
    if (real == NULL) {
        void* found = dlsym(RTLD_NEXT, "rename");
        memcpy(&real, &found, sizeof real);
    }
    const size_t length = strlen(to);
    if (strstr(from, ".kep.dat.kep-") != NULL && length >= 7 && strcmp(to + length - 7, "kep.dat") == 0) {
        const char* told = getenv("VM_HOLD_SECONDS");
        const int seconds = told != NULL ? atoi(told) : 5;
        fprintf(stderr, "vm-hold-rename: holding rename %d for %d s\n", ++held, seconds);
        struct timespec left = {seconds, 0};
        while (nanosleep(&left, &left) != 0) {
        }
    }
    return real(from, to);
}
