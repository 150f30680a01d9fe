// Compile-time checks that an edition's table is consistent with itself:
// each width is the length of the longest full word of its row.
#ifndef KEP_FORMAT_LANG_TABLE_CHECKS_H
#define KEP_FORMAT_LANG_TABLE_CHECKS_H

#include <stddef.h>

namespace table_checks {

constexpr int length(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

template <size_t N>
constexpr int longest(const char* const (&row)[N]) {
    int widest = 0;
    for (size_t i = 0; i < N; ++i)
        if (length(row[i]) > widest) widest = length(row[i]);
    return widest;
}

template <size_t N>
constexpr bool all_present(const char* const (&row)[N], size_t count) {
    for (size_t i = 0; i < count && i < N; ++i)
        if (row[i] == nullptr) return false;
    return count <= N;
}

}  // namespace table_checks

#endif
