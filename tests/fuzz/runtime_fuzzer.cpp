// The DOS build's own runtime against the host's C library, which it
// promises to match: runtime::vformat against vsnprintf on one conversion
// of any flags, width, precision and length (with a canary after a buffer
// of any size), and the integer double arithmetic against the host's
// IEEE 754 arithmetic, bit for bit.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/runtime/soft_double.h"
#include "platform/runtime/vformat.h"

namespace {

// The buffers are allocated this much longer than the size the formatters are told, so even a size
// of 0 leaves 16 bytes in which a stray write shows.
constexpr size_t kCanary = 16;
constexpr unsigned char kCanaryByte = 0x5A;

// Doles out the fuzzer's input. Past the end it yields zeros, so an input of any length decodes to
// one complete case.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The first byte read is the lowest: 01 02 gives 0x0201. At most 8 bytes may be asked for, as
    // a shift by 64 would be undefined.
    uint64_t bits(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
        return v;
    }
};

// The abort is what makes the fuzzer count the input as a failure and keep it.
[[noreturn]] void finding(const std::string& what) {
    fprintf(stderr, "runtime: %s\n", what.c_str());
    abort();
}

int ours(char* buffer, size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const int n = runtime::vformat(buffer, size, pattern, args);
    va_end(args);
    return n;
}

// Both formatters on the same arguments, each into its own buffer.
template <typename... Args>
void compare(const std::string& pattern, size_t size, Args... args) {
    // Both buffers start with the same filler, so bytes that neither formatter touches are equal
    // when the contents are compared below.
    std::vector<unsigned char> a(size + kCanary, kCanaryByte), b(size + kCanary, kCanaryByte);
    const int mine = ours(reinterpret_cast<char*>(a.data()), size, pattern.c_str(), args...);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
    const int host = snprintf(reinterpret_cast<char*>(b.data()), size, pattern.c_str(), args...);
#pragma clang diagnostic pop
    for (size_t i = size; i < size + kCanary; ++i) {
        if (a[i] != kCanaryByte) finding("wrote past the buffer for \"" + pattern + "\"");
    }
    // Both return the length the whole text would have had, even when it was cut: 12345 through
    // "<%d>" into 4 bytes returns 7 and leaves "<12" with its terminator.
    if (mine != host) {
        finding("\"" + pattern + "\": length " + std::to_string(mine) + ", the host says " + std::to_string(host));
    }
    // Compares the whole buffer, so a difference after the terminator counts too. The message uses
    // strnlen because a buffer of size 0, or one left without a terminator, must not be read past
    // its end.
    if (memcmp(a.data(), b.data(), size) != 0) {
        finding("\"" + pattern + "\": \"" +
                std::string(reinterpret_cast<char*>(a.data()), strnlen(reinterpret_cast<char*>(a.data()), size)) +
                "\", the host says \"" +
                std::string(reinterpret_cast<char*>(b.data()), strnlen(reinterpret_cast<char*>(b.data()), size)) +
                "\"");
    }
}

// Passes one int for each '*' in the pattern, width before precision, then the value. The two star
// arguments must agree with the pattern, or the formatters would fetch the wrong variable
// arguments.
template <typename T>
void compare_with_stars(const std::string& pattern, size_t size, bool star_width, bool star_precision, int width,
                        int precision, T value) {
    if (star_width && star_precision) {
        compare(pattern, size, width, precision, value);
    } else if (star_width) {
        compare(pattern, size, width, value);
    } else if (star_precision) {
        compare(pattern, size, precision, value);
    } else {
        compare(pattern, size, value);
    }
}

