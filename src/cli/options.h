// The process-wide options of one run, read from the command line.
#ifndef KEP_CLI_OPTIONS_H
#define KEP_CLI_OPTIONS_H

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
