// The running clock (-c) as a terminal meets it: it wakes about once a
// second and draws as the second begins, a key ends it at once, and a
// terminal that knows no escape sequences (TERM=dumb, or no TERM) gets
// none and is never asked where its cursor is.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "support/kep_runner.h"

using kep_test::KepTest;

namespace {

double realtime_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A task's context switches: each sleep that ends is one.
long switches(pid_t pid) {
    FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) return -1;
    long total = 0;
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr) {
        long n = 0;
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) total += n;
        if (sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) total += n;
    }
    fclose(status);
    return total;
}

struct Frame {
    double arrived;  // CLOCK_REALTIME
    int second;      // the seconds it shows
};

struct ClockRun {
    std::string screen;         // every byte kep wrote to the terminal
    std::vector<Frame> frames;  // each "\r" and a time, as it arrived
    long wakeups = -1;          // over the watched seconds
    double watched = 0;         // seconds
    double key_to_end = -1;     // seconds from the key to the end of the run
    int status = -1;
};

// The seconds of a frame's time ("13:05:09", " 1.05.09 pm"), or nothing.
std::optional<int> seconds_of(const std::string& frame) {
    for (size_t i = 0; i + 5 < frame.size(); ++i) {
        const char* p = frame.data() + i;
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if ((p[0] == ':' || p[0] == '.') && digit(p[1]) && digit(p[2]) && p[3] == p[0] && digit(p[4]) && digit(p[5])) {
            return (p[4] - '0') * 10 + (p[5] - '0');
        }
    }
    return std::nullopt;
}

struct ClockOptions {
    std::vector<std::string> args = {"-c"};
    std::optional<std::string> term = "xterm";  // nothing: TERM unset
    std::string machine;                        // the virtual PC's file, or the host
    double settle = 0.5;                        // seconds before the watch
    double watch = 3.0;                         // seconds watched
};

class RunningClock : public KepTest {
protected:
    // Runs kep with a new pseudo-terminal as its controlling terminal and
    // standard streams, watches it, then presses a key: on the terminal,
    // or (on the virtual PC) in the machine file.
    ClockRun run_on_terminal(const ClockOptions& o) {
        ClockRun run;
        int master = -1, slave = -1;
        char name[256] = "";
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return run;
        std::vector<std::string> argv_text{dir() + "/kep"};
        argv_text.insert(argv_text.end(), o.args.begin(), o.args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            const int tty = open(name, O_RDWR);  // becomes the controlling terminal
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            for (int fd = 3; fd < 256; ++fd) close(fd);
            if (o.machine.empty()) {
                unsetenv("KEP_MACHINE");
            } else {
                setenv("KEP_MACHINE", o.machine.c_str(), 1);
            }
            if (o.term) {
                setenv("TERM", o.term->c_str(), 1);
            } else {
                unsetenv("TERM");
            }
            kep_test::exec_as_test_run(argv_text);
        }
        std::string piece;
        long at_start = -1;
        const auto begun = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        };
        const auto take = [&](int timeout_ms) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0 || (p.revents & POLLIN) == 0) return;
            char chunk[4096];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) return;
            const double arrived = realtime_now();
            run.screen.append(chunk, static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] == '\r') piece.clear();
                else piece.push_back(chunk[i]);
                const std::optional<int> s = seconds_of(piece);
                if (s) {
                    run.frames.push_back(Frame{arrived, *s});
                    piece.clear();
                }
            }
        };
        while (since() < o.settle) take(10);
        at_start = switches(pid);
        while (since() < o.settle + o.watch) take(10);
        const long at_end = switches(pid);
        run.watched = since() - o.settle;
        if (at_start >= 0 && at_end >= 0) run.wakeups = at_end - at_start;
        const auto keyed = std::chrono::steady_clock::now();
        if (o.machine.empty()) {
            (void)!write(master, "x", 1);
        } else {
            kep_test::write_file(o.machine + ".new", kep_test::read_file(o.machine) + "keys: x\n");
            rename((o.machine + ".new").c_str(), o.machine.c_str());
        }
        for (;;) {
            take(5);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                run.key_to_end = std::chrono::duration<double>(std::chrono::steady_clock::now() - keyed).count();
                run.status = status;
                break;
            }
            if (std::chrono::steady_clock::now() - keyed > std::chrono::seconds(5)) {
                kill(pid, SIGKILL);
                waitpid(pid, &run.status, 0);
                break;
            }
        }
        while (true) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
            char chunk[4096];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            run.screen.append(chunk, static_cast<size_t>(n));
        }
        close(slave);
        close(master);
        return run;
    }

    // A virtual PC whose clocks run from the host's local time now, so
    // that its seconds begin with the host's.
    std::string running_machine() {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char when[32];
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        const std::string since = std::to_string(now);
        set_machine(std::string("system: ") + when + ".00 running " + since + "\nrtc: " + when + " running " + since +
                    "\ncountry: none\n");
        return machine_path();
    }
};

