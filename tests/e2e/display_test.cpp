// What kep shows: the default displays of every kind and level in both
// editions, user formats, and the country's conventions, on a frozen
// virtual PC at Tuesday 3 July 2001 13:05:09.
#include <locale.h>
#include <stdio.h>

#include <chrono>
#include <thread>

#include "support/kep_runner.h"

using kep_test::Edition;
using kep_test::KepTest;
using kep_test::Result;
using kep_test::RunOptions;

namespace {

class Display : public KepTest {
protected:
    void set_country(const std::string& country) {
        set_machine("system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: " + country + "\n");
    }
    // One display line: what it printed, checked to be all it did.
    std::string shown(const std::vector<std::string>& args, Edition edition = Edition::english) {
        // In a UTF-8 locale with the C locale's conventions, read back as
        // the code page the core writes.
        RunOptions o;
        o.edition = edition;
        o.env["LC_ALL"] = "C.UTF-8";
        const Result r = run(args, o);
        EXPECT_EQ(r.code, 78) << args.front();
        EXPECT_EQ(r.err, "") << args.front();
        EXPECT_FALSE(r.out.empty() || r.out.back() != '\n') << args.front();
        const std::string line = kep_test::utf8_to_cp437(r.out);
        return line.empty() ? line : line.substr(0, line.size() - 1);
    }
};

const std::vector<std::string> kDefaultArgs[12] = {
    {},     {"-b"},       {"-bb"},  {"-a"}, {"-a", "-b"}, {"-abb"},
    {"-y"}, {"-y", "-b"}, {"-ybb"}, {"-w"}, {"-wb"},      {"-w", "-b", "-b"},
};

}  // namespace

