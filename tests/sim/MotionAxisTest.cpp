/*
 * Drives a MotionAxis against a hand-moved clock and checks its pulse count, motion state,
 * travelled distance and stop reason at chosen instants. Each test starts a command, sets the
 * clock to an elapsed time and then reads the axis, so nothing runs in the background: the axis
 * works out its state from the clock whenever it is asked. Expected counts come from the default
 * speed ramp. runToRest jumps the clock straight to the end the axis reports. Table-driven tests
 * build a fresh axis per case on the shared clock and run it far past any motion with
 * advance(100).
 */
#include "ManualClock.h"
#include "sim/MotionAxis.h"

#include <gtest/gtest.h>

using trelvo::sim::MotionAxis;
using trelvo::sim::SpeedSetting;
using Reason = MotionAxis::StopReason;
using Dir = MotionAxis::HomeDirection;

namespace {

// The axis runs at the origin return speed of a new controller unless a test sets another:
// 2000 → 20000 pulses/s over 200 ms; a ramp covers 2200 pulses.
class MotionAxisTest : public ::testing::Test {
protected:
    // Runs the clock on until the axis stops; fails the test if it does not within `limit`.
    void runToRest(double limit = 10000) {
        // motionEnds is empty when nothing is planned. An axis that is moving but reports no end
        // time could not be run to rest, so that case fails here.
        const auto end = axis.motionEnds();
        ASSERT_TRUE(end.has_value() || !axis.isMoving());
        if (end) {
            // Refuses to jump more than `limit` seconds, so a runaway move shows up as a failure
            // instead of a silent huge advance.
            ASSERT_LE(trelvo::sim::toSeconds(*end - clock.now()), limit);
            // The clock makes a single jump to the reported end. If the axis later reports a new
            // end, one jump is not enough and the check below fails.
            clock.advance(trelvo::sim::toSeconds(*end - clock.now()));
        }
        EXPECT_FALSE(axis.isMoving());
    }
    // The axis reads this clock whenever it is queried. Members are built in declaration order, so
    // the clock must be declared before the axis.
    ManualClock clock;
    MotionAxis axis{clock};
};

TEST_F(MotionAxisTest, MoveRelative_countsPulsesAlongTheRampAndStopsExactlyOnTarget) {
    // 100000 pulses take a 0.2 s ramp up (2200 pulses), then 95600 / 20000 = 4.78 s of cruise,
    // then 0.2 s down: 5.18 s in all. At 0.1 s the count is 2000·0.1 + ½·90000·0.1² = 650. At 5.08
    // s only the last 650 pulses remain, giving 99350. Just before 5.18 s the count still reads
    // 99999.
    ASSERT_TRUE(axis.moveRelative(100000));
    const struct {
        double at;
        std::int64_t count;
    } samples[] = {{0, 0}, {0.1, 650}, {0.2, 2200}, {1.2, 22200}, {5.08, 99350}, {5.17999, 99999}, {5.18, 100000}};
    for (const auto& s : samples) {
        clock.setElapsed(s.at);
        EXPECT_EQ(axis.count(), s.count) << "at " << s.at << " s";
        EXPECT_EQ(axis.isMoving(), s.at < 5.18) << "at " << s.at << " s";
    }
    // Long after the end, the count stays on target and the stop reason is None, the reason for a
    // move that simply finished.
    clock.advance(100);
    EXPECT_EQ(axis.count(), 100000);
    EXPECT_EQ(axis.travelled(), 100000);
    EXPECT_EQ(axis.lastStop(), Reason::None);
}

TEST_F(MotionAxisTest, Moves_inBothDirectionsRelativeAndAbsolute) {
    ASSERT_TRUE(axis.moveRelative(-3000));
    runToRest();
    EXPECT_EQ(axis.count(), -3000);
    ASSERT_TRUE(axis.moveAbsolute(1234));
    runToRest();
    EXPECT_EQ(axis.count(), 1234);
    // travelled adds distances: 3000 out to -3000, then 4234 on to 1234. The zero-length move adds
    // nothing.
    ASSERT_TRUE(axis.moveAbsolute(1234));
    EXPECT_FALSE(axis.isMoving()) << "a move to where the axis stands is over at once";
    EXPECT_EQ(axis.travelled(), 3000 + 4234);
}

TEST_F(MotionAxisTest, Moves_areRefusedWhileTheAxisMoves) {
    ASSERT_TRUE(axis.moveRelative(100000));
    // One second in, the axis is cruising. Every command that would start motion or move the zero
    // is refused with false.
    clock.setElapsed(1);
    EXPECT_FALSE(axis.moveRelative(5));
    EXPECT_FALSE(axis.moveAbsolute(0));
    EXPECT_FALSE(axis.home(Dir::Normal));
    EXPECT_FALSE(axis.resetCount());
    runToRest();
    EXPECT_EQ(axis.count(), 100000) << "the refused commands changed nothing";
}

TEST_F(MotionAxisTest, SpeedSetting_appliesToTheNextMove) {
    // Start and top are both 1000 with no ramp, giving a constant 1000 pulses/s, so 1000 pulses
    // take exactly 1 s.
    axis.setSpeed(SpeedSetting{1000, 1000, 0});
    ASSERT_TRUE(axis.moveRelative(1000));
    clock.setElapsed(0.5);
    EXPECT_EQ(axis.count(), 500);
    clock.setElapsed(0.999);
    EXPECT_TRUE(axis.isMoving());
    clock.setElapsed(1.0);
    EXPECT_FALSE(axis.isMoving());
    EXPECT_EQ(axis.count(), 1000);
}

TEST_F(MotionAxisTest, TimeScale_runsMotionFaster) {
    // Motion time runs ten times faster than clock time, so the 5.18 s move ends at 0.518 s.
    axis.setTimeScale(10);
    ASSERT_TRUE(axis.moveRelative(100000));
    clock.setElapsed(0.12);
    EXPECT_EQ(axis.count(), 22200) << "1.2 s of motion in 0.12 s";
    clock.setElapsed(0.518);
    EXPECT_FALSE(axis.isMoving());
    EXPECT_EQ(axis.count(), 100000);
}

TEST_F(MotionAxisTest, Stop_slowsDownFromThePresentSpeed) {
    ASSERT_TRUE(axis.moveRelative(9999999)); // a jog: runs until stopped
    clock.setElapsed(1.2);
    EXPECT_EQ(axis.count(), 22200);
    // At 1.2 s the axis cruises at 20000. Slowing at the ramp rate of 90000 pulses/s² takes (20000
    // − 2000) / 90000 = 0.2 s and 2200 pulses.
    axis.stop();
    EXPECT_TRUE(axis.isMoving()) << "a decelerating stop takes the ramp time";
    clock.setElapsed(1.3);
    EXPECT_EQ(axis.count(), 22200 + 1550); // 0.1 s slowing from 20000 towards 2000
    clock.setElapsed(1.4);
    EXPECT_FALSE(axis.isMoving());
    EXPECT_EQ(axis.count(), 24400);
    // After the stop, the count no longer changes however far the clock runs.
    clock.advance(100);
    EXPECT_EQ(axis.count(), 24400);
}

TEST_F(MotionAxisTest, Stop_whileAlreadySlowingDownKeepsTheTarget) {
    ASSERT_TRUE(axis.moveRelative(10000));
    clock.setElapsed(0.6); // the move lasts 0.68 s: slowing since 0.48 s
    // The remaining path is already the slow-down, so stop() keeps the planned end at 10000.
    axis.stop();
    runToRest();
    EXPECT_EQ(axis.count(), 10000);
}

TEST_F(MotionAxisTest, StopNow_stopsAtOnce) {
    ASSERT_TRUE(axis.moveRelative(-100000));
    clock.setElapsed(1.2);
    // At 1.2 s the count is -22200. stopNow halts it there with no slow-down, and travelled counts
    // those 22200 pulses as a distance.
    axis.stopNow();
    EXPECT_FALSE(axis.isMoving());
    EXPECT_EQ(axis.count(), -22200);
    clock.advance(10);
    EXPECT_EQ(axis.count(), -22200);
    EXPECT_EQ(axis.travelled(), 22200);
}

TEST_F(MotionAxisTest, ResetCount_movesTheZeroNotTheCarriage) {
    ASSERT_TRUE(axis.moveRelative(5000));
    runToRest();
    // The carriage stands at mechanical 5000. The reset makes that point count 0, so an absolute
    // move to -5000 brings it back to mechanical 0.
    ASSERT_TRUE(axis.resetCount());
    EXPECT_EQ(axis.count(), 0);
    EXPECT_EQ(axis.mechanicalPosition(), 5000);
    ASSERT_TRUE(axis.moveAbsolute(-5000));
    runToRest();
    EXPECT_EQ(axis.mechanicalPosition(), 0);
    EXPECT_EQ(axis.count(), -5000);
}

struct TravelCase {
    const char* name;
    std::int64_t start;
    std::int64_t move;
    std::int64_t stopsAt;
    Reason reason;
};

TEST_F(MotionAxisTest, TravelEnds_stopTheAxisDeadWhereTheyAre) {
    // Travel ends are at -1000 and 50000. A move that would pass an end stops dead on it with
    // reason TravelEnd. Landing exactly on the end is a normal stop. A move pointing outwards from
    // the end is accepted but stays put.
    const TravelCase cases[] = {
        {"beyond the plus end", 0, 100000, 50000, Reason::TravelEnd},
        {"beyond the minus end", 0, -100000, -1000, Reason::TravelEnd},
        {"onto the end exactly is a normal stop", 0, 50000, 50000, Reason::None},
        {"outwards from the end does not move", 50000, 10, 50000, Reason::TravelEnd},
        {"inwards from the end moves", 50000, -10, 49990, Reason::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh axis per case shares the fixture clock. Advancing 100 s lets each move finish
        // before the next call.
        MotionAxis a(clock);
        a.setTravelLimits(-1000, 50000);
        ASSERT_TRUE(a.moveAbsolute(c.start));
        clock.advance(100);
        ASSERT_TRUE(a.moveRelative(c.move));
        clock.advance(100);
        EXPECT_FALSE(a.isMoving());
        EXPECT_EQ(a.count(), c.stopsAt);
        EXPECT_EQ(a.lastStop(), c.reason);
    }
}

TEST_F(MotionAxisTest, TravelEnd_isReachedAtFullSpeed) {
    axis.setTravelLimits(-1000, 50000);
    ASSERT_TRUE(axis.moveRelative(100000));
    // After the 0.2 s ramp come (50000 − 2200) / 20000 = 2.39 s of cruise, so the end is reached
    // at 2.59 s. One millisecond earlier the axis is 20 pulses short and still at 20000 pulses/s:
    // no slow-down is planned before the end.
    const double reach = 0.2 + (50000 - 2200) / 20000.0; // ramp, then cruise up to the end
    clock.setElapsed(reach - 0.001);
    EXPECT_TRUE(axis.isMoving());
    EXPECT_EQ(axis.count(), 50000 - 20);
    clock.setElapsed(reach);
    EXPECT_FALSE(axis.isMoving());
    EXPECT_EQ(axis.count(), 50000);
}

TEST_F(MotionAxisTest, Stop_nearATravelEndStillStopsAtTheEnd) {
    axis.setTravelLimits(-1000, 23000);
    ASSERT_TRUE(axis.moveRelative(100000));
    clock.setElapsed(1.2); // 22200: slowing down would need 2200 more
    // Slowing down would end at 24400, past the 23000 end. The travel end therefore cuts the
    // slow-down short and becomes the stop reason.
    axis.stop();
    runToRest();
    EXPECT_EQ(axis.count(), 23000);
    EXPECT_EQ(axis.lastStop(), Reason::TravelEnd);
}

// `travelled` is the length of the search alone, measured from the start position.
struct HomeCase {
    const char* name;
    std::int64_t start;
    std::int64_t homeSwitch;
    bool limits; // travel ends at -10000 and 10000
    Dir direction;
    std::int64_t travelled;
};

TEST_F(MotionAxisTest, Home_findsTheSwitchAndZeroesTheCountThere) {
    // A normal search runs towards minus, a reversed one towards plus. With the switch behind, the
    // search runs to the travel end and back, for example 3000 → -10000 (13000 pulses) → 5000
    // (15000 pulses). Without travel ends the axis turns at once. Standing on the switch costs no
    // travel but still zeroes the count.
    const HomeCase cases[] = {
        {"switch ahead of a normal (minus) search", 3000, -2000, true, Dir::Normal, 5000},
        {"switch ahead of a reversed (plus) search", -3000, 2000, true, Dir::Reversed, 5000},
        {"switch behind a normal search: to the minus end and back", 3000, 5000, true, Dir::Normal, 13000 + 15000},
        {"switch behind a reversed search: to the plus end and back", 3000, -2000, true, Dir::Reversed, 7000 + 12000},
        {"switch behind without travel ends: turns at once", 3000, 5000, false, Dir::Normal, 2000},
        {"standing on the switch", 4000, 4000, true, Dir::Normal, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotionAxis a(clock);
        if (c.limits) a.setTravelLimits(-10000, 10000);
        a.setHomeSwitch(c.homeSwitch);
        ASSERT_TRUE(a.moveAbsolute(c.start));
        clock.advance(100);
        // travelled accumulates over the axis's whole life, so the search is measured from this
        // baseline.
        const std::int64_t before = a.travelled();
        ASSERT_TRUE(a.home(c.direction));
        clock.advance(100);
        EXPECT_FALSE(a.isMoving());
        EXPECT_EQ(a.count(), 0);
        EXPECT_EQ(a.mechanicalPosition(), c.homeSwitch);
        EXPECT_EQ(a.travelled() - before, c.travelled);
        EXPECT_EQ(a.lastStop(), Reason::Home);
    }
}

TEST_F(MotionAxisTest, Home_turnsAtTheTravelEndAndCountsOnlyWhenDone) {
    axis.setTravelLimits(-10000, 10000);
    axis.setHomeSwitch(5000);
    ASSERT_TRUE(axis.home(Dir::Normal));
    // The way out to the minus end is a full 10000-pulse move: two 2200-pulse ramps plus 5600 /
    // 20000 = 0.28 s of cruise.
    const double out = 0.4 + (10000 - 4400) / 20000.0; // 0.68 s to the minus end
    clock.setElapsed(out);
    EXPECT_TRUE(axis.isMoving());
    EXPECT_EQ(axis.count(), -10000) << "the count keeps its old zero while searching";
    // 0.1 s into the return leg, the axis has covered 650 pulses along its ramp up.
    clock.setElapsed(out + 0.1);
    EXPECT_EQ(axis.count(), -10000 + 650) << "on the way back";
    runToRest();
    EXPECT_EQ(axis.count(), 0);
    EXPECT_EQ(axis.mechanicalPosition(), 5000);
}

TEST_F(MotionAxisTest, Home_stoppedOnTheWayDoesNotZeroTheCount) {
    // There are no travel ends and the switch lies far out. A plain stop at 1.2 s slows to -24400,
    // with reason None and no zeroing.
    axis.setHomeSwitch(-100000);
    ASSERT_TRUE(axis.home(Dir::Normal));
    clock.setElapsed(1.2);
    axis.stop();
    runToRest();
    EXPECT_EQ(axis.count(), -24400);
    EXPECT_EQ(axis.lastStop(), Reason::None);

    axis.setTravelLimits(-50000, 50000);
    axis.setHomeSwitch(40000);
    ASSERT_TRUE(axis.home(Dir::Normal)); // out to -50000 first
    // Half a second into the outward leg, stopNow ends the search. The count is left between the
    // start and the minus end.
    clock.advance(0.5);
    axis.stopNow();
    clock.advance(100);
    EXPECT_FALSE(axis.isMoving()) << "the turn back was dropped with the stop";
    EXPECT_GT(axis.count(), -50000);
    EXPECT_LT(axis.count(), -24400);
}

TEST_F(MotionAxisTest, Home_beyondATravelEndStopsAtTheEnd) {
    axis.setTravelLimits(-10000, 10000);
    // The switch lies beyond the plus end, so the search stops at the end and never zeroes the
    // count.
    axis.setHomeSwitch(20000);
    ASSERT_TRUE(axis.home(Dir::Reversed));
    runToRest();
    EXPECT_EQ(axis.count(), 10000) << "never reached the switch: the count keeps its zero";
    EXPECT_EQ(axis.lastStop(), Reason::TravelEnd);
}

TEST_F(MotionAxisTest, MotionEnds_tellsWhenTheAxisWillStand) {
    EXPECT_FALSE(axis.motionEnds().has_value());
    // At twice the rate, the 5.18 s move ends 2.59 s of clock time away. At the first instant the
    // speed is the start speed.
    axis.setTimeScale(2);
    ASSERT_TRUE(axis.moveRelative(100000));
    ASSERT_TRUE(axis.motionEnds().has_value());
    EXPECT_NEAR(trelvo::sim::toSeconds(*axis.motionEnds() - clock.now()), 5.18 / 2, 1e-6);
    EXPECT_DOUBLE_EQ(axis.speedNow(), 2000);
}

} // namespace
