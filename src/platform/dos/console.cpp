// The console: the screen through the BIOS, whatever standard output is
// redirected to, and the keyboard through the BIOS (so redirected standard
// input never looks like a key).
//
// int 10h (BIOS video), page BH = the active page (byte at 0040:0062):
//   02h Set Cursor Position   DH row, DL column
//   03h Get Cursor Position   -> DH row, DL column
//   08h Read Character and Attribute at the cursor -> AH attribute
//   09h Write Character and Attribute AL, BL attribute, CX count; the
//       cursor stays
//   0Eh Teletype Output       AL; moves the cursor, handles BS, CR, LF, BEL
// The screen's width in columns is the word at 0040:004A.
// int 16h (BIOS keyboard):
//   00h Read Key   -> AL character (0 or E0h for an extended key), AH scan code
//   01h Key Status -> ZF clear when a key is waiting (it stays in the buffer)
#include "platform/dos/backend.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/services.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kColumnsOffset = 0x004A;
constexpr uint16_t kActivePageOffset = 0x0062;

uint32_t active_page() { return static_cast<uint32_t>(dos_far_read8(kBiosDataSegment, kActivePageOffset)) << 8; }

dos::Registers video(dos::Registers r) {
    r.ebx |= active_page();
    dos_int10(&r);
    return r;
}

void teletype(char c) {
    dos::Registers r = dos::request(0x0E);
    r.eax |= static_cast<uint8_t>(c);
    r.ebx = 0x07;
    video(r);
}

}  // namespace

void console_put(char c) {
    dos::flush_standard_output();
    if (c == '\n') teletype('\r');
    teletype(c);
}

void console_write(const char* text) {
    while (*text != '\0') console_put(*text++);
}

void console_clear_to_eol() {
    dos::flush_standard_output();
    const dos::Registers position = video(dos::request(0x03));
    const dos::Registers cell = video(dos::request(0x08));
    const uint16_t columns = static_cast<uint16_t>(dos_far_read32(kBiosDataSegment, kColumnsOffset));
    if (position.dl() >= columns) return;
    dos::Registers r = dos::request(0x09);
    r.eax |= ' ';
    r.ebx = cell.ah();
    r.ecx = columns - position.dl();
    video(r);
}

int console_row() { return video(dos::request(0x03)).dh(); }

void console_move(int row, int column) {
    dos::flush_standard_output();
    dos::Registers r = dos::request(0x02);
    r.edx = dos::pair(static_cast<uint8_t>(row < 0 ? 0 : row), static_cast<uint8_t>(column < 0 ? 0 : column));
    video(r);
}

bool key_pending() {
    dos::Registers r = dos::request(0x01);
    dos_int16(&r);
    return !r.zero();
}

int read_key() {
    dos::Registers r = dos::request(0x00);
    dos_int16(&r);
    // An extended key (no character) is reported as 256 + its scan code.
    if (r.al() == 0 || r.al() == 0xE0) return 0x100 | r.ah();
    return r.al();
}

void discard_keys() {
    while (key_pending()) (void)read_key();
}

}  // namespace platform
