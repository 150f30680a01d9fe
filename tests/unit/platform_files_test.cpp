#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/files.h"

#include "platform/linux/staged_rewrite.h"
#include "platform/platform.h"
#include "platform_child.h"

using platform::File;
using platform::FileMode;

namespace {

// SetUp only names the file and does not create it, so a test that needs one in place calls
// write() first.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the buffer itself, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kep-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/kep.dat";
    }
    void TearDown() override {
        // Some tests take the write permission from the folder, and without it an ordinary user
        // could not delete the entries inside.
        chmod(dir_.c_str(), 0700);
        std::filesystem::remove_all(dir_);
    }
    // Writes in place, without the layer under test. The temporary stream is closed at the end of
    // the statement, so the bytes can be read by path as soon as this returns.
    void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    // Opens the path anew on each call, so it shows whatever file the name stands for now, not
    // what an open File has pending. A missing file reads as "", so tests that care about
    // existence check it separately.
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // What the folder holds besides the file and its lock.
    std::string strays() const {
        std::string names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename();
            // Each name is followed by a space: "" means that nothing was left over, and a caller
            // that wants a single bare name cuts off the last character.
            if (name != "kep.dat" && name != "kep.dat.lock") names += name + " ";
        }
        return names;
    }
    static bool write_whole(File* f, const std::string& s) {
        return platform::file_write(f, s.data(), s.size()) == s.size();
    }

    std::string dir_, path_;
};

}  // namespace

// One sequence in which each mode works on what the previous one left: create makes 12 bytes,
// update replaces them with 4, and read then finds exactly those 4.
TEST_F(PlatformFiles, ModesBehaveLikeTheCLibrarysStreams) {
    EXPECT_FALSE(std::filesystem::exists(path_));
    // Neither mode may create the file, so both must fail while the name does not exist.
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::read), nullptr);
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::update), nullptr);

    File* f = linux_platform::files::open(path_, FileMode::create);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path_));  // nothing in place before the close
    EXPECT_TRUE(write_whole(f, "0123456789AB"));
    EXPECT_TRUE(platform::file_commit(f));
    EXPECT_EQ(bytes(), "0123456789AB");
    EXPECT_TRUE(std::filesystem::exists(path_));

    // "rb+": read, go back, overwrite the start. The new file holds what
    // was written: bytes past it are never copied into it (the file might
    // be somebody else's).
    f = linux_platform::files::open(path_, FileMode::update);
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(platform::file_read(f, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_TRUE(platform::file_rewind(f));
    EXPECT_TRUE(write_whole(f, "abcd"));
    EXPECT_EQ(bytes(), "0123456789AB");  // still the old contents
    EXPECT_TRUE(platform::file_commit(f));
    EXPECT_EQ(bytes(), "abcd");

    // Reading past the end returns what there is.
    f = linux_platform::files::open(path_, FileMode::read);
    ASSERT_NE(f, nullptr);
    // Asks for 16 bytes and gets the 4 that exist; the next read gets 0, which is the end of the
    // file and not an error.
    EXPECT_EQ(platform::file_read(f, buffer, sizeof buffer), 4u);
    EXPECT_EQ(platform::file_read(f, buffer, sizeof buffer), 0u);
    // A File opened for reading accepts no bytes, and the refused write does not make the commit
    // below fail.
    EXPECT_EQ(platform::file_write(f, "x", 1), 0u);
    EXPECT_TRUE(platform::file_commit(f));
    EXPECT_EQ(strays(), "");
}

TEST_F(PlatformFiles, AReplacedFileKeepsItsPermissions) {
    write("old contents");
    // The replacement is a new file, so its mode has to be carried over from the old one. The mask
    // 07777 below removes the file type bits that stat returns along with the permissions.
    chmod(path_.c_str(), 0640);
    File* f = linux_platform::files::open(path_, FileMode::create);
    ASSERT_NE(f, nullptr);
    write_whole(f, "new");
    EXPECT_TRUE(platform::file_commit(f));
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(bytes(), "new");
}

// A replacement by rename would bring a new inode under the name. The same inode number before and
// after therefore shows that the commit did not swap the file, which equal contents alone could
// not show.
TEST_F(PlatformFiles, AnUpdateThatWritesNothingLeavesTheFileAlone) {
    write("twelve bytes");
    struct stat before {};
    stat(path_.c_str(), &before);
    File* f = linux_platform::files::open(path_, FileMode::update);
    ASSERT_NE(f, nullptr);
    char buffer[12];
    platform::file_read(f, buffer, sizeof buffer);
    EXPECT_TRUE(platform::file_commit(f));
    struct stat after {};
    stat(path_.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// Prepared, the new contents lie complete beside the file, and only the
// close's rename puts them in place; a discard leaves no trace.
TEST_F(PlatformFiles, APreparedReplacementWaitsOnlyForTheRename) {
    write("old contents");
    // The discard has to come first: it leaves "old contents" in place, which the commit round
    // still expects to find before its own rename.
    for (const bool commit : {false, true}) {
        File* f = linux_platform::files::open(path_, FileMode::update);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(write_whole(f, "NEW CONTENTS"));
        ASSERT_TRUE(platform::file_stage(f));
        EXPECT_TRUE(platform::file_stage(f));  // once prepared, it stays so
        EXPECT_EQ(bytes(), "old contents");
        const std::string staged = strays();
        ASSERT_NE(staged, "");
        // The stage leaves one stray, listed as its name plus a space; substr drops that space to
        // get a path that can be opened.
        std::ifstream in(dir_ + "/" + staged.substr(0, staged.size() - 1), std::ios::binary);
        std::ostringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), "NEW CONTENTS");
        if (commit) {
            EXPECT_TRUE(platform::file_commit(f));
            EXPECT_EQ(bytes(), "NEW CONTENTS");
        } else {
            // Closing without a commit is the discard, even when the contents are already staged.
            platform::file_close(f);
            EXPECT_EQ(bytes(), "old contents");
        }
        EXPECT_EQ(strays(), "");
    }
    // A create discarded creates nothing.
    std::filesystem::remove(path_);
    File* f = linux_platform::files::open(path_, FileMode::create);
    ASSERT_NE(f, nullptr);
    write_whole(f, "never");
    ASSERT_TRUE(platform::file_stage(f));
    platform::file_close(f);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(strays(), "");
}

// A read-only file can be read, but neither opened for update nor
// replaced, even by the superuser (as with DOS's read-only attribute).
TEST_F(PlatformFiles, AReadOnlyFileFailsAtOpenForWriting) {
    write("twelve bytes");
    chmod(path_.c_str(), 0444);
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::update), nullptr);
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::create), nullptr);
    File* f = linux_platform::files::open(path_, FileMode::read);
    ASSERT_NE(f, nullptr);
    platform::file_commit(f);
    EXPECT_EQ(bytes(), "twelve bytes");
}

