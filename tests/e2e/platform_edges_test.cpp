// The Linux platform's edges as a user meets them through the real
// binaries: the character set of the terminal, standard output that cannot
// be written, and the virtual PC's file.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

class PlatformEdges : public KepTest {
protected:
    static RunOptions in_locale(const std::string& name) {
        RunOptions o;
        o.env["LC_ALL"] = name;
        return o;
    }
};

TEST_F(PlatformEdges, CodePage437InsideUtf8Outside) {
    // A UTF-8 terminal sees "fünf".
    EXPECT_EQ(run_de({"-a"}, in_locale("C.UTF-8")).out, "Es ist f\xC3\xBCnf nach eins.\n");
    // Arguments come in the same way: what has no CP437 form, or is not
    // UTF-8 at all, becomes "?".
    const Result r = run({"-f", "\xC3\xBC|\xE2\x82\xAC|\xFF|\xE2\x94\x80|$H"}, in_locale("C.UTF-8"));
    EXPECT_EQ(r.out, "\xC3\xBC|?|?|\xE2\x94\x80|13\n");
    // Messages on standard error are converted too.
    set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\nbogus\n");
    const Result bad = run({"-q"}, in_locale("C.UTF-8"));
    EXPECT_EQ(bad.err, "Bad virtual PC file " + machine_path() + ": line 3: expected \"name: value\"\n");
}

// Every byte of a text is ASCII.
bool plain_ascii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The C locale's character set is ASCII (cron, containers, env -i): what it
// cannot show is "?", one for each character (each byte of what comes from
// outside, which is no ASCII at all), never a byte of another set.
TEST_F(PlatformEdges, TheCLocaleGetsPlainAscii) {
    const std::vector<std::string> bare = {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC"};
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"C", {{"LC_ALL", "C"}}},
        {"POSIX", {{"LC_ALL", "POSIX"}}},
        {"no locale variable", {}},
        {"a locale not installed", {{"LC_ALL", "xx_NOWHERE.UTF-8"}}},
        {"C over a UTF-8 LANG", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}},
    };
    for (const Case& c : cases) {
        RunOptions o;
        o.unset_env = bare;
        o.env = c.env;
        const Result approximate = run_de({"-a"}, o);
        EXPECT_EQ(approximate.out, "Es ist f?nf nach eins.\n") << c.name;
        // A format's own text: two bytes of UTF-8 and one of Latin-1.
        const Result format = run({"-f", "\xC3\xBC|\xFF|$H"}, o);
        EXPECT_EQ(format.out, "??|?|13\n") << c.name;
        // A separator of the country in code page 437 (the middle dot).
        set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: 1 / \xFA 24 , .\n");
        const Result country = run({"-b"}, o);
        EXPECT_EQ(country.out, "13?05?09 3/7/01\n") << c.name;
        // A path that comes back in a message.
        freeze("2001-07-03 13:05:09");
        o.env["KEP_DAT"] = dir() + "/f\xC3\xBCr/kep.dat";
        const Result message = run({"-r"}, o);  // its folder is missing: the file cannot be made
        EXPECT_NE(message.err.find(dir() + "/f??r/kep.dat"), std::string::npos) << c.name << ": " << message.err;
        for (const Result* r : {&approximate, &format, &country, &message}) {
            EXPECT_TRUE(plain_ascii(r->out) && plain_ascii(r->err)) << c.name << ": " << r->out << r->err;
        }
    }
}

bool locale_installed(const char* name) {
    const locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    freelocale(l);
    return true;
}

// The locale's own character set, whichever it is, both ways; "?" for what
// the other side lacks.
TEST_F(PlatformEdges, EachLocaleGetsItsOwnCharacterSet) {
    struct Case {
        const char* locale;
        const char* approximate;  // kep-de -a
        const char* format;       // in the locale's character set
        const char* shown;
    };
    const Case cases[] = {
        {"de_DE.ISO-8859-1", "Es ist f\xFCnf nach eins.\n", "\xFC\xBD$H",
         "\xFC\xBD"
         "13\n"},                                                                  // ü½
        {"de_DE@euro", "Es ist f\xFCnf nach eins.\n", "\xFC\xA4$H", "\xFC?13\n"},  // ü€: no € in CP437
        {"de_DE.UTF-8", "Es ist f\xC3\xBCnf nach eins.\n", "\xC3\xBC\xE2\x94\x80$H",
         "\xC3\xBC\xE2\x94\x80"
         "13\n"},  // ü─
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (!locale_installed(c.locale)) {
            printf("(locale %s not generated: case skipped)\n", c.locale);
            continue;
        }
        ++ran;
        EXPECT_EQ(run_de({"-a"}, in_locale(c.locale)).out, c.approximate) << c.locale;
        EXPECT_EQ(run({"-f", c.format}, in_locale(c.locale)).out, c.shown) << c.locale;
    }
    if (ran == 0) GTEST_SKIP() << "none of the German locales is generated";
}

