// Code page 437 at the edges of the Linux build. Inside, every text is CP437
// (one byte a character, the German letters included); a host whose
// character set is UTF-8 gets UTF-8 on standard output, standard error and
// the console, and its arguments are turned into CP437 on the way in.
#ifndef KEP_PLATFORM_LINUX_CODEPAGE_H
#define KEP_PLATFORM_LINUX_CODEPAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace codepage {

// The Unicode character of each CP437 byte. 0x00-0x1F and 0x7F are kept as
// the control characters they are to a terminal, not as the glyphs the PC's
// screen drew for them.
extern const uint16_t cp437_to_unicode[256];

// The CP437 byte of a Unicode character, or -1 when it has none.
int from_unicode(uint32_t code_point);

constexpr uint32_t kInvalid = 0xFFFFFFFF;
// Decodes one UTF-8 character from s (n > 0 bytes left). Returns how many
// bytes it took; *code_point is kInvalid for a malformed sequence, which then
// takes its longest valid-looking start (at least one byte).
size_t decode_utf8(const unsigned char* s, size_t n, uint32_t* code_point);
// Writes the UTF-8 form of a code point (up to 4 bytes); returns its length.
size_t encode_utf8(uint32_t code_point, char* out);

// Whole texts. A character with no CP437 form, or a malformed sequence,
// becomes "?".
std::string utf8_to_cp437(const char* text, size_t length);
std::string cp437_to_utf8(const char* text, size_t length);

// Whether the host's character set (LC_CTYPE of the environment) is UTF-8.
// Decided once; sets only LC_CTYPE, so that formatting keeps the C locale's
// decimal point.
bool host_is_utf8();

// Text from the host (a path, a system message) as CP437, for messages.
std::string host_to_cp437(const char* text);
// CP437 text as the host writes it (unchanged unless the host is UTF-8).
std::string cp437_to_host(const char* text, size_t length);

}  // namespace codepage

#endif