// The file itself stays writable here, so the refusal can come only from the folder, whose mode
// 0555 forbids making or renaming entries. It has to show at open, before a caller has done work
// that could not be saved; reading needs no such right.
TEST_F(PlatformFiles, AFolderThatRefusesTheRenameFailsAtOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser may rename in any folder";
    write("twelve bytes");
    chmod(dir_.c_str(), 0555);
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::update), nullptr);
    EXPECT_EQ(linux_platform::files::open(path_, FileMode::create), nullptr);
    EXPECT_NE(linux_platform::files::open(path_, FileMode::read), nullptr);
}

TEST_F(PlatformFiles, TheLockSerialisesReadModifyWriteBetweenProcesses) {
    // Four zero bytes are the counter's starting value, 0.
    write(std::string(4, '\0'));
    // The lock has to cover everything from the open to the commit. Without it both processes
    // could read 7 and both commit 8, and one increment would be lost. Exit code 1 means the open
    // failed, 2 that the commit did.
    auto increments = [this] {
        for (int i = 0; i < 200; ++i) {
            linux_platform::files::lock(path_);
            File* f = linux_platform::files::open(path_, FileMode::update);
            if (f == nullptr) _exit(1);
            uint32_t n = 0;
            platform::file_read(f, &n, sizeof n);
            ++n;
            platform::file_rewind(f);
            platform::file_write(f, &n, sizeof n);
            if (!platform::file_commit(f)) _exit(2);
            linux_platform::files::calibration_lock_release();
        }
    };
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            increments();
            // Leaves with _exit, so that the child does not go on to run the remaining tests or
            // flush output buffers inherited from the parent.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string b = bytes();
    ASSERT_EQ(b.size(), 4u);
    uint32_t n = 0;
    memcpy(&n, b.data(), 4);
    // Two children with 200 increments each: a smaller number means that updates overwrote each
    // other.
    EXPECT_EQ(n, 400u);
    EXPECT_EQ(strays(), "");
}

