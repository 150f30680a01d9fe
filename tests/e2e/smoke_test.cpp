/*
 * Runs both editions with -q and checks only that neither times out.
 */
#include "support/kep_runner.h"

using kep_test::KepTest;

class Smoke : public KepTest {};

TEST_F(Smoke, BothEditionsRun) {
    EXPECT_FALSE(run({"-q"}).timed_out);
    EXPECT_FALSE(run_de({"-q"}).timed_out);
}
