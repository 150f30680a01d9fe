/*
 * Builds messages that open with a program name kept in one file-wide pointer.
 */
#include "platform/shared/program_name.h"

#include <string.h>

namespace linux_platform {

namespace {

const char* program = "kep";

}  // namespace

// Keeps the pointer itself, so the string must outlive later messages.
void name_program(const char* name) { program = name; }

size_t named_message(char* buffer, size_t room, const char* message) {
    const char* const parts[] = {program, ": ", message};
    size_t used = 0;
    for (const char* part : parts) {
        const size_t length = strlen(part);
        // used stays at or below room - 1, so the subtraction cannot wrap.
        const size_t n = length < room - 1 - used ? length : room - 1 - used;
        memcpy(buffer + used, part, n);
        used += n;
    }
    buffer[used] = '\0';
    return used;
}

}  // namespace linux_platform