void one_conversion(Reader& in) {
    // The modulus equals the number of letters, so the literal's terminator is never chosen.
    const char conversion = "diuxXcsf%"[in.byte() % 9];
    const uint8_t flags = in.byte();
    const uint8_t width_choice = in.byte();
    const uint8_t precision_choice = in.byte();
    const uint8_t length_choice = in.byte();
    // A first byte with its top bit set gives the large buffer; otherwise a second byte is read
    // and gives 0 to 63, small enough to cut many results short.
    const size_t size = in.byte() & 0x80 ? 400 : in.byte() % 64;
    const bool integer = strchr("diuxX", conversion) != nullptr;
    const bool is_signed = conversion == 'd' || conversion == 'i';

    // The angle brackets show whether the text before and after the conversion survives and where
    // the padding ends.
    std::string pattern = "<%";
    // Only what the C library defines for the conversion.
    if (flags & 1) pattern += '-';
    if ((flags & 2) && (integer || conversion == 'f')) pattern += '0';
    if ((flags & 4) && (is_signed || conversion == 'f')) pattern += '+';
    if ((flags & 8) && (is_signed || conversion == 'f')) pattern += ' ';
    // The top two bits choose the form of the width: 0xC5 means '*', 0x45 a literal 5, and 0x05 or
    // 0x85 no width at all.
    const bool star_width = (width_choice & 0xC0) == 0xC0;
    int width = width_choice % 64;
    if (star_width) {
        pattern += '*';
        width = static_cast<int8_t>(in.byte()) % 64;  // negative: left-aligned
    } else if (width_choice & 0x40) {
        pattern += std::to_string(width);
    }
    bool star_precision = false;
    // The value runs from 0 to kMaxFixedPrecision inclusive. Bit 0x80 decides whether a precision
    // is written, and bit 0x40 whether it is passed through '*'.
    int precision = precision_choice % (runtime::kMaxFixedPrecision + 1);
    if ((precision_choice & 0x80) && conversion != 'c' && conversion != '%') {
        star_precision = (precision_choice & 0x40) != 0;
        pattern += star_precision ? ".*" : "." + std::to_string(precision);
    }
    // The C library defines only a bare "%%", so the flags and width gathered so far are dropped
    // and no argument is passed.
    if (conversion == '%') {
        compare("<%%>", size);
        return;
    }
    int length = 0;  // none, hh, h, l, ll, z
    if (integer) {
        length = length_choice % 6;
        static const char* const kLengths[] = {"", "hh", "h", "l", "ll", "z"};
        pattern += kLengths[length];
    }
    pattern += conversion;
    pattern += '>';

    const uint64_t raw = in.bits(8);
    switch (conversion) {
        // The pattern never has a precision for 'c', hence the fixed false and 0. A raw byte of 0
        // puts a null inside the output, which memcmp still compares beyond.
        case 'c': compare_with_stars(pattern, size, star_width, false, width, 0, static_cast<int>(raw & 0xFF)); return;
        case 's': {
            // One letter repeated 0 to 119 times: raw 121 gives a single 'r'. The string must
            // outlive the call, which gets only its pointer.
            const std::string text(static_cast<size_t>(raw % 120), static_cast<char>('a' + raw % 26));
            compare_with_stars(pattern, size, star_width, star_precision, width, precision, text.c_str());
            return;
        }
        case 'f': {
            double value;
            // Copying the bits reaches every kind of double, including infinities, NaNs,
            // subnormals and negative zero.
            memcpy(&value, &raw, sizeof value);
            compare_with_stars(pattern, size, star_width, star_precision, width, precision, value);
            return;
        }
        default: break;
    }
    switch (length) {
        // hh and h arguments are promoted to int in a variable argument list, so the formatter has
        // to narrow them itself: 0x1FF through "%hhd" prints -1.
        case 0:
        case 1:
        case 2:
            if (is_signed) {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision, static_cast<int>(raw));
            } else {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision,
                                   static_cast<unsigned>(raw));
            }
            return;
        case 3:
            if (is_signed) {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision, static_cast<long>(raw));
            } else {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision,
                                   static_cast<unsigned long>(raw));
            }
            return;
        case 4:
            if (is_signed) {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision,
                                   static_cast<long long>(raw));
            } else {
                compare_with_stars(pattern, size, star_width, star_precision, width, precision,
                                   static_cast<unsigned long long>(raw));
            }
            return;
        default:
            compare_with_stars(pattern, size, star_width, star_precision, width, precision, static_cast<size_t>(raw));
            return;
    }
}

bool same_double(runtime::DoubleBits mine, double host) {
    uint64_t host_bits;
    memcpy(&host_bits, &host, sizeof host_bits);
    // If either side is a NaN, both must be, but their sign and payload may differ. Everything
    // else is compared by bits, which tells 0.0 from -0.0.
    if (runtime::double_is_nan(mine) || host != host) return runtime::double_is_nan(mine) && host != host;
    return mine == host_bits;
}

void arithmetic(Reader& in) {
    const uint64_t a_bits = in.bits(8), b_bits = in.bits(8);
    double a, b;
    memcpy(&a, &a_bits, sizeof a);
    memcpy(&b, &b_bits, sizeof b);
    if (!same_double(runtime::double_add(a_bits, b_bits), a + b)) finding("double_add");
    if (!same_double(runtime::double_subtract(a_bits, b_bits), a - b)) finding("double_subtract");
    if (!same_double(runtime::double_multiply(a_bits, b_bits), a * b)) finding("double_multiply");
    if (!same_double(runtime::double_divide(a_bits, b_bits), a / b)) finding("double_divide");
    const runtime::Order order = runtime::double_compare(a_bits, b_bits);
    // Every comparison with a NaN is false, so a NaN on either side falls through to unordered.
    // The two zeros compare equal.
    const runtime::Order host = a < b    ? runtime::Order::less
                                : a > b  ? runtime::Order::greater
                                : a == b ? runtime::Order::equal
                                         : runtime::Order::unordered;
    if (order != host) finding("double_compare");
    // The same bits serve again as integers. The 32-bit conversions take the low half: 0xFFFFFFFF
    // is -1 signed and 4294967295 unsigned.
    const int64_t i = static_cast<int64_t>(a_bits);
    if (!same_double(runtime::double_from_int32(static_cast<int32_t>(i)),
                     static_cast<double>(static_cast<int32_t>(i)))) {
        finding("double_from_int32");
    }
    if (!same_double(runtime::double_from_uint32(static_cast<uint32_t>(i)),
                     static_cast<double>(static_cast<uint32_t>(i)))) {
        finding("double_from_uint32");
    }
    // Integers beyond 53 significant bits do not fit a double, so these two also check rounding:
    // 9007199254740993 becomes 9007199254740992.
    if (!same_double(runtime::double_from_int64(i), static_cast<double>(i))) finding("double_from_int64");
    if (!same_double(runtime::double_from_uint64(a_bits), static_cast<double>(a_bits))) finding("double_from_uint64");
    // In range the conversion truncates; out of range it is INT32_MIN.
    const int32_t truncated = runtime::double_to_int32(b_bits);
    // The limits are exclusive and one beyond the int32_t range below, because truncation goes
    // towards zero: -2147483648.5 still gives INT32_MIN. The test must precede the host's cast,
    // which is undefined for NaN and values out of range.
    if (b == b && b > -2147483649.0 && b < 2147483648.0) {
        if (truncated != static_cast<int32_t>(b)) finding("double_to_int32");
    } else if (truncated != INT32_MIN) {
        finding("double_to_int32 out of range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // The lowest bit of the first byte picks the half to test. An empty input reads as 0 and runs
    // the arithmetic on two zeros.
    if (in.byte() & 1) {
        one_conversion(in);
    } else {
        arithmetic(in);
    }
    return 0;
}
