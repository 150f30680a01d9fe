// The console: the screen itself, not standard output. On the host it is
// the controlling terminal (/dev/tty), put into non-canonical mode without
// echo so that single keys can be read, and restored at exit and on the
// signals that end the run; without a terminal (or for a process in the
// background) it is standard error. For a process in the background no key
// is ever pending; without a controlling terminal the keys are the bytes of
// standard input. Once the keys' input hung up, ended or failed, a "key" is
// always pending: the running clock and the monitor end, and never spin;
// but for the monitor the end of standard input is no key (watch_console).
// On the virtual PC it is standard error, and the keys come from the
// machine file.
#ifndef KEP_PLATFORM_LINUX_CONSOLE_H
#define KEP_PLATFORM_LINUX_CONSOLE_H

namespace linux_platform {

// Puts the terminal back as it was found. Async-signal-safe.
void restore_terminal();
// Takes the terminal again after a stop, when it had been taken and the
// process is in the foreground (even when it was never given back: the
// shell may have set its own modes meanwhile). Async-signal-safe.
void retake_terminal();

// The terminal's modes were taken to read keys (and are given back, or
// taken again after a stop, by the signal handlers).
bool terminal_taken();

// While the clock is watched for another program's setting (the monitor),
// which a service, cron or a script does with no terminal: the end of a
// standard input that gives the keys (no controlling terminal) means that no
// key will come, not a key, and a console that is a standard error that is
// no terminal (a journal) is not drawn on. A hang-up of the controlling
// terminal still counts as a key.
void watch_console(bool watching);

// The host's keyboard (the terminal's input). read_key gives 0 once the
// input has ended.
bool terminal_key_pending();
int terminal_read_key();
// Reads away the keys typed ahead (an ended input stays "pending").
void terminal_discard_keys();
// No key can come any more (see above) and none is left to read.
bool terminal_input_ended();
// The descriptor that becomes readable when a key is pressed (or the input
// ends), for a wait that sleeps until then; -1 when no key can come.
int terminal_key_descriptor();

}  // namespace linux_platform

#endif
