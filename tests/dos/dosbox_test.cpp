// Both DOS images under DOSBox, held to the Linux build: the same cases run
// in one DOSBox session per edition (its clock started at 2001-07-03
// 13:05:09 and running, DOSBox's country information: month-day-year, "-",
// ":", 12-hour clock, "," and ".") and through the Linux build against a
// virtual PC frozen at each second the session may have shown, with the
// same country. Standard output, with DOS's CR LF line ends, and the exit
// code must agree; so must the calibration file's bytes.
//
// The running clock and the monitor wait for a key or for the clock to be
// set: the resident helper NUDGE.COM does both from the timer and records
// what reached the console (the Linux build's console on the virtual PC is
// standard error) and the set date/time calls DOS received.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/dosbox_session.h"
#include "support/kep_runner.h"

namespace {

using kep_dos_test::DosResult;
using kep_dos_test::DosSession;
using kep_dos_test::NudgeReport;
using kep_test::Edition;
using kep_test::Result;

// The Linux build run to be held to the DOS build: in a UTF-8 locale (the
// C locale's ASCII has no upper half), its text turned back into code page
// 437, the DOS build's own.
kep_test::RunOptions like_dos(Edition e) {
    kep_test::RunOptions o;
    o.edition = e;
    o.env["LC_ALL"] = "C.UTF-8";
    return o;
}

constexpr char kStart[] = "2001-07-03 13:05:09";
constexpr char kCountry[] = "country: 0 - : 12 , .\n";

struct Case {
    const char* name;  // 7 characters at most, unique whatever the case: a DOS file name
    std::vector<std::string> arguments;
};

const std::vector<Case> kCases = {
    // Every default display, at each level.
    {"def", {}},
    {"b", {"-b"}},
    {"bb", {"-bb"}},
    {"a", {"-a"}},
    {"ab", {"-ab"}},
    {"abb", {"-abb"}},
    {"y", {"-y"}},
    {"yb", {"-yb"}},
    {"ybb", {"-ybb"}},
    {"w", {"-w"}},
    {"wb", {"-wb"}},
    {"wbb", {"-wbb"}},
    {"t", {"-t"}},
    {"tb", {"-tb"}},
    // Format codes and their prefixes.
    {"f1", {"-f", "$a;$A;$b;$B;$c;$C;$T"}},
    {"f2", {"-f", "$d;$D;$h;$H;$l;$m;$M;$n;$p;$s;$t;$w;$y;$Y"}},
    {"f3", {"-f", "$+C;$+T;$-d;$1m;$0h;$0d;$2y;$3y;$+2T;$0D;$1b;$3B;$$"}},
    {"f4", {"-f", "$-M;$1D;$0M;$+c;$2H;$3n;$1w"}},
    // The calculator.
    {"c1", {"10:00", "+", "1:30"}},
    {"c2", {"12/25/2001", "-", "7/3/2001"}},
    {"c3", {"12/25/2001", "-", "7/3/2001", "=d"}},
    {"c4", {"7/3/2001", "+", "100d"}},
    {"c5", {"1:00:00", "=s"}},
    {"c6", {"2/29/2000", "+", "1y"}},
    {"c7", {"23:59:59", "+", "2s"}},
    {"c8", {"10:00", "-", "20:30", "=m"}},
    // Help screens, redirected, and the default-format listing.
    {"help", {"-?"}},
    {"fhelp", {"-f?"}},
    {"fl", {"-fl"}},
    {"ehelp", {"-e?"}},
    {"chelp", {"=?"}},
    {"badopt", {"-z"}},
    // Exit codes.
    {"eweekd", {"-eD"}},
    {"eyear", {"-eY"}},
    {"eyday", {"-ey"}},
    {"emonth", {"-eM"}},
    {"eweek", {"-ew"}},
    {"eday", {"-ed"}},
    {"ehour", {"-eh"}},
    {"eminute", {"-em"}},
};

// Gives a test access to the Linux build outside a test body.
class LinuxKep : public kep_test::KepTest {
public:
    void TestBody() override {}
    using KepTest::calibration_bytes;
    using KepTest::calibration_path;
    using KepTest::dir;
    using KepTest::machine;
    using KepTest::machine_path;
    using KepTest::run;
    using KepTest::start;
    using KepTest::finish;
    using KepTest::set_calibration_bytes;
    using KepTest::set_machine;
    using KepTest::SetUp;
    using KepTest::TearDown;
};

std::string frozen_at(int seconds_after_start, const std::string& country = kCountry) {
    const int t = 13 * 3600 + 5 * 60 + 9 + seconds_after_start;  // may be before the start
    char when[32];
    std::snprintf(when, sizeof when, "2001-07-03 %02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return std::string("system: ") + when + ".00\nrtc: " + when + "\n" + country;
}

std::string image(Edition e) {
    return std::string(KEP_DOS_IMAGES) + (e == Edition::german ? "/de/KEP.COM" : "/en/KEP.COM");
}

// A calibrated record written by the Linux build: started a day before the
// session's moment, referenced once with the clock 30 seconds slow.
std::string linux_calibration;
// Referenced a day before the session's moment after a day in which the
// clock lost two minutes: -d in the session puts it two minutes on.
std::string drift_calibration;

// 2 minutes of BIOS timer ticks (18.2065 a second).
constexpr int kTwoMinutes = 120;
constexpr char kTwoMinutesOfTicks[] = "2185";

std::unique_ptr<DosSession> sessions[2];

std::unique_ptr<DosSession> make_session(Edition e) {
    auto s = std::make_unique<DosSession>(image(e));
    s->put_file("LINUX.DAT", linux_calibration);
    for (const Case& c : kCases) s->add(c.name, c.arguments);
    s->command("IF EXIST KEP.DAT DEL KEP.DAT");
    s->add("vnone", {"-v"});
    s->add("new", {"-n"});
    s->command("COPY KEP.DAT NEW.DAT > NUL");
    s->add("vnew", {"-v"});
    s->command("COPY LINUX.DAT KEP.DAT > NUL");
    s->add("vlinux", {"-v"});
    s->add("rr", {"-rr"});
    s->command("COPY KEP.DAT RR.DAT > NUL");
    s->command("COPY LINUX.DAT KEP.DAT > NUL");
    s->add("rtime", {"-r", "13:06"});
    s->command("COPY KEP.DAT RTIME.DAT > NUL");
    // Found beside the program from another directory too.
    s->command("COPY LINUX.DAT KEP.DAT > NUL");
    s->command("MD SUB");
    s->command("CD SUB");
    s->command("C:\\KEP.COM -v > C:\\SUBV.OUT");
    s->command("CD \\");
    s->add("last", {"-bb"});

    // The running clock, stopped by a key 2.7 seconds after the helper
    // starts: at least two changes of the second while KEP runs.
    s->put_file("NUDGE.COM", kep_test::read_file(KEP_DOS_TOOLS "/NUDGE.COM"));
    s->command("NUDGE 50Kq");
    s->add("clock", {"-c"});
    s->command("NUDGE /D > CLOCK.LOG");
    s->command("CLS");
    s->command("NUDGE 50Kq");
    s->add("clockq", {"-c", "-q"});
    s->command("NUDGE /D > CLOCKQ.LOG");
    // The monitor: a key waiting before it starts; a key while it waits.
    s->command("NUDGE 0Kq");
    s->add("mpend", {"-m"});
    s->command("NUDGE /D > MPEND.LOG");
    s->command("NUDGE 20Kq");
    s->add("mabort", {"-m"});
    s->command("NUDGE /D > MABORT.LOG");
    // The clock set two minutes on while it waits: a reference in the file
    // the Linux build wrote, then viewed; then the clock is put back. (A
    // key five seconds later ends a monitor that missed the setting; the
    // helper is removed before that.)
    s->command("COPY LINUX.DAT KEP.DAT > NUL");
    s->command(std::string("NUDGE 20T+") + kTwoMinutesOfTicks + " 90Kq");
    s->add("mfound", {"-m"});
    s->command("COPY KEP.DAT MFOUND.DAT > NUL");
    s->command("NUDGE /D > MFOUND.LOG");
    s->add("mview", {"-v"});
    s->command(std::string("NUDGE 0T-") + kTwoMinutesOfTicks);
    s->command("NUDGE /D > NUL");
    // With -n the update starts a calibration.
    s->command(std::string("NUDGE 20T+") + kTwoMinutesOfTicks + " 90Kq");
    s->add("mnew", {"-m", "-n"});
    s->command("COPY KEP.DAT MNEW.DAT > NUL");
    s->command("NUDGE /D > MNEW.LOG");
    s->command(std::string("NUDGE 0T-") + kTwoMinutesOfTicks);
    s->command("NUDGE /D > NUL");
    // Set back, under -q: found all the same, recorded without a word.
    s->put_file("DRIFT.DAT", drift_calibration);
    s->command("COPY DRIFT.DAT KEP.DAT > NUL");
    s->command(std::string("NUDGE 20T-") + kTwoMinutesOfTicks + " 90Kq");
    s->add("mback", {"-m", "-q"});
    s->command("COPY KEP.DAT MBACK.DAT > NUL");
    s->command("NUDGE /D > MBACK.LOG");
    s->command(std::string("NUDGE 0T+") + kTwoMinutesOfTicks);
    s->command("NUDGE /D > NUL");
    // Drift correction a day after a reference: the helper records the
    // set time call that DOSBox then ignores.
    s->command("COPY DRIFT.DAT KEP.DAT > NUL");
    s->command("NUDGE 0T+0");
    s->add("drift", {"-d"});
    s->command("COPY KEP.DAT DRIFTED.DAT > NUL");
    s->command("NUDGE /D > DRIFT.LOG");
    // The same image as an 8086 and an 80286 would run it (PUSHF shows
    // their flags), and stepped as a 386 runs it.
    s->put_file("OLDCPU.COM", kep_test::read_file(KEP_DOS_TOOLS "/OLDCPU.COM"));
    for (const char* cpu : {"86", "286", "386"}) {
        const std::string name = std::string("cpu") + cpu;
        s->command("CLS");
        s->command("NUDGE 0T+0");
        s->add(name, {cpu, "KEP.COM", "-bb"}, "OLDCPU");
        s->command("NUDGE /D > " + name + ".LOG");
    }
    return s;
}

class DosBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LinuxKep linux_kep;
        linux_kep.SetUp();
        linux_kep.set_machine("system: 2001-07-02 13:05:09.00\nrtc: 2001-07-02 13:05:09\ncountry: none\n");
        linux_kep.run({"-n"});
        linux_kep.set_machine("system: 2001-07-03 13:04:39.00\nrtc: 2001-07-03 13:04:39\ncountry: none\n");
        linux_kep.run({"-r", "13:05:09"});
        linux_calibration = linux_kep.calibration_bytes();
        std::remove(linux_kep.calibration_path().c_str());
        linux_kep.set_machine("system: 2001-07-01 13:05:09.00\nrtc: 2001-07-01 13:05:09\ncountry: none\n");
        linux_kep.run({"-n"});
        linux_kep.set_machine("system: 2001-07-02 13:03:09.00\nrtc: 2001-07-02 13:03:09\ncountry: none\n");
        linux_kep.run({"-r", "13:05:09"});
        drift_calibration = linux_kep.calibration_bytes();
        linux_kep.TearDown();

        bool ok[2] = {false, false};
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            sessions[i] = make_session(i == 0 ? Edition::english : Edition::german);
            threads[i] = std::thread([i, &ok] { ok[i] = sessions[i]->run(kStart); });
        }
        for (auto& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            if (!ok[i]) ADD_FAILURE() << sessions[i]->error();
            std::printf("DOSBox session (%s): %.1f s\n", i == 0 ? "English" : "German", sessions[i]->seconds());
        }
    }
    static void TearDownTestSuite() {
        for (auto& s : sessions) s.reset();
    }

    static const DosSession& session(Edition e) { return *sessions[e == Edition::german ? 1 : 0]; }

    // The seconds past the start the session may have shown.
    static int window(Edition e) { return static_cast<int>(std::ceil(session(e).seconds())) + 2; }

    // The DOS output with CR LF turned into "\n", after checking that
    // every line end is CR LF.
    static std::string unix_text(const std::string& dos) {
        std::string text;
        for (size_t i = 0; i < dos.size(); ++i) {
            if (dos[i] == '\n') {
                EXPECT_TRUE(i > 0 && dos[i - 1] == '\r') << "a bare LF in " << dos;
            }
            if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
            text += dos[i];
        }
        return text;
    }

    // Runs the Linux build at each second the session may have shown until
    // one gives the same output and exit code; returns that second (the
    // Linux calibration file is left as that run left it), or -1.
    // The session's clock may have been moved on by `from` seconds; `more`
    // adds lines to the virtual PC (keys waiting).
    int expect_like_linux(Edition e, const std::string& name, const std::vector<std::string>& arguments,
                          const std::string* calibration = nullptr, int from = 0, const std::string& more = "") {
        const DosResult dos = session(e).result(name);
        const std::string text = unix_text(dos.out);
        Result first;
        for (int s = from; s <= from + window(e); ++s) {
            linux_.set_machine(frozen_at(s) + more);
            if (calibration != nullptr) {
                linux_.set_calibration_bytes(*calibration);
            } else {
                std::remove(linux_.calibration_path().c_str());
            }
            Result r = linux_.run(arguments, like_dos(e));
            r.out = kep_test::utf8_to_cp437(r.out);
            if (s == from) first = r;
            if (r.out == text && r.code == dos.code) return s;
        }
        ADD_FAILURE() << (e == Edition::german ? "German" : "English") << " case " << name << " ("
                      << DosSession::tail(arguments) << ")\nDOS (code " << dos.code << "):\n"
                      << text << "\nLinux at the start (code " << first.code << "):\n"
                      << first.out;
        return -1;
    }

    // Runs the Linux build in the background on the virtual PC frozen at a
    // second after the start (with the calibration file given, or none),
    // lets change() alter the machine once the console shows something,
    // and returns what the run printed (its console is standard error).
    Result watch(Edition e, const std::vector<std::string>& arguments, int second, const std::string* calibration,
                 const std::function<void()>& change) {
        linux_.set_machine(frozen_at(second));
        if (calibration != nullptr) {
            linux_.set_calibration_bytes(*calibration);
        } else {
            std::remove(linux_.calibration_path().c_str());
        }
        const std::string out_path = linux_.dir() + "/watch.out", err_path = linux_.dir() + "/watch.err";
        const pid_t pid = linux_.start(arguments, out_path, err_path, "", e);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (kep_test::read_file(err_path).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the rest of the first drawing
        change();
        return LinuxKep::finish(pid, out_path, err_path, deadline);
    }

    // Replaces the virtual PC's file in one step, as another program would.
    void replace_machine(const std::string& text) {
        kep_test::write_file(linux_.machine_path() + ".new", text);
        std::filesystem::rename(linux_.machine_path() + ".new", linux_.machine_path());
    }
    void press_key() { replace_machine(linux_.machine() + "keys: q\n"); }

    static NudgeReport nudge(Edition e, const std::string& name) {
        const NudgeReport r = kep_dos_test::parse_nudge(session(e).file(name + ".LOG"));
        EXPECT_TRUE(r.ok) << name << ".LOG: " << session(e).file(name + ".LOG");
        return r;
    }

    // The monitor's spinner: backspace and "|", "/", "-", "\\" in turn from
    // the first, at least `least` of them.
    static void expect_spinner(const std::string& console, size_t least, const std::string& name) {
        static const char kTurns[] = "|/-\\";
        EXPECT_GE(console.size(), 2 * least) << name << ": " << console;
        for (size_t i = 0; i < console.size(); ++i) {
            const char want = i % 2 == 0 ? '\b' : kTurns[(i / 2) % 4];
            if (console[i] != want) {
                ADD_FAILURE() << name << ": the spinner's character " << i << " is " << int(console[i]);
                return;
            }
        }
    }

    void SetUp() override { linux_.SetUp(); }
    void TearDown() override { linux_.TearDown(); }

    LinuxKep linux_;
};

