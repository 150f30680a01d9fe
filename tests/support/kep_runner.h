// Runs the real kep binaries the way a user would, against a virtual PC
// whose machine file lives in a private folder, and captures everything.
#ifndef KEP_TESTS_SUPPORT_KEP_RUNNER_H
#define KEP_TESTS_SUPPORT_KEP_RUNNER_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace kep_test {

enum class Edition { english, german };

struct Result {
    std::string out;
    std::string err;
    int code = -1;  // exit code, or -1 when killed by a signal / timed out
    bool timed_out = false;
};

struct RunOptions {
    Edition edition = Edition::english;
    std::map<std::string, std::string> env;  // added to (or replacing) the defaults
    std::vector<std::string> unset_env;      // removed from the environment
    std::string stdin_text;                  // fed to standard input
    double timeout_seconds = 10.0;
    bool pty = false;  // standard output on a pseudo-terminal
};

// A private folder holding copies of build/kep and build/kep-de (so that each
// test has its own calibration file beside the program) and a machine file.
// The environment passed to kep has KEP_MACHINE set to that file,
// KEP_HOST_CLOCK=readonly and LC_ALL=C unless a test says otherwise.
class KepTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The machine file's text (see the README for its format).
    void set_machine(const std::string& text);
    std::string machine() const;
    // A frozen system clock and RTC at the same moment, no country.
    void freeze(const std::string& when /* "2001-07-03 13:05:09" */);

    Result run(const std::vector<std::string>& args, const RunOptions& options = {});
    Result run_de(const std::vector<std::string>& args, RunOptions options = {});
    // Starts kep (English unless told) in the background, in folder
    // (default: the test's own), with standard input from /dev/null and
    // standard output and error to the files named (default: /dev/null);
    // returns its pid.
    pid_t start(const std::vector<std::string>& args, const std::string& out_path = "",
                const std::string& err_path = "", const std::string& folder = "", Edition edition = Edition::english);
    // Waits for a process that start() began until deadline (then kills it
    // and says timed_out), and collects what it wrote to the files named.
    static Result finish(pid_t pid, const std::string& out_path, const std::string& err_path,
                         std::chrono::steady_clock::time_point deadline);

    std::string dir() const { return dir_; }
    std::string machine_path() const { return dir_ + "/machine"; }
    std::string calibration_path() const { return dir_ + "/kep.dat"; }
    bool calibration_exists() const;
    std::string calibration_bytes() const;
    void set_calibration_bytes(const std::string& bytes);
    // A 12-byte record of three little-endian 32-bit fields.
    static std::string record(int32_t reference_time, int32_t total_correction, int32_t total_elapsed);

private:
    std::string dir_;
};

// A run with the guest's fault library (tests/vm/helpers/vm-fault.c)
// preloaded, failing the steps of replacing the calibration file that
// faults names ("write", "fsync", "rename", each alone or as STEP@N): the
// program itself has no way to fail them on purpose.
RunOptions with_fault_library(const std::string& faults);

// UTF-8 text as code page 437: what kep shows in a UTF-8 locale, as the
// core wrote it (the C locale's ASCII has no upper half to show it in).
std::string utf8_to_cp437(const std::string& utf8);

// In a child that is to become kep (its descriptors and KEP_MACHINE set
// up): the rest of every test run's environment (KEP_HOST_CLOCK=readonly,
// LC_ALL=C), then the program argv_text names; exit code 127 when it
// cannot be started.
[[noreturn]] void exec_as_test_run(std::vector<std::string> argv_text);

}  // namespace kep_test

#endif
