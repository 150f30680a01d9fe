// The banner and the five help screens, on standard output.
#ifndef KEP_CLI_HELP_SCREENS_H
#define KEP_CLI_HELP_SCREENS_H

void print_banner();
void print_usage();
void print_format_help();
void print_default_formats();
void print_exit_code_help();
void print_calculator_help();

#endif
