// The real binaries on the host backend (no KEP_MACHINE). They run without
// the right to set a clock (support/clock_right.h), so even a superuser's
// kep could only be refused by the kernel, and the guard
// KEP_HOST_CLOCK=readonly is set unless a test says otherwise.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/clock_right.h"
#include "support/files.h"
#include "support/kep_runner.h"

using kep_test::drop_clock_right;
using kep_test::KepTest;
using kep_test::Result;

namespace {

// Starts kep as a child process on the machine's own clocks and checks what it prints and how it
// ends. run_host() prepares the arguments and environment, forks, gives up the right to set clocks
// in the child and only then executes kep; the HostRun it returns holds the outcome. If the right
// could not be given up, kep was never started, so a test looks at could_drop before it judges the
// result. With a terminal callback, a second thread plays the user on a pseudo-terminal while
// run_host() collects the output. Where the time cannot be known beforehand, the output is matched
// against a shape instead of a fixed text.
struct HostRun {
    Result result;
    bool could_drop = true;
};

// The defaults give a guarded run in the C locale without a terminal; a test sets only what it
// wants different.
struct HostOptions {
    bool read_only = true;
    std::string locale = "C";
    // A pseudo-terminal as the controlling terminal; the test drives it
    // through its master side while kep runs.
    std::function<void(int master, pid_t pid)> terminal;
};

class PlatformHost : public KepTest {
protected:
    HostRun run_host(const std::vector<std::string>& args, const HostOptions& o = {}) {
        std::vector<std::string> argv_text{dir() + "/kep"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // Drops what would choose another backend, guard or locale, so that the caller's
            // environment cannot change the result. Other variables, TZ among them, pass through,
            // which keeps kep and the test in the same time zone.
            if (name == "KEP_MACHINE" || name == "KEP_HOST_CLOCK" || name == "LANG" || name.rfind("LC_", 0) == 0)
                continue;
            env_text.push_back(entry);
        }
        // LC_ALL outranks LANG and the other LC_ variables, so it settles the locale alone.
        env_text.push_back("LC_ALL=" + o.locale);
        if (o.read_only) env_text.push_back("KEP_HOST_CLOCK=readonly");

        // The status pipe tells the parent whether kep was started. It closes by itself on a
        // successful execve(), so the parent reads end of file; one byte means that the right to
        // set clocks could not be dropped.
        int out_pipe[2], err_pipe[2], status_pipe[2];
        HostRun run;
        if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe2(status_pipe, O_CLOEXEC) != 0) return run;
        int master = -1;
        char slave_name[256] = "";
        if (o.terminal) {
            int slave = -1;
            if (openpty(&master, &slave, slave_name, nullptr, nullptr) != 0) return run;
            close(slave);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // A new session has no controlling terminal, which is what lets the open() below make
            // the slave side one. It has to come first.
            setsid();
            if (o.terminal) {
                const int tty = open(slave_name, O_RDWR);  // becomes the controlling terminal
                // Only standard input becomes the terminal. Standard output and error go to the
                // pipes, so what kep draws on the terminal reaches the test through the master
                // side alone.
                dup2(tty, 0);
                close(tty);
            }
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            // Has to happen before execve(), so that kep never runs with the right to set a clock.
            if (!drop_clock_right()) {
                (void)!write(status_pipe[1], "x", 1);
                _exit(127);
            }
            std::vector<char*> argv, envp;
            for (auto& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : env_text) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // The parent must give up its copies of the write ends, or the reads below would never
        // meet end of file.
        close(out_pipe[1]);
        close(err_pipe[1]);
        close(status_pipe[1]);
        char status_byte = 0;
        // Waits until the child has either executed kep or ended, so the driver thread never
        // starts before that.
        if (read(status_pipe[0], &status_byte, 1) == 1) run.could_drop = false;
        close(status_pipe[0]);
        std::thread driver;
        // The driver needs its own thread: the reads below last until kep closes its output, and a
        // running clock ends only when the driver sends a key or a signal.
        if (o.terminal) driver = std::thread(o.terminal, master, pid);
        for (auto [fd, into] : {std::pair{out_pipe[0], &run.result.out}, std::pair{err_pipe[0], &run.result.err}}) {
            char chunk[4096];
            ssize_t n;
            while ((n = read(fd, chunk, sizeof chunk)) > 0) into->append(chunk, static_cast<size_t>(n));
            close(fd);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The driver still uses the master side after kep has ended, so it is joined before the
        // descriptor is closed.
        if (driver.joinable()) driver.join();
        if (master >= 0) close(master);
        if (WIFEXITED(status)) run.result.code = WEXITSTATUS(status);
        // Follows the shell's convention: death by SIGTERM, signal 15, gives 143.
        if (WIFSIGNALED(status)) run.result.code = 128 + WTERMSIG(status);
        return run;
    }
};

// Whether text starts with shape: 'D' is one or two digits, 'd' one digit,
// anything else itself. *used is how much of text it took.
bool starts_with_shape(const std::string& text, const std::string& shape, size_t* used = nullptr) {
    size_t i = 0;
    for (char c : shape) {
        const auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
        if (c == 'd' || c == 'D') {
            if (!digit()) return false;
            ++i;
            // Takes a second digit whenever there is one and never steps back: "D:" matches both
            // "9:" and "13:", but "Dd" does not match "12", because D has already used both
            // digits.
            if (c == 'D' && digit()) ++i;
        } else {
            if (i >= text.size() || text[i] != c) return false;
            ++i;
        }
    }
    if (used != nullptr) *used = i;
    return true;
}

// The whole text must be used up, so a shape for a complete line includes its newline.
bool has_shape(const std::string& text, const std::string& shape) {
    size_t used = 0;
    return starts_with_shape(text, shape, &used) && used == text.size();
}

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in, which
// has to be the test itself.
#define SKIP_UNLESS_DROPPED(run) \
    if (!(run).could_drop) GTEST_SKIP() << "cannot give up the right to set clocks"

TEST_F(PlatformHost, ReadsTheRealClock) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = time(nullptr);
        const HostRun r = run_host({"-f", "$Y-$0m-$0d $0H:$0n:$0s", "-eh"});
        SKIP_UNLESS_DROPPED(r);
        const time_t after = time(nullptr);
        // The second turned during the run, so the expected time is uncertain and the attempt is
        // repeated.
        if (before != after) continue;
        // time() may lag the clock kep reads by a few milliseconds.
        std::string expected[2];
        int hours[2];
        for (int i = 0; i < 2; ++i) {
            // Entry 0 is the second seen before the run and entry 1 the next one. The hours are
            // kept alongside because they can differ too: 12:59:59 is followed by 13:00:00, and
            // -eh then returns 13.
            const time_t when = before + i;
            tm local{};
            localtime_r(&when, &local);
            char text[64];
            strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &local);
            expected[i] = text;
            hours[i] = local.tm_hour;
        }
        // Without a match on the later second the earlier one is used, so a wrong output is
        // reported against the time the test itself read.
        const int which = r.result.out == expected[1] ? 1 : 0;
        EXPECT_EQ(r.result.out, expected[which]);
        EXPECT_EQ(r.result.code, hours[which]);
        return;
    }
    FAIL() << "the clock never held still for a second";
}