const Edition kEditions[] = {Edition::english, Edition::german};

TEST_F(DosBox, TheFirstBriefestDisplayShowsTheStartMomentAndTheTimeAsExitCode) {
    const DosResult r = session(Edition::english).result("bb");
    ASSERT_EQ(r.out.size(), 16u) << r.out;
    EXPECT_EQ(r.out.substr(0, 12), "200107031305");
    EXPECT_EQ(r.out.substr(14), "\r\n");
    EXPECT_EQ(r.code, 78) << "13:05 is 78 intervals of ten minutes";
}

TEST_F(DosBox, EveryCaseGivesTheOutputAndExitCodeOfTheLinuxBuild) {
    for (Edition e : kEditions) {
        for (const Case& c : kCases) expect_like_linux(e, c.name, c.arguments);
    }
}

TEST_F(DosBox, TheGermanEditionWritesCodePage437Letters) {
    // "März" would need March; July's weekday and month in German are
    // plain ASCII, so the letters are checked through the approximate time
    // and the help-free format listing, which use umlauts.
    const std::string listing = session(Edition::german).result("fl").out + session(Edition::german).result("a").out +
                                session(Edition::german).result("f2").out;
    for (unsigned char c : listing) {
        EXPECT_FALSE(c >= 0xC0 && c != 0xE1) << "a UTF-8 lead byte: the text is not code page 437";
    }
}