TEST_F(Display, TwelveDefaultFormatsInEnglish) {
    const char* expected[12] = {
        "13:05:09  Tuesday, 3 July, 2001",  "13:05:09 3/7/01",     "20010703130509",
        "The time is five past one.",       "It's five past one.", "Five past one.",
        "3 July is the 184th day of 2001.", "Day 184, Year 2001.", "184",
        "It is the 27th week of 2001.",     "Week 27, Year 2001.", "27",
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(shown(kDefaultArgs[i]), expected[i]) << i;
}

TEST_F(Display, TwelveDefaultFormatsInGerman) {
    const char* expected[12] = {
        "Dienstag, 3. Juli 2001  13:05:09",
        "Di, 3.07.01 13:05:09",
        "20010703130509",
        "Es ist f\x81"
        "nf nach eins.",
        "Es ist f\x81"
        "nf nach eins",
        "F\x81"
        "nf nach eins",
        "Dienstag, der 3. Juli ist der 184. Tag im Jahr 2001.",
        "Tag 184, Jahr 2001.",
        "184",
        "27. Woche im Jahr 2001.",
        "Woche 27, Jahr 2001.",
        "27",
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(shown(kDefaultArgs[i], Edition::german), expected[i]) << i;
}

TEST_F(Display, UserFormats) {
    EXPECT_EQ(shown({"-f", "$Y$0m$0d$0H$0n$0s"}), "20010703130509");
    EXPECT_EQ(shown({"-f$-0D|$1M|$03y|$+c"}), "Tue      |     July|184|1:05:09 pm");
    EXPECT_EQ(shown({"-a", "-f", "100% $H$x$"}), "100% 13$x$");
    EXPECT_EQ(shown({"-f", "$-c|$01D|$1p|$1d"}, Edition::german), "1:05 Nachmittag|        Di|Nachmittag|3rd");
}

TEST_F(Display, GermanWordsAreSingleCodePageBytes) {
    set_machine("system: 2001-03-03 13:05:09.00\nrtc: 2001-03-03 13:05:09\ncountry: none\n");
    EXPECT_EQ(shown({"-f", "$1M|$-0M|$-c"}, Edition::german), "     M\x84rz|M\x84r      |1:05 Nachmittag");
}

TEST_F(Display, ALongRunOfApproximateTimesIsCutShort) {
    std::string format;
    for (int i = 0; i < 2500; ++i) format += "$a";
    const std::string line = shown({"-f", format});
    ASSERT_FALSE(line.empty());
    EXPECT_LT(line.size(), 256u);
    std::string repeated;
    while (repeated.size() < line.size()) repeated += "five past one";
    EXPECT_EQ(line, repeated.substr(0, line.size()));
}

TEST_F(Display, UnitedStatesCountry) {
    set_country("0 / : 12 , .");
    for (Edition e : {Edition::english, Edition::german}) {
        EXPECT_EQ(shown({"-b"}, e), e == Edition::english ? "1:05:09 7/3/01" : "Di, 7/03/01 1:05:09");
        EXPECT_EQ(shown({"-f", "$T $+2T|$1b|$B"}, e), e == Edition::english
                                                          ? "1:05 pm  1:05:09 pm|7/03/01|7/3/2001"
                                                          : "1:05 Nachmittag  1:05:09 Nachmittag|7/03/01|7/3/2001");
    }
    EXPECT_EQ(shown({}), " 1:05:09  Tuesday, 3 July, 2001");
}

TEST_F(Display, GermanCountryInTheEnglishEdition) {
    set_country("1 . : 24 . ,");
    EXPECT_EQ(shown({"-b"}), "13:05:09 3.7.01");
    EXPECT_EQ(shown({"-f", "$T|$0B"}), "13:05|03.07.2001");
}

TEST_F(Display, YearMonthDayCountryAndOtherSeparators) {
    set_country("2 - . 24 , .");
    EXPECT_EQ(shown({"-b"}), "13.05.09 01-7-3");
    EXPECT_EQ(shown({"-f", "$2b|$0B|$+T"}), "01-07-3 |2001-07-03|13.05.09");
}

TEST_F(Display, NoCountryKeepsEachEditionsDefaults) {
    set_country("none");
    EXPECT_EQ(shown({"-b"}), "13:05:09 3/7/01");
    EXPECT_EQ(shown({"-b"}, Edition::german), "Di, 3.07.01 13:05:09");
    EXPECT_EQ(shown({"-f", "$+c"}), "1:05:09 pm");
}

namespace {

bool locale_installed(const char* name) {
    const locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    freelocale(l);
    return true;
}

// The host's own clock (read only) under a locale.
RunOptions host_locale(std::map<std::string, std::string> env) {
    RunOptions o;
    o.unset_env = {"KEP_MACHINE"};
    if (env.count("LC_ALL") == 0) o.unset_env.push_back("LC_ALL");
    o.env = std::move(env);
    return o;
}

}  // namespace

TEST_F(Display, AHostLocaleWithoutASeparatorKeepsTheEditionsOne) {
    if (!locale_installed("ja_JP.UTF-8") || !locale_installed("de_DE.UTF-8")) GTEST_SKIP() << "locales missing";
    // Japanese dates are written with characters, not a separator.
    Result r = run({"-f", "$0B|$+C"}, host_locale({{"LC_ALL", "ja_JP.UTF-8"}}));
    // The host's own clock: the hour has one digit before ten.
    std::string shape;
    for (const char c : r.out) shape += (c >= '0' && c <= '9') ? '9' : c;
    EXPECT_TRUE(shape == "9999/99/99|9:99:99\n" || shape == "9999/99/99|99:99:99\n") << r.out;
    // The C locale groups no thousands.
    r = run({"1000000s", "=s"}, host_locale({{"LC_TIME", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}}));
    EXPECT_EQ(r.out, "1,000,000 seconds\n");
}

TEST_F(Display, TheRunningClockShowsTheTimeWithSecondsUntilAKey) {
    for (const char* country : {"none", "0 / . 12 , ."}) {
        set_country(country);
        const std::string with_key = machine() + "keys: x\n";
        // A key arrives once the clock runs (a second is ample); renamed into place so that kep
        // never reads a half-written machine file.
        std::thread press([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            kep_test::write_file(machine_path() + ".new", with_key);
            rename((machine_path() + ".new").c_str(), machine_path().c_str());
        });
        const Result r = run({"-c"});
        press.join();
        const std::string frame = std::string(country) == "none" ? "\r13:05:09" : "\r 1.05.09 pm";
        // A frozen clock: the line is written once, and stays when the key stops it.
        EXPECT_EQ(r.err, frame + "\n") << country;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.code, 78);
    }
}
