/*
 * Divides and shifts 64-bit integers by working on pairs of 32-bit halves. Signed division reduces
 * both operands to unsigned magnitudes, runs the unsigned routine and then restores the signs, and
 * the arithmetic right shift builds on the logical one in the same way. Nothing is kept between
 * calls.
 */
#include "platform/runtime/integer64.h"

namespace runtime {

namespace {

struct Halves {
    uint32_t high;
    uint32_t low;
};

// Moving a 64-bit value to and from its halves by exactly 32 is register
// moves, never a call to a shift helper.
Halves split(uint64_t v) { return Halves{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)}; }
uint64_t join(Halves h) { return (static_cast<uint64_t>(h.high) << 32) | h.low; }

// Unsigned arithmetic wraps, so the lowest int64_t yields its magnitude 2^63 without signed
// overflow.
uint64_t negate(uint64_t v) { return ~v + 1; }

}  // namespace

uint64_t divide_unsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    const Halves n = split(dividend);
    const Halves d = split(divisor);
    if (divisor == 0) {
        if (remainder != nullptr) *remainder = dividend;
        return 0;
    }
    // One 32-bit divide is enough here; the zero test above must come first, or d.low could be 0.
    if (n.high == 0 && d.high == 0) {
        if (remainder != nullptr) *remainder = n.low % d.low;
        return n.low / d.low;
    }
    // Restoring division, one quotient bit per step, dividend bits shifted
    // into the partial remainder from the top.
    Halves q{0, 0};
    Halves r{0, 0};
    for (int bit = 63; bit >= 0; --bit) {
        const uint32_t incoming = bit >= 32 ? (n.high >> (bit - 32)) & 1u : (n.low >> bit) & 1u;
        // The high half shifts first because it needs the old top bit of r.low. No bit is lost:
        // before the last step r holds at most 63 dividend bits.
        r.high = (r.high << 1) | (r.low >> 31);
        r.low = (r.low << 1) | incoming;
        q.high = (q.high << 1) | (q.low >> 31);
        q.low <<= 1;
        // For 2^32 / 3, r reaches 4 at bit 30, leaving 1 and setting that quotient bit; the end is
        // 1431655765 remainder 1.
        if (join(r) >= divisor) {
            r = split(join(r) - divisor);
            q.low |= 1u;
        }
    }
    if (remainder != nullptr) *remainder = join(r);
    return join(q);
}

int64_t divide_signed(int64_t dividend, int64_t divisor, int64_t* remainder) {
    const bool negative_dividend = dividend < 0;
    const bool negative_divisor = divisor < 0;
    const uint64_t n = negative_dividend ? negate(static_cast<uint64_t>(dividend)) : static_cast<uint64_t>(dividend);
    const uint64_t d = negative_divisor ? negate(static_cast<uint64_t>(divisor)) : static_cast<uint64_t>(divisor);
    uint64_t r = 0;
    uint64_t q = divide_unsigned(n, d, &r);
    // For -7 / 2 the magnitudes give 3 and 1, which become -3 and -1.
    if (negative_dividend != negative_divisor) q = negate(q);
    if (negative_dividend) r = negate(r);
    if (remainder != nullptr) *remainder = static_cast<int64_t>(r);
    return static_cast<int64_t>(q);
}

uint64_t shift_left(uint64_t value, unsigned count) {
    count &= 63u;
    Halves h = split(value);
    if (count >= 32) {
        h.high = h.low << (count - 32);
        h.low = 0;
    } else if (count != 0) {
        // A count of 0 must not get here, since shifting a 32-bit half by 32 is undefined.
        h.high = (h.high << count) | (h.low >> (32 - count));
        h.low <<= count;
    }
    return join(h);
}

uint64_t shift_right_logical(uint64_t value, unsigned count) {
    count &= 63u;
    Halves h = split(value);
    if (count >= 32) {
        h.low = h.high >> (count - 32);
        h.high = 0;
    } else if (count != 0) {
        h.low = (h.low >> count) | (h.high << (32 - count));
        h.high >>= count;
    }
    return join(h);
}

int64_t shift_right_arithmetic(int64_t value, unsigned count) {
    count &= 63u;
    const uint64_t shifted = shift_right_logical(static_cast<uint64_t>(value), count);
    // For -8 by 1, the logical shift clears bit 63 and the mask sets it again, giving -4.
    if (value >= 0 || count == 0) return static_cast<int64_t>(shifted);
    // Fill the vacated top bits with ones.
    return static_cast<int64_t>(shifted | ~shift_right_logical(~static_cast<uint64_t>(0), count));
}

}  // namespace runtime
