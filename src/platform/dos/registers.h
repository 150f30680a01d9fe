// The register block that passes a software interrupt's inputs and outputs
// through memory. Naming six registers and the carry flag as operands of
// one inline "int" is more than the compiler can allocate in 16-bit code, so
// interrupts.S loads the block, issues the interrupt and stores it back.
// The layout is fixed: interrupts.S addresses the fields by offset.
#ifndef KEP_PLATFORM_DOS_REGISTERS_H
#define KEP_PLATFORM_DOS_REGISTERS_H

#include <stdint.h>

namespace dos {

struct Registers {
    uint32_t eax;    // offset 0
    uint32_t ebx;    // 4
    uint32_t ecx;    // 8
    uint32_t edx;    // 12
    uint32_t esi;    // 16
    uint32_t edi;    // 20
    uint32_t flags;  // 24, out only

    uint8_t al() const { return static_cast<uint8_t>(eax); }
    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
    uint8_t cl() const { return static_cast<uint8_t>(ecx); }
    uint8_t ch() const { return static_cast<uint8_t>(ecx >> 8); }
    uint16_t cx() const { return static_cast<uint16_t>(ecx); }
    uint8_t dl() const { return static_cast<uint8_t>(edx); }
    uint8_t dh() const { return static_cast<uint8_t>(edx >> 8); }
    uint16_t dx() const { return static_cast<uint16_t>(edx); }
    bool carry() const { return (flags & 0x0001) != 0; }
    bool zero() const { return (flags & 0x0040) != 0; }
};

// Two bytes into a 16-bit register's high and low halves.
constexpr uint32_t pair(uint8_t high, uint8_t low) { return (static_cast<uint32_t>(high) << 8) | low; }

}  // namespace dos

#endif
