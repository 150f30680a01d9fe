/*
 * Expands a printf-style pattern into a bounded buffer in one pass. Plain characters are copied,
 * and each % item is parsed into a Conversion before its argument is fetched and handed to an
 * emitter. Integers and %f both build their digits backward from the end of a local array, then
 * pass them to emit_field, where sign and padding are put together for every field. All output
 * goes through one Sink that goes on counting once the buffer is full, so the result is the
 * untruncated length.
 */
#include "platform/runtime/vformat.h"

#include <stdint.h>

#include "platform/runtime/soft_double.h"

namespace runtime {

namespace {

// Collects the text into the caller's buffer, counting what does not fit.
class Sink {
public:
    Sink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
    void put(char c) {
        // The size_ != 0 test must come first: for size 0, size_ - 1 would wrap to the largest
        // size_t and let writes through. With size 4, indexes 0 to 2 take text and index 3 stays
        // free for the NUL.
        if (size_ != 0 && count_ < size_ - 1) buffer_[count_] = c;
        ++count_;
    }
    void repeat(char c, int n) {
        while (n-- > 0) put(c);
    }
    void text(const char* s, int n) {
        for (int i = 0; i < n; ++i) put(s[i]);
    }
    int finish() {
        // The NUL follows the text, or takes the last byte when the text was cut: with size 4, a
        // count of 2 puts it at index 2 and a count of 9 at index 3.
        if (size_ != 0) buffer_[count_ < size_ ? count_ : size_ - 1] = '\0';
        return static_cast<int>(count_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t count_ = 0;
};

// The flags are kept as written, even when they conflict, such as - together with 0; the emitters
// settle which one wins.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    int precision = -1;  // -1: not given
};

// Pads a converted field: the sign (0 for none) first, then zeros when
// asked, then the digits.
void emit_field(Sink& out, const Conversion& conversion, char sign, const char* digits, int digit_length,
                int leading_zeros, bool zero_pad) {
    const int body = (sign != 0) + leading_zeros + digit_length;
    const int pad = conversion.width > body ? conversion.width - body : 0;
    // At most one of the three padding steps writes anything. For width 6, sign + and digits 42
    // the pad is 3, giving "   +42", "+00042" with zero_pad, or "+42   " with left, which
    // overrides zero_pad.
    if (!conversion.left && !zero_pad) out.repeat(' ', pad);
    if (sign != 0) out.put(sign);
    if (!conversion.left && zero_pad) out.repeat('0', pad);
    out.repeat('0', leading_zeros);
    out.text(digits, digit_length);
    if (conversion.left) out.repeat(' ', pad);
}

char sign_of(const Conversion& conversion, bool negative) {
    if (negative) return '-';
    if (conversion.plus) return '+';
    if (conversion.space) return ' ';
    return 0;
}

void emit_integer(Sink& out, const Conversion& conversion, bool negative, uint64_t magnitude, unsigned base,
                  bool upper) {
    // The largest 64-bit value has 20 decimal digits, so 24 bytes are enough for base 10 and 16.
    char digits[24];
    int n = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A magnitude of 0 leaves n at 0; its single "0" then comes from the default minimum of one
    // digit below, as a leading zero.
    while (magnitude != 0) {
        digits[sizeof digits - 1 - n++] = alphabet[magnitude % base];
        magnitude /= base;
    }
    // With a precision, "%.0d" of 0 prints no digit and '0' is ignored.
    const int minimum = conversion.precision >= 0 ? conversion.precision : 1;
    // "%.5d" of 42 has n = 2 and minimum = 5, so three zeros are added: 00042.
    const int zeros = minimum > n ? minimum - n : 0;
    emit_field(out, conversion, base == 10 ? sign_of(conversion, negative) : 0, digits + sizeof digits - n, n, zeros,
               conversion.zero && !conversion.left && conversion.precision < 0);
}

// A non-negative integer of kWords 32-bit words, least significant first:
// large enough for any double times 10^kMaxFixedPrecision. Every operation
// runs over all the words: a few more steps, far less code.
class BigNumber {
public:
    // 40 words are 1280 bits. A finite double is below 2^1024 and 10^40 is below 2^133, so a
    // scaled value stays under 2^1157 and no carry is lost from the top word. Raising
    // kMaxFixedPrecision means checking this again.
    static constexpr int kWords = 40;

