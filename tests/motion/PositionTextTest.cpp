#include "motion/PositionText.h"

#include <gtest/gtest.h>

namespace {

// A position reads with the decimals of its axis's travel per pulse, whatever its value.
TEST(PositionText, decimalsFollowTheTravelPerPulse) {
    struct Case {
        double value;
        double step;
        const char* expected;
    } cases[] = {
        {0, 0.001, "0.000"},       {1.5, 0.001, "1.500"},  {-12.345, 0.001, "-12.345"},
        {2147483.647, 0.001, "2147483.647"},
        {0.25, 0.0005, "0.2500"},  {7, 0.5, "7.0"},        {1000, 1, "1000"},
        {30, 2, "30"},             {0.3, 0.1, "0.3"},      {0.0123, 0.0001, "0.0123"},
        {-0.0001, 0.001, "0.000"}, // rounds to zero from below: no "-0.000"
        {1e-7, 1e-7, "0.000000"},  // past six decimals: six
        {5, 0, "5"},               // no travel per pulse known: whole numbers
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionText::Text(c.value, c.step).toStdString(), c.expected) << c.value << " at " << c.step;
}

} // namespace