TEST_F(DosBox, WithoutACalibrationFileViewSaysSoAndNewStartsOne) {
    for (Edition e : kEditions) {
        expect_like_linux(e, "vnone", {"-v"});
        const int s = expect_like_linux(e, "new", {"-n"});
        const std::string dos_bytes = session(e).file("NEW.DAT");
        ASSERT_EQ(dos_bytes.size(), 12u);
        EXPECT_EQ(dos_bytes.substr(4), std::string(8, '\0')) << "no totals yet";
        if (s >= 0) {
            EXPECT_EQ(dos_bytes, linux_.calibration_bytes()) << "the Linux build writes the same record";
        }
        // And the Linux build reads the DOS file the same way.
        expect_like_linux(e, "vnew", {"-v"}, &dos_bytes);
    }
}

// --- The record's extension, and a record past 2048 ----------------------
// Each in DOSBox sessions of their own, one an edition, started where the
// record needs them.

// Little-endian 32-bit fields, as the record holds them.
std::string fields(std::initializer_list<int64_t> values) {
    std::string bytes;
    for (const int64_t v : values) {
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((static_cast<uint64_t>(v) >> (8 * b)) & 0xFF);
    }
    return bytes;
}

struct RecordSession {
    const char* start;                             // the session's clock at its start
    std::string (*machine_at)(int seconds_after);  // the Linux build's virtual PC at each second
    std::string bytes;                             // KEP.DAT
};

