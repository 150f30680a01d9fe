// Formatting and language editions: the format engine, the edition's
// language table and its approximate-time builder.
#ifndef KEP_FORMAT_FORMAT_H
#define KEP_FORMAT_FORMAT_H

#include "format/edition.h"
#include "format/format_engine.h"
#include "format/language_table.h"

#endif
