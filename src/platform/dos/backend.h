// What the DOS backend's files share among themselves.
#ifndef KEP_PLATFORM_DOS_BACKEND_H
#define KEP_PLATFORM_DOS_BACKEND_H

namespace dos {

// Writes out what standard output has collected; the console and standard
// error call it first, so the screen shows everything in program order.
void flush_standard_output();

// The program's full path, as DOS passes it in the environment block
// ("KEP.COM" when it passes none).
const char* program_path();

}  // namespace dos

#endif
