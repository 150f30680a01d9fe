// The console: the screen itself, not standard output. On the host it is
// the controlling terminal (/dev/tty), put into non-canonical mode without
// echo so that single keys can be read, and restored at exit and on the
// signals that end the run; without a terminal (or for a process in the
// background) it is standard error and no key is ever pending. On the
// virtual PC it is standard error, and the keys come from the machine file.
#ifndef KEP_PLATFORM_LINUX_CONSOLE_H
#define KEP_PLATFORM_LINUX_CONSOLE_H

namespace linux_platform {

// Puts the terminal back as it was found. Async-signal-safe.
void restore_terminal();
// Takes the terminal again after a stop, when it had been taken and the
// process is in the foreground (even when it was never given back: the
// shell may have set its own modes meanwhile). Async-signal-safe.
void retake_terminal();

// The host's keyboard (the terminal's input).
bool terminal_key_pending();
int terminal_read_key();
// The descriptor that becomes readable when a key is pressed, for a wait
// that sleeps until then; -1 when no key can come.
int terminal_key_descriptor();

}  // namespace linux_platform

#endif
