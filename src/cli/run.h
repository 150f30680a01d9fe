// Command line and control: the whole run of kep, from the arguments to
// the exit code.
#ifndef KEP_CLI_RUN_H
#define KEP_CLI_RUN_H

// argv[0] is the program's path as the platform passes it. Returns the exit
// code (0..255): every failure of the run comes back here, having said why
// on standard error, as 255; the platform's entry then ends the process.
int kep_main(int argc, char** argv);

#endif
