// What both editions share: two rows, and the lookup of the default formats.
#include "format/language_table.h"

// The German edition uses the English suffixes too.
extern const char* const ordinal_suffixes[4] = {"th", "st", "nd", "rd"};
extern const char* const level_names[3] = {"Normal", "Brief", "Concise"};

const char* default_format(DisplayKind kind, int16_t brief_level) {
    const int16_t level = brief_level >= kNormal && brief_level <= kConcise ? brief_level : int16_t{kNormal};
    return language_table.default_formats[kind][level];
}
