// From the start-up to the core: detect the coprocessor, split the command
// tail into arguments (argv[0] is the program's full path from the
// environment block), run, exit through the platform.
#include "cli/run.h"
#include "platform/dos/backend.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/services.h"
#include "platform/platform.h"
#include "platform/runtime/coprocessor.h"

namespace {

// The PSP holds the command tail's length at 80h and the tail at 81h,
// at most 127 bytes ended by CR.
constexpr uint16_t kTailLength = 0x80;
constexpr uint16_t kTail = 0x81;
constexpr int kMaxArguments = 64;

char tail[129];
char* arguments[kMaxArguments + 2];

}  // namespace

extern "C" [[noreturn]] void dos_entry() {
    runtime::detect_coprocessor();
    size_t length = dos_far_read8(dos_psp_segment, kTailLength);
    if (length > 127) length = 127;
    for (size_t i = 0; i < length; ++i) tail[i] = static_cast<char>(dos_far_read8(dos_psp_segment, kTail + i));
    tail[length] = '\0';
    arguments[0] = const_cast<char*>(dos::program_path());
    const int count = dos::split_command_tail(tail, length, arguments + 1, kMaxArguments) + 1;
    arguments[count] = nullptr;
    platform::exit_program(kep_main(count, arguments));
}