// A record adjusted twelve hours before the usual start, with 2866 seconds
// of clock time carried to its reference in the extension after the 12
// bytes.
constexpr int64_t kCarriedReference = 678632709 - 43200;  // 2001-07-03 01:05:09
const RecordSession kCarried = {kStart, [](int s) { return frozen_at(s); },
                                fields({kCarriedReference, -44, 126764, kCarriedReference, 2866})};

// Its 12 bytes alone: -d truncates its correction and adds the whole
// clock time since the reference to the total elapsed.
const RecordSession kTwelve = {kStart, [](int s) { return frozen_at(s); }, fields({kCarriedReference, -44, 126764})};

// One adjusted on 20 January 2048 at 21:59:46, past the end of 31-bit
// seconds, read a day later. DOSBox ignores the setting of -d, so the
// correction stays within the ten minutes of the exit code.
constexpr int64_t kLateReference = 2147637586;  // 2048-01-20 21:59:46
const RecordSession kLate = {"2048-01-21 22:05:00",
                             [](int s) {
                                 char when[32];
                                 std::snprintf(when, sizeof when, "2048-01-21 22:05:%02d", s % 60);
                                 return std::string("system: ") + when + ".00\nrtc: " + when + "\n" + kCountry;
                             },
                             fields({kLateReference, -44, 126764, kLateReference, 2866})};

