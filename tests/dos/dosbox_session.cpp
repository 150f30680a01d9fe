/*
 * Builds a DOS batch file from queued cases, runs it in DOSBox inside a private host folder and
 * reads the results back from the files it leaves there. Lines queue up in call order and nothing
 * executes until run(), which blocks until the child process ends; files put in the folder are
 * written at once, so they exist before the first batch line. Results are read from the folder on
 * request, so they need a finished run and a live session object. The report parser at the end is
 * independent of the session and walks its text with one shared position.
 */
#include "dos/dosbox_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/files.h"

namespace kep_dos_test {

namespace fs = std::filesystem;
using kep_test::make_private_folder;
using kep_test::read_file;
using kep_test::remove_folder;
using kep_test::write_file;

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Sound, serial ports and the joystick off, as fast as the host allows, no
// keyboard layout, no waiting on errors.
const char kConfiguration[] =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=false\numb=false\nkeyboardlayout=none\n"
    "[autoexec]\n";

}  // namespace

DosSession::DosSession(const std::string& image) {
    dir_ = make_private_folder("kep-dos");
    fs::copy_file(image, dir_ + "/KEP.COM");
    lines_.push_back("@ECHO OFF");
}

DosSession::~DosSession() {
    // Setting the variable to any value, even an empty one, keeps the folder for inspection.
    if (std::getenv("KEP_KEEP_DOS") == nullptr) remove_folder(dir_);
}

std::string DosSession::tail(const std::vector<std::string>& arguments) {
    std::string t;
    for (const std::string& a : arguments) {
        t += ' ';
        // Each argument gets a leading space, and one that is empty or holds a space is quoted:
        // {"-f", "a b", ""} becomes ` -f "a b" ""`.
        t += a.find(' ') != std::string::npos || a.empty() ? "\"" + a + "\"" : a;
    }
    return t;
}

void DosSession::add(const std::string& name, const std::vector<std::string>& arguments, const std::string& program) {
    // DOS file names ignore case.
    for (const std::string& n : names_) {
        // Names differing only in case would share one .OUT and one .COD file, mixing two cases'
        // results.
        if (upper(n) == upper(name)) throw std::invalid_argument("two cases named " + name);
    }
    // The shell would take these as redirections or a pipe.
    for (const std::string& a : arguments) {
        if (a.find_first_of("<>|") != std::string::npos)
            throw std::invalid_argument("not passable in a batch file: " + a);
    }
    names_.push_back(name);
    lines_.push_back(program + tail(arguments) + " > " + name + ".OUT");
    // The shell opens a redirection before it tests IF: only ">>" is safe.
    // "ERRORLEVEL n" means n or more, and 256 would wrap to 0.
    for (int n = 0; n < 255; ++n) {
        // Only one line of the chain can match: for exit code 78, n = 78 passes since 78 holds and
        // 79 does not, while n = 77 fails because 78 also holds.
        lines_.push_back("IF ERRORLEVEL " + std::to_string(n) + " IF NOT ERRORLEVEL " + std::to_string(n + 1) +
                         " ECHO " + std::to_string(n) + " >> " + name + ".COD");
    }
    lines_.push_back("IF ERRORLEVEL 255 ECHO 255 >> " + name + ".COD");
}

void DosSession::command(const std::string& line) { lines_.push_back(line); }

void DosSession::put_file(const std::string& name, const std::string& bytes) { write_file(dir_ + "/" + name, bytes); }

