// Command line and control: the whole run of kep, from the arguments to
// the exit code.
#ifndef KEP_CLI_RUN_H
#define KEP_CLI_RUN_H

// argv[0] is the program's path as the platform passes it; the calibration
// file lies in the directory of platform::program_path(). Returns the exit
// code (0..255).
int kep_main(int argc, char** argv);

#endif