    explicit BigNumber(uint64_t v) {
        words_[0] = static_cast<uint32_t>(v);
        words_[1] = static_cast<uint32_t>(v >> 32);
    }
    bool is_zero() const {
        for (uint32_t w : words_) {
            if (w != 0) return false;
        }
        return true;
    }
    // this = this * factor + addend.
    void multiply_add(uint32_t factor, uint32_t addend) {
        uint32_t carry = addend;
        for (uint32_t& w : words_) {
            // This cannot overflow: (2^32 - 1) * (2^32 - 1) + (2^32 - 1) is still below 2^64.
            const uint64_t p = static_cast<uint64_t>(w) * factor + carry;
            w = static_cast<uint32_t>(p);
            carry = static_cast<uint32_t>(p >> 32);
        }
    }
    bool is_odd() const { return (words_[0] & 1u) != 0; }
    // Halves the number and returns the bit shifted out.
    bool halve() {
        const bool out = is_odd();
        // Goes from the lowest word up, so that words_[i + 1] still has its old low bit when that
        // bit moves down into word i.
        for (int i = 0; i < kWords; ++i) {
            const uint32_t high = i + 1 < kWords ? words_[i + 1] : 0;
            words_[i] = (words_[i] >> 1) | (high << 31);
        }
        return out;
    }
    // Divides by 10 and returns the remainder, in 16-bit steps so that no
    // 64-bit division is needed.
    uint32_t divide_by_ten() {
        uint32_t remainder = 0;
        for (int i = kWords - 1; i >= 0; --i) {
            // The remainder carried in is at most 9, so high is at most 655359 and its quotient at
            // most 65535, which fits the 16 bits it is given.
            const uint32_t high = (remainder << 16) | (words_[i] >> 16);
            const uint32_t qh = high / 10;
            remainder = high % 10;
            const uint32_t low = (remainder << 16) | (words_[i] & 0xFFFFu);
            const uint32_t ql = low / 10;
            remainder = low % 10;
            words_[i] = (qh << 16) | ql;
        }
        return remainder;
    }

private:
    uint32_t words_[kWords] = {};
};

void emit_fixed(Sink& out, const Conversion& conversion, DoubleBits value) {
    // The sign comes from the top bit rather than from a comparison, so negative zero prints as
    // "-0.000000".
    const char sign = sign_of(conversion, (value >> 63) != 0);
    const int exponent_field = static_cast<int>((value >> 52) & 0x7FF);
    const uint64_t fraction = value & 0x000FFFFFFFFFFFFFull;
    if (exponent_field == 0x7FF) {  // never zero-padded
        emit_field(out, conversion, sign, fraction != 0 ? "nan" : "inf", 3, 0, false);
        return;
    }
    int precision = conversion.precision < 0 ? 6 : conversion.precision;
    if (precision > kMaxFixedPrecision) precision = kMaxFixedPrecision;

    // value = mantissa * 2^power exactly.
    const uint64_t mantissa = exponent_field == 0 ? fraction : fraction | (1ull << 52);
    // 1075 is the exponent bias 1023 plus the 52 fraction bits: 1.0 has field 1023, mantissa 2^52
    // and power -52. Field 0 (zero and subnormals) uses the exponent of field 1 and has no implied
    // top bit.
    int power = (exponent_field == 0 ? 1 : exponent_field) - 1075;
    // scaled = mantissa * 2^max(power, 0) * 10^precision, then halved -power
    // times with rounding to nearest, ties to even.
    BigNumber scaled(mantissa);
    // The factor is a 32-bit word, so large powers are applied in steps of at most 16 bits.
    while (power > 0) {
        const int step = power < 16 ? power : 16;
        scaled.multiply_add(1u << step, 0);
        power -= step;
    }
    // Must come before the halving, which would otherwise throw away the very bits that become
    // decimals.
    for (int i = 0; i < precision; ++i) scaled.multiply_add(10, 0);
    bool half = false;    // the last bit shifted out
    bool beyond = false;  // any bit shifted out before it
    for (; power < 0; ++power) {
        beyond = beyond || half;
        half = scaled.halve();
    }
    // 0.125 at precision 2 scales to 12.5: half is set, beyond is not and 12 is even, so it stays
    // 0.12. 0.375 scales to 37.5, and the odd 37 goes up to give 0.38. The call multiplies by 1
    // and adds 1.
    if (half && (beyond || scaled.is_odd())) scaled.multiply_add(1, 1);
    // The digits from the last, at least one before the point.
    char text[362];
    // The longest text is 309 integer digits, the point and 40 decimals, 350 characters in all.
    int start = sizeof text;
    // Going on while n <= precision supplies zeros after the number has run out: 0.05 at precision
    // 2 is scaled to 5 and yields 5, 0, the point and 0, read backward as "0.05".
    for (int n = 0; (!scaled.is_zero() || n <= precision) && n < static_cast<int>(sizeof text) - 3; ++n) {
        if (n == precision && precision > 0) text[--start] = '.';
        text[--start] = static_cast<char>('0' + scaled.divide_by_ten());
    }
    emit_field(out, conversion, sign, text + start, static_cast<int>(sizeof text) - start, 0,
               conversion.zero && !conversion.left);
}

// Advances p past the digits and returns 0 if there are none. From 100000 on, further digits are
// skipped without being added, so the result stays at or below 999999 and cannot overflow.
int read_number(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 100000) n = n * 10 + (*p - '0');
        ++p;
    }
    return n;
}

}  // namespace