bool DosSession::run(const std::string& start_moment) {
    std::string batch;
    for (const std::string& line : lines_) batch += line + "\r\n";
    write_file(dir_ + "/RUN.BAT", batch);
    write_file(dir_ + "/dosbox.conf", kConfiguration);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", dir_.c_str(), 1);  // never touch the user's settings
        freopen("/dev/null", "r", stdin);
        freopen((dir_ + "/dosbox.log").c_str(), "w", stdout);
        // Standard error joins the log only because stdout was reopened first.
        dup2(1, 2);
        chdir(dir_.c_str());
        const std::string when = "@" + start_moment;
        const std::string conf = dir_ + "/dosbox.conf";
        const std::string batch_file = dir_ + "/RUN.BAT";
        // timeout ends a hung session after 90 seconds and kills it 5 seconds later if it is still
        // there. The "@" makes faketime start the clock at that moment and let it run on.
        execlp("timeout", "timeout", "-k", "5", "90", KEP_FAKETIME, "-f", when.c_str(), KEP_DOSBOX, "-conf",
               conf.c_str(), batch_file.c_str(), "-exit", static_cast<char*>(nullptr));
        // Reached only when execlp fails; _exit skips the exit handlers and buffered output
        // inherited from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Taken before the status check, so the duration is known for a failed run too.
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: an exit code of 1 shows as 256.
        error_ = "DOSBox did not finish cleanly (status " + std::to_string(status) +
                 "); log: " + read_file(dir_ + "/dosbox.log");
        return false;
    }
    return true;
}

bool DosSession::has_file(const std::string& name) const { return fs::exists(dir_ + "/" + upper(name)); }

std::string DosSession::file(const std::string& name) const { return read_file(dir_ + "/" + upper(name)); }

DosResult DosSession::result(const std::string& name) const {
    DosResult r;
    r.out = file(name + ".OUT");
    const std::string code = file(name + ".COD");
    // atoi stops at the first character after the digits, so the blank and line end that ECHO
    // leaves do no harm. An empty file keeps the code at -1.
    if (!code.empty()) r.code = std::atoi(code.c_str());
    return r;
}

namespace {

// Reads "<label><hex>\r\n" at *at; -1 when it is not there.
int labelled_number(const std::string& text, size_t* at, const std::string& label) {
    // On a mismatch the position stays put, so the next label is tried at the same place.
    if (text.compare(*at, label.size(), label) != 0) return -1;
    const size_t end = text.find("\r\n", *at);
    if (end == std::string::npos) return -1;
    const int value =
        static_cast<int>(std::strtol(text.substr(*at + label.size(), end - *at - label.size()).c_str(), nullptr, 16));
    *at = end + 2;
    return value;
}

std::string next_line(const std::string& text, size_t* at) {
    const size_t end = text.find("\r\n", *at);
    if (end == std::string::npos) {
        *at = text.size();
        // An unterminated last line is dropped, and moving to the end lets the caller's loop
        // finish.
        return {};
    }
    std::string line = text.substr(*at, end - *at);
    *at = end + 2;
    return line;
}

}  // namespace

NudgeReport parse_nudge(const std::string& text) {
    NudgeReport r;
    size_t at = 0;
    const int length = labelled_number(text, &at, "console ");
    // The console text is taken by length because it may hold CR LF itself; the 2 is the CR LF
    // that follows it.
    if (length < 0 || at + static_cast<size_t>(length) + 2 > text.size()) return r;
    r.console = text.substr(at, static_cast<size_t>(length));
    at += static_cast<size_t>(length) + 2;
    const int sets = labelled_number(text, &at, "sets ");
    // A missing count is -1, which skips the loop and fails the final check.
    for (int i = 0; i < sets; ++i) r.sets.push_back(next_line(text, &at));
    r.steps_left = labelled_number(text, &at, "steps left ");
    r.keys_waiting = labelled_number(text, &at, "keys ");
    r.cursor_row = labelled_number(text, &at, "cursor ");
    if (next_line(text, &at) != "screen") return r;
    while (at < text.size()) r.screen.push_back(next_line(text, &at));
    r.ok = sets >= 0 && r.steps_left >= 0 && r.keys_waiting >= 0 && r.cursor_row >= 0 && r.screen.size() == 25;
    return r;
}

}  // namespace kep_dos_test
