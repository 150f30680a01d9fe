// The calculator and the conversions on the real binaries, against a virtual
// PC frozen at Tuesday 3 July 2001 13:05:09 (exit code 78 throughout).
#include <time.h>

#include <string>

#include "support/kep_runner.h"

using kep_test::Edition;
using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

// Runs the calculator with tables of argument lists and compares what each run prints, character
// for character. A Case pairs one argument list with its expected output and error text; the tests
// build such tables and hand them to expect_all, which does a separate run per row. The exit code
// is not in the table because expect_all demands the same one for each row. A test that needs
// another machine must set it before that call, since expect_all does not reset it.
struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    // The blank goes in only once s holds text, so the label has no leading space.
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

class CalculatorRun : public KepTest {
protected:
    // The checks are EXPECT, not ASSERT, so a failing row is reported under its joined arguments
    // and the remaining rows still run.
    void expect_all(const std::vector<Case>& cases, Edition edition = Edition::english) {
        for (const Case& c : cases) {
            RunOptions how;
            how.edition = edition;
            const Result r = run(c.args, how);
            EXPECT_EQ(r.out, c.out) << joined(c.args);
            EXPECT_EQ(r.err, c.err) << joined(c.args);
            // 13:05:09 is 47109 seconds into the day, and 47109 / 600 gives 78 whole ten-minute
            // steps. Rows that print a moved time or an operand error expect it too.
            EXPECT_EQ(r.code, 78) << joined(c.args);
        }
    }
};

}  // namespace

// The gap has no sign: 1d - 3d gives 2 days. 2000 is a leap year, so its 366 days make 52 x 7 + 2.
// From 31 January a whole month would land on 3 March, past 1 March, so the answer stays at 29
// days.
TEST_F(CalculatorRun, SpansWordyEndInAFullStop) {
    expect_all({
        {{"12:00", "-", "13:30"}, "1 hour and 30 minutes.\n", ""},
        {{"12:00", "+", "13:00"}, "1 hour.\n", ""},
        {{"12:00", "-", "12:00"}, "There's no time!\n", ""},
        {{"1/1/2000", "-", "1/1/2001"}, "1 year.\n", ""},
        {{"1/1/2000", "-", "1/1/2001", "=d"}, "366 days.\n", ""},
        {{"1/1/2000", "-", "1/1/2001", "=w"}, "52 weeks and 2 days.\n", ""},
        {{"1/1/2000", "-", "1/1/2001", "=m"}, "527,040 minutes.\n", ""},
        {{"3d", "+", "4h"}, "3 days and 4 hours.\n", ""},
        {{"1d", "-", "3d"}, "2 days.\n", ""},
        {{"+"}, "There's no time!\n", ""},  // the frozen clock against itself
        // Whole months never pass the later stamp.
        {{"1/3/2001", "-", "31/1/2001"}, "29 days.\n", ""},
        {{"22/5/2001", "12:00", "-", "22/6/2001", "10:00"}, "30 days and 22 hours.\n", ""},
        {{"15/6/2000", "-", "10/3/2001", "=y"}, "268 days.\n", ""},
        {{"15/6/2000", "-", "10/3/2001", "=M"}, "8 months and 23 days.\n", ""},
    });
}

// Compact spans drop the full stop, and an empty span prints 0 instead of the sentence.
TEST_F(CalculatorRun, SpansCompactStandAlone) {
    expect_all({
        {{"-b", "12:00", "-", "13:30"}, "1h 30m\n", ""},
        {{"-b", "12:00", "-", "12:00"}, "0\n", ""},
        {{"-b", "1/1/2000", "-", "1/1/2001"}, "1y\n", ""},
        {{"-bb", "1/1/2000", "-", "1/1/2001", "=d"}, "366d\n", ""},
        {{"-b", "1/1/2000", "-", "1/1/2001", "=w"}, "52w 2d\n", ""},
        {{"-b", "3d", "+", "4h"}, "3d 4h\n", ""},
        {{"-b", "1d", "-", "3d"}, "2d\n", ""},
    });
}

// A date counts the full days since 1 January: 25 December is day 359, hence 358. 400 days split
// as 365 + 30 + 5. 200 years are 73,048 days, 48 of them leap days.
TEST_F(CalculatorRun, ConversionsOfOneOperand) {
    expect_all({
        {{"90m", "="}, "1 hour and 30 minutes\n", ""},
        {{"12:34:56", "=m"}, "754 minutes and 56 seconds\n", ""},
        {{"25/12/2001", "="}, "358 days\n", ""},
        {{"400d", "="}, "1 year, 1 month and 5 days\n", ""},
        // Beyond 32 bits of seconds the count is still the true one.
        {{"200y", "=s"}, "6,311,347,200 seconds\n", ""},
        {{"-b", "90m", "="}, "1h 30m\n", ""},
        {{"-b", "12:34:56", "=m"}, "754m 56s\n", ""},
        {{"-b", "25/12/2001", "="}, "358d\n", ""},
    });
}