// A run that took the lock of a file whose name was given to another lock
// meanwhile (the lock replaced between its open and its flock) holds
// nothing: it takes the lock again, so that two runs never both hold one.
// Here a third process keeps replacing the lock as a holder may: it takes
// it, removes its name, and lets it go.
TEST_F(PlatformFiles, ALockReplacedBetweenOpenAndFlockIsTakenAgain) {
    write(std::string(4, '\0'));
    const std::string lock = path_ + ".lock";
    const pid_t replacer = fork();
    if (replacer == 0) {
        for (;;) {
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0) continue;
            flock(fd, LOCK_EX);
            unlink(lock.c_str());
            usleep(200);
            close(fd);
        }
    }
    auto increments = [this] {
        for (int i = 0; i < 300; ++i) {
            if (!linux_platform::files::lock(path_)) _exit(3);
            File* f = linux_platform::files::open(path_, FileMode::update);
            if (f == nullptr) _exit(1);
            uint32_t n = 0;
            platform::file_read(f, &n, sizeof n);
            ++n;
            platform::file_rewind(f);
            platform::file_write(f, &n, sizeof n);
            if (!platform::file_commit(f)) _exit(2);
            linux_platform::files::calibration_lock_release();
        }
    };
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            increments();
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    kill(replacer, SIGKILL);
    waitpid(replacer, nullptr, 0);
    const std::string b = bytes();
    ASSERT_EQ(b.size(), 4u);
    uint32_t n = 0;
    memcpy(&n, b.data(), 4);
    EXPECT_EQ(n, 600u);
}

// Without the right to make "kep.dat.lock" the folder itself is locked.
TEST_F(PlatformFiles, TheLockHoldsOffAnotherProcessUntilReleased) {
    write("x");
    // The superuser is not bound by the folder's mode, so only an ordinary user's run gets the
    // case without a lock file.
    if (geteuid() != 0) chmod(dir_.c_str(), 0555);
    // Taken before the fork, so the child is sure to find the lock held when it asks.
    linux_platform::files::lock(path_);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const uint32_t start = platform::elapsed_milliseconds();
        linux_platform::files::lock(path_);
        const uint32_t waited = platform::elapsed_milliseconds() - start;
        (void)!::write(report[1], &waited, sizeof waited);
        _exit(0);
    }
    usleep(300 * 1000);
    linux_platform::files::calibration_lock_release();
    uint32_t waited = 0;
    ASSERT_EQ(read(report[0], &waited, sizeof waited), static_cast<ssize_t>(sizeof waited));
    waitpid(child, nullptr, 0);
    // The parent holds the lock for 300 ms after the fork; the 50 ms of slack allow for the
    // child's late start. The upper bound catches a child that keeps waiting long after the
    // release.
    EXPECT_GE(waited, 250u);
    EXPECT_LT(waited, 3000u);
}

TEST_F(PlatformFiles, AKillAtAnyMomentLeavesTheOldOrTheNewContents) {
    const std::string a(12, 'a'), b(12, 'b');
    write(a);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0;; ++i) {
                File* f = linux_platform::files::open(path_, FileMode::create);
                if (f == nullptr) _exit(1);
                // Starts with b, which differs from the a's first in place, and then alternates,
                // so that a half-finished rewrite would show as a mixture or a short file.
                const std::string& s = i % 2 ? a : b;
                // One byte per call gives the kill many points at which to land inside a rewrite.
                for (char c : s) platform::file_write(f, &c, 1);
                platform::file_commit(f);
            }
        }
        // Varies the moment of the kill between 1 and 10 ms: round 0 waits 1000 microseconds,
        // round 1 waits 8919, round 2 waits 7838. As 7919 and 9000 share no factor, no delay
        // repeats within the 40 rounds.
        usleep(static_cast<useconds_t>(1000 + (round * 7919) % 9000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string now = bytes();
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": \"" << now << "\"";
    }
    // What the killed runs left behind goes with the next rewrite.
    File* f = linux_platform::files::open(path_, FileMode::create);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(write_whole(f, a));
    EXPECT_TRUE(platform::file_commit(f));
    EXPECT_EQ(strays(), "");
}

