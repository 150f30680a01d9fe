#include <gtest/gtest.h>

#include "calib/clock_step.h"

namespace {

// The exact offset of a step from the reading (its moment and hundredths)
// to the moment meant: a correction moves by whole seconds, whatever the
// fraction; a typed second is reached at its start, the reading's fraction
// (known to a hundredth) taken off to the middle of its hundredth.
TEST(ExactStep, ACorrectionMovesByWholeSecondsATypedSecondFromItsStart) {
    const struct {
        int64_t shown_at;
        int16_t hundredths;
        int64_t meant;
        bool typed;
        int64_t milliseconds;
    } cases[] = {
        {1000, 0, 1010, false, 10000},  {1000, 37, 1010, false, 10000},
        {1000, 99, 985, false, -15000}, {1000, 0, 1000, false, 0},
        {1000, 0, 1005, true, 4995},    {1000, 37, 1005, true, 4625},
        {1000, 99, 1005, true, 4005},   {1000, 50, 1000, true, -505},
        {1000, 20, 990, true, -10205},  {0, 10, 4102444800, true, 4102444799895},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exact_step_milliseconds(c.shown_at, c.hundredths, c.meant, c.typed), c.milliseconds)
            << c.shown_at << " ." << c.hundredths << " to " << c.meant << (c.typed ? " typed" : "");
    }
}

}  // namespace
