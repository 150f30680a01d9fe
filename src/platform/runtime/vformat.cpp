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
        if (size_ != 0) buffer_[count_ < size_ ? count_ : size_ - 1] = '\0';
        return static_cast<int>(count_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t count_ = 0;
};

struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    int precision = -1;  // -1: not given
};

// Pads a converted field: sign or prefix first, then zeros when asked, then
// the digits.
void emit_field(Sink& out, const Conversion& conversion, const char* sign, int sign_length, const char* digits,
                int digit_length, int leading_zeros, bool zero_pad) {
    const int body = sign_length + leading_zeros + digit_length;
    const int pad = conversion.width > body ? conversion.width - body : 0;
    if (!conversion.left && !zero_pad) out.repeat(' ', pad);
    out.text(sign, sign_length);
    if (!conversion.left && zero_pad) out.repeat('0', pad);
    out.repeat('0', leading_zeros);
    out.text(digits, digit_length);
    if (conversion.left) out.repeat(' ', pad);
}

const char* sign_text(const Conversion& conversion, bool negative) {
    if (negative) return "-";
    if (conversion.plus) return "+";
    if (conversion.space) return " ";
    return "";
}

void emit_integer(Sink& out, const Conversion& conversion, bool negative, uint64_t magnitude, unsigned base, bool upper) {
    char digits[24];
    int n = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude != 0) {
        digits[sizeof digits - 1 - n++] = alphabet[magnitude % base];
        magnitude /= base;
    }
    // With a precision, "%.0d" of 0 prints no digit and '0' is ignored.
    const int minimum = conversion.precision >= 0 ? conversion.precision : 1;
    const int zeros = minimum > n ? minimum - n : 0;
    const char* sign = base == 10 ? sign_text(conversion, negative) : "";
    int sign_length = 0;
    while (sign[sign_length] != '\0') ++sign_length;
    emit_field(out, conversion, sign, sign_length, digits + sizeof digits - n, n, zeros,
               conversion.zero && !conversion.left && conversion.precision < 0);
}

// A non-negative integer of up to kWords 32-bit words, least significant
// first: large enough for any double times 10^kMaxFixedPrecision.
class BigNumber {
public:
    static constexpr int kWords = 40;

    explicit BigNumber(uint64_t v) {
        words_[0] = static_cast<uint32_t>(v);
        words_[1] = static_cast<uint32_t>(v >> 32);
        used_ = 2;
        trim();
    }
    bool is_zero() const { return used_ == 0; }
    void shift_left(int bits) {
        const int whole = bits / 32;
        const int part = bits % 32;
        for (int i = used_ - 1 + whole + 1; i >= 0; --i) {
            const int from = i - whole;
            const uint32_t high = from >= 0 && from < used_ ? words_[from] : 0;
            const uint32_t low = from - 1 >= 0 && from - 1 < used_ ? words_[from - 1] : 0;
            if (i < kWords) words_[i] = part == 0 ? high : (high << part) | (low >> (32 - part));
        }
        used_ = used_ + whole + 1 < kWords ? used_ + whole + 1 : kWords;
        trim();
    }
    void multiply_small(uint32_t factor) {
        uint32_t carry = 0;
        for (int i = 0; i < used_; ++i) {
            const uint64_t p = static_cast<uint64_t>(words_[i]) * factor + carry;
            words_[i] = static_cast<uint32_t>(p);
            carry = static_cast<uint32_t>(p >> 32);
        }
        if (carry != 0 && used_ < kWords) words_[used_++] = carry;
    }
    void add_one() {
        for (int i = 0; i < used_; ++i) {
            if (++words_[i] != 0) return;
        }
        if (used_ < kWords) words_[used_++] = 1;
    }
    bool bit(int index) const {
        const int w = index / 32;
        return w < used_ && ((words_[w] >> (index % 32)) & 1u) != 0;
    }
    bool any_bit_below(int index) const {
        for (int i = 0; i < index; ++i) {
            if (bit(i)) return true;
        }
        return false;
    }
    void shift_right(int bits) {
        const int whole = bits / 32;
        const int part = bits % 32;
        for (int i = 0; i < used_; ++i) {
            const int from = i + whole;
            const uint32_t low = from < used_ ? words_[from] : 0;
            const uint32_t high = from + 1 < used_ ? words_[from + 1] : 0;
            words_[i] = part == 0 ? low : (low >> part) | (high << (32 - part));
        }
        trim();
    }
    // Divides by 10 and returns the remainder, in 16-bit steps so that no
    // 64-bit division is needed.
    uint32_t divide_by_ten() {
        uint32_t remainder = 0;
        for (int i = used_ - 1; i >= 0; --i) {
            const uint32_t high = (remainder << 16) | (words_[i] >> 16);
            const uint32_t qh = high / 10;
            remainder = high % 10;
            const uint32_t low = (remainder << 16) | (words_[i] & 0xFFFFu);
            const uint32_t ql = low / 10;
            remainder = low % 10;
            words_[i] = (qh << 16) | ql;
        }
        trim();
        return remainder;
    }

private:
    void trim() {
        while (used_ > 0 && words_[used_ - 1] == 0) --used_;
    }
    uint32_t words_[kWords] = {};
    int used_ = 0;
};

