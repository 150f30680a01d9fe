/*
 * Scans and builds NUL-terminated strings one character at a time, calling no C library function.
 * The two number readers share one scanner, which skips white space, takes a sign and gathers a
 * capped magnitude; each reader then fits that to its own 32-bit type. The functions that write
 * text take the size of the caller's buffer and write nothing when it is 0.
 */
#include "platform/text.h"

namespace text {

size_t length(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

int find(const char* s, char c) {
    for (int i = 0;; ++i) {
        if (s[i] == c) return i;
        if (s[i] == '\0') return -1;
    }
}

size_t copy(char* destination, size_t size, const char* source) {
    if (size == 0) return 0;
    size_t n = 0;
    while (n + 1 < size && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

bool equal(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t decimal(int64_t value, char separator, char* out, size_t size) {
    if (size == 0) return 0;
    // The magnitude as unsigned, so that the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The longest magnitude, 9223372036854775808, has 19 digits and takes 6 separators, 25
    // characters in all. 1234567 with ',' is stored as 765,432,1 and turned round below.
    char reversed[28];
    size_t count = 0;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0 && separator != '\0') reversed[count++] = separator;
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    size_t at = 0;
    if (value < 0 && at + 1 < size) out[at++] = '-';
    while (count > 0 && at + 1 < size) out[at++] = reversed[--count];
    out[at] = '\0';
    return at;
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads sign and digits; the magnitude saturates just above 2^32 so that
// both readers can tell an overflow.
struct Scan {
    bool negative;
    bool any_digit;
    uint64_t magnitude;  // at most 2^32 + 1 .. kept small by saturation
    const char* stop;
};

Scan scan(const char* s) {
    Scan r{false, false, 0, s};
    const char* p = s;
    while (is_space(*p)) ++p;
    if (*p == '+' || *p == '-') {
        r.negative = (*p == '-');
        ++p;
    }
    const uint64_t ceiling = (uint64_t{1} << 32) + 1;
    while (is_digit(*p)) {
        r.any_digit = true;
        // Tested before multiplying, so the product stays far below the 64-bit limit. Digits past
        // the cap are still consumed, which leaves stop after the whole number.
        if (r.magnitude < ceiling) {
            r.magnitude = r.magnitude * 10 + static_cast<uint64_t>(*p - '0');
            if (r.magnitude > ceiling) r.magnitude = ceiling;
        }
        ++p;
    }
    r.stop = r.any_digit ? p : s;
    return r;
}

}  // namespace

int32_t to_long(const char* s, const char** end) {
    const Scan r = scan(s);
    if (end != nullptr) *end = r.stop;
    if (r.negative) {
        // Covers -2147483648 itself, whose magnitude does not fit int32_t and could not be negated
        // below.
        if (r.magnitude >= (uint64_t{1} << 31)) return INT32_MIN;
        return -static_cast<int32_t>(r.magnitude);
    }
    if (r.magnitude > static_cast<uint64_t>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(r.magnitude);
}

uint32_t to_ulong(const char* s, const char** end) {
    const Scan r = scan(s);
    if (end != nullptr) *end = r.stop;
    if (r.magnitude > UINT32_MAX) return UINT32_MAX;
    const uint32_t m = static_cast<uint32_t>(r.magnitude);
    // A minus sign wraps, as in strtoul: -1 gives 4294967295.
    return r.negative ? static_cast<uint32_t>(0u - m) : m;
}

}  // namespace text
