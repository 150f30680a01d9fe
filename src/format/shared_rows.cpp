// The two rows that both editions share.
#include "format/language_table.h"

// The German edition uses the English suffixes too.
extern const char* const ordinal_suffixes[4] = {"th", "st", "nd", "rd"};
extern const char* const level_names[3] = {"Normal", "Brief", "Concise"};
