// The stop-all rule: a press stops decelerating; a second press within a second of the previous
// one, or a press with Shift, is an emergency stop. The clock is the caller's.
#include "motion/StopAll.h"

#include <gtest/gtest.h>

namespace {

using Kind = StopAll::PressRule::Kind;

TEST(StopAllRule, pressesOnAClock_decelerateThenEmergencyWithinASecondOrWithShift) {
    struct Press {
        // Tick on the caller's clock: after a press at 5000, 5999 is an emergency and 6000 is not,
        // so one second here is 1000 ticks.
        quint32 at;
        bool shift;
        Kind expected;
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
    };
    // In the wrap cases the gap is taken across the overflow: 0xFFFFFE00 to 0x100 is 512 ticks,
    // inside the second; to 0x1000 it is 4608 ticks, outside it.
    const Case cases[] = {
        {"one press decelerates", {{5000, false, Kind::Decelerate}}},
        {"a second press within the second is an emergency",
         {{5000, false, Kind::Decelerate}, {5999, false, Kind::Emergency}}},
        {"a second press a full second later decelerates again",
         {{5000, false, Kind::Decelerate}, {6000, false, Kind::Decelerate}}},
        {"the second counts from the previous press, not the first",
         {{5000, false, Kind::Decelerate},
          {5900, false, Kind::Emergency},
          {6800, false, Kind::Emergency},
          {7800, false, Kind::Decelerate}}},
        {"Shift is an emergency at once", {{5000, true, Kind::Emergency}}},
        {"a press after Shift within the second is an emergency too",
         {{5000, true, Kind::Emergency}, {5500, false, Kind::Emergency}}},
        {"the first press ever decelerates even at tick 0", {{0, false, Kind::Decelerate}}},
        {"across the wrap of the 32-bit tick",
         {{0xFFFFFE00u, false, Kind::Decelerate}, {0x00000100u, false, Kind::Emergency}}},
        {"a long gap across the wrap decelerates",
         {{0xFFFFFE00u, false, Kind::Decelerate}, {0x00001000u, false, Kind::Decelerate}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rule for each case, so no earlier case's last press counts as the previous one.
        StopAll::PressRule rule;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            // Names the index of the failing press within its case.
            SCOPED_TRACE(i);
            EXPECT_EQ(rule.Press(c.presses[i].at, c.presses[i].shift), c.presses[i].expected);
        }
    }
}

TEST(StopAllRule, reset_forgetsThePreviousPress) {
    StopAll::PressRule rule;
    EXPECT_EQ(rule.Press(1000, false), Kind::Decelerate);
    // Without this, the press at 1100, 100 ticks after the one at 1000, would be an emergency.
    rule.Reset();
    EXPECT_EQ(rule.Press(1100, false), Kind::Decelerate);
}

} // namespace
