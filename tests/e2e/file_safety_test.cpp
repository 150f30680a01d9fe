// Files that other users may have planted, when root runs kep: the
// calibration file and the virtual PC as links, hard links, devices, FIFOs
// and sockets, locks held by another, and reads and temporaries kept within
// bounds. Every row states what kep must answer and that nothing it must
// not touch changed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "bad_input_fixture.h"
#include "support/kep_runner.h"

using kep_test::Result;
using kep_test::RunOptions;

namespace {

using bad_input::BadInput;
using bad_input::kNowCode;
using bad_input::repeated;
namespace fs = std::filesystem;

// --- Files that other users may have planted, when root runs kep ------------------
//
// Each row is run by root against files that the user nobody could have
// made. They do not depend on fs.protected_symlinks: kep applies its own
// rule for links whatever the kernel's setting (this machine runs with it
// off, where the kernel alone would follow every link).

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

class PlantedFiles : public BadInput {
protected:
    void SetUp() override {
        BadInput::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "runs as root, and as nobody beside it";
        // The test's folder is root's; others may pass through it.
        chmod(dir().c_str(), 0711);
        chmod(calibration_path().c_str(), 0644);
        shared_ = dir() + "/shared";  // like /tmp
        fs::create_directory(shared_);
        chmod(shared_.c_str(), 01777);
        secret_folder_ = dir() + "/root-only";
        fs::create_directory(secret_folder_);
        chmod(secret_folder_.c_str(), 0700);
        secret_ = secret_folder_ + "/secret";
        kep_test::write_file(secret_, kSecret);
        chmod(secret_.c_str(), 0600);
    }

