// IEEE 754 double arithmetic in integers, on the bit patterns: the DOS build
// keeps the x87 out of compiled code (-mno-x87), so a 386 without a
// coprocessor still runs the drift-rate division. compiler_support.cpp uses
// the coprocessor when one is there and these otherwise; both round to
// nearest, ties to even, so the two give the same bits.
#ifndef KEP_PLATFORM_RUNTIME_SOFT_DOUBLE_H
#define KEP_PLATFORM_RUNTIME_SOFT_DOUBLE_H

#include <stdint.h>

namespace runtime {

using DoubleBits = uint64_t;

DoubleBits double_from_int32(int32_t value);
DoubleBits double_from_uint32(uint32_t value);
DoubleBits double_from_int64(int64_t value);
DoubleBits double_from_uint64(uint64_t value);
// Truncates toward zero; NaN and values out of range give INT32_MIN, as
// the processor's own conversion does.
int32_t double_to_int32(DoubleBits value);

DoubleBits double_add(DoubleBits a, DoubleBits b);
DoubleBits double_subtract(DoubleBits a, DoubleBits b);
DoubleBits double_multiply(DoubleBits a, DoubleBits b);
DoubleBits double_divide(DoubleBits a, DoubleBits b);

enum class Order { less, equal, greater, unordered };
Order double_compare(DoubleBits a, DoubleBits b);

bool double_is_nan(DoubleBits value);

}  // namespace runtime

#endif
