#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/arguments.h"
#include "platform/linux/process.h"
#include "platform/platform.h"
#include "platform/shared/codepage.h"
#include "platform_child.h"

using platform_test::run_child;

TEST(PlatformProcess, AFailedWriteOfStandardOutputIsReportedAndFails) {
    const auto full = run_child([] {
        const int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        platform::out_write("13:05:09\n", 9);
        platform::exit_program(78);
    });
    EXPECT_EQ(full.code, 255);
    EXPECT_EQ(full.err, "kep: cannot write standard output: No space left on device\n");

    const auto closed = run_child([] {
        close(1);
        linux_platform::start();
        open("/dev/null", O_RDONLY);  // a file opened later must not become standard output
        platform::out_write("13:05:09\n", 9);
        platform::exit_program(78);
    });
    EXPECT_EQ(closed.code, 255);
    EXPECT_EQ(closed.err, "kep: cannot write standard output: Bad file descriptor\n");

    // Nothing written, nothing to report.
    const auto quiet = run_child([] {
        close(1);
        linux_platform::start();
        platform::exit_program(78);
    });
    EXPECT_EQ(quiet.code, 78);
    EXPECT_EQ(quiet.err, "");
}

// The reader of a pipe gone before the first write (`kep | true`): the run
// fails, as every lost write does, but has nothing to tell (the shell's own
// tools end so too).
TEST(PlatformProcess, AReaderThatHasGoneEndsTheRunWithoutAMessage) {
    const auto gone = run_child([] {
        int ends[2];
        if (pipe(ends) != 0) _exit(99);
        close(ends[0]);
        dup2(ends[1], 1);
        linux_platform::start();  // ignores SIGPIPE, as every run does
        platform::out_write("13:05:09\n", 9);
        platform::exit_program(78);
    });
    EXPECT_EQ(gone.code, 255);
    EXPECT_EQ(gone.err, "");
}

TEST(PlatformProcess, TheEndOfTheRun) {
    const auto ok = run_child([] {
        platform::out_write("a", 1);
        platform::err_write("b", 1);
        platform::out_write("c\n", 2);
        platform::exit_program(256 + 7);  // only the low 8 bits reach the caller
    });
    EXPECT_EQ(ok.code, 7);
    EXPECT_EQ(ok.out, "ac\n");
    EXPECT_EQ(ok.err, "b");

    const auto failed = run_child([] {
        platform::out_write("report so far\n", 14);
        platform::fail("Unable to open calibration file /x/kep.dat!");
    });
    EXPECT_EQ(failed.code, 255);
    EXPECT_EQ(failed.out, "report so far\n");
    EXPECT_EQ(failed.err, "Unable to open calibration file /x/kep.dat!\n");
}

TEST(PlatformProcess, FormattingIsTheCLibrarys) {
    char text[8];
    EXPECT_EQ(platform::format(text, sizeof text, "%-3s|%02d|%.2f", "ab", 7, 1.5), 11);  // "ab |07|1.50"
    EXPECT_STREQ(text, "ab |07|");
}

// The core gets argv itself: ASCII arguments go on uncopied, and only one
// beyond ASCII is replaced, by its conversion.
TEST(PlatformProcess, OnlyArgumentsBeyondAsciiAreConverted) {
    // Static, as a process's argv outlives its run: the conversion is
    // never freed.
    static char program[] = "kep", term[] = "1s", plus[] = "+", format[] = "$H \x7f";
    static char word[] =
        "Gr\xc3\xbc\xc3\x9f"
        "e";
    static char* argv[] = {program, term, plus, format, word, nullptr};
    char* const given[] = {program, term, plus, format, word};
    char** core = linux_platform::arguments_for_core(5, argv);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(core[i], given[i]) << i;
    EXPECT_NE(core[4], given[4]);
    EXPECT_STREQ(core[4], codepage::host_to_cp437(word).c_str());
    EXPECT_EQ(core[5], nullptr);
}
