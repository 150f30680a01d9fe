// Software interrupts with their registers passed through a Registers block
// (interrupts.S). DS = ES = SS throughout the program, so a buffer's
// address is its offset in every segment register DOS reads.
#ifndef KEP_PLATFORM_DOS_INTERRUPTS_H
#define KEP_PLATFORM_DOS_INTERRUPTS_H

#include <stdint.h>

#include "platform/dos/registers.h"

extern "C" {
void dos_int10(dos::Registers* registers);  // BIOS video
void dos_int16(dos::Registers* registers);  // BIOS keyboard
void dos_int1a(dos::Registers* registers);  // BIOS time
void dos_int21(dos::Registers* registers);  // DOS
// Gives the rest of the time slice to a multitasker where there is one.
void dos_release_time_slice();
// A 32-bit read from segment:offset, in one instruction (so the timer
// interrupt cannot split it).
uint32_t dos_far_read32(uint16_t segment, uint16_t offset);
uint8_t dos_far_read8(uint16_t segment, uint16_t offset);
// The PSP's segment, saved by the start-up.
extern uint16_t dos_psp_segment;
}

namespace dos {

// An address in the program's own segment, as a register value.
inline uint32_t offset_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace dos

#endif
