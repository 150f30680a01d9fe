#include "support/clock_right.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kep_test {

namespace {

// CAP_SYS_TIME in this process's effective or permitted set.
bool holds_clock_right() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return true;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    return ((data[CAP_SYS_TIME / 32].effective | data[CAP_SYS_TIME / 32].permitted) & bit) != 0;
}

}  // namespace

bool drop_clock_right() {
    // Out of the bounding set, a program run later cannot gain it, even as
    // the superuser. Only a process with CAP_SETPCAP may drop it there;
    // the others rely on no_new_privs below.
    prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    // Out of the effective, permitted and inheritable sets (which takes it
    // out of the ambient set too): this process has it no longer.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    data[CAP_SYS_TIME / 32].effective &= ~bit;
    data[CAP_SYS_TIME / 32].permitted &= ~bit;
    data[CAP_SYS_TIME / 32].inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    // No program run later gains a right through set-user-ID or file
    // capabilities.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return !holds_clock_right() && prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
}

}  // namespace kep_test
