// The whole command line: arguments through kep_main, from the parsing to
// the exit code, on an in-memory PC whose clocks, country and calibration
// file come from the input too.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/run.h"
#include "fuzz/fake_machine.h"
#include "fuzz/machine_bytes.h"

namespace {

constexpr size_t kMaxArguments = 24;

struct Call {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
};

int run_kep(void* context) {
    Call* call = static_cast<Call*>(context);
    return kep_main(static_cast<int>(call->argv.size()) - 1, call->argv.data());
}

[[noreturn]] void finding(const char* what) {
    fprintf(stderr, "command line: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake::Machine machine;
    const size_t used = fuzz::read_machine(data, size, &machine);
    fake::reset(machine);

    Call call;
    call.arguments.push_back(machine.program_path);
    for (std::string& a : fuzz::split_arguments(data + used, size - used, kMaxArguments)) {
        call.arguments.push_back(a);
    }
    for (std::string& a : call.arguments) call.argv.push_back(&a[0]);
    call.argv.push_back(nullptr);

    const fake::Outcome o = fake::run(run_kep, &call);
    if (o.code < 0 || o.code > 255) finding("exit code outside 0..255");
    if (o.open_files != 0) finding("a file was left open at the end of the run");
    if (o.lock_held) finding("the calibration lock was held at the end of the run");
    // (255 is also a time code: an impossible clock reading, shown with -q,
    // ends so without a word. A run cannot fail without one: fail() and
    // exit_program() inside it are the machine's findings.)
    // Every text the core writes is NUL-terminated before its length is taken.
    if (o.out.find('\0') != std::string::npos || o.err.find('\0') != std::string::npos) {
        finding("a NUL byte in the output");
    }
    // A file that was not there before is only ever created whole.
    if (machine.file_state == fake::FileState::absent && o.file_exists && o.file_bytes.size() != 12) {
        finding("a new calibration file that is not one 12-byte record");
    }
    // A read-only or unreadable file is never changed.
    if ((machine.file_state == fake::FileState::read_only || machine.file_state == fake::FileState::unreadable) &&
        o.file_bytes != machine.file_bytes) {
        finding("a file that could not be written was changed");
    }
    return 0;
}
