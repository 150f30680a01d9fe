// 64-bit division and shifts written with 32-bit halves only. A 16-bit
// real-mode program has no compiler library it could link (the compiler's
// own is 32-bit protected-mode code), so the __divdi3 family the compiler
// calls forwards here (compiler_support.cpp).
#ifndef KEP_PLATFORM_RUNTIME_INTEGER64_H
#define KEP_PLATFORM_RUNTIME_INTEGER64_H

#include <stdint.h>

namespace runtime {

// Division by zero yields a quotient of 0 and leaves the dividend as the
// remainder: a defined result instead of the processor's divide fault,
// which would hang a DOS machine.
uint64_t divide_unsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder);
// Truncates toward zero; the remainder takes the dividend's sign (C rules).
int64_t divide_signed(int64_t dividend, int64_t divisor, int64_t* remainder);

// The count is taken modulo 64.
uint64_t shift_left(uint64_t value, unsigned count);
uint64_t shift_right_logical(uint64_t value, unsigned count);
int64_t shift_right_arithmetic(int64_t value, unsigned count);

}  // namespace runtime

#endif