// -v, then -d (its record kept as D.DAT), in one session per edition.
std::unique_ptr<DosSession> record_session(Edition e, const RecordSession& r) {
    auto s = std::make_unique<DosSession>(image(e));
    s->put_file("KEP.DAT", r.bytes);
    s->add("v", {"-v"});
    s->add("d", {"-d"});
    s->command("COPY KEP.DAT D.DAT > NUL");
    return s;
}

// For both editions: -v and -d give what the Linux build gives at some
// second the session may have shown, and -d leaves the same record.
void expect_record_alike(LinuxKep& linux_kep, const RecordSession& r, std::string (*unix_text)(const std::string&)) {
    for (Edition e : kEditions) {
        const auto session = record_session(e, r);
        ASSERT_TRUE(session->run(r.start)) << session->error();
        const int window = static_cast<int>(std::ceil(session->seconds())) + 2;
        for (const char* name : {"v", "d"}) {
            const DosResult dos = session->result(name);
            bool matched = false;
            for (int s = 0; s <= window && !matched; ++s) {
                linux_kep.set_machine(r.machine_at(s));
                linux_kep.set_calibration_bytes(r.bytes);
                const Result linux_result = linux_kep.run({std::string("-") + name}, like_dos(e));
                matched = kep_test::utf8_to_cp437(linux_result.out) == unix_text(dos.out) &&
                          linux_result.code == dos.code;
                if (matched && name[0] == 'd') {
                    // The 12 bytes every build reads, with the totals of the
                    // correction; rewritten in place, the file keeps its size.
                    EXPECT_EQ(session->file("D.DAT").substr(0, 12), linux_kep.calibration_bytes()) << r.start;
                    EXPECT_EQ(session->file("D.DAT").size(), r.bytes.size()) << r.start;
                    EXPECT_EQ(session->file("D.DAT").substr(12), r.bytes.substr(12)) << r.start;
                }
            }
            EXPECT_TRUE(matched) << (e == Edition::german ? "German" : "English") << " -" << name << " from " << r.start
                                 << ":\n"
                                 << unix_text(dos.out);
        }
    }
}