// A missing time or date comes from the frozen clock. 31 January plus a month is 31 February,
// which runs three days over into 3 March. A span written first is still taken from the time: 3d -
// 12:00 gives 30 June.
TEST_F(CalculatorRun, TimesMovedBySpansPrintAsStamps) {
    expect_all({
        {{"12:00", "+", "90m"}, "13:30:00  Tuesday, 3 July, 2001\n", ""},
        {{"10:00", "90m"}, "11:30:00  Tuesday, 3 July, 2001\n", ""},
        {{"3d"}, "13:05:09  Friday, 6 July, 2001\n", ""},
        {{"31/1/2001", "+", "1M"}, "13:05:09  Saturday, 3 March, 2001\n", ""},
        {{"3d", "-", "12:00"}, "12:00:00  Saturday, 30 June, 2001\n", ""},
        {{"31/12/2001", "23:00", "+", "2h"}, " 1:00:00  Tuesday, 1 January, 2002\n", ""},
        {{"-b", "12:00", "+", "90m"}, "13:30:00 3/7/01\n", ""},
        {{"-b", "3d"}, "13:05:09 6/7/01\n", ""},
        {{"-f", "$Y", "31/12/2001", "+", "1d"}, "2002\n", ""},
    });
}

TEST_F(CalculatorRun, AMovedTimesFormatServesTheDisplayAfterIt) {
    // -k ends with the display; the time the calculation printed in the
    // default layout has made that layout the run's, as though it had been
    // given, so the -y display never shows.
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09 running " + std::to_string(time(nullptr)) +
                "\ncountry: none\n");
    const Result r = run({"10:00", "+", "1h", "-y", "-k"});
    EXPECT_EQ(r.out, "11:00:00  Tuesday, 3 July, 2001\n11:00:00  Tuesday, 3 July, 2001\n");
    EXPECT_EQ(r.err, "");
    // 11:00:00 is 39600 seconds into the day, and 39600 / 600 = 66: the code follows the time
    // shown, not the frozen 13:05:09.
    EXPECT_EQ(r.code, 66);
}

// 31/12/9999 is the last day accepted, so one day more is refused. The errors leave standard
// output empty and the exit code at 78.
TEST_F(CalculatorRun, OperandMessagesLeaveTheRunGoingOn) {
    expect_all({
        {{"12:00", "3d", "+", "1d"}, "", "Operand one can only be time OR duration.\n"},
        {{"10:00", "-", "3d", "12:00"}, "", "Operand two can only be time OR duration.\n"},
        {{"31/12/9999", "+", "1d"}, "", "The result lies outside the years 1 to 9999.\n"},
        {{"3/7/2001", "+", "32000y"}, "", "The result lies outside the years 1 to 9999.\n"},
    });
    // Taken after the table has run, so the comparison covers just the run below.
    const std::string before = machine();
    run({"12:00", "3d", "+", "1d"});
    EXPECT_EQ(machine(), before) << "a calculation never sets the clock";
}

TEST_F(CalculatorRun, TheCountrysThousandsSeparator) {
    // The apostrophe in the country line replaces the comma that groups thousands in the other
    // English rows.
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: 1 / : 24 ' .\n");
    expect_all({{{"1/1/2000", "-", "1/1/2001", "=m"}, "527'040 minutes.\n", ""}});
}

// German groups thousands with a dot (366 x 24 = 8.784) and puts the date before the time, but the
// operand error stays English.
TEST_F(CalculatorRun, GermanEdition) {
    expect_all(
        {
            {{"1/1/2000", "-", "15/3/2001"}, "1 Jahr, 2 Monate und 14 Tage.\n", ""},
            {{"1/1/2000", "-", "1/1/2001", "=h"}, "8.784 Stunden.\n", ""},
            {{"12:00", "-", "12:00"}, "Keine Systemzeit!\n", ""},
            {{"12:34:56", "=m"}, "754 Minuten und 56 Sekunden\n", ""},
            {{"-b", "1/1/2000", "-", "1/1/2001", "=h"}, "8.784h\n", ""},
            {{"30/6/2001", "+", "1M"}, "Montag, 30. Juli 2001  13:05:09\n", ""},
            {{"12:00", "3d", "+", "1d"}, "", "Operand one can only be time OR duration.\n"},
        },
        Edition::german);
}
