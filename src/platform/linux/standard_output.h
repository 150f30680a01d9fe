// Standard output is buffered and flushed at the end of the run (at once on
// a terminal); a failure to write it is remembered and turns the exit code
// into 255 with a message, so that `kep > /dev/full` never looks like
// success. Standard error is written at once (platform.h's out_write and
// err_write).
#ifndef KEP_PLATFORM_LINUX_STANDARD_OUTPUT_H
#define KEP_PLATFORM_LINUX_STANDARD_OUTPUT_H

namespace linux_platform {

// Writes everything buffered for standard output; an error is kept for
// the end of the run.
void flush_standard_output();

// Handle 1 was closed when the program started: its first write fails.
void standard_output_was_closed();

// Flushes what is left; false, having said why (unless the reader has
// gone), when any write of standard output in the run failed.
bool standard_output_written();

}  // namespace linux_platform

#endif