    void as_nobody(const std::string& command) {
        const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + quoted(command);
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    Result named(const std::string& dat, const std::vector<std::string>& args, double timeout = 10.0) {
        RunOptions o;
        o.env["KEP_DAT"] = dat;
        o.timeout_seconds = timeout;
        return run(args, o);
    }

    Result on_machine(const std::string& machine_file, const std::vector<std::string>& args) {
        RunOptions o;
        o.env["KEP_MACHINE"] = machine_file;
        o.timeout_seconds = 5.0;
        return run(args, o);
    }

    static std::string reason(const std::string& why) { return "Reason: " + why + ".\n"; }
    static std::string unable(const char* verb, const std::string& path) {
        return std::string("Unable to ") + verb + " calibration file " + path + "!\n";
    }

    void expect_secret_untouched(const std::string& row) {
        EXPECT_EQ(kep_test::read_file(secret_), kSecret) << row;
        struct stat st {};
        ASSERT_EQ(stat(secret_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << row;
    }

    const std::string kSecret = "top secret: " + std::string(100, 's');
    std::string shared_, secret_folder_, secret_;
};

// The four uses of the file and the verb of their message.
struct Use {
    std::vector<std::string> args;
    const char* verb;
};
const std::vector<Use> kUses = {{{"-v"}, "open"}, {{"-d"}, "open"}, {{"-rr", "-q"}, "open"}, {{"-n", "-q"}, "create"}};

TEST_F(PlantedFiles, OnlyRegularFilesAreReadOrReplaced) {
    const std::string device = dir() + "/devnull", fifo = dir() + "/fifo", socket_path = dir() + "/socket";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Row {
        std::string path;
        std::string why;
        bool writes;  // a fault would replace it: only private nodes
    };
    const std::string kDevice = "it is a device, not a regular file";
    const std::vector<Row> rows = {
        {device, kDevice, true},
        {fifo, "it is a FIFO, not a regular file", true},  // once: a run that hung for ever, holding the lock
        {socket_path, "it is a socket, not a regular file", true},
        {"/dev/null", kDevice, false},
        {"/dev/zero", kDevice, false},
    };
    for (const Row& row : rows) {
        for (const Use& use : kUses) {
            if (!row.writes && use.args[0] != "-v") continue;
            const auto start = std::chrono::steady_clock::now();
            const Result r = named(row.path, use.args, 5.0);
            const std::string shown = row.path + " " + use.args[0];
            EXPECT_FALSE(r.timed_out) << shown;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << shown;
            EXPECT_EQ(r.code, 255) << shown;
            EXPECT_EQ(r.err, unable(use.verb, row.path) + reason(row.why)) << shown;
            EXPECT_EQ(r.out, "") << shown;
            EXPECT_FALSE(fs::exists(row.path + ".lock")) << shown;
        }
    }
    // The monitor starting a calibration when it sees the clock set.
    for (const std::string& path : {device, fifo}) {
        const Result r =
            shell("KEP_DAT=" + quoted(path) +
                  " timeout 10 ./kep -q -n -m >/dev/null 2>.merr & pid=$!\n"
                  "for i in $(seq 10 40); do sleep 0.2; kill -0 $pid 2>/dev/null || break; ./kep -q 10:$i; done\n"
                  "wait $pid");
        EXPECT_EQ(r.code, 255) << path;
        // After the monitor's spinner (its console is standard error here).
        const std::string err = kep_test::read_file(dir() + "/.merr");
        const std::string message =
            unable("create", path) + reason(path == fifo ? "it is a FIFO, not a regular file" : kDevice);
        EXPECT_EQ(err.substr(err.size() < message.size() ? 0 : err.size() - message.size()), message) << path;
        fs::remove(dir() + "/.merr");
    }
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_fifo(fifo));
    close(listener);
    EXPECT_EQ(calibration_bytes(), kRecord);

    // The virtual PC's file likewise: /dev/zero was once read until memory ran out.
    for (const Row& row : rows) {
        const Result r = on_machine(row.path, {"-b"});
        EXPECT_FALSE(r.timed_out) << row.path;
        EXPECT_EQ(r.code, 255) << row.path;
        EXPECT_EQ(r.err, "Unable to read the virtual PC file " + row.path + ": " + row.why + "\n") << row.path;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-q", "10:00"}, {"-s"}}) {
        const Result r = on_machine(device, args);
        EXPECT_EQ(r.code, 255) << args[0];
        ASSERT_EQ(stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << args[0];
    }
}

TEST_F(PlantedFiles, ALinkOfAnotherUserIsNotFollowed) {
    const std::string link = shared_ + "/y.dat";
    as_nobody("ln -s " + secret_ + " " + link);
    const std::string why = reason("it is a symbolic link that belongs to another user (user 65534)");
    for (const Use& use : kUses) {
        const Result r = named(link, use.args);
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, unable(use.verb, link) + why) << use.args[0];
        EXPECT_EQ(r.out, "") << use.args[0];
        expect_secret_untouched(use.args[0]);
        EXPECT_TRUE(fs::is_symlink(link)) << use.args[0];
    }
    // A chain is refused at the first link not root's or the user's own.
    const std::string chain = shared_ + "/chain.dat";
    fs::create_symlink(link, chain);
    const Result r = named(chain, {"-rr", "-q"});
    EXPECT_EQ(r.err, unable("open", chain) + why);
    expect_secret_untouched("chain");
    // The virtual PC's file: the same rule.
    const std::string machine_link = shared_ + "/m";
    const std::string root_machine = secret_folder_ + "/m";
    kep_test::write_file(root_machine, machine());
    as_nobody("ln -s " + root_machine + " " + machine_link);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-b"}, {"-q", "10:00"}}) {
        const Result m = on_machine(machine_link, args);
        EXPECT_EQ(m.code, 255) << args[0];
        EXPECT_EQ(m.err, "Unable to read the virtual PC file " + machine_link +
                             ": it is a symbolic link that belongs to another user (user 65534)\n")
            << args[0];
        EXPECT_EQ(kep_test::read_file(root_machine), machine()) << args[0];
    }
    fs::remove(machine_link);
    fs::remove(root_machine);
    // Nothing was written in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared_), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(secret_folder_), fs::directory_iterator()), 1);
}

TEST_F(PlantedFiles, RootsOwnLinkIsFollowedAndStays) {
    // The file it points to is replaced in its own folder, keeping its mode.
    const std::string link = shared_ + "/mine.dat";
    fs::create_symlink(calibration_path(), link);
    chmod(calibration_path().c_str(), 0600);
    for (const Use& use : kUses) {
        set_calibration_bytes(kRecord);
        chmod(calibration_path().c_str(), 0600);
        const Result r = named(link, use.args);
        EXPECT_NE(r.code, 255) << use.args[0] << r.err;
        EXPECT_TRUE(fs::is_symlink(link)) << use.args[0];
        EXPECT_EQ(fs::read_symlink(link), calibration_path()) << use.args[0];
        // The record, and for -d the 8 bytes of what it carries to the next run.
        const size_t size = calibration_bytes().size();
        EXPECT_TRUE(size == 12u || (size == 20u && use.args[0] == std::string("-d"))) << use.args[0] << " " << size;
        struct stat st {};
        ASSERT_EQ(stat(calibration_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << use.args[0];
    }
    EXPECT_NE(calibration_bytes(), kRecord);
    // The lock lies beside the file, not beside the link.
    EXPECT_TRUE(fs::exists(calibration_path() + ".lock"));
    EXPECT_FALSE(fs::exists(link + ".lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(shared_), fs::directory_iterator()), 1);
    expect_no_temporary_files_but({"shared", "root-only"});
}

TEST_F(PlantedFiles, AFileWithOtherHardLinksIsNotSplitFromThem) {
    const std::string other = dir() + "/other-name";
    fs::create_hard_link(calibration_path(), other);
    const std::string why = reason("it has 2 hard links, and a rewrite would split it from the others");
    for (const Use& use : kUses) {
        const Result r = run(use.args);
        if (use.args[0] == "-v") {
            EXPECT_EQ(r.code, kNowCode) << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, unable(use.verb, calibration_path()) + why) << use.args[0];
        EXPECT_EQ(fs::hard_link_count(other), 2u) << use.args[0];
        EXPECT_EQ(calibration_bytes(), kRecord) << use.args[0];
    }
    // The virtual PC's file is not split either.
    const std::string before = machine();
    fs::create_hard_link(machine_path(), dir() + "/machine-too");
    const Result r = run({"-q", "10:00"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to write the virtual PC file " + machine_path() +
                         ": it has 2 hard links, and a rewrite would split it from the others\n");
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(fs::hard_link_count(machine_path()), 2u);
}

TEST_F(PlantedFiles, ALockFileIsNeverMadeThroughALink) {
    const std::string nologin = secret_folder_ + "/nologin";
    const std::string dat = shared_ + "/x.dat";
    as_nobody("ln -s " + nologin + " " + dat + ".lock");
    for (const Use& use : kUses) {
        if (use.args[0] != "-n" && use.args[0] != "-d") set_calibration_bytes(kRecord);
        const Result r = named(dat, use.args);
        EXPECT_FALSE(fs::exists(nologin)) << use.args[0];
        if (use.args[0] == "-v") continue;  // a view takes no lock
        if (use.args[0] == "-d" || use.args[0] == "-rr") {
            // No file there: -d says so, -rr starts a new calibration.
            if (!fs::exists(dat) && use.args[0] == "-d") continue;
        }
        EXPECT_EQ(r.code, 255) << use.args[0];
        EXPECT_EQ(r.err, "kep: Unable to lock " + dat + ".lock: it is a symbolic link.\n") << use.args[0];
        EXPECT_FALSE(fs::exists(dat)) << use.args[0];
    }
    // The virtual PC's lock: the same.
    const std::string m = shared_ + "/m";
    kep_test::write_file(m, machine());
    as_nobody("ln -s " + nologin + " " + m + ".lock");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-b"}, {"-q", "10:00"}}) {
        const Result r = on_machine(m, args);
        EXPECT_EQ(r.code, 255) << args[0];
        EXPECT_EQ(r.err, "kep: Unable to lock " + m + ".lock: it is a symbolic link.\n") << args[0];
        EXPECT_FALSE(fs::exists(nologin)) << args[0];
    }
    // A lock that is no regular file.
    fs::remove(calibration_path() + ".lock");
    ASSERT_EQ(mkfifo((calibration_path() + ".lock").c_str(), 0644), 0);
    const Result r = run({"-rr", "-q"}, RunOptions{});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "kep: Unable to lock " + calibration_path() + ".lock: it is not a regular file.\n");
    EXPECT_EQ(calibration_bytes(), kRecord);
}

TEST_F(PlantedFiles, ALockHeldByAnotherEndsTheRunInsteadOfGoingOnWithout) {
    const std::string lock = calibration_path() + ".lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    RunOptions o;
    o.timeout_seconds = 30;
    const auto start = std::chrono::steady_clock::now();
    const Result r = run({"-rr", "-q"}, o);
    const auto waited = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "kep: Unable to lock " + lock + ": another process has held it for 10 seconds.\n");
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(calibration_bytes(), kRecord);
}

// In a folder like /tmp, a lock that another user made first and holds is
// no lock on root's record: it is replaced (root's own takes its name), and
// the run goes on at once rather than waiting out the bound. Who may write
// the record (root's own user here) decides: a record others may write
// keeps the wait for a lock they hold.
TEST_F(PlantedFiles, AnotherUsersLockInAStickyFolderIsReplaced) {
    const std::string dat = shared_ + "/k.dat", lock = dat + ".lock";
    for (const mode_t record_mode : {0644u, 0666u}) {
        kep_test::write_file(dat, kRecord);
        chmod(dat.c_str(), record_mode);
        fs::remove(lock);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        close(ready[1]);
        const auto start = std::chrono::steady_clock::now();
        const Result r = named(dat, {"-rr", "-q"}, 30.0);
        const auto waited = std::chrono::steady_clock::now() - start;
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        if (record_mode == 0644) {
            EXPECT_EQ(r.code, kNowCode) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_LT(waited, std::chrono::seconds(3));
            struct stat st {};
            ASSERT_EQ(lstat(lock.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.err, "kep: Unable to lock " + lock + ": another process has held it for 10 seconds.\n");
            EXPECT_EQ(kep_test::read_file(dat), kRecord);
        }
        // Nothing left beside them: no replaced lock, no stray name.
        EXPECT_EQ(std::distance(fs::directory_iterator(shared_), fs::directory_iterator()), 2) << record_mode;
    }
}

TEST_F(PlantedFiles, ReadsAreBounded) {
    // A 2 GiB sparse calibration file: only its record is read.
    fs::resize_file(calibration_path(), 2ull << 30);
    const auto start = std::chrono::steady_clock::now();
    // (AddressSanitizer reserves terabytes of address space: no ulimit -v.)
    Result r = shell(std::string(kAddressSanitizer ? "" : "ulimit -v 200000; ") + "./kep -v >/dev/null");
    EXPECT_EQ(r.code, kNowCode) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    fs::resize_file(calibration_path(), 12);

    // A machine file beyond the limit is refused by its size; one just
    // within it is read.
    const std::string big = dir() + "/big";
    kep_test::write_file(big, machine());
    fs::resize_file(big, 2ull << 30);
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to read the virtual PC file " + big + ": it is larger than 1 MiB, the limit\n");
    kep_test::write_file(big, machine() + std::string(1024 * 1024 - machine().size(), '\n'));
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, kNowCode) << r.err;
    kep_test::write_file(big, machine() + std::string(1024 * 1024 + 1 - machine().size(), '\n'));
    r = on_machine(big, {"-b"});
    EXPECT_EQ(r.code, 255);

    // Short of memory: a message and 255 (or success), never an abort on
    // an uncaught exception. A limit below what the loader needs fails
    // before kep runs at all (127).
    if (kAddressSanitizer) return;
    kep_test::write_file(big, machine() + repeated("# a comment line\n", 60000));
    bool ran_out = false;
    for (int limit = 4000; limit <= 64000; limit += 2000) {
        r = shell("ulimit -v " + std::to_string(limit) + "; KEP_MACHINE=big ./kep -b >/dev/null");
        const std::string shown = "ulimit -v " + std::to_string(limit) + ": " + r.err;
        EXPECT_TRUE(r.code == kNowCode || r.code == 255 || r.code == 127) << shown << r.code;
        if (r.code == 255) {
            EXPECT_EQ(r.err, "kep: out of memory\n") << shown;
            ran_out = true;
        }
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << shown;
    }
    EXPECT_TRUE(ran_out);
}

TEST_F(PlantedFiles, TemporariesAreUnpredictableShortAndCleanedUp) {
    // A name of 250 characters is valid; its temporary must be too.
    const std::string long_name = dir() + "/" + std::string(250, 'k');
    Result r = named(long_name, {"-n", "-q"});
    EXPECT_NE(r.code, 255) << r.err;
    EXPECT_EQ(kep_test::read_file(long_name).size(), 12u);
    r = named(long_name, {"-rr", "-q"});
    EXPECT_NE(r.code, 255) << r.err;
    fs::remove(long_name);
    fs::remove(long_name + ".lock");

    // What killed runs left: this user's temporaries of processes that are
    // gone are removed; another user's, and a running process's, stay.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = dir() + "/.kep.dat.kep-" + std::to_string(gone) + "-Ab3dE6";
    const std::string running = dir() + "/.kep.dat.kep-" + std::to_string(getpid()) + "-Ab3dE6";
    const std::string others = dir() + "/.kep.dat.kep-" + std::to_string(gone) + "-Zz9yX8";
    for (const std::string& name : {stale, running, others}) kep_test::write_file(name, "half");
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    r = run({"-rr", "-q"});
    EXPECT_EQ(r.code, kNowCode) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(others));

    // Also by a run that takes the lock and then writes nothing, as one
    // that finds its killed predecessor's step made: -d on the host while a
    // calibration is in progress (started a day ago, nothing to correct).
    const uint32_t started = static_cast<uint32_t>(time(nullptr) - 315532800 - 86400);
    std::string record(12, '\0');
    for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(started >> (8 * i));
    kep_test::write_file(calibration_path(), record);
    kep_test::write_file(stale, "half");
    RunOptions host;
    host.unset_env = {"KEP_MACHINE"};
    r = run({"-d"}, host);
    EXPECT_NE(r.code, 255) << r.err;
    EXPECT_EQ(kep_test::read_file(calibration_path()), record) << "nothing to write";
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(others));
    fs::remove(running);
    fs::remove(others);
    expect_no_temporary_files_but({"shared", "root-only"});
}

TEST_F(PlantedFiles, AsRootTheClockIsSetOnlyFromAFileNoOtherUserCouldHaveWritten) {
    // -d would move the virtual PC's clock; a refusal comes before that.
    const std::string before = machine();
    const std::string open_folder = dir() + "/open", their_folder = dir() + "/theirs";
    fs::create_directory(open_folder);
    chmod(open_folder.c_str(), 0777);
    fs::create_directory(their_folder);
    chmod(their_folder.c_str(), 0755);
    ASSERT_EQ(chown(their_folder.c_str(), 65534, 65534), 0);
    struct Row {
        const char* what;
        std::string file;
        std::function<void(const std::string&)> make;
        std::string why;  // "": trusted
    };
    const auto owned_by_nobody = [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); };
    const auto mode = [](mode_t m) { return [m](const std::string& f) { chmod(f.c_str(), m); }; };
    const std::vector<Row> rows = {
        // Once moved the clock by 1,825 days.
        {"another user's file beside the program", calibration_path(), owned_by_nobody,
         "it belongs to user 65534, not to root"},
        {"a file anybody may write", calibration_path(), mode(0666), "users other than root may write it"},
        {"a file its group may write", calibration_path(),
         [](const std::string& f) {
             chmod(f.c_str(), 0664);
             ASSERT_EQ(chown(f.c_str(), 0, 65534), 0);
         },
         "users other than root may write it"},
        {"in a folder anybody may write", open_folder + "/k.dat", mode(0644),
         "other users may write the folder " + open_folder},
        {"in another user's folder", their_folder + "/k.dat", mode(0644),
         "the folder " + their_folder + " belongs to user 65534"},
        {"root's file, group root may write", calibration_path(), mode(0664), ""},
        {"root's file in a sticky folder like /tmp", shared_ + "/k.dat", mode(0644), ""},
    };
    for (const Row& row : rows) {
        set_machine(before);
        kep_test::write_file(row.file, kRecord);
        chmod(row.file.c_str(), 0644);
        row.make(row.file);
        const Result view = named(row.file, {"-v"});
        EXPECT_EQ(view.code, kNowCode) << row.what << ": " << view.err;
        const Result r = named(row.file, {"-d"});
        if (row.why.empty()) {
            EXPECT_NE(r.code, 255) << row.what;
            EXPECT_EQ(r.err, "") << row.what;
            EXPECT_NE(machine(), before) << row.what;
            EXPECT_NE(kep_test::read_file(row.file), kRecord) << row.what;
        } else {
            EXPECT_EQ(r.code, 255) << row.what;
            EXPECT_EQ(r.err, "Calibration file " + row.file + " is not used to set the clock: " + row.why + ".\n")
                << row.what;
            EXPECT_EQ(r.out, "") << row.what;
            EXPECT_EQ(machine(), before) << row.what;
            EXPECT_EQ(kep_test::read_file(row.file), kRecord) << row.what;
        }
        (void)!chown(row.file.c_str(), 0, 0);
    }
}

// === Planted by nobody, second part: ACLs, folder links, locks others could
// hold, an ended or hung-up console, every ending signal, C1 controls ========
//
// Rows as above: root runs kep against what nobody could plant (the host's
// fs.protected_symlinks is left as it is; the guest case planted.sh runs
// the link rows with it 0 and 1), and a refusal changes neither the virtual
// PC's clock nor the record.

// POSIX ACLs in the kernel's form (the "system.posix_acl_*" attributes).
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr uint32_t kAclNoId = 0xFFFFFFFF;

std::string acl_bytes(const std::vector<AclEntry>& entries) {
    std::string raw("\x02\x00\x00\x00", 4);
    for (const AclEntry& e : entries) {
        const unsigned char b[8] = {static_cast<unsigned char>(e.tag),      static_cast<unsigned char>(e.tag >> 8),
                                    static_cast<unsigned char>(e.perm),     static_cast<unsigned char>(e.perm >> 8),
                                    static_cast<unsigned char>(e.id),       static_cast<unsigned char>(e.id >> 8),
                                    static_cast<unsigned char>(e.id >> 16), static_cast<unsigned char>(e.id >> 24)};
        raw.append(reinterpret_cast<const char*>(b), 8);
    }
    return raw;
}

// owner, then the named entries, the owning group, the mask and others.
std::vector<AclEntry> acl(uint16_t owner, std::vector<AclEntry> named, uint16_t group, uint16_t mask, uint16_t other) {
    std::vector<AclEntry> all{{kAclUserObj, owner, kAclNoId}};
    std::vector<AclEntry> users, groups;
    for (const AclEntry& e : named) (e.tag == kAclUser ? users : groups).push_back(e);
    all.insert(all.end(), users.begin(), users.end());
    all.push_back({kAclGroupObj, group, kAclNoId});
    all.insert(all.end(), groups.begin(), groups.end());
    all.push_back({kAclMask, mask, kAclNoId});
    all.push_back({kAclOther, other, kAclNoId});
    return all;
}

int set_acl(const std::string& path, const std::vector<AclEntry>& entries, bool for_new_files = false) {
    const std::string raw = acl_bytes(entries);
    const char* name = for_new_files ? "system.posix_acl_default" : "system.posix_acl_access";
    return setxattr(path.c_str(), name, raw.data(), raw.size(), 0) == 0 ? 0 : errno;
}

bool has_access_acl(const std::string& path) {
    return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

class PlantedAgain : public PlantedFiles {
protected:
    void SetUp() override {
        PlantedFiles::SetUp();
        if (IsSkipped()) return;
        // Whether this file system keeps ACLs at all.
        acls_ = set_acl(dir(), acl(7, {}, 1, 1, 1)) == 0;
        if (acls_) removexattr(dir().c_str(), "system.posix_acl_access");
        chmod(dir().c_str(), 0711);
    }

    // Whether nobody may write path (test -w as nobody).
    bool nobody_may_write(const std::string& path) {
        const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups test -w " + quoted(path);
        return std::system(line.c_str()) == 0;
    }

    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    }
    static uid_t owner_of(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    }

    bool acls_ = false;
};

TEST_F(PlantedAgain, AnAclThatLetsAnotherUserWriteIsSeenAsModeBitsAre) {
    if (!acls_) GTEST_SKIP() << "the file system keeps no POSIX ACLs";
    const std::string before = machine();
    const std::string acl_folder = dir() + "/acl-folder", sticky_folder = dir() + "/acl-sticky";
    for (const std::string& f : {acl_folder, sticky_folder}) fs::create_directory(f);
    chmod(acl_folder.c_str(), 0755);
    chmod(sticky_folder.c_str(), 01755);
    const uint16_t rw = 6, r = 4, rwx = 7, rx = 5;
    struct Row {
        const char* what;
        std::string file;
        std::string acl_on;  // the file or folder that gets the ACL
        std::vector<AclEntry> entries;
        std::string why;  // "": trusted
    };
    const std::vector<Row> rows = {
        // Once stepped the clock a year back: the mode read 0664, group root.
        {"a named user", calibration_path(), calibration_path(), acl(rw, {{kAclUser, rw, 65534}}, r, rw, r),
         "its ACL lets user 65534 write it"},
        {"a named group", calibration_path(), calibration_path(), acl(rw, {{kAclGroup, rw, 65534}}, r, rw, r),
         "its ACL lets group 65534 write it"},
        {"all users", calibration_path(), calibration_path(), acl(rw, {{kAclUser, r, 0}}, r, r, rw),
         "its ACL lets all users write it"},
        {"a named user in a folder's ACL", acl_folder + "/k.dat", acl_folder,
         acl(rwx, {{kAclUser, rwx, 65534}}, rx, rwx, rx),
         "the ACL of the folder " + acl_folder + " lets user 65534 write it"},
        {"a named user whose write the mask takes away", calibration_path(), calibration_path(),
         acl(rw, {{kAclUser, rw, 65534}}, r, r, r), ""},
        {"root and group root named", calibration_path(), calibration_path(),
         acl(rw, {{kAclUser, rw, 0}, {kAclGroup, rw, 0}}, rw, rw, r), ""},
        {"a named user in a sticky folder's ACL", sticky_folder + "/k.dat", sticky_folder,
         acl(rwx, {{kAclUser, rwx, 65534}}, rx, rwx, rx), ""},
    };
    for (const Row& row : rows) {
        set_machine(before);
        kep_test::write_file(row.file, kRecord);
        chmod(row.file.c_str(), 0644);
        ASSERT_EQ(set_acl(row.acl_on, row.entries), 0) << row.what;
        // The ACL really is what lets nobody in, or not.
        EXPECT_EQ(nobody_may_write(row.acl_on), !row.why.empty() || row.acl_on == sticky_folder) << row.what;
        const Result view = named(row.file, {"-v"});
        EXPECT_EQ(view.code, kNowCode) << row.what << ": " << view.err;
        const Result d = named(row.file, {"-d"});
        if (row.why.empty()) {
            EXPECT_NE(d.code, 255) << row.what << ": " << d.err;
            EXPECT_NE(machine(), before) << row.what;
        } else {
            EXPECT_EQ(d.code, 255) << row.what;
            EXPECT_EQ(d.err, "Calibration file " + row.file + " is not used to set the clock: " + row.why + ".\n")
                << row.what;
            EXPECT_EQ(d.out, "") << row.what;
            EXPECT_EQ(machine(), before) << row.what;
            EXPECT_EQ(kep_test::read_file(row.file), kRecord) << row.what;
        }
        removexattr(row.acl_on.c_str(), "system.posix_acl_access");
        chmod(row.acl_on.c_str(), row.acl_on == row.file ? 0644 : row.acl_on == sticky_folder ? 01755 : 0755);
    }
}

TEST_F(PlantedAgain, AFoldersDefaultAclGivesKepsOwnFilesNone) {
    if (!acls_) GTEST_SKIP() << "the file system keeps no POSIX ACLs";
    const std::string folder = dir() + "/inherits";
    fs::create_directory(folder);
    chmod(folder.c_str(), 0755);
    // Every new file in it would let nobody write.
    ASSERT_EQ(set_acl(folder, acl(7, {{kAclUser, 7, 65534}}, 5, 7, 5), true), 0);
    const std::string dat = folder + "/k.dat";
    const mode_t mask = umask(0);
    umask(mask);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-n", "-q"}, {"-rr", "-q"}}) {
        const Result r = named(dat, args);
        EXPECT_NE(r.code, 255) << args[0] << ": " << r.err;
        for (const std::string& made : {dat, dat + ".lock"}) {
            EXPECT_FALSE(has_access_acl(made)) << args[0] << " " << made;
            EXPECT_FALSE(nobody_may_write(made)) << args[0] << " " << made;
        }
        EXPECT_EQ(mode_of(dat), 0666 & ~mask) << args[0];
        EXPECT_EQ(mode_of(dat + ".lock"), 0600u) << args[0];
    }
    // With a calibration to correct by, the record is trusted.
    kep_test::write_file(dat, kRecord);
    const std::string before = machine();
    const Result d = named(dat, {"-d"});
    EXPECT_NE(d.code, 255) << d.err;
    EXPECT_NE(machine(), before);
    // A record's own ACL (naming only root) stays with its rewrites.
    ASSERT_EQ(set_acl(dat, acl(6, {{kAclUser, 6, 0}}, 4, 6, 4)), 0);
    const std::string own = acl_bytes(acl(6, {{kAclUser, 6, 0}}, 4, 6, 4));
    const Result rr = named(dat, {"-rr", "-q"});
    EXPECT_NE(rr.code, 255) << rr.err;
    std::string kept(own.size(), '\0');
    EXPECT_EQ(getxattr(dat.c_str(), "system.posix_acl_access", kept.data(), kept.size()),
              static_cast<ssize_t>(own.size()));
    EXPECT_EQ(kept, own);
}

