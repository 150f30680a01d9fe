// The DOS runtime's own C-library functions, run here next to the host's
// library and held to the same results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime/integer64.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/soft_double.h"
#include "platform/runtime/vformat.h"

namespace {

// A fixed-seed generator, so a failure repeats.
struct Random {
    // Must not be zero: shifts and exclusive ors of zero give zero, so the generator would return
    // nothing else.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // Each step can be undone, so a nonzero state never turns into zero. The results cover the
    // full 64 bits, and callers cut them down by cast, remainder or shift.
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// vformat takes a va_list, so this wrapper gives it the same calling form as snprintf.
int ours(char* buffer, size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const int n = runtime::vformat(buffer, size, pattern, args);
    va_end(args);
    return n;
}

// The whole text, and the same call into buffers too small for it.
template <class... Args>
void expect_like_host(const char* pattern, Args... args) {
    // Size 0 may write nothing, size 1 has room for the terminator only, and size 4 for three
    // characters and the terminator. Very long results, such as 1e300 with "%f", are cut even at
    // 400.
    for (size_t size : {size_t{400}, size_t{0}, size_t{1}, size_t{4}}) {
        char expected[400];
        char actual[400];
        // The same filler in both buffers makes untouched bytes comparable, so a stray write after
        // the terminator shows up as a difference.
        std::memset(expected, 'x', sizeof expected);
        std::memset(actual, 'x', sizeof actual);
// (The pattern is the row's, with or without arguments, on purpose.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        const int host = std::snprintf(expected, size, pattern, args...);
#pragma GCC diagnostic pop
        const int mine = ours(actual, size, pattern, args...);
        // The result is the length of the full text, even where the buffer cut it short.
        EXPECT_EQ(mine, host) << pattern << " size " << size;
        // Compares one byte past the given size where the array has one, to catch a write beyond
        // the limit. At size 0 that is the first byte, which must still be 'x'.
        EXPECT_EQ(std::string(actual, size + 1 < sizeof actual ? size + 1 : size),
                  std::string(expected, size + 1 < sizeof expected ? size + 1 : size))
            << pattern << " size " << size;
    }
}

// Comparing bits instead of values tells -0.0 from 0.0, which compare equal as doubles.
uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double value(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

}  // namespace

TEST(RuntimeFormat, IntegersStringsAndCharactersAsTheHostLibrary) {
    expect_like_host("%d|%i|%u", 0, -42, 42u);
    expect_like_host("%5d|%-5d|%05d|%-05d|%+d|% d", 42, 42, -42, 42, 7, 7);
    // A negative width from an argument means left-justified: -6 with 13 gives "13" and four
    // spaces.
    expect_like_host("%*d|%*d|%-*d", 6, 13, -6, 13, 3, 1);
    // Precision 0 with value 0 prints no digits, and a precision switches the zero flag off:
    // "%06.2d" of 5 is four spaces and "05".
    expect_like_host("%.3d|%6.3d|%.0d|%06.2d", 7, -7, 0, 5);
    // INT_MIN has no positive counterpart in an int, so a formatter that simply negates the value
    // would overflow.
    expect_like_host("%d %d", INT_MIN, INT_MAX);
    expect_like_host("%ld %ld %lu", LONG_MIN, LONG_MAX, ULONG_MAX);
    expect_like_host("%lld %llu", LLONG_MIN, ULLONG_MAX);
    // The length modifiers cut the value first: 70000 as a short is 4464, and 300 as a signed char
    // is 44.
    expect_like_host("%hd %hhd %hu %zu", 70000, 300, 70000u, size_t{12});
    expect_like_host("%x %X %08x", 0xBEEFu, 0xBEEFu, 255u);
    expect_like_host("[%s][%10s][%-10s][%.2s][%.*s]", "kep", "kep", "kep", "kep", 1, "kep");
    expect_like_host("[%c][%3c][%-3c]", 'a', 'b', 'c');
    expect_like_host("100%% %s", "done");
    expect_like_host("%s", "\x81\x94\xE1 code page 437 bytes pass");
    expect_like_host("no conversions at all\n");
}

TEST(RuntimeFormat, FixedPointRoundsTheExactBinaryValueAsTheHostLibrary) {
    // 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. 2.675 is stored
    // slightly below its decimal value, so it gives 2.67. -0.004 keeps its sign as "-0.00".
    const double cases[] = {0.0,      -0.0,       30.0,          -30.0,  0.125,  0.375,
                            2.675,    1.005,      -1.005,        0.005,  0.015,  0.025,
                            99.995,   1e15 + 0.5, 123456789.125, 1e300,  -1e300, 4.9e-324,
                            2.2e-308, 1.0 / 3.0,  86400.0 / 7.0, -0.004, -0.005, 1.7976931348623157e308,
                            INFINITY, -INFINITY};
    for (double d : cases) {
        expect_like_host("%.2f", d);
        expect_like_host("%.0f|%f|%.10f", d, d, d);
        expect_like_host("[%9.2f][%-9.2f][%09.2f][%+.2f]", d, d, d, d);
    }
    Random random;
    for (int i = 0; i < 3000; ++i) {
        const double d = value(random.next());
        // Random bit patterns include NaN, which has a test of its own below.
        if (std::isnan(d)) continue;
        expect_like_host("%.2f", d);
        // The values the rate line prints: a product over a span of seconds.
        const int32_t p = static_cast<int32_t>(random.next());
        // Lies between 1 and 2000000, so the division below never has a zero divisor.
        const int32_t s = static_cast<int32_t>(random.next() % 2000000) + 1;
        expect_like_host("%.2f", static_cast<double>(p) / s);
    }
}

TEST(RuntimeFormat, NotANumberIsSpelledAsTheHostLibrary) { expect_like_host("%.2f|%5.2f", NAN, -NAN); }

TEST(RuntimeSoftDouble, ArithmeticGivesTheSameBitsAsTheHostProcessor) {
    Random random;
    // Each is paired with each, itself included. That brings in 0/0 and infinity minus infinity
    // (NaN), 1e308 + 1e308 (overflow to infinity) and halving the smallest subnormal.
    const double specials[] = {0.0,      -0.0,      1.0,     -1.0,     0.5,
                               3.0,      1e308,     -1e308,  4.9e-324, 2.2250738585072014e-308,
                               INFINITY, -INFINITY, 86400.0, 1.0 / 3.0};
    auto check = [](double a, double b) {
        const uint64_t x = bits(a), y = bits(b);
        const auto same = [&](uint64_t mine, double host, const char* op) {
            // For NaN only the kind of result is checked, since its sign and payload bits may
            // differ. Other results must match bit for bit, signed zeros included.
            if (std::isnan(host)) {
                EXPECT_TRUE(runtime::double_is_nan(mine)) << a << op << b;
            } else {
                EXPECT_EQ(mine, bits(host)) << a << op << b;
            }
        };
        same(runtime::double_add(x, y), a + b, " + ");
        same(runtime::double_subtract(x, y), a - b, " - ");
        same(runtime::double_multiply(x, y), a * b, " * ");
        same(runtime::double_divide(x, y), a / b, " / ");
        const runtime::Order o = runtime::double_compare(x, y);
        // Unordered has to be tested first: with a NaN both < and > are false, and the chain would
        // end at "equal".
        const runtime::Order expected = std::isunordered(a, b) ? runtime::Order::unordered
                                        : a < b                ? runtime::Order::less
                                        : a > b                ? runtime::Order::greater
                                                               : runtime::Order::equal;
        EXPECT_EQ(o, expected) << a << " <=> " << b;
    };
    for (double a : specials) {
        for (double b : specials) check(a, b);
    }
    for (int i = 0; i < 20000; ++i) {
        // Random patterns, and operands of nearby magnitude, which stress
        // cancellation and rounding.
        const double a = value(random.next());
        const double b = value(random.next());
        check(a, b);
        // The factor exceeds 1 by less than 1e-13, a few hundred steps of a double at most, so
        // subtracting the two cancels nearly all leading bits. With a remainder of 0 or 1 the
        // factor rounds to exactly 1.
        check(a, a * (1 + static_cast<double>(random.next() % 1000) * 1e-16));
        check(static_cast<double>(static_cast<int32_t>(random.next())),
              static_cast<double>(static_cast<int32_t>(random.next() % 100000) + 1));
    }
}

TEST(RuntimeSoftDouble, ConversionsAsTheHostProcessor) {
    Random random;
    for (int32_t v : {0, 1, -1, INT32_MIN, INT32_MAX, 86400}) {
        EXPECT_EQ(runtime::double_from_int32(v), bits(static_cast<double>(v)));
    }
    for (int i = 0; i < 5000; ++i) {
        const uint64_t r = random.next();
        // A 64-bit integer can have more significant bits than the 53 a double holds, so this
        // conversion has to round.
        EXPECT_EQ(runtime::double_from_int64(static_cast<int64_t>(r)),
                  bits(static_cast<double>(static_cast<int64_t>(r))));
        EXPECT_EQ(runtime::double_from_uint64(r), bits(static_cast<double>(r)));
        EXPECT_EQ(runtime::double_from_uint32(static_cast<uint32_t>(r)),
                  bits(static_cast<double>(static_cast<uint32_t>(r))));
        // The shift of 0 to 39 bits varies the magnitude, and dividing by 7 leaves a fraction to
        // cut off.
        const double d = static_cast<double>(static_cast<int64_t>(r) >> (r % 40)) / 7.0;
        // The host's own cast is undefined outside the int range, so larger values are left out
        // here. After a shift of 30 or more they fit: 2^33 / 7 is about 1.2e9.
        if (std::fabs(d) < 2147483647.0) {
            EXPECT_EQ(runtime::double_to_int32(bits(d)), static_cast<int32_t>(d)) << d;
        }
    }
    // Out of range and NaN: the processor's "integer indefinite".
    EXPECT_EQ(runtime::double_to_int32(bits(3e9)), INT32_MIN);
    EXPECT_EQ(runtime::double_to_int32(bits(-3e9)), INT32_MIN);
    EXPECT_EQ(runtime::double_to_int32(bits(NAN)), INT32_MIN);
    EXPECT_EQ(runtime::double_to_int32(bits(-2147483648.9)), INT32_MIN);
    // Conversion truncates towards zero, so this is 0 and not -1.
    EXPECT_EQ(runtime::double_to_int32(bits(-0.99)), 0);
}

TEST(RuntimeInteger64, DivisionAndShiftsAsTheHostProcessor) {
    Random random;
    for (int i = 0; i < 20000; ++i) {
        // The random shift gives operands of many lengths; without it nearly all would fill the
        // upper bits and the quotients would stay tiny.
        const uint64_t a = random.next() >> (random.next() % 64);
        uint64_t b = random.next() >> (random.next() % 64);
        // The host's / and % are undefined for a zero divisor, which is tested apart at the end.
        if (b == 0) b = 3;
        uint64_t r = 0;
        EXPECT_EQ(runtime::divide_unsigned(a, b, &r), a / b);
        EXPECT_EQ(r, a % b);
        const int64_t sa = static_cast<int64_t>(a) * ((random.next() & 1) != 0 ? -1 : 1);
        const int64_t sb = static_cast<int64_t>(b) * ((random.next() & 1) != 0 ? -1 : 1);
        // This quotient would be 2^63, one more than an int64_t holds, so the host has no defined
        // answer to compare with.
        if (!(sa == INT64_MIN && sb == -1)) {
            int64_t sr = 0;
            EXPECT_EQ(runtime::divide_signed(sa, sb, &sr), sa / sb);
            // The remainder takes the sign of the dividend: -7 divided by 2 is -3, remainder -1.
            EXPECT_EQ(sr, sa % sb);
        }
        // Stays within 0 to 63, because shifting a 64-bit value by 64 or more is undefined on the
        // host side.
        const unsigned n = static_cast<unsigned>(random.next() % 64);
        EXPECT_EQ(runtime::shift_left(a, n), a << n);
        EXPECT_EQ(runtime::shift_right_logical(a, n), a >> n);
        EXPECT_EQ(runtime::shift_right_arithmetic(sa, n), sa >> n);
    }
    uint64_t r = 0;
    // Division by zero gives quotient 0 and hands back the dividend as the remainder.
    EXPECT_EQ(runtime::divide_unsigned(77, 0, &r), 0u) << "a defined result, not a fault";
    EXPECT_EQ(r, 77u);
}

TEST(RuntimeMemory, CopiesFillsMovesAndComparesAsTheHostLibrary) {
    // The offsets differ by at most 7 while 12 bytes move, so source and target overlap in both
    // directions, and a plain forward copy would spoil its own source. The furthest byte touched
    // is at 18, within the 24.
    for (size_t from = 0; from < 8; ++from) {
        for (size_t to = 0; to < 8; ++to) {
            char expected[24] = "abcdefghijklmnopqrstuvw";
            char actual[24] = "abcdefghijklmnopqrstuvw";
            std::memmove(expected + to, expected + from, 12);
            runtime::move_bytes(actual + to, actual + from, 12);
            EXPECT_EQ(std::string(actual, 24), std::string(expected, 24)) << from << " -> " << to;
        }
    }
    char block[8];
    // Only the low byte of the fill value counts: 0x1AB fills with 0xAB.
    runtime::fill_bytes(block, 0x1AB, sizeof block);
    EXPECT_EQ(std::string(block, 8), std::string(8, '\xAB'));
    runtime::copy_bytes(block, "kep.dat", 8);
    EXPECT_STREQ(block, "kep.dat");
    // The 0x80 and 0x7F pair shows whether bytes compare as unsigned; as signed characters their
    // order would be reversed.
    const char* pairs[][2] = {{"abc", "abd"}, {"abd", "abc"}, {"abc", "abc"}, {"\x80", "\x7F"}, {"", ""}};
    for (const auto& p : pairs) {
        const size_t n = std::strlen(p[0]) + 1;
        const int host = std::memcmp(p[0], p[1], n);
        const int mine = runtime::compare_bytes(p[0], p[1], n);
        // Only the sign of memcmp's result is specified, so both results are reduced to -1, 0 or 1
        // first.
        EXPECT_EQ((mine > 0) - (mine < 0), (host > 0) - (host < 0)) << p[0] << " vs " << p[1];
    }
}
