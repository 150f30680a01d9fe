#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/calibration_location.h"

using linux_platform::calibration_location;
using linux_platform::Installation;

// KEP_DAT first; then the installed programs' file, but only for a program
// that runs from the folder it was installed to; else beside the program
// (""). Folders compare through their links.
TEST(PlatformCalibrationLocation, KepDatThenTheInstallationThenBesideTheProgram) {
    char made[] = "/tmp/kep-location-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string real = std::string(made) + "/bin";
    const std::string link = std::string(made) + "/linked-bin";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const Installation usr{"/usr/bin", "/var/lib/kep/kep.dat"};
    const Installation linked{link.c_str(), "/var/lib/kep/kep.dat"};
    const Installation beside{"/usr/bin", ""};
    struct Case {
        const char* kep_dat;
        std::string folder;
        Installation installed;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, "/usr/bin/", usr, "/var/lib/kep/kep.dat"},
        {nullptr, "/usr/bin", usr, "/var/lib/kep/kep.dat"},
        {"/home/u/.kep.dat", "/usr/bin/", usr, "/home/u/.kep.dat"},
        {"", "/usr/bin/", usr, "/var/lib/kep/kep.dat"},  // an empty KEP_DAT is no name
        {nullptr, "/home/u/kep/build/", usr, ""},        // the build tree
        {nullptr, "/usr/bin/x/", usr, ""},               // a folder below is another folder
        {nullptr, "/usr/", usr, ""},
        {"/tmp/k.dat", "/home/u/kep/build/", usr, "/tmp/k.dat"},
        {nullptr, "/usr/bin/", beside, ""},                     // configured to stay beside
        {nullptr, real + "/", linked, "/var/lib/kep/kep.dat"},  // installed through a link
        {nullptr, "/usr/bin/", Installation{"", ""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calibration_location(c.kep_dat, c.folder, c.installed), c.want)
            << (c.kep_dat ? c.kep_dat : "(no KEP_DAT)") << " " << c.folder << " " << c.installed.bin_folder;
    }
    unlink(link.c_str());
    rmdir(real.c_str());
    rmdir(made);
}
