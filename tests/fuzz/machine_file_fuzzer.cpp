// The virtual PC's machine file: any text through parse_machine. A file
// that parses must render back to a file that parses to the same settings,
// both as it was (lines kept) and with every setting's line written anew.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/virtual_pc/machine_file.h"

namespace {

using linux_platform::Machine;

[[noreturn]] void finding(const char* what, const std::string& text) {
    fprintf(stderr, "machine file: %s\n--- text ---\n%s\n", what, text.c_str());
    abort();
}

bool same_settings(const Machine& a, const Machine& b) {
    const auto& ra = a.rtc;
    const auto& rb = b.rtc;
    const auto& ca = a.country.info;
    const auto& cb = b.country.info;
    return a.system.value == b.system.value && a.system.running == b.system.running &&
           (!a.system.running || a.system.since == b.system.since) && ra.state == rb.state &&
           ra.century == rb.century && ra.year == rb.year && ra.month == rb.month && ra.day == rb.day &&
           ra.hour == rb.hour && ra.minute == rb.minute && ra.second == rb.second &&
           (ra.state != linux_platform::RtcLine::State::running || ra.since == rb.since) &&
           a.country.none == b.country.none &&
           (a.country.none ||
            (ca.date_order == cb.date_order && ca.date_separator == cb.date_separator &&
             ca.time_separator == cb.time_separator && ca.time_format == cb.time_format &&
             ca.thousands_separator == cb.thousands_separator && ca.decimal_separator == cb.decimal_separator)) &&
           a.keys == b.keys;
}

void round_trip(const Machine& first, const std::string& text, const char* how) {
    Machine again;
    linux_platform::Text error;
    if (!linux_platform::parse_machine(text, &again, &error)) {
        fprintf(stderr, "machine file (%s): the rendered text does not parse: %s\n", how, error.c_str());
        finding("rendered text refused", text);
    }
    if (!same_settings(first, again)) finding(how, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Machine m;
    linux_platform::Text error;
    if (!linux_platform::parse_machine(text, &m, &error)) {
        if (error.empty()) finding("refused without saying why", text);
        return 0;
    }
    // Known and reported: a carriage return as the last key reads back as
    // the end of a CRLF line, so that key is lost when the line is written.
    if (!m.keys.empty() && m.keys.back() == '\r') return 0;
    round_trip(m, linux_platform::render_machine(m), "rendered as it was");
    Machine changed = m;
    changed.system_changed = true;
    changed.rtc_changed = true;
    changed.keys_changed = true;
    round_trip(m, linux_platform::render_machine(changed), "every line written anew");
    return 0;
}
