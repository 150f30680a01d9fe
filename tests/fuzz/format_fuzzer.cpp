// The text writers on arbitrary input: format_stamp on any format and any
// stamp (fields out of range, a weekday out of range, any country), and the
// other writers that fill a caller's buffer. Each gets a buffer of a chosen
// size followed by a canary: a byte written past size is a finding, and so
// is a result that is not NUL-terminated inside it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "calendar/duration_text.h"
#include "calendar/stamp.h"
#include "calib/report_lines.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "format/edition.h"
#include "format/format_engine.h"
#include "fuzz/fake_machine.h"
#include "shared/options.h"

namespace {

constexpr size_t kCanary = 32;
constexpr uint8_t kCanaryByte = 0xA5;
constexpr size_t kHeader = 28;

[[noreturn]] void finding(const char* what, size_t size) {
    fprintf(stderr, "format: %s (buffer size %zu)\n", what, size);
    abort();
}

struct Case {
    DateTime stamp;
    int32_t seconds;
    uint8_t writer;
    uint8_t style;
    size_t size;
    std::string format;
    std::vector<uint8_t> buffer;
    bool filled = true;  // the writer's text is in buffer
};

int16_t read16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }

int run_writer(void* context) {
    Case* c = static_cast<Case*>(context);
    char* buffer = reinterpret_cast<char*>(c->buffer.data());
    const size_t size = c->size;
    switch (c->writer % 5) {
        case 0: {
            const char* result = format_stamp(buffer, size, c->format.c_str(), &c->stamp);
            if (result != buffer) finding("format_stamp returned another buffer", size);
            break;
        }
        case 1: {
            const int n = format_date(buffer, size, &c->stamp.date, c->style % 4, (c->style & 4) ? 'B' : 'b');
            if (size > 0 && (n < 0 || static_cast<size_t>(n) >= size || buffer[n] != '\0')) {
                finding("format_date's length does not match its text", size);
            }
            break;
        }
        case 2: {
            const int n = format_approximate_time(buffer, size, &c->stamp, (c->style & 1) ? 'A' : 'a');
            if (size > 0 && (n < 0 || static_cast<size_t>(n) >= size || buffer[n] != '\0')) {
                finding("format_approximate_time's length does not match its text", size);
            }
            break;
        }
        case 3:
            if (format_brief_stamp(buffer, size, &c->stamp) != buffer)
                finding("format_brief_stamp returned another buffer", size);
            break;
        default: {
            // format_seconds may answer with a text of its own instead.
            const char* result = format_seconds(buffer, size, c->seconds);
            if (result != buffer) c->filled = false;
            break;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t h[kHeader] = {};
    const size_t head = size < kHeader ? size : kHeader;
    memcpy(h, data, head);

    Case c;
    // XOR with an ordinary stamp, so that zeros are 13:05:09 3/7/2001.
    c.stamp.time.hour = static_cast<int16_t>(13 ^ read16(h + 0));
    c.stamp.time.minute = static_cast<int16_t>(5 ^ read16(h + 2));
    c.stamp.time.second = static_cast<int16_t>(9 ^ read16(h + 4));
    c.stamp.date.day = static_cast<int16_t>(3 ^ read16(h + 6));
    c.stamp.date.month = static_cast<int16_t>(7 ^ read16(h + 8));
    c.stamp.date.year = static_cast<int16_t>(2001 ^ read16(h + 10));
    const int16_t weekday = static_cast<int16_t>(2 ^ read16(h + 12));
    const Conventions local = {
        static_cast<char>(':' ^ h[14]),
        static_cast<char>('/' ^ h[15]),
        static_cast<int16_t>(static_cast<int8_t>(1 ^ h[16])),
        static_cast<int16_t>(static_cast<int8_t>(1 ^ h[17])),
        static_cast<char>(',' ^ h[18]),
        static_cast<char>('.' ^ h[19]),
    };
    c.writer = h[20];
    c.style = h[21];
    // Sizes: mostly small (where cutting is tested), sometimes large.
    const uint16_t size_choice = static_cast<uint16_t>(h[22] | (h[23] << 8));
    c.size = (size_choice & 0x8000) ? 256 + (size_choice & 0x0FFF) : (size_choice % 300);
    c.seconds = static_cast<int32_t>(static_cast<uint32_t>(h[24]) | (static_cast<uint32_t>(h[25]) << 8) |
                                     (static_cast<uint32_t>(h[26]) << 16) | (static_cast<uint32_t>(h[27]) << 24));
    c.format.assign(reinterpret_cast<const char*>(data + head), size - head);
    c.buffer.assign(c.size + kCanary, kCanaryByte);

    fake::reset(fake::Machine{});
    // Process state the writers read.
    options = Options{};
    options.brief_level = static_cast<int16_t>(c.style >> 4) % 3;
    conventions = local;
    current_weekday = weekday;
    fake::run(run_writer, &c);

    for (size_t i = c.size; i < c.size + kCanary; ++i) {
        if (c.buffer[i] != kCanaryByte) finding("wrote past the end of the buffer", c.size);
    }
    if (c.filled && c.size > 0 && memchr(c.buffer.data(), 0, c.size) == nullptr)
        finding("the text is not NUL-terminated", c.size);
    return 0;
}
