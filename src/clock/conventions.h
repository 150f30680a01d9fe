// The country's conventions for times, dates and numbers: the edition's
// defaults until load_conventions() takes them from the platform.
#ifndef KEP_CLOCK_CONVENTIONS_H
#define KEP_CLOCK_CONVENTIONS_H

#include <stdint.h>

struct Conventions {
    char time_separator;
    char date_separator;
    int16_t date_order;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    int16_t twenty_four_hour;
    char thousands_separator;
    char decimal_separator;
};

extern Conventions conventions;

void load_conventions();

#endif
