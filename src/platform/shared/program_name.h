// The program's name at the start of the messages that the Linux programs
// compose themselves ("kep: out of memory"), as the system's own tools
// begin theirs: the edition's program ("kep", "kep-de"), which main() gives
// before anything can fail. The core's messages, the same on DOS, carry
// none.
#ifndef KEP_PLATFORM_SHARED_PROGRAM_NAME_H
#define KEP_PLATFORM_SHARED_PROGRAM_NAME_H

#include <stddef.h>

namespace linux_platform {

// "kep" until it is called.
void name_program(const char* name);

// "<program>: <message>" in buffer, cut short to its room (at least 1),
// always ended by a NUL; its length. Nothing allocated: the out-of-memory
// handlers use it too.
size_t named_message(char* buffer, size_t room, const char* message);

}  // namespace linux_platform

#endif
