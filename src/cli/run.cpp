#include "cli/run.h"

int kep_main(int, char**) { return 0; }
