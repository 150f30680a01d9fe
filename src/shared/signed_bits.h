// 32 bits read back as the signed number they hold (two's complement), by
// arithmetic rather than by a cast of an out-of-range value: the record's
// fields, its moments' low bits and the timer's tick count are all kept so.
#ifndef KEP_SHARED_SIGNED_BITS_H
#define KEP_SHARED_SIGNED_BITS_H

#include <stdint.h>

constexpr int32_t as_signed32(uint32_t bits) {
    return bits <= 0x7FFFFFFFu ? static_cast<int32_t>(bits) : -static_cast<int32_t>(~bits) - 1;
}

#endif