// How late after the host's second began each frame of a new second came.
std::vector<double> lateness(const ClockRun& run) {
    std::vector<double> late;
    for (size_t i = 1; i < run.frames.size(); ++i) {
        const Frame& f = run.frames[i];
        if (f.second == run.frames[i - 1].second) continue;
        const time_t whole = static_cast<time_t>(f.arrived);
        tm local{};
        localtime_r(&whole, &local);
        const double into = f.arrived - static_cast<double>(whole);
        if (local.tm_sec == f.second) late.push_back(into);
        if ((local.tm_sec + 59) % 60 == f.second) late.push_back(into + 1);
    }
    return late;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

TEST_F(RunningClock, OnTheHostItWakesOnceASecondAndDrawsAsTheSecondBegins) {
    const ClockRun r = run_on_terminal({});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    // One timer's expiry a second; polling would wake ten times as often.
    EXPECT_GE(r.wakeups, 0);
    EXPECT_LE(r.wakeups, 3 * r.watched) << r.wakeups << " in " << r.watched << " s";
    const std::vector<double> late = lateness(r);
    EXPECT_GE(late.size(), 2u) << r.screen;
    // Within a millisecond where the machine is quiet; this leaves room
    // for a busy one.
    EXPECT_LT(median(late), 0.020);
    EXPECT_LT(r.key_to_end, 0.5);
}

TEST_F(RunningClock, OnTheVirtualPcItFollowsTheFilesClocks) {
    struct Case {
        std::vector<std::string> args;
        double most_per_second;  // wake-ups
    };
    // -c sleeps to the virtual second, looking at the file for a key every
    // tenth of a second; -t learns when the RTC's second begins and polls
    // closely only around it (it polled every 5 ms before: 200 a second).
    const Case cases[] = {{{"-c"}, 14}, {{"-c", "-t"}, 30}};
    for (const Case& c : cases) {
        ClockOptions o;
        o.args = c.args;
        o.machine = running_machine();
        o.settle = 1.2;  // -t finds the RTC's phase within its first second
        const ClockRun r = run_on_terminal(o);
        const std::string shown = c.args.back();
        ASSERT_TRUE(WIFEXITED(r.status)) << shown << " " << r.status;
        EXPECT_LE(r.wakeups, c.most_per_second * r.watched) << shown << ": " << r.wakeups << " in " << r.watched;
        const std::vector<double> late = lateness(r);
        EXPECT_GE(late.size(), 3u) << shown << " " << r.screen;
        EXPECT_LT(median(late), 0.030) << shown;
    }
}

// What the terminal shows on its last line: carriage returns go back to the
// line's start, backspaces one column, line feeds to a new line.
std::string last_line(const std::string& screen) {
    std::string line;
    size_t column = 0;
    for (char c : screen) {
        if (c == '\n') {
            line.clear();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\b') {
            if (column > 0) --column;
        } else {
            if (column >= line.size()) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    return line;
}

TEST_F(RunningClock, APlainTerminalGetsNoEscapeSequence) {
    struct Case {
        std::optional<std::string> term;
        bool plain;
    };
    const Case cases[] = {{"dumb", true}, {std::nullopt, true}, {"", true}, {"xterm", false}};
    for (const Case& c : cases) {
        const std::string shown = c.term ? "TERM=" + *c.term : "no TERM";
        for (bool quiet : {false, true}) {
            ClockOptions o;
            o.term = c.term;
            o.args = quiet ? std::vector<std::string>{"-c", "-q"} : std::vector<std::string>{"-c"};
            o.settle = 0.2;
            o.watch = 0.8;
            const ClockRun r = run_on_terminal(o);
            ASSERT_TRUE(WIFEXITED(r.status)) << shown;
            const bool escaped = r.screen.find('\033') != std::string::npos;
            // An ANSI terminal's line is cleared by ESC [ K under -q.
            EXPECT_EQ(escaped, !c.plain && quiet) << shown << (quiet ? " -q: " : ": ") << r.screen;
            std::string screen = r.screen;
            while (!screen.empty() && (screen.back() == '\n' || screen.back() == '\r')) screen.pop_back();
            const std::string line = last_line(screen);
            if (!c.plain) continue;
            // -q leaves the line blank (spaces over the time); without it
            // the last time stays.
            if (quiet) {
                EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << shown << ": " << r.screen;
                EXPECT_GE(line.size(), 8u) << shown;
            } else {
                EXPECT_TRUE(seconds_of(line).has_value()) << shown << ": " << r.screen;
            }
        }
    }
}

}  // namespace
