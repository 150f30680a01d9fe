// Both DOS images under DOSBox, held to the Linux build: the same cases run
// in one DOSBox session per edition (its clock started at 2001-07-03
// 13:05:09 and running, DOSBox's country information: month-day-year, "-",
// ":", 12-hour clock, "," and ".") and through the Linux build against a
// virtual PC frozen at each second the session may have shown, with the
// same country. Standard output, with DOS's CR LF line ends, and the exit
// code must agree; so must the calibration file's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/dosbox_session.h"
#include "support/kep_runner.h"

namespace {

using kep_dos_test::DosResult;
using kep_dos_test::DosSession;
using kep_test::Edition;
using kep_test::Result;

constexpr char kStart[] = "2001-07-03 13:05:09";
constexpr char kCountry[] = "country: 0 - : 12 , .\n";

struct Case {
    const char* name;  // 7 characters at most, unique whatever the case: a DOS file name
    std::vector<std::string> arguments;
};

const std::vector<Case> kCases = {
    // Every default display, at each level.
    {"def", {}}, {"b", {"-b"}}, {"bb", {"-bb"}},
    {"a", {"-a"}}, {"ab", {"-ab"}}, {"abb", {"-abb"}},
    {"y", {"-y"}}, {"yb", {"-yb"}}, {"ybb", {"-ybb"}},
    {"w", {"-w"}}, {"wb", {"-wb"}}, {"wbb", {"-wbb"}},
    {"t", {"-t"}}, {"tb", {"-tb"}},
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
    {"help", {"-?"}}, {"fhelp", {"-f?"}}, {"fl", {"-fl"}}, {"ehelp", {"-e?"}}, {"chelp", {"=?"}},
    {"badopt", {"-z"}},
    // Exit codes.
    {"eweekd", {"-eD"}}, {"eyear", {"-eY"}}, {"eyday", {"-ey"}}, {"emonth", {"-eM"}}, {"eweek", {"-ew"}},
    {"eday", {"-ed"}}, {"ehour", {"-eh"}}, {"eminute", {"-em"}},
};

// Gives a test access to the Linux build outside a test body.
class LinuxKep : public kep_test::KepTest {
public:
    void TestBody() override {}
    using KepTest::calibration_bytes;
    using KepTest::calibration_path;
    using KepTest::run;
    using KepTest::set_calibration_bytes;
    using KepTest::set_machine;
    using KepTest::SetUp;
    using KepTest::TearDown;
};

std::string frozen_at(int seconds_after_start, const std::string& country = kCountry) {
    const int second = 9 + seconds_after_start;
    const int minute = 5 + second / 60;
    char when[32];
    std::snprintf(when, sizeof when, "2001-07-03 13:%02d:%02d", minute, second % 60);
    return std::string("system: ") + when + ".00\nrtc: " + when + "\n" + country;
}

std::string image(Edition e) {
    return std::string(KEP_DOS_IMAGES) + (e == Edition::german ? "/de/KEP.COM" : "/en/KEP.COM");
}

// A calibrated record written by the Linux build: started a day before the
// session's moment, referenced once with the clock 30 seconds slow.
std::string linux_calibration;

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
    int expect_like_linux(Edition e, const std::string& name, const std::vector<std::string>& arguments,
                          const std::string* calibration = nullptr) {
        const DosResult dos = session(e).result(name);
        const std::string text = unix_text(dos.out);
        Result first;
        for (int s = 0; s <= window(e); ++s) {
            linux_.set_machine(frozen_at(s));
            if (calibration != nullptr) {
                linux_.set_calibration_bytes(*calibration);
            } else {
                std::remove(linux_.calibration_path().c_str());
            }
            kep_test::RunOptions options;
            options.edition = e;
            const Result r = linux_.run(arguments, options);
            if (s == 0) first = r;
            if (r.out == text && r.code == dos.code) return s;
        }
        ADD_FAILURE() << (e == Edition::german ? "German" : "English") << " case " << name << " ("
                      << DosSession::tail(arguments) << ")\nDOS (code " << dos.code << "):\n"
                      << text << "\nLinux at the start (code " << first.code << "):\n"
                      << first.out;
        return -1;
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
    const char* start;                                // the session's clock at its start
    std::string (*machine_at)(int seconds_after);     // the Linux build's virtual PC at each second
    std::string bytes;                                // KEP.DAT
};

// A record adjusted twelve hours before the usual start, with 2866 seconds
// of clock time carried to its reference in the extension after the 12
// bytes.
constexpr int64_t kCarriedReference = 678632709 - 43200;  // 2001-07-03 01:05:09
const RecordSession kCarried = {kStart, [](int s) { return frozen_at(s); },
                                fields({kCarriedReference, -44, 126764, kCarriedReference, 2866})};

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
                kep_test::RunOptions options;
                options.edition = e;
                const Result linux_result = linux_kep.run({std::string("-") + name}, options);
                matched = linux_result.out == unix_text(dos.out) && linux_result.code == dos.code;
                if (matched && name[0] == 'd') {
                    EXPECT_EQ(session->file("D.DAT"), linux_kep.calibration_bytes()) << r.start;
                    EXPECT_EQ(session->file("D.DAT").size(), 20u) << "the correction carries clock time again";
                }
            }
            EXPECT_TRUE(matched) << (e == Edition::german ? "German" : "English") << " -" << name << " from "
                                 << r.start << ":\n"
                                 << unix_text(dos.out);
        }
    }
}

TEST_F(DosBox, ACarriedRecordIsReadAndCorrectedAlike) { expect_record_alike(linux_, kCarried, unix_text); }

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
        EXPECT_EQ(session(e).file("SUBV.OUT").substr(0, from_root.find('\n')), from_root.substr(0, from_root.find('\n')));
        EXPECT_NE(from_root.find("Last reference"), std::string::npos) << from_root;
    }
}

}  // namespace
