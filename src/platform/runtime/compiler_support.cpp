// What the compiler expects a C library to supply, for the 16-bit DOS image
// only (the host build has its own): the memory functions it calls for
// copies and clears, the 64-bit division and shift helpers, the soft
// double helpers of -mno-x87 (the coprocessor when there is one, integer
// arithmetic otherwise), and the C++ ABI's hooks for static destructors and
// pure virtual calls. Built with -fno-builtin so that none of these turns
// into a call to itself.
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "platform/runtime/coprocessor.h"
#include "platform/runtime/integer64.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/soft_double.h"

namespace {

runtime::DoubleBits bits_of(double d) {
    runtime::DoubleBits b;
    __builtin_memcpy(&b, &d, sizeof b);
    return b;
}

double double_of(runtime::DoubleBits b) {
    double d;
    __builtin_memcpy(&d, &b, sizeof d);
    return d;
}

int order_code(runtime::Order o, int unordered) {
    switch (o) {
        case runtime::Order::less: return -1;
        case runtime::Order::equal: return 0;
        case runtime::Order::greater: return 1;
        case runtime::Order::unordered: break;
    }
    return unordered;
}

}  // namespace

extern "C" {

void* memcpy(void* d, const void* s, size_t n) { return runtime::copy_bytes(d, s, n); }
void* memmove(void* d, const void* s, size_t n) { return runtime::move_bytes(d, s, n); }
void* memset(void* d, int c, size_t n) { return runtime::fill_bytes(d, c, n); }
int memcmp(const void* a, const void* b, size_t n) { return runtime::compare_bytes(a, b, n); }

int64_t __divdi3(int64_t a, int64_t b) { return runtime::divide_signed(a, b, nullptr); }
int64_t __moddi3(int64_t a, int64_t b) {
    int64_t r;
    runtime::divide_signed(a, b, &r);
    return r;
}
uint64_t __udivdi3(uint64_t a, uint64_t b) { return runtime::divide_unsigned(a, b, nullptr); }
uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t r;
    runtime::divide_unsigned(a, b, &r);
    return r;
}
int64_t __ashldi3(int64_t a, int n) { return static_cast<int64_t>(runtime::shift_left(static_cast<uint64_t>(a), n)); }
uint64_t __lshrdi3(uint64_t a, int n) { return runtime::shift_right_logical(a, n); }
int64_t __ashrdi3(int64_t a, int n) { return runtime::shift_right_arithmetic(a, n); }

double __floatsidf(int32_t v) { return double_of(runtime::double_from_int32(v)); }
double __floatunsidf(uint32_t v) { return double_of(runtime::double_from_uint32(v)); }
double __floatdidf(int64_t v) { return double_of(runtime::double_from_int64(v)); }
double __floatundidf(uint64_t v) { return double_of(runtime::double_from_uint64(v)); }
int32_t __fixdfsi(double v) { return runtime::double_to_int32(bits_of(v)); }

double __adddf3(double a, double b) {
    if (runtime::coprocessor_present()) return double_of(runtime::coprocessor_add(bits_of(a), bits_of(b)));
    return double_of(runtime::double_add(bits_of(a), bits_of(b)));
}
double __subdf3(double a, double b) {
    if (runtime::coprocessor_present()) return double_of(runtime::coprocessor_subtract(bits_of(a), bits_of(b)));
    return double_of(runtime::double_subtract(bits_of(a), bits_of(b)));
}
double __muldf3(double a, double b) {
    if (runtime::coprocessor_present()) return double_of(runtime::coprocessor_multiply(bits_of(a), bits_of(b)));
    return double_of(runtime::double_multiply(bits_of(a), bits_of(b)));
}
double __divdf3(double a, double b) {
    if (runtime::coprocessor_present()) return double_of(runtime::coprocessor_divide(bits_of(a), bits_of(b)));
    return double_of(runtime::double_divide(bits_of(a), bits_of(b)));
}
double __negdf2(double a) { return double_of(bits_of(a) ^ 0x8000000000000000ull); }

// The comparison helpers' contract: a value whose sign tells the relation,
// with unordered operands giving the answer that makes the test false.
int __eqdf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), 1); }
int __nedf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), 1); }
int __ltdf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), 1); }
int __ledf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), 1); }
int __gtdf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), -1); }
int __gedf2(double a, double b) { return order_code(runtime::double_compare(bits_of(a), bits_of(b)), -1); }
int __unorddf2(double a, double b) {
    return runtime::double_compare(bits_of(a), bits_of(b)) == runtime::Order::unordered;
}

// One run, one exit: static destructors never need to run, so registering
// one only succeeds.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void __cxa_pure_virtual() { platform::fail("kep: internal error (pure virtual call)"); }

}  // extern "C"