void emit_fixed(Sink& out, const Conversion& conversion, DoubleBits value) {
    const bool negative = (value >> 63) != 0;
    const char* sign = sign_text(conversion, negative);
    int sign_length = 0;
    while (sign[sign_length] != '\0') ++sign_length;
    const int exponent_field = static_cast<int>((value >> 52) & 0x7FF);
    const uint64_t fraction = value & 0x000FFFFFFFFFFFFFull;
    if (exponent_field == 0x7FF) {  // never zero-padded
        emit_field(out, conversion, sign, sign_length, fraction != 0 ? "nan" : "inf", 3, 0, false);
        return;
    }
    int precision = conversion.precision < 0 ? 6 : conversion.precision;
    if (precision > kMaxFixedPrecision) precision = kMaxFixedPrecision;

    // value = mantissa * 2^power exactly.
    const uint64_t mantissa = exponent_field == 0 ? fraction : fraction | (1ull << 52);
    const int power = (exponent_field == 0 ? 1 : exponent_field) - 1075;
    // scaled = mantissa * 2^max(power, 0) * 10^precision, then divided by
    // 2^-power with rounding to nearest, ties to even.
    BigNumber scaled(mantissa);
    if (power > 0) scaled.shift_left(power);
    for (int i = 0; i < precision; ++i) scaled.multiply_small(10);
    if (power < 0) {
        const int drop = -power;
        const bool half = scaled.bit(drop - 1);
        const bool beyond_half = half && scaled.any_bit_below(drop - 1);
        scaled.shift_right(drop);
        if (beyond_half || (half && scaled.bit(0))) scaled.add_one();
    }
    // Digits, least significant first, at least one before the point.
    char digits[360];
    int n = 0;
    while ((!scaled.is_zero() || n <= precision) && n < static_cast<int>(sizeof digits) - 1) {
        digits[n++] = static_cast<char>('0' + scaled.divide_by_ten());
    }
    char text[362];
    int length = 0;
    for (int i = n - 1; i >= 0; --i) {
        text[length++] = digits[i];
        if (i == precision && precision > 0) text[length++] = '.';
    }
    emit_field(out, conversion, sign, sign_length, text, length, 0, conversion.zero && !conversion.left);
}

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
        for (;; ++p) {
            if (*p == '-') conversion.left = true;
            else if (*p == '0') conversion.zero = true;
            else if (*p == '+') conversion.plus = true;
            else if (*p == ' ') conversion.space = true;
            else break;
        }
        if (*p == '*') {
            conversion.width = va_arg(args, int);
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
            case 'i': {
                int64_t v;
                if (longs >= 2) v = va_arg(args, long long);
                else if (longs == 1) v = va_arg(args, long);
                else if (size_type) v = static_cast<int64_t>(va_arg(args, size_t));
                else v = va_arg(args, int);
                if (shorts == 1) v = static_cast<short>(v);
                if (shorts >= 2) v = static_cast<signed char>(v);
                const uint64_t magnitude = v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
                emit_integer(out, conversion, v < 0, magnitude, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                uint64_t v;
                if (longs >= 2) v = va_arg(args, unsigned long long);
                else if (longs == 1) v = va_arg(args, unsigned long);
                else if (size_type) v = va_arg(args, size_t);
                else v = va_arg(args, unsigned int);
                if (shorts == 1) v = static_cast<unsigned short>(v);
                if (shorts >= 2) v = static_cast<unsigned char>(v);
                emit_integer(out, conversion, false, v, *p == 'u' ? 10 : 16, *p == 'X');
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                emit_field(out, conversion, "", 0, &c, 1, 0, false);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (s == nullptr) s = "(null)";
                int n = 0;
                while (s[n] != '\0' && (conversion.precision < 0 || n < conversion.precision)) ++n;
                emit_field(out, conversion, "", 0, s, n, 0, false);
                break;
            }
            case 'f':
            case 'F': {
                const double d = va_arg(args, double);
                DoubleBits bits;
                __builtin_memcpy(&bits, &d, sizeof bits);
                emit_fixed(out, conversion, bits);
                break;
            }
            case '%':
                out.put('%');
                break;
            case '\0':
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
