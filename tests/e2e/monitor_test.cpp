// The monitor (-m) on the real binaries: a key ends the wait, and a setting
// of the clock by another process is caught and recorded. On the virtual PC
// the console is standard error, so the spinner shows there.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;

namespace {

constexpr int32_t kTuesday130509 = 678632709;  // 2001-07-03 13:05:09 in seconds since 1980

class Monitor : public KepTest {
protected:
    // Starts kep -m (and more) with its output going to files, waits until
    // the spinner shows that it watches the clock, lets change() alter the
    // machine, and collects what the run printed.
    template <typename Change>
    Result watch(const std::vector<std::string>& args, Change change) {
        const std::string out_path = dir() + "/out", err_path = dir() + "/err";
        std::filesystem::remove(out_path);
        std::filesystem::remove(err_path);
        const pid_t pid = start(args, out_path, err_path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (kep_test::read_file(err_path).find("\b|") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        change();
        return finish(pid, out_path, err_path, deadline);
    }

    // Replaces the machine file in one step, as another program would.
    void replace_machine(const std::string& text) {
        kep_test::write_file(machine_path() + ".new", text);
        std::filesystem::rename(machine_path() + ".new", machine_path());
    }
    void set_clock_to(const std::string& when) {
        replace_machine("system: " + when + ".00\nrtc: " + when + "\ncountry: none\n");
    }
};

TEST_F(Monitor, AKeyAlreadyPendingAbortsAtOnce) {
    for (const char* option : {"-m", "-mq", "-mn"}) {
        set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: none\nkeys: xy\n");
        const Result r = run({option});
        EXPECT_EQ(r.out, "Waiting for update...  \bAborted.\n") << option;
        EXPECT_EQ(r.err, "") << option << ": no spinner without a watch interval";
        EXPECT_EQ(r.code, 78) << option;
        EXPECT_EQ(machine().find("keys: x"), std::string::npos) << option << ": the keys are consumed";
        EXPECT_FALSE(calibration_exists()) << option;
    }
}

TEST_F(Monitor, AKeyPressedWhileTheClockStandsStillEndsTheWait) {
    const Result r = watch({"-m"}, [this] { set_machine(machine() + "keys: q\n"); });
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "Waiting for update...  \bAborted.\n");
    EXPECT_EQ(r.err, "\b|");
    EXPECT_EQ(r.code, 78);
    EXPECT_FALSE(calibration_exists());
}

TEST_F(Monitor, ASettingByAnotherProgramIsTheReference) {
    const int32_t day_before = kTuesday130509 - 86400;
    const struct {
        std::vector<std::string> args;
        std::string bytes;
        std::string set_to;
        std::string out;
        std::string bytes_after;
    } cases[] = {
        {{"-m"},
         record(day_before, 0, 0),
         "2001-07-03 13:07:09",
         "Waiting for update...  \bFound.\n\n"
         "Calibration started 13:05:09 2/7/01.\nCalibration ended   13:07:09 3/7/01.\n"
         "System time was     13:05:09 3/7/01.\n\n"
         "Calibration period was 1 day and 2 minutes,\nduring which time the clock lost 2 minutes.\n\n"
         "The clock loses 119.83 seconds a day.\n",
         record(kTuesday130509 + 120, 120, 86400)},
        // Set back: a gain, recorded without a word under -q.
        {{"-mq"},
         record(day_before, -30, 86430),
         "2001-07-03 13:04:39",
         "Waiting for update...  \bFound.\n",
         record(kTuesday130509 - 30, -60, 172830)},
        // With -n, or with no calibration at all, the update starts one.
        {{"-mn"},
         record(day_before, -30, 86430),
         "2001-07-03 13:07:09",
         "Waiting for update...  \bFound.\n\nCalibration started 13:07:09 3/7/01.\n",
         record(kTuesday130509 + 120, 0, 0)},
        {{"-m"},
         "",
         "2001-07-03 13:07:09",
         "Waiting for update...  \bFound.\n\nCalibration started 13:07:09 3/7/01.\n",
         record(kTuesday130509 + 120, 0, 0)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(calibration_path());
        if (!c.bytes.empty()) set_calibration_bytes(c.bytes);
        freeze("2001-07-03 13:05:09");
        const Result r = watch(c.args, [&] { set_clock_to(c.set_to); });
        EXPECT_FALSE(r.timed_out) << c.args[0] << " " << c.set_to;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.set_to;
        EXPECT_EQ(r.err, "\b|") << c.args[0];
        EXPECT_EQ(r.code, 78) << c.args[0];
        EXPECT_EQ(calibration_bytes(), c.bytes_after) << c.args[0] << " " << c.set_to;
    }
}

TEST_F(Monitor, ACatchesASetMadeWithKepItself) {
    set_calibration_bytes(record(kTuesday130509 - 3600, 0, 0));
    const Result r = watch({"-mq"}, [this] {
        Result set = run({"-q", "13:05:39"});
        EXPECT_EQ(set.code, 78);
    });
    EXPECT_EQ(r.out, "Waiting for update...  \bFound.\n");
    EXPECT_EQ(calibration_bytes(), record(kTuesday130509 + 30, 30, 3600));
}

}  // namespace
