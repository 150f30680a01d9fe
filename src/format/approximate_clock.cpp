/*
 * Reduces a stamp's time of day to a five-minute step and an hour, then picks the hour a phrase
 * names.
 */
#include "format/approximate_clock.h"

#include "calendar/stamp.h"

ApproximateClock approximate_clock(const DateTime* stamp) {
    constexpr int32_t kDay = 86400;
    int32_t s = int32_t{stamp->time.hour} * 3600 + int32_t{stamp->time.minute} * 60 + stamp->time.second;
    s %= kDay;  // [-86399, 86399]
    if (s < 0) s += kDay;
    const int32_t in_hour = s % 3600;  // [0, 3599]
    // Adding 150 rounds to the nearest step: 2:57:30 gives (3450 + 150) / 300 = 12 while hour
    // stays 2, so step 12 means the coming hour.
    return ApproximateClock{static_cast<int16_t>((in_hour + 150) / 300), static_cast<int16_t>(s / 3600)};
}

int16_t hour_to_name(const ApproximateClock& clock, bool coming) {
    int16_t h = static_cast<int16_t>(clock.hour + (coming ? 1 : 0));  // [0, 24]
    if (h == 24) h = 0;
    if (h > 12) h = static_cast<int16_t>(h - 12);
    return h;
}

void capitalise_first(char* phrase, char code) {
    if (code == 'A' && phrase[0] >= 'a' && phrase[0] <= 'z') phrase[0] = static_cast<char>(phrase[0] - 'a' + 'A');
}
