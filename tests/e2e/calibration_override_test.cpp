// KEP_DAT names the calibration file in place of kep.dat beside the program.
#include "support/kep_runner.h"

using kep_test::KepTest;
using kep_test::Result;

namespace {

class CalibrationOverride : public KepTest {};

TEST_F(CalibrationOverride, KepDatNamesTheFileInPlaceOfTheOneBesideTheProgram) {
    kep_test::RunOptions o;
    const std::string named = dir() + "/elsewhere f\xc3\xbcr.dat";  // a UTF-8 name, kept as it is
    o.env["KEP_DAT"] = named;
    o.env["LC_ALL"] = "C.UTF-8";
    Result r = run({"-n", "-q"}, o);
    EXPECT_EQ(r.code, 78) << r.err;
    EXPECT_FALSE(calibration_exists());
    EXPECT_EQ(kep_test::read_file(named).size(), 12u);

    r = run({"-v"}, o);
    EXPECT_EQ(r.out.rfind("Calibration started at 13:05:09 3/7/01\n", 0), 0u) << r.out;
    o.env["KEP_DAT"] = "";  // empty: beside the program again
    EXPECT_EQ(run({"-v"}, o).out, "Calibration has not been started.\n");
}

TEST_F(CalibrationOverride, AFileThatCannotBeCreatedIsReported) {
    kep_test::RunOptions o;
    o.env["KEP_DAT"] = dir() + "/no such folder/kep.dat";
    const Result r = run({"-n", "-q"}, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Unable to create calibration file " + dir() + "/no such folder/kep.dat!\n");
}

}  // namespace