int vformat(char* buffer, size_t size, const char* pattern, va_list args) {
    Sink out(buffer, size);
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        ++p;
        Conversion conversion;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" sets zero
        // and leaves 8 for the width.
        for (;; ++p) {
            if (*p == '-') conversion.left = true;
            else if (*p == '0') conversion.zero = true;
            else if (*p == '+') conversion.plus = true;
            else if (*p == ' ') conversion.space = true;
            else break;
        }
        if (*p == '*') {
            conversion.width = va_arg(args, int);
            // A width of -5 passed for * means width 5 with the - flag.
            if (conversion.width < 0) {
                conversion.left = true;
                conversion.width = -conversion.width;
            }
            ++p;
        } else {
            conversion.width = read_number(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                conversion.precision = va_arg(args, int);
                if (conversion.precision < 0) conversion.precision = -1;
                ++p;
            } else {
                // A point without digits reads as precision 0, so "%.f" prints no decimals.
                conversion.precision = read_number(p);
            }
        }
        int longs = 0;   // l and ll
        int shorts = 0;  // h and hh
        bool size_type = false;
        for (;; ++p) {
            if (*p == 'l') ++longs;
            else if (*p == 'h') ++shorts;
            else if (*p == 'z') size_type = true;
            else break;
        }
        switch (*p) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                const bool is_signed = *p == 'd' || *p == 'i';
                // int, long and size_t are read as wide as they are here.
                const bool wide = longs >= 2 || (longs == 1 && sizeof(long) > sizeof(int)) ||
                                  (size_type && sizeof(size_t) > sizeof(int));
                uint64_t v;
                // The type fetched must match the one passed, or the arguments after it would be
                // misread. A signed int is sign-extended to 64 bits so that the test for negative
                // below works.
                if (wide) v = va_arg(args, unsigned long long);
                else if (is_signed && !size_type) v = static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int)));
                else v = va_arg(args, unsigned int);
                // Short and char arguments arrive promoted to int, so they are cut down after the
                // fetch: %hhd of 200 gives -56 and %hhx of 511 gives ff.
                if (shorts == 1) {
                    v = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<short>(v)))
                                  : static_cast<unsigned short>(v);
                } else if (shorts >= 2) {
                    v = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(v)))
                                  : static_cast<unsigned char>(v);
                }
                const bool negative = is_signed && static_cast<int64_t>(v) < 0;
                // Negating in unsigned arithmetic also works for the most negative value, whose
                // magnitude 2^63 does not fit int64_t.
                emit_integer(out, conversion, negative, negative ? ~v + 1 : v, *p == 'x' || *p == 'X' ? 16 : 10,
                             *p == 'X');
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                // The explicit length of 1 means a NUL character is written and counted like any
                // other.
                emit_field(out, conversion, 0, &c, 1, 0, false);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                // The substitute text obeys the precision too: "%.3s" of a null pointer prints
                // "(nu".
                if (s == nullptr) s = "(null)";
                int n = 0;
                while (s[n] != '\0' && (conversion.precision < 0 || n < conversion.precision)) ++n;
                emit_field(out, conversion, 0, s, n, 0, false);
                break;
            }
            case 'f':
            case 'F': {
                const double d = va_arg(args, double);
                DoubleBits bits;
                // Copies the bit pattern without converting the value, so the formatting itself
                // needs no floating-point arithmetic.
                __builtin_memcpy(&bits, &d, sizeof bits);
                emit_fixed(out, conversion, bits);
                break;
            }
            case '%': out.put('%'); break;
            case '\0':
                // The loop's own ++p then lands on the NUL again and ends the loop; without this
                // step it would run past the end of the pattern.
                --p;  // a lone '%' at the end: print nothing more
                break;
            default:  // unknown conversion: copied as written
                out.put('%');
                out.put(*p);
                break;
        }
    }
    return out.finish();
}

}  // namespace runtime
