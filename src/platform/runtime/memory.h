// Byte-block operations for the freestanding DOS runtime. The compiler's
// memcpy/memset/memmove/memcmp calls land here (see compiler_support.cpp);
// the names are our own so the same code also runs, and is tested, next to
// a host C library.
#ifndef KEP_PLATFORM_RUNTIME_MEMORY_H
#define KEP_PLATFORM_RUNTIME_MEMORY_H

#include <stddef.h>

namespace runtime {

void* copy_bytes(void* destination, const void* source, size_t count);  // no overlap
void* move_bytes(void* destination, const void* source, size_t count);  // overlap allowed
void* fill_bytes(void* destination, int value, size_t count);
// <0, 0, >0 as the first differing byte, taken unsigned, is lower or higher.
int compare_bytes(const void* a, const void* b, size_t count);

}  // namespace runtime

#endif
