// The process-wide options of one run. The command line fills them in and
// alone writes them; the calendar reads the brief level and the format.
#ifndef KEP_SHARED_OPTIONS_H
#define KEP_SHARED_OPTIONS_H

#include <stdint.h>

struct Options {
    const char* user_format;  // inside the arguments; null: none given
    int16_t brief_level;      // 0 Normal, 1 Brief, 2 Concise
    int16_t clock;
    int16_t set_from_rtc;
    int16_t keep_rtc;
    int16_t new_calibration;
    int16_t reference;
    int16_t monitor;
    int16_t drift;
    int16_t view;
    int16_t quiet;
};

extern Options options;

#endif
