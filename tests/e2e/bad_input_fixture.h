// The fixture of the bad-input and file-safety tests: a frozen PC, a
// calibration file with one record, and the means to run kep from a shell
// script or as an ordinary user. The frozen PC shows
// "13:05:09  Tuesday, 3 July, 2001" and returns 78.
#ifndef KEP_TESTS_E2E_BAD_INPUT_FIXTURE_H
#define KEP_TESTS_E2E_BAD_INPUT_FIXTURE_H

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/kep_runner.h"

namespace bad_input {

using kep_test::KepTest;
using kep_test::Result;

namespace fs = std::filesystem;

inline constexpr char kNow[] = "13:05:09  Tuesday, 3 July, 2001\n";
inline constexpr int kNowCode = 78;

inline std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

class BadInput : public KepTest {
protected:
    void SetUp() override {
        KepTest::SetUp();
        set_calibration_bytes(kRecord);
    }

    // A calibration started at 2001-06-26 10:00:00 with one reference.
    const std::string kRecord = record(678016800, 30, 86430);

    std::string help(const std::string& screen) { return run({screen}).out; }

    // Runs a bash script in the test's folder with kep's environment; the
    // script redirects kep's own handles where a row needs it.
    // The script and what it reports live beside the folder, not in it: a
    // row may have made the folder read-only.
    Result shell(const std::string& script) {
        const std::string side = dir() + ".shell";
        fs::create_directories(side);
        const std::string file = side + "/script";
        kep_test::write_file(file, "export KEP_MACHINE=" + quoted(machine_path()) +
                                       " KEP_HOST_CLOCK=readonly LC_ALL=C\nunset LANG LANGUAGE\ncd " + quoted(dir()) +
                                       "\n" + script + " 2>" + quoted(side + "/err") + "\necho $? > " +
                                       quoted(side + "/code") + "\n");
        Result r;
        const int status = std::system(("bash " + quoted(file)).c_str());
        r.code = status == 0 ? std::stoi(kep_test::read_file(side + "/code")) : -1;
        r.err = kep_test::read_file(side + "/err");
        fs::remove_all(side);
        return r;
    }

    // Only the programs, the two files and their lock files: nothing
    // half-written is left behind.
    void expect_no_temporary_files() { expect_no_temporary_files_but({}); }
    void expect_no_temporary_files_but(const std::vector<std::string>& also) {
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "kep" || name == "kep-de" || name == "machine" || name == "kep.dat" ||
                        name == "machine.lock" || name == "kep.dat.lock" ||
                        std::find(also.begin(), also.end(), name) != also.end())
                << name;
        }
    }

    static std::string quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // The prefix that runs a command as an ordinary user, so that file
    // permissions hold even when the tests run as the superuser.
    std::string as_user() {
        if (geteuid() != 0) return "";
        fs::permissions(dir(), fs::perms::all, fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(dir())) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
        }
        return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
};

}  // namespace bad_input

#endif
