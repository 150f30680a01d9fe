// Reads one command-line operand: a time, a date, a duration, or (when it
// does not start with a digit) a format text.
#ifndef KEP_CLI_OPERAND_PARSER_H
#define KEP_CLI_OPERAND_PARSER_H

struct DateTime;
struct Duration;

void parse_operand(const char* text, DateTime* stamp, Duration* span);

#endif
