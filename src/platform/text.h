// Small freestanding text helpers shared by the core and every backend, so
// that the core needs no C library header. Numbers follow the C library's
// strtol/strtoul with a 32-bit long, as on DOS: base 10, leading white
// space and a sign accepted, the result clamped on overflow, *end set to the
// first character not read (to the start when no digit was read).
#ifndef KEP_PLATFORM_TEXT_H
#define KEP_PLATFORM_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace text {

size_t length(const char* s);
// Index of c in s (the terminating NUL included when c is 0), or -1.
int find(const char* s, char c);
// Copies at most size - 1 characters and a NUL; returns the length written.
size_t copy(char* destination, size_t size, const char* source);
bool equal(const char* a, const char* b);
bool is_digit(char c);

// The decimal text of value ('-' first when negative), with separator in
// front of every group of three digits that has digits to its left (0: no
// separator). Writes at most size - 1 characters and a NUL, and returns the
// length written; 28 characters always hold the whole text.
size_t decimal(int64_t value, char separator, char* out, size_t size);

int32_t to_long(const char* s, const char** end);
uint32_t to_ulong(const char* s, const char** end);

}  // namespace text

#endif
