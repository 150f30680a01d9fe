// Formatted output for the DOS runtime with the C library's vsnprintf
// semantics for the conversions kep uses: d i u x X c s % f, the flags
// - 0 + and space, a width and a precision (each also "*"), and the length
// modifiers hh h l ll z. %f is exact: the double's binary value is expanded
// in integer arithmetic and rounded to nearest, ties to even, as the host
// library does, so no coprocessor is needed. Precision of %f is capped at
// kMaxFixedPrecision digits.
#ifndef KEP_PLATFORM_RUNTIME_VFORMAT_H
#define KEP_PLATFORM_RUNTIME_VFORMAT_H

#include <stdarg.h>
#include <stddef.h>

namespace runtime {

constexpr int kMaxFixedPrecision = 40;

// Writes at most size - 1 characters and a NUL (nothing when size is 0);
// returns the length the whole text would have had.
int vformat(char* buffer, size_t size, const char* pattern, va_list args);

}  // namespace runtime

#endif
