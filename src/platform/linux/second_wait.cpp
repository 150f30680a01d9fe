// The running clock's wait on the host: one poll() on a timerfd armed for
// the next whole second of CLOCK_REALTIME and on the terminal, so that the
// process wakes once a second, at the second, or at once for a key.
//
// The timer is absolute (TFD_TIMER_ABSTIME) and cancelled when the clock is
// set (TFD_TIMER_CANCEL_ON_SET): setting the clock back an hour wakes the
// wait instead of leaving it to sleep for that hour, and setting it on
// does not let it fire late. A timerfd expires at its moment, without the
// slack the kernel grants a poll() timeout (a thousandth of it: a
// millisecond on a one-second wait), so the redraw follows the second by
// microseconds. Where no timerfd can be had, poll()'s own timeout, a
// millisecond after the second, stands in for it.
#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/console.h"
#include "platform/linux/host.h"

namespace linux_platform {
namespace host {

namespace {

struct SecondTimer {
    bool tried = false;
    int fd = -1;
    bool terminal_gone = false;  // hung up: polling it would return at once, for ever
};

SecondTimer timer;

int open_timer() {
    if (!timer.tried) {
        timer.tried = true;
        timer.fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    }
    return timer.fd;
}

}  // namespace

platform::SecondWait wait_for_second_or_key(uint32_t bound_milliseconds) {
    if (terminal_key_pending()) return platform::SecondWait::kKey;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int timeout = bound_milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bound_milliseconds);
    bool timeout_is_second = false;
    const int fd = open_timer();
    itimerspec at{};
    at.it_value.tv_sec = now.tv_sec + 1;
    if (fd < 0 || timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0) {
        const int to_second = static_cast<int>((1000000000L - now.tv_nsec) / 1000000L) + 1;
        timeout_is_second = to_second <= timeout;
        if (timeout_is_second) timeout = to_second;
    }
    const int terminal = timer.terminal_gone ? -1 : terminal_key_descriptor();
    pollfd waits[2] = {{fd, POLLIN, 0}, {terminal, POLLIN, 0}};
    const int ready = poll(waits, 2, timeout);
    if (ready == 0) return timeout_is_second ? platform::SecondWait::kSecond : platform::SecondWait::kBound;
    // A signal (a stop and a continue, say): the caller looks at the clock again.
    if (ready < 0) return platform::SecondWait::kSecond;
    if ((waits[1].revents & POLLIN) != 0) return platform::SecondWait::kKey;
    if ((waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) timer.terminal_gone = true;
    if ((waits[0].revents & POLLIN) != 0) {
        uint64_t expirations = 0;
        // Fails with ECANCELED after a setting of the clock: a new second all the same.
        (void)!read(fd, &expirations, sizeof expirations);
    }
    return platform::SecondWait::kSecond;
}

}  // namespace host
}  // namespace linux_platform