TEST_F(PlantedAgain, AFolderLinkOfAnotherUserIsNotFollowed) {
    // fs.protected_symlinks is what this machine has (0 here so far): the
    // guest case planted.sh runs these rows with 0 and 1.
    as_nobody("ln -s " + secret_folder_ + " " + shared_ + "/cal");
    as_nobody("ln -s " + dir() + " " + shared_ + "/up");
    fs::create_symlink(shared_ + "/cal", shared_ + "/mine");  // root's, to nobody's
    const std::string nobodys =
        "the folder " + shared_ + "/cal is a symbolic link that belongs to another user (user 65534)";
    struct Row {
        std::string named;
        std::string why;
    };
    const std::vector<Row> rows = {
        // Once reset root's record and made a lock beside it.
        {shared_ + "/cal/secret", nobodys},
        {shared_ + "/cal/kep.dat", nobodys},
        {shared_ + "/up/root-only/kep.dat",
         "the folder " + shared_ + "/up is a symbolic link that belongs to another user (user 65534)"},
        {shared_ + "/mine/kep.dat", nobodys},
    };
    for (const Row& row : rows) {
        for (const Use& use : kUses) {
            const Result r = named(row.named, use.args);
            const std::string shown = row.named + " " + use.args[0];
            EXPECT_EQ(r.code, 255) << shown;
            EXPECT_EQ(r.err, unable(use.verb, row.named) + reason(row.why)) << shown;
            EXPECT_EQ(r.out, "") << shown;
            expect_secret_untouched(shown);
            EXPECT_EQ(std::distance(fs::directory_iterator(secret_folder_), fs::directory_iterator()), 1) << shown;
        }
    }
    // The virtual PC's file: the same rule.
    const std::string root_machine = secret_folder_ + "/m";
    kep_test::write_file(root_machine, machine());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-b"}, {"-q", "10:00"}}) {
        const Result m = on_machine(shared_ + "/cal/m", args);
        EXPECT_EQ(m.code, 255) << args[0];
        EXPECT_EQ(m.err, "Unable to read the virtual PC file " + shared_ + "/cal/m: " + nobodys + "\n") << args[0];
        EXPECT_EQ(kep_test::read_file(root_machine), machine()) << args[0];
    }
    fs::remove(root_machine);
    EXPECT_EQ(calibration_bytes(), kRecord);

    // Root's own folder link is followed, the files made in its target.
    fs::create_symlink(secret_folder_, shared_ + "/ours");
    const Result ours = named(shared_ + "/ours/k.dat", {"-n", "-q"});
    EXPECT_NE(ours.code, 255) << ours.err;
    EXPECT_TRUE(fs::exists(secret_folder_ + "/k.dat"));
    EXPECT_TRUE(fs::exists(secret_folder_ + "/k.dat.lock"));
    // A loop of root's own links ends at the bound, at once.
    fs::create_symlink(shared_ + "/loop2", shared_ + "/loop1");
    fs::create_symlink(shared_ + "/loop1", shared_ + "/loop2");
    const auto start = std::chrono::steady_clock::now();
    const Result loop = named(shared_ + "/loop1/k.dat", {"-rr", "-q"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(loop.code, 255);
    EXPECT_EQ(loop.err, unable("open", shared_ + "/loop1/k.dat") + reason("it is a chain of too many symbolic links"));
}

TEST_F(PlantedAgain, OnlyWhoMayWriteTheRecordMayOpenItsLock) {
    const std::string lock = calibration_path() + ".lock";
    const auto nobody_can_lock = [&] {
        const std::string line =
            "setpriv --reuid=65534 --regid=65534 --clear-groups flock -n -s " + quoted(lock) + " true 2>/dev/null";
        return std::system(line.c_str()) == 0;
    };
    struct Row {
        const char* what;
        std::function<void()> plant;
        mode_t record_mode;
        mode_t lock_mode;
    };
    const std::vector<Row> rows = {
        {"a new lock", [&] { fs::remove(lock); }, 0644, 0600},
        // Once held by nobody for ever (flock needs only read access): every
        // root run waited 10 seconds and failed. Narrowed, not refused.
        {"an older lock of mode 0644", [&] { chmod(lock.c_str(), 0644); }, 0644, 0600},
        {"a lock that nobody owns and all may write",
         [&] {
             chmod(lock.c_str(), 0666);
             ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
         },
         0644, 0600},
        {"beside a record its group may write", [&] {}, 0664, 0660},
        {"beside a read-only record", [&] {}, 0444, 0600},
    };
    for (const Row& row : rows) {
        if (fs::exists(lock)) chmod(lock.c_str(), 0644);
        row.plant();
        set_calibration_bytes(kRecord);
        chmod(calibration_path().c_str(), row.record_mode);
        const Result r = run({"-rr", "-q"});
        if (row.record_mode == 0444) {
            // Read-only for everybody, as on DOS: refused after the lock.
            EXPECT_EQ(r.err, "Unable to open calibration file " + calibration_path() + "!\n") << row.what;
        } else {
            EXPECT_NE(r.code, 255) << row.what << ": " << r.err;
        }
        EXPECT_EQ(mode_of(lock), row.lock_mode) << row.what;
        EXPECT_EQ(owner_of(lock), 0u) << row.what;
        EXPECT_FALSE(nobody_can_lock()) << row.what;
    }
    chmod(calibration_path().c_str(), 0644);
    set_calibration_bytes(kRecord);
    // An ordinary user still views the record (no lock taken), and is told
    // why a calibration cannot be made, not that the lock failed.
    const std::string as_nobody_prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    Result r = shell(as_nobody_prefix + "./kep -v >/dev/null");
    EXPECT_EQ(r.code, kNowCode) << r.err;
    EXPECT_EQ(r.err, "");
    r = shell(as_nobody_prefix + "./kep -n -q");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to create calibration file " + calibration_path() + "!\n");
    EXPECT_EQ(calibration_bytes(), kRecord);
}

}  // namespace
