#include "platform/shared/host_locale.h"

#include <langinfo.h>
#include <stdlib.h>
#include <string.h>

namespace host_locale {

namespace {

bool c_name(const char* name, bool any_character_set) {
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || (any_character_set && strncmp(name, "C.", 2) == 0);
}

// Whether the environment names the C locale for a category (LC_ALL, then
// its own variable, then LANG). C.UTF-8 keeps the C locale's layouts and
// marks, but not its character set.
bool named_c(const char* variable, bool any_character_set) {
    const char* const names[] = {"LC_ALL", variable, "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') return c_name(value, any_character_set);
    }
    return true;
}

// Only the categories that are not the C locale's are loaded: the C locale
// is in the C library already.
locale_t load() {
    const int masks[] = {named_c("LC_CTYPE", false) ? 0 : LC_CTYPE_MASK, named_c("LC_TIME", true) ? 0 : LC_TIME_MASK,
                         named_c("LC_NUMERIC", true) ? 0 : LC_NUMERIC_MASK};
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const int wanted = masks[0] | masks[1] | masks[2];
    if (wanted == 0) return c;
    const locale_t all = newlocale(wanted, "", static_cast<locale_t>(0));
    if (all != static_cast<locale_t>(0)) return all;
    // One of them names a locale that is not installed: that one stays C,
    // the others are loaded one at a time.
    locale_t some = c;
    for (int mask : masks) {
        if (mask == 0) continue;
        const locale_t more = newlocale(mask, "", some);
        if (more != static_cast<locale_t>(0)) some = more;
    }
    return some;
}

}  // namespace

locale_t get() {
    static const locale_t loaded = load();
    return loaded;
}

bool is_c(int category) {
    const locale_t l = get();
    if (l == static_cast<locale_t>(0)) return true;
    const char* name = nl_langinfo_l(_NL_LOCALE_NAME(category), l);
    if (name == nullptr) return true;
    return c_name(name, true);
}

}  // namespace host_locale
