// Printing for the core: formatted text to standard output and standard
// error through the platform layer. Patterns are always the program's own;
// user text is passed as an argument ("%s") or written with out_text.
#ifndef KEP_PLATFORM_OUTPUT_H
#define KEP_PLATFORM_OUTPUT_H

namespace platform {

void out_text(const char* text);
void err_text(const char* text);
void out_format(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void err_format(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace platform

#endif
