// Code page 437 at the edges of the Linux build. Inside, every text is CP437
// (one byte a character, the German letters included). On the way out it is
// converted to the character set of the host's locale (LC_CTYPE: UTF-8,
// ISO-8859-1, ISO-8859-15 or any other that the C library's iconv knows),
// and the host's text (arguments, paths, system messages) the other way on
// the way in. A character that the other side lacks becomes "?", one for
// each character (or for each byte of a malformed sequence).
//
// The C (POSIX) locale is plain ASCII, which cannot show CP437's upper half:
// there every character beyond ASCII is "?", both ways, and no byte of
// another character set reaches the terminal.
#ifndef KEP_PLATFORM_SHARED_CODEPAGE_H
#define KEP_PLATFORM_SHARED_CODEPAGE_H

#include <stddef.h>

#include "platform/shared/growable.h"

namespace codepage {

using linux_platform::Text;

// Whole texts between CP437 and charset, an iconv name. A character the
// target lacks, or a malformed sequence in the source, becomes replacement;
// with ASCII, or a charset the C library cannot convert, every byte beyond
// ASCII does.
Text from_cp437(const char* text, size_t length, const char* charset, char replacement = '?');
Text to_cp437(const char* text, size_t length, const char* charset, char replacement = '?');

// The character set of the host's LC_CTYPE (from LC_ALL, LC_CTYPE, LANG),
// decided once without changing the process's own locale: the C library's
// name for the C locale's ASCII, or for one that is not installed.
const char* host_charset();

// No byte beyond ASCII: the same text in CP437 and in every host's set.
bool all_ascii(const char* text, size_t length);

// Text from the host (an argument, a path, a system message) as CP437.
Text host_to_cp437(const char* text);
// CP437 text as the host shows it.
Text cp437_to_host(const char* text, size_t length);

}  // namespace codepage

#endif
