// The German phrase: up to twenty past it counts from the current hour;
// from twenty-five past on it names the coming hour, with "halb" and
// "dreiviertel" counting towards it. Four parts joined without blanks (each
// word carries its own): minute word, direction, half word, hour.
#include "calendar/stamp.h"
#include "format/approximate_clock.h"
#include "format/bounded_writer.h"
#include "format/edition.h"
#include "format/language_table.h"

namespace {

constexpr int kEin = 13;  // hour 1 before "uhr"
constexpr int kUhr = 14;
constexpr int kMinuteWords = 14;  // + m: 1 five .. 5 dreiviertel, 6 halb, 7 none
constexpr int kDirections = 22;   // + d: 0 nach, 1 vor, 2 none

struct Parts {
    int8_t m;  // minute word
    int8_t d;  // direction
    int8_t f;  // half word: 6 "halb", 7 none
};

// By five-minute step; steps 0 and 12 are the whole hours.
constexpr Parts kSteps[13] = {
    {0, 2, 7}, {1, 0, 7}, {2, 0, 7}, {3, 0, 7}, {4, 0, 7}, {1, 1, 6}, {6, 2, 7},
    {1, 0, 6}, {4, 1, 7}, {5, 2, 7}, {2, 1, 7}, {1, 1, 7}, {0, 2, 7},
};

}  // namespace

int format_approximate_time(char* out, size_t room, const DateTime* stamp, char code) {
    const char* const* words = language_table.approximate_words;
    const ApproximateClock clock = approximate_clock(stamp);
    const int16_t hour = hour_to_name(clock, clock.step >= 5);
    const Parts& parts = kSteps[clock.step];

    BoundedWriter w(out, room);
    if (parts.m == 0) {
        w.put_text(words[hour == 1 ? kEin : hour]);
        w.put(' ');
        w.put_text(words[kUhr]);
    } else {
        w.put_text(words[kMinuteWords + parts.m]);
        w.put_text(words[kDirections + parts.d]);
        w.put_text(words[kMinuteWords + parts.f]);
        w.put_text(words[hour]);
    }
    if (room > 0) capitalise_first(out, code);
    return static_cast<int>(w.length());
}