TEST_F(PlatformHost, SettingAHostClockIsRefusedWithItsReason) {
    const std::string guard = ": the host's clocks are read-only (KEP_HOST_CLOCK=readonly)\n";
    struct Case {
        std::vector<std::string> args;
        bool read_only;
        std::string err;
    };
    const Case cases[] = {
        {{"10:30"}, true, "kep: Unable to set the system clock" + guard},
        {{"1/7/2001"}, true, "kep: Unable to set the system clock" + guard},
        {{"-t", "10:30"}, true, "kep: Unable to set the real-time clock" + guard},
        {{"-k", "10:30"}, true, "kep: Unable to set the system clock" + guard},
        {{"10:30"}, false, "kep: Unable to set the system clock: Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        HostOptions o;
        o.read_only = c.read_only;
        const HostRun r = run_host(c.args, o);
        SKIP_UNLESS_DROPPED(r);
        EXPECT_EQ(r.result.code, 255) << c.args.back();
        EXPECT_EQ(r.result.out, "") << c.args.back();
        // -k first reads the RTC, which this machine may not have.
        if (c.args[0] != "-k" || access("/dev/rtc0", F_OK) == 0) {
            EXPECT_EQ(r.result.err, c.err) << c.args.back();
        }
    }
    // What DOS would refuse never reaches the system: the run goes on.
    const HostRun impossible = run_host({"-q", "25:00"});
    EXPECT_EQ(impossible.result.err, "");
    EXPECT_NE(impossible.result.code, 255);
}

TEST_F(PlatformHost, NoRealTimeClockIsReported) {
    if (access("/dev/rtc0", F_OK) == 0) GTEST_SKIP() << "this machine has an RTC";
    const HostRun r = run_host({"-t"});
    SKIP_UNLESS_DROPPED(r);
    EXPECT_EQ(r.result.code, 255);
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.result.err, "kep: Unable to read the real-time clock /dev/rtc0: No such file or directory\n");
}

