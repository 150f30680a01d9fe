// Signals: every catchable signal that ends or stops the process (the
// real-time ones, SIGPWR and SIGSTKFLT too) restores the terminal and
// removes a half-written temporary file first (a stopped run takes the
// terminal again when it continues); SIGPIPE is ignored, so that a closed
// pipe is a reported write error.
#ifndef KEP_PLATFORM_LINUX_SIGNALS_H
#define KEP_PLATFORM_LINUX_SIGNALS_H

namespace linux_platform {

// The handlers above. Idempotent. A signal found ignored stays ignored.
void install_signal_handlers();
// Puts back the dispositions found before, once there is nothing left to
// give back: no terminal taken, no temporary file. Until the next install.
void release_signal_handlers();

}  // namespace linux_platform

#endif
