/*
 * Gives each test a private folder with copies of both programs and a machine file, and runs those
 * copies in child processes. run() collects output through pipes or a pseudo-terminal, which one
 * loop empties while it watches for the exit and the deadline. A background run writes to files
 * instead: start() returns a pid, and finish() reaps that process and reads the files. Both build
 * their paths from dir_, so SetUp() has to come first.
 */
#include "support/kep_runner.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kep_test {

namespace fs = std::filesystem;

// CP437 has one byte for a character and UTF-8 at least one, so a buffer of the input's size is
// enough; the unused tail is cut off afterwards. "é" goes in as C3 A9 and comes out as 82, with
// out_left at 1. Where there is no such converter, the text comes back as it was.
std::string utf8_to_cp437(const std::string& utf8) {
    const iconv_t cd = iconv_open("CP437", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* at = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &at, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

void KepTest::SetUp() {
    dir_ = make_private_folder("kep-test");
    ASSERT_FALSE(dir_.empty());
    for (const char* name : {"kep", "kep-de"}) {
        fs::copy_file(std::string(KEP_BINARY_DIR) + "/" + name, dir_ + "/" + name);
    }
    freeze("2001-07-03 13:05:09");
}

void KepTest::TearDown() { remove_folder(dir_); }

void KepTest::set_machine(const std::string& text) { write_file(machine_path(), text); }
std::string KepTest::machine() const { return read_file(machine_path()); }

// Rewrites the whole machine file, so whatever set_machine() put there before is gone. Only the
// system line gets hundredths.
void KepTest::freeze(const std::string& when) {
    set_machine("system: " + when + ".00\nrtc: " + when + "\ncountry: none\n");
}

bool KepTest::calibration_exists() const { return fs::exists(calibration_path()); }
std::string KepTest::calibration_bytes() const { return read_file(calibration_path()); }
void KepTest::set_calibration_bytes(const std::string& bytes) { write_file(calibration_path(), bytes); }

std::string KepTest::record(int32_t r, int32_t t, int32_t l) {
    std::string bytes;
    for (int32_t v : {r, t, l}) {
        // Shifting the unsigned value gives the two's complement bytes, lowest first: -30 is
        // stored as E2 FF FF FF.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    return bytes;
}

RunOptions with_fault_library(const std::string& faults) {
    RunOptions options;
    options.env["LD_PRELOAD"] = KEP_FAULT_LIBRARY;
    options.env["VM_FAULT"] = faults;
    // A sanitizer build wants its runtime first among the libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // What options.env names replaces the inherited value, so the caller's own options are carried
    // over here: "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
    options.env["ASAN_OPTIONS"] =
        std::string(asan != nullptr && *asan != '\0' ? asan + std::string(":") : "") + "verify_asan_link_order=0";
    return options;
}

namespace {

// Later steps win: the inherited environment, the defaults, the test's env, then unset_env. A name
// in both env and unset_env therefore ends up unset.
std::vector<std::string> build_environment(const std::string& machine, const RunOptions& o) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // LC_ALL=C overrides these, but a test may unset it and must then not meet the locale of
    // whoever runs the tests.
    for (const char* name : {"LANG", "LANGUAGE", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) env.erase(name);
    env["LC_ALL"] = "C";
    env["KEP_MACHINE"] = machine;
    env["KEP_HOST_CLOCK"] = "readonly";
    for (const auto& [k, v] : o.env) env[k] = v;
    for (const auto& k : o.unset_env) env.erase(k);
    std::vector<std::string> flat;
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    return flat;
}

// Takes at most one chunk, so a talkative stream cannot hold up the caller's deadline check; the
// rest waits for the next poll. An interrupted read leaves the stream open.
void drain(int fd, std::string* into, bool* open) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into->append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        *open = false;
    }
}

}  // namespace

Result KepTest::run(const std::vector<std::string>& args, const RunOptions& o) {
    const std::string program = dir_ + (o.edition == Edition::german ? "/kep-de" : "/kep");
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = build_environment(machine_path(), o);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    int pty_master = -1, pty_slave = -1;
    if (o.pty) {
        if (openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) return {};
        termios t{};
        tcgetattr(pty_slave, &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // keep "\n" as it was written
        tcsetattr(pty_slave, TCSANOW, &t);
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // In a session of its own the child leads a process group, so the kill of -pid below also
        // reaches programs it has started.
        setsid();
        dup2(in_pipe[0], 0);
        dup2(o.pty ? pty_slave : out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Among these is the child's copy of the write end of its own input; left open, it would
        // keep standard input from ever ending.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        // (A child that cannot enter its folder must not run kep elsewhere.)
        if (chdir(dir_.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent's copies of the write ends have to go too, or the reads below would not see end
    // of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (o.pty) close(pty_slave);
    if (!o.stdin_text.empty()) {
        signal(SIGPIPE, SIG_IGN);
        (void)!write(in_pipe[1], o.stdin_text.data(), o.stdin_text.size());
    }
    close(in_pipe[1]);

    Result r;
    const int out_fd = o.pty ? pty_master : out_pipe[0];
    bool out_open = true, err_open = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(o.timeout_seconds * 1000));
    int status = 0;
    bool exited = false;
    // The exit alone does not end the loop, since output may still sit in a pipe; nor does the end
    // of both streams, since the status is still to be fetched.
    while (out_open || err_open || !exited) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (std::chrono::steady_clock::now() > deadline) {
            // The group first, for what the child started; then the child by its own number, in
            // case it had not reached setsid() yet.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            r.timed_out = true;
            if (!exited) waitpid(pid, &status, 0);
            exited = true;
            break;
        }
        // poll skips a negative descriptor, so an ended stream no longer wakes it. The 20 ms limit
        // brings the loop back to the exit and deadline checks when nothing is written.
        pollfd fds[2] = {{out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 20);
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_fd, &r.out, &out_open);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_pipe[0], &r.err, &err_open);
        // A pty stays readable-with-error after the child exits; stop then.
        if (o.pty && exited && !(fds[0].revents & POLLIN)) out_open = false;
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (o.pty) close(pty_master);
    if (!r.timed_out && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

// The output files are opened before chdir, so relative names count from the test process's
// working directory and not from folder. A failed redirection, chdir or exec shows only later, as
// exit code 127 from finish().
pid_t KepTest::start(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
                     const std::string& folder, Edition edition) {
    const std::string program = dir_ + (edition == Edition::german ? "/kep-de" : "/kep");
    const std::string machine_setting = "KEP_MACHINE=" + machine_path();
    const std::string out_file = out_path.empty() ? "/dev/null" : out_path;
    const std::string err_file = err_path.empty() ? "/dev/null" : err_path;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "r", stdin) || !freopen(out_file.c_str(), "w", stdout) ||
            !freopen(err_file.c_str(), "w", stderr) || chdir((folder.empty() ? dir_ : folder).c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The complete environment: unlike in run(), nothing is inherited from the test process.
        char* envp[] = {const_cast<char*>(machine_setting.c_str()), const_cast<char*>("KEP_HOST_CLOCK=readonly"),
                        const_cast<char*>("LC_ALL=C"), nullptr};
        execve(program.c_str(), argv.data(), envp);
        _exit(127);
    }
    return pid;
}

Result KepTest::finish(pid_t pid, const std::string& out_path, const std::string& err_path,
                       std::chrono::steady_clock::time_point deadline) {
    Result r;
    int status = 0;
    // waitpid comes before the look at the clock, so a process that has already ended counts as
    // finished even when the deadline is past.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    if (!r.timed_out && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

Result KepTest::run_de(const std::vector<std::string>& args, RunOptions options) {
    options.edition = Edition::german;
    return run(args, options);
}

void exec_as_test_run(std::vector<std::string> argv_text) {
    setenv("KEP_HOST_CLOCK", "readonly", 1);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace kep_test
