// The process around the core: its start and its end.
#ifndef KEP_PLATFORM_LINUX_PROCESS_H
#define KEP_PLATFORM_LINUX_PROCESS_H

namespace linux_platform {

// Called first by main(): makes sure handles 0-2 are open (a closed
// standard output is then reported at its first write, not silently written
// into a file opened later) and ignores SIGPIPE (install_signal_handlers,
// signals.h, follows where there is a terminal or a file to give back).
void start();

}  // namespace linux_platform

#endif
