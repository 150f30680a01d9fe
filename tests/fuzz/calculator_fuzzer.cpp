// The calculator on arbitrary operands: each argument through parse_operand
// into operand one or two, then calculate (with "+" or "-") or
// convert_operand, for every unit that an "=" argument can give.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "calendar/calculator.h"
#include "calendar/duration.h"
#include "calendar/stamp.h"
#include "cli/operand_parser.h"
#include "clock/clock_source.h"
#include "clock/conventions.h"
#include "fuzz/fake_machine.h"
#include "fuzz/machine_bytes.h"
#include "shared/options.h"

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kMaxArguments = 8;
constexpr char kUnits[] = {0, 'y', 'M', 'w', 'd', 'h', 'm', 's'};

struct Case {
    uint8_t h[kHeader];
    std::vector<std::string> arguments;
};

int calculate_case(void* context) {
    const Case* c = static_cast<const Case*>(context);
    options = Options{};
    reset_clock_state();
    options.brief_level = static_cast<int16_t>(c->h[2] % 3);
    conventions.thousands_separator = static_cast<char>(',' ^ c->h[3]);
    conventions.decimal_separator = static_cast<char>('.' ^ c->h[4]);
    conventions.date_order = static_cast<int16_t>(c->h[5] % 3);
    conventions.twenty_four_hour = static_cast<int16_t>(c->h[5] & 0x10 ? 0 : 1);
    if (c->h[6] & 1) use_rtc_clock();

    DateTime stamps[2] = {unfilled_stamp(), unfilled_stamp()};
    Duration spans[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    const size_t first_count = c->h[7] % (c->arguments.size() + 1);
    for (size_t i = 0; i < c->arguments.size(); ++i) {
        const size_t which = i < first_count ? 0 : 1;
        if (!parse_operand(c->arguments[i].c_str(), &stamps[which], &spans[which])) return 255;
    }
    const char unit = kUnits[c->h[1] % 8];
    const char* format = nullptr;
    switch (c->h[0] % 3) {
        case 0: return convert_operand(&stamps[0], &spans[0], unit) ? 0 : 255;
        case 1: return calculate(&stamps[0], &spans[0], '+', &stamps[1], &spans[1], unit, &format) ? 0 : 255;
        default: return calculate(&stamps[0], &spans[0], '-', &stamps[1], &spans[1], unit, &format) ? 0 : 255;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Case c{};
    const size_t head = size < kHeader ? size : kHeader;
    memcpy(c.h, data, head);
    c.arguments = fuzz::split_arguments(data + head, size - head, kMaxArguments);
    // Operand arguments keep the format texts they hold alive for the run.
    fake::reset(fake::Machine{});
    // (A run that ended itself, through fail() or exit_program(), is a
    // finding of the machine.)
    (void)fake::run(calculate_case, &c);
    return 0;
}