// The staged temporary: beside the file, hidden, within NAME_MAX, never
// the same name twice, with the final mode and owner before its contents
// are in it, and the file itself untouched until the commit.
TEST_F(PlatformFiles, AStagedRewriteIsPrivateUntilItsCommit) {
    // 0444 has to stay last: the commit keeps the mode, and an ordinary user's write() could not
    // open a read-only file at the start of another round.
    for (mode_t mode : {0600u, 0640u, 0444u}) {
        write("old contents");
        chmod(path_.c_str(), mode);
        // Two rewrites of the same path are staged at once, so they must not share a temporary,
        // and dropping the second must not disturb the first.
        linux_platform::StagedFile first, second;
        ASSERT_TRUE(linux_platform::stage_file(path_, "new", 3, &first));
        ASSERT_TRUE(linux_platform::stage_file(path_, "new", 3, &second));
        EXPECT_NE(first.temporary, second.temporary);
        for (const linux_platform::StagedFile* staged : {&first, &second}) {
            const std::string name = staged->temporary.substr(dir_.size() + 1);
            EXPECT_EQ(staged->temporary.substr(0, dir_.size() + 1), dir_ + "/");
            EXPECT_EQ(name[0], '.');
            EXPECT_LE(name.size(), static_cast<size_t>(NAME_MAX));
            struct stat st {};
            ASSERT_EQ(stat(staged->temporary.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << name;
        }
        EXPECT_EQ(bytes(), "old contents");
        linux_platform::discard_file(&second);
        ASSERT_TRUE(linux_platform::commit_file(&first));
        EXPECT_EQ(bytes(), "new");
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(strays(), "");
    }
    // A name of NAME_MAX characters still has a temporary within it.
    const std::string longest = dir_ + "/" + std::string(NAME_MAX, 'n');
    ASSERT_TRUE(linux_platform::replace_file(longest, "x", 1));
    // strays() excuses only kep.dat and its lock, so the long file itself is listed; anything
    // beyond it would be a leftover.
    EXPECT_EQ(strays(), std::string(NAME_MAX, 'n') + " ");
}

// Every signal whose default ends the process removes the staged temporary
// (SIGPWR, SIGSTKFLT and the real-time ones once left it behind). The
// handlers are there only while something is to be given back: after the
// commit each signal has the disposition found before, and one found
// ignored stays ignored throughout.
TEST_F(PlatformFiles, EveryEndingSignalRemovesTheTemporaryAndTheHandlersGoWithIt) {
    write("old contents");
    for (int signal_number : {SIGTERM, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX}) {
        const pid_t child = fork();
        if (child == 0) {
            linux_platform::StagedFile staged;
            if (!linux_platform::stage_file(path_, "new", 3, &staged)) _exit(1);
            raise(signal_number);
            // Reached only if the process outlived its signal. Removing the temporary is not
            // enough: the parent also checks that the child died of that very signal, as it would
            // have without a handler.
            _exit(2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << " " << status;
        EXPECT_EQ(strays(), "") << signal_number;
        EXPECT_EQ(bytes(), "old contents") << signal_number;
    }
    const auto handler = [](int s) {
        struct sigaction now {};
        // With no new action given, sigaction only reports the current one and changes nothing.
        sigaction(s, nullptr, &now);
        return now.sa_handler;
    };
    // Runs in a child so that the ignored SIGUSR2 and the handlers do not reach the test process.
    const platform_test::ChildResult r = platform_test::run_child([&] {
        // Has to come before the staging, which is when the handlers go in and an already ignored
        // signal must be passed over.
        signal(SIGUSR2, SIG_IGN);
        linux_platform::StagedFile staged;
        if (!linux_platform::stage_file(path_, "new", 3, &staged)) _exit(1);
        const bool held = handler(SIGPWR) != SIG_DFL && handler(SIGRTMAX) != SIG_DFL && handler(SIGUSR2) == SIG_IGN;
        if (!linux_platform::commit_file(&staged)) _exit(1);
        const bool released = handler(SIGPWR) == SIG_DFL && handler(SIGRTMAX) == SIG_DFL &&
                              handler(SIGTERM) == SIG_DFL && handler(SIGUSR2) == SIG_IGN;
        _exit(held ? (released ? 0 : 3) : 4);
    });
    EXPECT_EQ(r.code, 0) << "3: handlers left after the commit, 4: none while staged";
    EXPECT_EQ(bytes(), "new");
}