TEST_F(PlatformEdges, StandardOutputThatCannotBeWrittenFailsTheRun) {
    for (const char* redirect : {"> /dev/full", ">&-"}) {
        const std::string command = "'" + dir() + "/kep' -b " + redirect;
        const std::string script = "cd '" + dir() + "' && KEP_MACHINE='" + machine_path() +
                                   "' KEP_HOST_CLOCK=readonly " + command + " 2>err; echo $? > code";
        ASSERT_EQ(system(script.c_str()), 0);
        EXPECT_EQ(kep_test::read_file(dir() + "/code"), "255\n") << redirect;
        const std::string reason = redirect[1] == ' ' ? "No space left on device" : "Bad file descriptor";
        EXPECT_EQ(kep_test::read_file(dir() + "/err"), "kep: cannot write standard output: " + reason + "\n")
            << redirect;
    }
}

// The calibration file lies beside the program whatever its folder is
// called; messages name the folder in the terminal's characters, with "?"
// for what code page 437 cannot show.
TEST_F(PlatformEdges, AProgramInAFolderWithAnyName) {
    struct Case {
        std::string folder;
        std::string shown;
    };
    const Case cases[] = {{"f\xC3\xBCnf", "f\xC3\xBCnf"}, {"\xE6\x97\xA5\xE6\x9C\xAC", "??"}};
    for (const Case& c : cases) {
        const std::string folder = dir() + "/" + c.folder;
        const std::string script = "mkdir '" + folder + "' && cp '" + dir() + "/kep' '" + folder + "/' && cd / && " +
                                   "export KEP_MACHINE='" + machine_path() +
                                   "' KEP_HOST_CLOCK=readonly LC_ALL=C.UTF-8 && '" + folder + "/kep' -n > '" + dir() +
                                   "/out'; chmod 444 '" + folder + "/kep.dat'; '" + folder + "/kep' -rr 2> '" + dir() +
                                   "/err'; echo $? > '" + dir() + "/code'";
        ASSERT_EQ(system(script.c_str()), 0);
        EXPECT_EQ(kep_test::read_file(dir() + "/out"), "Calibration started 13:05:09 3/7/01.\n");
        EXPECT_EQ(kep_test::read_file(folder + "/kep.dat"), record(678632709, 0, 0));
        EXPECT_EQ(kep_test::read_file(dir() + "/code"), "255\n");
        EXPECT_EQ(kep_test::read_file(dir() + "/err"),
                  "Unable to open calibration file " + dir() + "/" + c.shown + "/kep.dat!\n");
    }
}

TEST_F(PlatformEdges, AMissingMachineFileIsMadeAndAMalformedOneRefused) {
    unlink(machine_path().c_str());
    const Result made = run({"-q", "-eY"});
    EXPECT_EQ(made.code, 20);
    EXPECT_EQ(made.err, "");
    const std::string text = machine();
    EXPECT_NE(text.find("\nsystem: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nrtc: "), std::string::npos) << text;
    EXPECT_NE(text.find("\ncountry: none\n"), std::string::npos) << text;

    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"system: 2001-07-03 13:05:09\n", "no \"rtc:\" line"},
        {"system: 2001-07-03 13:05:09\nrtc: 2001-07-03 13:05:09\ncountry: 1 / :\n",
         "line 3: expected \"country: none\" or \"country: ORDER DATE-SEP TIME-SEP 12|24 THOUSANDS-SEP DECIMAL-SEP\""},
        {"system: 2001-02-30 13:05:09\nrtc: 2001-07-03 13:05:09\n", "line 1: not a real date and time"},
    };
    for (const Case& c : cases) {
        set_machine(c.text);
        const Result r = run({"10:30"});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Bad virtual PC file " + machine_path() + ": " + c.error + "\n");
        EXPECT_EQ(machine(), c.text);
    }
}

TEST_F(PlatformEdges, SettingTheClockKeepsTheRestOfTheFileAndItsPermissions) {
    set_machine(
        "# the PC of the test\n"
        "system: 2001-07-03 13:05:09.00   # frozen\n"
        "rtc: 2001-07-03 13:05:09\n"
        "country: 1 . : 24 . ,\n"
        "keys:\n");
    chmod(machine_path().c_str(), 0640);
    EXPECT_EQ(run({"-q", "10:30", "4/7/2001"}).code, 63);
    EXPECT_EQ(machine(),
              "# the PC of the test\n"
              "system: 2001-07-04 10:30:00.10  # frozen\n"
              "rtc: 2001-07-04 10:30:00\n"
              "country: 1 . : 24 . ,\n"
              "keys:\n");
    struct stat st {};
    ASSERT_EQ(stat(machine_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A machine file without write permission is read-only even to the
// superuser: it shows the clocks but refuses to be set.
TEST_F(PlatformEdges, AMachineFileThatCannotBeRewrittenEndsTheRun) {
    const std::string before = machine();
    chmod(machine_path().c_str(), 0444);
    EXPECT_EQ(run({"-q", "-eh"}).code, 13);
    const Result r = run({"10:30"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unable to write the virtual PC file " + machine_path() + ": Permission denied\n");
    EXPECT_EQ(machine(), before);
}

}  // namespace
