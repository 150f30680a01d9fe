// The tests' rule for giving up the right to set a clock: gone from the
// process that gives it up and from any program it runs later, even when
// that process is the superuser's.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform_child.h"
#include "support/clock_right.h"
#include "support/files.h"

namespace {

// Whether the capability sets of a /proc/<pid>/status text hold CAP_SYS_TIME:
// "E" effective, "P" permitted, "A" ambient, each or "-".
std::string clock_right_in(const std::string& status) {
    std::string held;
    for (const char* field : {"CapEff:", "CapPrm:", "CapAmb:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos) return "no " + std::string(field);
        const unsigned long long sets = strtoull(status.c_str() + at + strlen(field), nullptr, 16);
        held += (sets >> CAP_SYS_TIME) & 1 ? field[3] : '-';
    }
    return held;
}

TEST(ClockRight, IsGoneHereAndInEveryProgramRunLater) {
    const platform_test::ChildResult r = platform_test::run_child([] {
        if (!kep_test::drop_clock_right()) _exit(77);
        // What this process holds now, then what the program it becomes
        // holds (the superuser's would be given every right in its
        // bounding set).
        const std::string own = kep_test::read_file("/proc/self/status");
        printf("%s----\n", own.c_str());
        fflush(stdout);
        execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
        _exit(127);
    });
    if (r.code == 77) GTEST_SKIP() << "cannot give up the right to set clocks";
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t split = r.out.find("----\n");
    ASSERT_NE(split, std::string::npos) << r.out;
    EXPECT_EQ(clock_right_in(r.out.substr(0, split)), "---") << "this process";
    EXPECT_EQ(clock_right_in(r.out.substr(split)), "---") << "a program it became";
}

}  // namespace
