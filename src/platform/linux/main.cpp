// The Linux entry: hands the arguments to the core and ends through the
// platform, which flushes and restores what it changed.
#include "cli/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) { platform::exit_program(kep_main(argc, argv)); }