// Every action that reads the RTC, at whatever depth, ends at the first
// reading that fails: the one line, exit code 255, nothing shown, set or
// written after it.
TEST_F(PlatformHost, AnUnreadableRtcEndsEveryActionAtItsFirstReading) {
    if (access("/dev/rtc0", F_OK) == 0) GTEST_SKIP() << "this machine has an RTC";
    SKIP_UNLESS_DROPPED(run_host({"-q", "-n"}));  // a calibration to read (the system clock is not set)
    const std::string record = kep_test::read_file(calibration_path());
    ASSERT_FALSE(record.empty());
    const std::vector<std::vector<std::string>> cases = {
        {"-t", "-f", "$H"},          // the display
        {"-t", "-q"},                // the exit code
        {"-t", "5/7"},               // a date's year, while the operands are read
        {"-t", "10:00", "-", "1h"},  // the calculator's date
        {"-t", "=d"},                // a conversion of now
        {"-s"},                      // the RTC at its tick
        {"-tt"},                     // the two clocks compared
        {"-t", "-v"},                // the calibration view
        {"-t", "-rr"},               // a reference set to now
        {"-t", "-r", "10:00"},       // a reference typed
        {"-t", "-d"},                // a drift correction
        {"-t", "-n", "-q"},          // a new calibration
    };
    for (const std::vector<std::string>& args : cases) {
        const HostRun r = run_host(args);
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(r.result.code, 255) << shown;
        EXPECT_EQ(r.result.out, "") << shown;
        EXPECT_EQ(r.result.err, "kep: Unable to read the real-time clock /dev/rtc0: No such file or directory\n")
            << shown;
        EXPECT_EQ(kep_test::read_file(calibration_path()), record) << shown;
    }
}

TEST_F(PlatformHost, TheLocaleGivesTheCountry) {
    // Each shape belongs to the locale at the same index. The first and third are equal because a
    // shape cannot tell day from month: 3/7/01 and 7/3/01 both fit D/D/dd.
    const char* shapes[] = {"D:dd:dd D/D/dd\n", "D:dd:dd D.D.dd\n", "D:dd:dd D/D/dd\n"};
    const char* locales[] = {"C", "de_DE.UTF-8", "en_US.UTF-8"};
    for (const char* name : locales) {
        const locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) GTEST_SKIP() << "locale " << name << " is not generated";
        freelocale(l);
    }
    for (int i = 0; i < 3; ++i) {
        HostOptions o;
        o.locale = locales[i];
        const HostRun r = run_host({"-b"}, o);
        SKIP_UNLESS_DROPPED(r);
        EXPECT_TRUE(has_shape(r.result.out, shapes[i])) << locales[i] << ": " << r.result.out;
    }
    HostOptions german;
    german.locale = "de_DE.UTF-8";
    // 5000 days of 86400 seconds are 432000000 seconds, grouped with the German thousands
    // separator.
    EXPECT_EQ(run_host({"5000d", "=s"}, german).result.out, "432.000.000 seconds\n");
}

