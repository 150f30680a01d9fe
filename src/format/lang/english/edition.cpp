// What the English edition adds besides its table.
#include "format/edition.h"

extern const char* const edition_banner_line = nullptr;

// The English brief layout shows no weekday: nothing to prepare.
void edition_prepare_brief_stamp(const DateTime*) {}
