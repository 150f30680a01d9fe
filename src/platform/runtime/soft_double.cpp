#include "platform/runtime/soft_double.h"

namespace runtime {

namespace {

// Layout: sign bit 63, biased exponent bits 62..52 (bias 1023), fraction
// bits 51..0 with an implicit leading 1 for normal numbers.
constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
// The processor's default NaN, so both ways give the same bits.
constexpr uint64_t kDefaultNaN = 0xFFF8000000000000ull;
constexpr uint64_t kQuietBit = 0x0008000000000000ull;

// A finite non-zero magnitude as significand * 2^exponent, with the
// significand's top bit at bit 62: 53 kept bits, then 10 rounding bits.
struct Unpacked {
    bool negative;
    int32_t exponent;
    uint64_t significand;
};

int32_t biased_exponent(DoubleBits v) { return static_cast<int32_t>((v >> 52) & 0x7FF); }
bool is_infinite(DoubleBits v) { return (v & ~kSign) == kInfinity; }
bool is_zero(DoubleBits v) { return (v & ~kSign) == 0; }
bool negative(DoubleBits v) { return (v & kSign) != 0; }
DoubleBits quiet(DoubleBits v) { return v | kQuietBit; }

// For a finite, non-zero value only.
Unpacked unpack(DoubleBits v) {
    const int32_t e = biased_exponent(v);
    uint64_t m = v & kFraction;
    int32_t exponent;
    if (e == 0) {
        exponent = 1 - 1023 - 52 - 10;
    } else {
        m |= 1ull << 52;
        exponent = e - 1023 - 52 - 10;
    }
    m <<= 10;
    while ((m & (1ull << 62)) == 0) {
        m <<= 1;
        --exponent;
    }
    return Unpacked{negative(v), exponent, m};
}

// Rounds significand * 2^exponent (top bit at 62, bit 0 sticky) to the
// nearest double, ties to even, with gradual underflow and overflow to
// infinity.
DoubleBits round_pack(bool is_negative, int32_t exponent, uint64_t significand) {
    const uint64_t sign = is_negative ? kSign : 0;
    int32_t e = exponent + 62 + 1023;  // the biased exponent of the top bit
    if (e >= 2047) return sign | kInfinity;
    int32_t field_base = e - 1;  // the implicit bit adds the last 1
    if (e <= 0) {
        const int32_t shift = 1 - e;
        significand = shift >= 64 ? (significand != 0) : (significand >> shift) | ((significand << (64 - shift)) != 0);
        field_base = 0;
    }
    uint64_t kept = significand >> 10;
    const uint32_t rest = static_cast<uint32_t>(significand & 0x3FF);
    if (rest > 0x200 || (rest == 0x200 && (kept & 1) != 0)) ++kept;
    // A carry out of the kept bits lands in the exponent field, which is
    // exactly the next binade (or infinity).
    return sign | ((static_cast<uint64_t>(field_base) << 52) + kept);
}

// The top bit of a non-zero magnitude moved to bit 62, the bits shifted out
// kept as a sticky bit.
DoubleBits pack_magnitude(bool is_negative, uint64_t magnitude) {
    if (magnitude == 0) return is_negative ? kSign : 0;
    int32_t exponent = 0;
    if ((magnitude & kSign) != 0) {
        magnitude = (magnitude >> 1) | (magnitude & 1);
        exponent = 1;
    }
    while ((magnitude & (1ull << 62)) == 0) {
        magnitude <<= 1;
        --exponent;
    }
    return round_pack(is_negative, exponent, magnitude);
}

uint64_t shift_right_sticky(uint64_t v, int32_t count) {
    if (count <= 0) return v;
    if (count >= 64) return v != 0;
    return (v >> count) | ((v << (64 - count)) != 0);
}

DoubleBits add_magnitudes(DoubleBits a, DoubleBits b, bool subtract) {
    const bool b_negative = negative(b) != subtract;
    if (double_is_nan(a)) return quiet(a);
    if (double_is_nan(b)) return quiet(b);
    if (is_infinite(a)) {
        if (is_infinite(b) && negative(a) != b_negative) return kDefaultNaN;
        return a;
    }
    if (is_infinite(b)) return b_negative ? (kSign | kInfinity) : kInfinity;
    if (is_zero(a) && is_zero(b)) return (negative(a) && b_negative) ? kSign : 0;
    if (is_zero(a)) return (b & ~kSign) | (b_negative ? kSign : 0);
    if (is_zero(b)) return a;

    Unpacked x = unpack(a);
    Unpacked y = unpack(b);
    y.negative = b_negative;
    if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
        const Unpacked t = x;
        x = y;
        y = t;
    }
    y.significand = shift_right_sticky(y.significand, x.exponent - y.exponent);
    if (x.negative == y.negative) {
        uint64_t sum = x.significand + y.significand;  // below 2^64: both below 2^63
        int32_t exponent = x.exponent;
        if ((sum & kSign) != 0) {
            sum = (sum >> 1) | (sum & 1);
            ++exponent;
        }
        return round_pack(x.negative, exponent, sum);
    }
    uint64_t difference = x.significand - y.significand;
    if (difference == 0) return 0;  // x - x is +0 when rounding to nearest
    int32_t exponent = x.exponent;
    while ((difference & (1ull << 62)) == 0) {
        difference <<= 1;
        --exponent;
    }
    return round_pack(x.negative, exponent, difference);
}

}  // namespace