TEST_F(DosBox, ACarriedRecordIsReadAndCorrectedAlike) { expect_record_alike(linux_, kCarried, unix_text); }

TEST_F(DosBox, ATruncatedCorrectionKeepsTwelveBytesOfTotals) { expect_record_alike(linux_, kTwelve, unix_text); }

TEST_F(DosBox, ARecordPastTheEndOf31BitSecondsIsReadAndCorrectedAlike) {
    expect_record_alike(linux_, kLate, unix_text);
}

TEST_F(DosBox, AFileWrittenByTheLinuxBuildIsViewedAndReferencedAlike) {
    ASSERT_EQ(linux_calibration.size(), 12u);
    for (Edition e : kEditions) {
        expect_like_linux(e, "vlinux", {"-v"}, &linux_calibration);
        int s = expect_like_linux(e, "rr", {"-rr"}, &linux_calibration);
        if (s >= 0) {
            EXPECT_EQ(session(e).file("RR.DAT"), linux_.calibration_bytes());
        }
        s = expect_like_linux(e, "rtime", {"-r", "13:06"}, &linux_calibration);
        if (s >= 0) {
            EXPECT_EQ(session(e).file("RTIME.DAT"), linux_.calibration_bytes());
        }
        EXPECT_EQ(session(e).file("RTIME.DAT").size(), 12u);
        EXPECT_FALSE(session(e).has_file("KEP.$$$")) << "the temporary file is gone once replaced";
    }
}

TEST_F(DosBox, TheCalibrationFileIsFoundBesideTheProgramFromAnotherDirectory) {
    for (Edition e : kEditions) {
        // The same report as from C:\ (its first line names the reference;
        // the seconds since then may differ).
        const std::string from_root = session(e).result("vlinux").out;
        EXPECT_EQ(session(e).file("SUBV.OUT").substr(0, from_root.find('\n')),
                  from_root.substr(0, from_root.find('\n')));
        EXPECT_NE(from_root.find("Last reference"), std::string::npos) << from_root;
    }
}

// The running clock's drawings ("\r" and the time, each) held to the Linux
// build's drawing of each second, which must follow one another from a
// second in the session's window; returns the last one's second, or -1.
int expect_drawn_like_linux(const std::string& drawn, int window, const std::function<std::string(int)>& linux_draws) {
    std::vector<std::string> drawings;
    size_t at = 0;
    while (at < drawn.size()) {
        const size_t next = drawn.find('\r', at + 1);
        drawings.push_back(drawn.substr(at, next - at));
        at = next == std::string::npos ? drawn.size() : next;
    }
    if (drawings.size() < 3) {
        ADD_FAILURE() << "drawn, and redrawn at least twice: " << drawn;
        return -1;
    }
    int first = -1;
    for (int s = 0; s <= window && first < 0; ++s) {
        if (linux_draws(s) == drawings[0]) first = s;
    }
    if (first < 0) {
        ADD_FAILURE() << "no second of the Linux build draws " << drawings[0] << "; at the start it draws "
                      << linux_draws(0);
        return -1;
    }
    for (size_t i = 1; i < drawings.size(); ++i) {
        EXPECT_EQ(drawings[i], linux_draws(first + static_cast<int>(i))) << "one redrawing a second";
    }
    return first + static_cast<int>(drawings.size()) - 1;
}

