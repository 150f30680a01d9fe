// Coprocessor detection, the classic way: the machine status word's EM bit
// (bit 2, readable with SMSW in real mode) says the BIOS found none and
// wants x87 instructions trapped; otherwise FNINIT followed by FNSTSW leaves
// a zero status word only when a coprocessor answered, and its control word
// then reads back as 03xxh with the low six exception masks set.
#include "platform/runtime/coprocessor.h"

#include <stdint.h>

namespace runtime {

namespace {

// Set once by detect_coprocessor(), which the start-up calls after it has
// cleared .bss.
bool present = false;

// Double precision (PC = 10b), round to nearest (RC = 00b), all masked.
constexpr uint16_t kControlWord = 0x027F;

DoubleBits apply(DoubleBits a, DoubleBits b, int operation) {
    DoubleBits result;
    switch (operation) {
        case 0: __asm__ volatile("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(result) : "m"(a), "m"(b)); break;
        case 1: __asm__ volatile("fldl %1\n\tfsubl %2\n\tfstpl %0" : "=m"(result) : "m"(a), "m"(b)); break;
        case 2: __asm__ volatile("fldl %1\n\tfmull %2\n\tfstpl %0" : "=m"(result) : "m"(a), "m"(b)); break;
        default: __asm__ volatile("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(result) : "m"(a), "m"(b)); break;
    }
    return result;
}

}  // namespace

void detect_coprocessor() {
    uint16_t machine_status = 0;
    __asm__ volatile("smsw %0" : "=r"(machine_status));
    if ((machine_status & 0x4) != 0) {
        present = false;
        return;
    }
    uint16_t status = 0x5A5A;
    uint16_t control = 0;
    __asm__ volatile("fninit\n\tfnstsw %0" : "=m"(status));
    if ((status & 0xFF) != 0) {
        present = false;
        return;
    }
    __asm__ volatile("fnstcw %0" : "=m"(control));
    present = (control & 0x103F) == 0x003F;
    if (present) __asm__ volatile("fldcw %0" : : "m"(kControlWord));
}

bool coprocessor_present() { return present; }

DoubleBits coprocessor_add(DoubleBits a, DoubleBits b) { return apply(a, b, 0); }
DoubleBits coprocessor_subtract(DoubleBits a, DoubleBits b) { return apply(a, b, 1); }
DoubleBits coprocessor_multiply(DoubleBits a, DoubleBits b) { return apply(a, b, 2); }
DoubleBits coprocessor_divide(DoubleBits a, DoubleBits b) { return apply(a, b, 3); }

}  // namespace runtime
