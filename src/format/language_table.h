// The edition's words, default formats and local defaults. Exactly one
// table is linked into each program: lang/english or lang/german defines
// language_table. All strings are code page 437.
#ifndef KEP_FORMAT_LANGUAGE_TABLE_H
#define KEP_FORMAT_LANGUAGE_TABLE_H

#include <stdint.h>

enum DisplayKind : int16_t {
    kDateAndTime = 0,
    kApproximateTime = 1,
    kDayOfYear = 2,
    kWeekOfYear = 3,
};

enum BriefLevel : int16_t { kNormal = 0, kBrief = 1, kConcise = 2 };

struct LanguageTable {
    const char* default_formats[4][3];  // [DisplayKind][BriefLevel]
    const char* month_names[12];
    const char* month_abbreviations[12];
    int16_t month_name_width;
    const char* weekday_names[7];  // Sunday first
    const char* weekday_abbreviations[7];
    int16_t weekday_name_width;
    const char* ampm_words[2];
    int16_t ampm_width;
    char time_separator;
    char date_separator;
    int16_t date_order;
    int16_t twenty_four_hour;
    const char* approximate_words[25];
    int16_t approximate_word_count;  // 22 English, 25 German
    const char* exit_code_letters;   // "DYyMwdhms"
    const char* unit_names[14];      // plural, singular for each of "yMwdhms"
    const char* less_than_a_second_text;
    const char* no_time_text;
    const char* and_word;
    char thousands_separator;
    char decimal_separator;
    const char* unit_letters;  // "yMwdhms"
};

extern const LanguageTable language_table;

// Rows shared by both editions.
extern const char* const ordinal_suffixes[4];  // "th", "st", "nd", "rd"
extern const char* const level_names[3];       // "Normal", "Brief", "Concise"

// The edition's default format of a display at a brief level (a level
// outside kNormal..kConcise: the normal one).
const char* default_format(DisplayKind kind, int16_t brief_level);

#endif
