// The English phrase: up to half past the hour it counts past the current
// hour, from twenty-five to on it counts to the coming one.
#include "calendar/stamp.h"
#include "format/approximate_clock.h"
#include "format/bounded_writer.h"
#include "format/edition.h"
#include "format/language_table.h"

namespace {

constexpr int kOClock = 13;
constexpr int kMinuteWords = 13;  // + 1..6: five .. half
constexpr int kPast = 20;
constexpr int kTo = 21;

}  // namespace

int format_approximate_time(char* out, size_t room, const DateTime* stamp, char code) {
    const char* const* words = language_table.approximate_words;
    const ApproximateClock clock = approximate_clock(stamp);
    const bool coming = clock.step > 6;
    const int m = coming ? 12 - clock.step : clock.step;  // [0, 6]
    const char* hour = words[hour_to_name(clock, coming)];

    BoundedWriter w(out, room);
    if (m == 0) {
        w.put_text(hour);
        w.put(' ');
        w.put_text(words[kOClock]);
    } else {
        w.put_text(words[kMinuteWords + m]);
        w.put(' ');
        w.put_text(words[coming ? kTo : kPast]);
        w.put(' ');
        w.put_text(hour);
    }
    if (room > 0) capitalise_first(out, code);
    return static_cast<int>(w.length());
}
