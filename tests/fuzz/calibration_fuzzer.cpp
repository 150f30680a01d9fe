// Loading an arbitrary calibration file: every calibration action of the
// command line on a file of any length and contents (and one that cannot
// be read, written or committed), on clocks from the input. A run that ends
// with a message must leave the file exactly as it was.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/run.h"
#include "fuzz/fake_machine.h"
#include "fuzz/machine_bytes.h"

namespace {

// The calibration actions, alone and combined, as a user types them.
const std::vector<std::vector<std::string>> kActions = {
    {"-v"},          {"-d"},          {"-r"},        {"-rr"},       {"-r", "10:00"}, {"-r", "23:59:59", "15/6/2001"},
    {"-n"},          {"-n", "10:00"}, {"-m"},        {"-nm"},       {"-dv"},         {"-vq"},
    {"-dq"},         {"-rq"},         {"-t", "-v"},  {"-t", "-d"},  {"-b", "-v"},    {"-bb", "-d"},
    {"-r", "25:61"}, {"-tr", "0:0"},  {"-d", "-ey"}, {"-v", "-fl"},
};

struct Call {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
};

int run_kep(void* context) {
    Call* call = static_cast<Call*>(context);
    return kep_main(static_cast<int>(call->argv.size()) - 1, call->argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t action = data[0];
    fake::Machine machine;
    fuzz::read_machine(data + 1, size - 1, &machine);
    // The calibration file is the subject here: make it exist more often.
    if ((action & 0x80) == 0 && machine.file_state == fake::FileState::absent) {
        machine.file_state = fake::FileState::present;
    }
    fake::reset(machine);

    Call call;
    call.arguments.push_back(machine.program_path);
    for (const std::string& a : kActions[action % kActions.size()]) call.arguments.push_back(a);
    for (std::string& a : call.arguments) call.argv.push_back(&a[0]);
    call.argv.push_back(nullptr);

    const fake::Outcome o = fake::run(run_kep, &call);
    const bool existed = machine.file_state != fake::FileState::absent;
    // (255 is also the time code of an impossible clock reading: a failure
    // says why. A reference beyond what a clock drifts is a warning, and the
    // run still moves the reference point.)
    const bool warned = o.err.find("beyond what a clock drifts: nothing was measured") != std::string::npos;
    if (o.code == 255 && !o.err.empty() && !warned && existed && o.file_bytes != machine.file_bytes) {
        fprintf(stderr, "calibration: the run failed (%s) and the file changed\n", o.err.c_str());
        abort();
    }
    if (o.open_files != 0 || o.lock_held) {
        fprintf(stderr, "calibration: a file was left open or the lock held\n");
        abort();
    }
    return 0;
}
