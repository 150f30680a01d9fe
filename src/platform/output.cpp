#include "platform/output.h"

#include <stdarg.h>

#include "platform/platform.h"
#include "platform/text.h"

namespace platform {

namespace {

// Large enough for the longest report line the program prints; a longer
// expansion is cut, never overrun.
constexpr size_t kLineRoom = 1024;

void write_formatted(void (*sink)(const char*, size_t), const char* pattern, va_list args) {
    char line[kLineRoom];
    const int n = vformat(line, sizeof line, pattern, args);
    if (n < 0) return;
    const size_t written = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    sink(line, written);
}

}  // namespace

void out_text(const char* text) { out_write(text, text::length(text)); }
void err_text(const char* text) { err_write(text, text::length(text)); }

void out_format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    write_formatted(out_write, pattern, args);
    va_end(args);
}

void err_format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    write_formatted(err_write, pattern, args);
    va_end(args);
}

}  // namespace platform