TEST_F(DosBox, TheRunningClockRedrawsEachSecondOnTheScreenUntilTheHelpersKey) {
    for (Edition e : kEditions) {
        // The Linux build's console under -c at each second: "\r", the
        // time, and "\n" once the key is read.
        std::map<int, Result> linux_at;
        auto linux_clock = [&](int s) -> const Result& {
            if (linux_at.count(s) == 0) linux_at[s] = watch(e, {"-c"}, s, nullptr, [this] { press_key(); });
            return linux_at[s];
        };
        auto linux_draws = [&](int s) {
            const std::string& err = linux_clock(s).err;
            return err.empty() ? err : err.substr(0, err.size() - 1);
        };
        {
            // DOS draws the same, then CR LF where the Linux console writes LF.
            const DosResult dos = session(e).result("clock");
            const NudgeReport log = nudge(e, "clock");
            ASSERT_GE(log.console.size(), 2u);
            ASSERT_EQ(log.console.substr(log.console.size() - 2), "\r\n") << log.console;
            const std::string drawn = log.console.substr(0, log.console.size() - 2);
            const int last = expect_drawn_like_linux(drawn, window(e), linux_draws);
            ASSERT_GE(last, 0);
            EXPECT_EQ(dos.out, linux_clock(last).out);
            EXPECT_EQ(dos.code, linux_clock(last).code);
            // On the screen: the last time, on the row above the cursor.
            ASSERT_GE(log.cursor_row, 1);
            EXPECT_EQ(log.screen[static_cast<size_t>(log.cursor_row - 1)], drawn.substr(drawn.rfind('\r') + 1))
                << "the screen";
            EXPECT_EQ(log.steps_left, 0);
            EXPECT_EQ(log.keys_waiting, 0) << "the key is consumed";
        }
        {
            // Under -q on a cleared screen: a line of its own, erased at the
            // end, and the cursor back where it was.
            const DosResult dos = session(e).result("clockq");
            const NudgeReport log = nudge(e, "clockq");
            ASSERT_GE(log.console.size(), 3u);
            ASSERT_EQ(log.console.substr(0, 2), "\r\n") << log.console;
            ASSERT_EQ(log.console.back(), '\r') << log.console;
            const int last =
                expect_drawn_like_linux(log.console.substr(2, log.console.size() - 3), window(e), linux_draws);
            ASSERT_GE(last, 0);
            const Result linux_quiet = watch(e, {"-c", "-q"}, last, nullptr, [this] { press_key(); });
            EXPECT_EQ(dos.out, linux_quiet.out);
            EXPECT_EQ(dos.code, linux_quiet.code);
            EXPECT_EQ(log.cursor_row, 0);
            EXPECT_EQ(log.screen[0], "");
            EXPECT_EQ(log.screen[1], "") << "the time is erased";
            EXPECT_EQ(log.keys_waiting, 0) << "the key is consumed";
        }
    }
}

TEST_F(DosBox, AKeyWaitingOrPressedEndsTheMonitorAndIsConsumed) {
    for (Edition e : kEditions) {
        // Waiting before it starts: no watch interval, no spinner.
        expect_like_linux(e, "mpend", {"-m"}, nullptr, 0, "keys: q\n");
        EXPECT_EQ(linux_.machine().find("keys: q"), std::string::npos);
        const NudgeReport pending = nudge(e, "mpend");
        EXPECT_EQ(pending.console, "");
        EXPECT_EQ(pending.keys_waiting, 0) << "the key is consumed";
        // Pressed while it waits.
        const DosResult dos = session(e).result("mabort");
        const NudgeReport pressed = nudge(e, "mabort");
        const Result linux_run = watch(e, {"-m"}, 0, nullptr, [this] { press_key(); });
        EXPECT_EQ(unix_text(dos.out), linux_run.out);
        EXPECT_EQ(unix_text(dos.out), "Waiting for update...  \bAborted.\n");
        EXPECT_EQ(dos.code, linux_run.code);
        EXPECT_EQ(linux_run.err, "\b|");
        expect_spinner(pressed.console, 2, "mabort");
        EXPECT_EQ(pressed.steps_left, 0);
        EXPECT_EQ(pressed.keys_waiting, 0) << "the key is consumed";
        EXPECT_FALSE(session(e).has_file("MABORT.DAT"));
    }
}

