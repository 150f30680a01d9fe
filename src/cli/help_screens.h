// The banner and the five help screens, on standard output.
#ifndef KEP_CLI_HELP_SCREENS_H
#define KEP_CLI_HELP_SCREENS_H

void print_banner();
void print_usage();
void print_format_help();
void print_default_formats();
void print_exit_code_help();
void print_calculator_help();

// "--help" (the usage screen) and "--version" (the version and licence
// lines) as a Linux program answers them, on standard output. Returns the
// exit code, 0, or -1 when argument is neither; the DOS edition never
// asks.
int answer_long_option(const char* argument);

#endif