bool double_is_nan(DoubleBits v) { return (v & ~kSign) > kInfinity; }

DoubleBits double_from_int32(int32_t value) { return double_from_int64(value); }
DoubleBits double_from_uint32(uint32_t value) { return double_from_uint64(value); }
DoubleBits double_from_uint64(uint64_t value) { return pack_magnitude(false, value); }

DoubleBits double_from_int64(int64_t value) {
    if (value == 0) return 0;  // +0, never -0
    const bool is_negative = value < 0;
    const uint64_t magnitude = is_negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    return pack_magnitude(is_negative, magnitude);
}

int32_t double_to_int32(DoubleBits value) {
    constexpr int32_t kInvalid = static_cast<int32_t>(0x80000000u);
    if (double_is_nan(value) || is_infinite(value)) return kInvalid;
    const int32_t e = biased_exponent(value) - 1023;  // value is 1.f * 2^e
    if (e < 0) return 0;
    if (e > 31) return kInvalid;
    const uint64_t m = (value & kFraction) | (1ull << 52);
    const uint64_t magnitude = e >= 52 ? m << (e - 52) : m >> (52 - e);
    if (negative(value)) {
        if (magnitude > 0x80000000ull) return kInvalid;
        return static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude));
    }
    if (magnitude > 0x7FFFFFFFull) return kInvalid;
    return static_cast<int32_t>(magnitude);
}

DoubleBits double_add(DoubleBits a, DoubleBits b) { return add_magnitudes(a, b, false); }
DoubleBits double_subtract(DoubleBits a, DoubleBits b) { return add_magnitudes(a, b, true); }

DoubleBits double_multiply(DoubleBits a, DoubleBits b) {
    const bool sign = negative(a) != negative(b);
    if (double_is_nan(a)) return quiet(a);
    if (double_is_nan(b)) return quiet(b);
    if (is_infinite(a) || is_infinite(b)) {
        if (is_zero(a) || is_zero(b)) return kDefaultNaN;
        return (sign ? kSign : 0) | kInfinity;
    }
    if (is_zero(a) || is_zero(b)) return sign ? kSign : 0;

    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    // The 126-bit product from four 32x32 partial products.
    const uint64_t x1 = x.significand >> 32, x0 = x.significand & 0xFFFFFFFFu;
    const uint64_t y1 = y.significand >> 32, y0 = y.significand & 0xFFFFFFFFu;
    const uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    const uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    // The product lies in [2^124, 2^126): bring its top bit to 62.
    uint64_t significand;
    int32_t exponent = x.exponent + y.exponent;
    if ((high & (1ull << 61)) != 0) {
        significand = (high << 1) | (low >> 63) | ((low << 1) != 0);
        exponent += 63;
    } else {
        significand = (high << 2) | (low >> 62) | ((low << 2) != 0);
        exponent += 62;
    }
    return round_pack(sign, exponent, significand);
}

DoubleBits double_divide(DoubleBits a, DoubleBits b) {
    const bool sign = negative(a) != negative(b);
    const uint64_t signed_zero = sign ? kSign : 0;
    if (double_is_nan(a)) return quiet(a);
    if (double_is_nan(b)) return quiet(b);
    if (is_infinite(a)) return is_infinite(b) ? kDefaultNaN : signed_zero | kInfinity;
    if (is_infinite(b)) return signed_zero;
    if (is_zero(b)) return is_zero(a) ? kDefaultNaN : signed_zero | kInfinity;
    if (is_zero(a)) return signed_zero;

    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    // Long division, one quotient bit per step, until the quotient has its
    // top bit at 62; the remainder left over becomes the sticky bit.
    uint64_t remainder = x.significand;  // stays below 2 * divisor < 2^64
    uint64_t quotient = 0;
    int32_t steps = 0;
    while ((quotient & (1ull << 62)) == 0) {
        quotient <<= 1;
        if (remainder >= y.significand) {
            remainder -= y.significand;
            quotient |= 1;
        }
        remainder <<= 1;
        ++steps;
    }
    quotient |= remainder != 0;
    return round_pack(sign, x.exponent - y.exponent - (steps - 1), quotient);
}

Order double_compare(DoubleBits a, DoubleBits b) {
    if (double_is_nan(a) || double_is_nan(b)) return Order::unordered;
    if (is_zero(a) && is_zero(b)) return Order::equal;
    if (a == b) return Order::equal;
    const bool a_negative = negative(a);
    if (a_negative != negative(b)) return a_negative ? Order::less : Order::greater;
    // Same sign: the bit patterns order like the magnitudes.
    const bool a_larger_magnitude = (a & ~kSign) > (b & ~kSign);
    return a_larger_magnitude != a_negative ? Order::greater : Order::less;
}

}  // namespace runtime
