// One DOSBox session that runs a DOS image through a batch of cases and
// collects each case's standard output and exit code. The DOS clock (and
// the RTC) start at a fixed moment through faketime and then run.
#ifndef KEP_TESTS_DOS_DOSBOX_SESSION_H
#define KEP_TESTS_DOS_DOSBOX_SESSION_H

#include <map>
#include <string>
#include <vector>

namespace kep_dos_test {

struct DosResult {
    std::string out;  // as written, CR LF line ends included
    int code = -1;    // the ERRORLEVEL, -1 when none was recorded
};

// What NUDGE /D reported of the resident helper's copy (see nudge.S).
struct NudgeReport {
    bool ok = false;                // the report was complete
    std::string console;            // the characters written through int 10h 0Eh
    std::vector<std::string> sets;  // "AH CX DX" for each set date/time call
    int steps_left = -1;
    int keys_waiting = -1;  // in the BIOS keyboard buffer
    int cursor_row = -1;
    std::vector<std::string> screen;  // 25 rows, trailing blanks dropped
};
NudgeReport parse_nudge(const std::string& report);

class DosSession {
public:
    // The folder becomes drive C: with KEP.COM copied from image.
    explicit DosSession(const std::string& image);
    ~DosSession();

    // A run of KEP (or of another program on C:) with these arguments;
    // name is unique, at most 7 characters.
    void add(const std::string& name, const std::vector<std::string>& arguments, const std::string& program = "KEP");
    // A batch line run as it is (COPY, DEL ...).
    void command(const std::string& line);
    // A file placed on C: before the session.
    void put_file(const std::string& name, const std::string& bytes);

    // Runs DOSBox; false (with the reason in error()) when it did not finish.
    bool run(const std::string& start_moment /* "2001-07-03 13:05:09" */);
    const std::string& error() const { return error_; }
    double seconds() const { return seconds_; }

    DosResult result(const std::string& name) const;
    // A file on C: after the session (DOS names are upper case on the host).
    std::string file(const std::string& name) const;
    bool has_file(const std::string& name) const;

    // The command tail DOS sees for these arguments.
    static std::string tail(const std::vector<std::string>& arguments);

private:
    std::string dir_;
    std::vector<std::string> lines_;
    std::vector<std::string> names_;
    std::string error_;
    double seconds_ = 0;
};

}  // namespace kep_dos_test

#endif