TEST_F(DosBox, TheMonitorTakesASettingOfTheClockAsTheReference) {
    for (Edition e : kEditions) {
        const struct {
            const char* name;
            std::vector<std::string> arguments;
            const char* file_before;  // on C:, or null for the Linux build's file
            int jump;                 // seconds
        } cases[] = {
            {"mfound", {"-m"}, nullptr, kTwoMinutes},
            {"mnew", {"-m", "-n"}, "MFOUND.DAT", kTwoMinutes},
            {"mback", {"-m", "-q"}, "DRIFT.DAT", -kTwoMinutes},
        };
        for (const auto& c : cases) {
            const char* name = c.name;
            const std::vector<std::string>& arguments = c.arguments;
            const DosResult dos = session(e).result(name);
            const std::string dos_bytes = session(e).file(std::string(name) + ".DAT");
            const std::string before = c.file_before != nullptr ? session(e).file(c.file_before) : linux_calibration;
            const NudgeReport log = nudge(e, name);
            expect_spinner(log.console, 2, name);
            EXPECT_EQ(log.steps_left, 1) << name << ": the setting ended the wait, not the key after it";
            EXPECT_EQ(log.keys_waiting, 0) << name;
            EXPECT_EQ(unix_text(dos.out).substr(0, 31), "Waiting for update...  \bFound.\n") << name;
            // The Linux build, its clock set the same way (the DOS seconds
            // before and after the jump may differ by one).
            bool matched = false;
            Result first;
            for (int s = 0; s <= window(e) && !matched; ++s) {
                for (int jump : {c.jump, c.jump + 1, c.jump - 1}) {
                    const Result r = watch(e, arguments, s, &before, [&] { replace_machine(frozen_at(s + jump)); });
                    if (s == 0 && jump == c.jump) first = r;
                    // Under -q the record alone tells the seconds.
                    if (r.out == unix_text(dos.out) && r.code == dos.code && linux_.calibration_bytes() == dos_bytes) {
                        matched = true;
                        break;
                    }
                }
            }
            EXPECT_TRUE(matched) << (e == Edition::german ? "German " : "English ") << name
                                 << ": no second of the Linux build gives the same output, code and record\nDOS (code "
                                 << dos.code << "):\n"
                                 << unix_text(dos.out) << "\nLinux at the start (code " << first.code << "):\n"
                                 << first.out;
            if (std::string(name) == "mfound") {
                // The Linux build reads the reference the DOS build took.
                expect_like_linux(e, "mview", {"-v"}, &dos_bytes, kTwoMinutes);
            }
        }
    }
}

TEST_F(DosBox, DriftCorrectionAsksDosToSetTheClockAsTheLinuxBuildSetsIt) {
    for (Edition e : kEditions) {
        const int s = expect_like_linux(e, "drift", {"-d"}, &drift_calibration);
        const NudgeReport log = nudge(e, "drift");
        ASSERT_GE(s, 0);
        EXPECT_EQ(session(e).file("DRIFTED.DAT"), linux_.calibration_bytes());
        // The virtual PC's clock after the run, and the registers DOS got
        // (DOSBox ignores the call: its clock cannot be seen to move).
        const std::string machine = linux_.machine();
        const size_t at = machine.find("system: ");
        ASSERT_NE(at, std::string::npos);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
        ASSERT_EQ(std::sscanf(machine.c_str() + at, "system: %d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute,
                              &second, &hundredths),
                  7);
        char time[32], date[32];
        std::snprintf(time, sizeof time, "2D %02X%02X %02X%02X", hour, minute, second, hundredths);
        std::snprintf(date, sizeof date, "2B %04X %02X%02X", year, month, day);
        EXPECT_EQ(log.sets, (std::vector<std::string>{time, date}))
            << "set time (CH CL DH DL), then set date (CX, DH DL)";
        EXPECT_EQ(minute, 7) << "two minutes on";
    }
}

TEST_F(DosBox, OnAnOlderProcessorTheImageStopsWithAMessageAndErrorlevel255) {
    for (Edition e : kEditions) {
        for (const char* name : {"cpu86", "cpu286"}) {
            const DosResult r = session(e).result(name);
            const NudgeReport log = nudge(e, name);
            EXPECT_EQ(r.out, "") << name << ": nothing on standard output";
            EXPECT_EQ(r.code, 255) << name;
            // The screen was cleared before: the message is all it shows.
            ASSERT_EQ(log.cursor_row, 1) << name;
            EXPECT_EQ(log.screen[0], "kep needs an 80386 or later.")
                << name << ": on standard error, which reaches the screen";
        }
        // Stepped through the same instructions, a 386 runs on.
        expect_like_linux(e, "cpu386", {"-bb"});
    }
}

}  // namespace
