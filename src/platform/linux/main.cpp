// The Linux entry: makes the process ready (standard handles, signals),
// hands the arguments to the core in its code page, and ends through the
// platform, which flushes and restores what it changed.
#include "cli/run.h"
#include "platform/linux/process.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    linux_platform::start();
    platform::exit_program(kep_main(argc, linux_platform::arguments_for_core(argc, argv)));
}
