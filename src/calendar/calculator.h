// The time calculator: two operands (times or durations) joined by + or -,
// printed as a stamp or as a span; and the conversion of one operand.
#ifndef KEP_CALENDAR_CALCULATOR_H
#define KEP_CALENDAR_CALCULATOR_H

struct DateTime;
struct Duration;

// Evaluates and prints the result on standard output, or an operand
// message on standard error. The records are changed in place. *format:
// the format a resulting time was printed in (the one given, else the
// edition's default), null when no time was printed. false when the clock
// in use, read for what an operand leaves out, could not be read (the
// reason is on standard error): nothing is printed.
bool calculate(DateTime* first_stamp, Duration* first_span, char op, DateTime* second_stamp, Duration* second_span,
               char unit, const char** format);

// The conversion of a single operand for an "=" argument with no
// operator: prints the span for the unit (0: the default shape). false as
// for calculate().
bool convert_operand(DateTime* stamp, Duration* span, char unit);

#endif