// Waits until the terminal's input modes satisfy test, for up to two seconds.
bool wait_for_modes(int master, const std::function<bool(const termios&)>& test) {
    for (int i = 0; i < 200; ++i) {
        termios t{};
        // The master side reports the modes kep sets on the slave side. A failed call counts as
        // not yet and is tried again after 10 ms, 200 times at most.
        if (tcgetattr(master, &t) == 0 && test(t)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Not the opposite of cooked(): with only one of the two flags set, neither holds.
bool raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }
bool cooked(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

// Reads what kep writes to the terminal for a while, so that it never blocks.
std::string drain(int master, int milliseconds) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // The short timeout keeps read() from blocking when nothing arrives and lets the loop
        // notice that its time is up.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char chunk[1024];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0) seen.append(chunk, static_cast<size_t>(n));
        }
    }
    return seen;
}

TEST_F(PlatformHost, TheRunningClockOwnsTheTerminalAndGivesItBack) {
    // Ended by a key: the clock was drawn on the terminal, which is then
    // back in its usual mode.
    bool was_raw = false, restored = false;
    std::string screen;
    HostOptions by_key;
    // Capturing by reference works because run_host() joins the driver before it returns, so the
    // results are complete by the time they are checked.
    by_key.terminal = [&](int master, pid_t) {
        was_raw = wait_for_modes(master, raw);
        screen = drain(master, 300);
        (void)!write(master, "x", 1);
        restored = wait_for_modes(master, cooked);
        screen += drain(master, 100);
    };
    const HostRun r = run_host({"-c"}, by_key);
    SKIP_UNLESS_DROPPED(r);
    EXPECT_TRUE(was_raw);
    EXPECT_TRUE(restored);
    // The code counts 10-minute intervals since midnight: 23:50 gives 23 * 6 + 5 = 143, the
    // highest value.
    EXPECT_LT(r.result.code, 144);
    EXPECT_EQ(r.result.err, "");
    bool drawn = false;
    // Each carriage return may begin a drawing of the clock. Leading spaces are skipped, and only
    // the start has to fit, since more output follows it.
    for (size_t at = screen.find('\r'); at != std::string::npos && !drawn; at = screen.find('\r', at + 1)) {
        size_t clock = at + 1;
        while (clock < screen.size() && screen[clock] == ' ') ++clock;
        drawn = starts_with_shape(screen.substr(clock), "D:dd:dd");
    }
    EXPECT_TRUE(drawn) << screen;

    // Ended by a signal: the terminal is given back all the same.
    for (int signal_number : {SIGTERM, SIGINT}) {
        bool raw_then = false, cooked_after = false;
        HostOptions by_signal;
        by_signal.terminal = [&](int master, pid_t pid) {
            // The signal must find the terminal already in raw mode; sent earlier, it would leave
            // nothing to restore and prove nothing.
            raw_then = wait_for_modes(master, raw);
            drain(master, 200);
            kill(pid, signal_number);
            cooked_after = wait_for_modes(master, cooked);
            drain(master, 100);
        };
        const HostRun s = run_host({"-c"}, by_signal);
        EXPECT_TRUE(raw_then) << signal_number;
        EXPECT_TRUE(cooked_after) << signal_number;
        // 143 for SIGTERM and 130 for SIGINT, as run_host() reports a death by signal.
        EXPECT_EQ(s.result.code, 128 + signal_number);
    }
}

}  // namespace
