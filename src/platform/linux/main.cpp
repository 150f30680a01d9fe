// The Linux entry: makes the process ready (standard handles, signals),
// answers --help and --version as a Linux program does, hands the
// arguments to the core in its code page, and ends through the platform,
// which flushes and restores what it changed.
#include "cli/help_screens.h"
#include "cli/run.h"
#include "platform/linux/arguments.h"
#include "platform/linux/process.h"
#include "platform/platform.h"
#include "platform/shared/program_name.h"

int main(int argc, char** argv) {
    linux_platform::name_program(KEP_PROGRAM_NAME);
    linux_platform::start();
    if (argc > 1) {
        const int answered = answer_long_option(argv[1]);
        if (answered >= 0) platform::exit_program(answered);
    }
    platform::exit_program(kep_main(argc, linux_platform::arguments_for_core(argc, argv)));
}
