// Reads one command-line operand: a time, a date, a duration, or (when it
// does not start with a digit) a format text.
#ifndef KEP_CLI_OPERAND_PARSER_H
#define KEP_CLI_OPERAND_PARSER_H

struct DateTime;
struct Duration;

// false when a date without its year needed the clock in use and it could
// not be read (the reason is on standard error).
bool parse_operand(const char* text, DateTime* stamp, Duration* span);

#endif
