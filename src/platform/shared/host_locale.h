// The host's locale as far as kep reads it: the character set (LC_CTYPE),
// the date and time layouts (LC_TIME) and the marks of numbers
// (LC_NUMERIC), each as the environment names it (LC_ALL, then the
// category's own variable, then LANG). Loaded once, into one locale object
// of its own, so that the process's C locale, and with it the "." of
// formatted numbers, never changes. A category whose locale is not
// installed is the C locale's.
#ifndef KEP_PLATFORM_SHARED_HOST_LOCALE_H
#define KEP_PLATFORM_SHARED_HOST_LOCALE_H

#include <locale.h>

namespace host_locale {

// The locale object, loaded at the first call and kept for the run.
locale_t get();

// Whether a category (LC_CTYPE, LC_TIME, LC_NUMERIC) is the C or POSIX
// locale, C.UTF-8 among them.
bool is_c(int category);

}  // namespace host_locale

#endif
