// The process around the core: start-up, standard output and error,
// signals and the end of the run.
#ifndef KEP_PLATFORM_LINUX_PROCESS_H
#define KEP_PLATFORM_LINUX_PROCESS_H

#include "platform/shared/growable.h"

namespace linux_platform {

// Called first by main(): makes sure handles 0-2 are open (a closed
// standard output is then reported at its first write, not silently written
// into a file opened later) and ignores SIGPIPE (install_signal_handlers
// follows where there is a terminal or a file to give back).
void start();

// The arguments as the core takes them: CP437 (unchanged in the C locale).
// The strings live until the process ends.
char** arguments_for_core(int argc, char** argv);

// Every catchable signal that ends or stops the process (the real-time ones,
// SIGPWR and SIGSTKFLT too) restores the terminal and removes a
// half-written temporary file first (a stopped run takes the terminal again
// when it continues); SIGPIPE is ignored, so that a closed pipe is a
// reported write error. Idempotent. A signal found ignored stays ignored.
void install_signal_handlers();
// Puts back the dispositions found before, once there is nothing left to
// give back: no terminal taken, no temporary file. Until the next install.
void release_signal_handlers();

// Writes everything buffered for standard output; an error is kept for
// exit_program.
void flush_standard_output();

}  // namespace linux_platform

#endif
