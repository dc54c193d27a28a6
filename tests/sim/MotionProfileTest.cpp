/*
 * Checks MotionProfile, the time-to-distance plan of one move. plan() builds it from a distance
 * and a speed setting, and the queries read position, speed and deceleration at a given motion
 * time. stoppedAt and the two cuts derive shortened profiles from a running one, keeping the path
 * up to the change. Expected values are worked out by hand from the ramp of kOrigin.
 */
#include "sim/MotionProfile.h"

#include <gtest/gtest.h>

using trelvo::sim::MotionProfile;
using trelvo::sim::SpeedSetting;

namespace {

// Origin return speed of a new controller: 2000 → 20000 pulses/s over 200 ms, a ramp rate of
// 90,000 pulses/s² and 2200 pulses per ramp.
const SpeedSetting kOrigin{2000, 20000, 200};

struct PlanCase {
    const char* name;
    double distance;
    SpeedSetting speed;
    double duration;
    double peakSpeed;
};

TEST(MotionProfile, Plan_takesTheTimeItsSpeedSettingGives) {
    // The one-pulse case uses the same triangle formula with d = 1: a peak of √(2000² + 90000) =
    // 2022.37, reached by two ramps of 22.37 / 90000 s each.
    const PlanCase cases[] = {
        // 0.2 s up, (100000 − 4400) / 20000 = 4.78 s cruise, 0.2 s down.
        {"trapezoid", 100000, kOrigin, 5.18, 20000},
        // Exactly two ramps, no cruise.
        {"two ramps meet at the top speed", 4400, kOrigin, 0.4, 20000},
        // Ramps meet at √(2000² + 90000·2000) = 13564.66 pulses/s, 0.128496 s each.
        {"triangle", 2000, kOrigin, 0.2569924, 13564.66},
        {"no ramp time runs at the top speed", 1000, SpeedSetting{1000, 5000, 0}, 0.2, 5000},
        {"start speed equals top speed", 1000, SpeedSetting{1000, 1000, 0}, 1.0, 1000},
        {"one pulse", 1, kOrigin, 0.000497219, 2022.37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MotionProfile p = MotionProfile::plan(c.distance, c.speed);
        EXPECT_NEAR(p.duration(), c.duration, 1e-5);
        EXPECT_EQ(p.distance(), c.distance);
        // The end distance is compared exactly, not within a tolerance, both at the end and beyond
        // it.
        EXPECT_EQ(p.distanceAt(p.duration()), c.distance) << "the last pulse lands exactly on target";
        EXPECT_EQ(p.distanceAt(p.duration() + 10), c.distance);
        double peak = 0;
        // The peak is taken from 1000 sampled instants, so it is checked to within 1 % rather than
        // exactly.
        for (double t = 0; t < p.duration(); t += p.duration() / 1000) peak = std::max(peak, p.speedAt(t));
        EXPECT_NEAR(peak, c.peakSpeed, c.peakSpeed * 0.01);
    }
}

TEST(MotionProfile, DistanceAt_followsTheLinearRamp) {
    const MotionProfile p = MotionProfile::plan(100000, kOrigin);
    EXPECT_EQ(p.distanceAt(0), 0);
    EXPECT_DOUBLE_EQ(p.speedAt(0), 2000) << "starts at the start speed";
    EXPECT_NEAR(p.distanceAt(0.1), 2000 * 0.1 + 0.5 * 90000 * 0.01, 1e-6); // 650
    EXPECT_NEAR(p.speedAt(0.1), 11000, 1e-6);
    EXPECT_NEAR(p.distanceAt(0.2), 2200, 1e-6);
    EXPECT_NEAR(p.distanceAt(1.2), 22200, 1e-6); // one second of cruise
    EXPECT_NEAR(p.speedAt(1.2), 20000, 1e-6);
    EXPECT_NEAR(p.distanceAt(5.08), 100000 - (2000 * 0.1 + 0.5 * 90000 * 0.01), 1e-5) << "slowing mirrors the ramp up";
    EXPECT_TRUE(p.deceleratingAt(5.08));
    EXPECT_FALSE(p.deceleratingAt(2.0));
}

TEST(MotionProfile, TimeAtDistance_isTheInverseOfDistanceAt) {
    // The three profiles are a trapezoid, a triangle and a flat move of 777 pulses at 500
    // pulses/s, which lasts 1.554 s.
    const MotionProfile profiles[] = {MotionProfile::plan(100000, kOrigin), MotionProfile::plan(2000, kOrigin),
                                      MotionProfile::plan(777, SpeedSetting{500, 500, 0})};
    for (const auto& p : profiles) {
        // Each profile is sampled in 37 steps. The tolerance grows with the duration.
        for (double t = 0; t <= p.duration(); t += p.duration() / 37)
            EXPECT_NEAR(p.timeAtDistance(p.distanceAt(t)), t, 1e-9 + p.duration() * 1e-9);
    }
}

TEST(MotionProfile, StoppedAt_slowsFromThePresentSpeedAtTheRampRate) {
    const MotionProfile p = MotionProfile::plan(100000, kOrigin);
    {
        SCOPED_TRACE("cruising at 20000: 0.2 s and 2200 pulses to stop");
        const MotionProfile s = p.stoppedAt(1.2);
        EXPECT_NEAR(s.duration(), 1.4, 1e-9);
        EXPECT_NEAR(s.distance(), 24400, 1e-6);
        EXPECT_NEAR(s.distanceAt(1.2), 22200, 1e-6) << "the path up to the stop is unchanged";
    }
    {
        SCOPED_TRACE("still accelerating at 11000: 0.1 s and 650 pulses to stop");
        // At 0.1 s the speed is 11000. Slowing takes (11000 − 2000) / 90000 = 0.1 s and mirrors
        // the 650 pulses gained, giving 1300 in all.
        const MotionProfile s = p.stoppedAt(0.1);
        EXPECT_NEAR(s.duration(), 0.2, 1e-9);
        EXPECT_NEAR(s.distance(), 1300, 1e-6);
    }
    {
        SCOPED_TRACE("already slowing down: the stop changes nothing");
        // At 5.1 s the planned slow-down has already begun, so the profile comes back unchanged.
        const MotionProfile s = p.stoppedAt(5.1);
        EXPECT_EQ(s.duration(), p.duration());
        EXPECT_EQ(s.distance(), p.distance());
    }
    {
        SCOPED_TRACE("without a ramp the stop is immediate");
        const MotionProfile flat = MotionProfile::plan(10000, SpeedSetting{1000, 1000, 0});
        // Start equals top, so there is no ramp to slow down on. Stopping at 2.5 s ends the move
        // at 2500 pulses.
        const MotionProfile s = flat.stoppedAt(2.5);
        EXPECT_NEAR(s.duration(), 2.5, 1e-9);
        EXPECT_NEAR(s.distance(), 2500, 1e-6);
    }
}

TEST(MotionProfile, Cuts_endTheMotionDead) {
    const MotionProfile p = MotionProfile::plan(100000, kOrigin);
    const MotionProfile atTime = p.cutAtTime(1.2);
    EXPECT_NEAR(atTime.duration(), 1.2, 1e-9);
    EXPECT_NEAR(atTime.distance(), 22200, 1e-6);
    // Cutting at 50000 ends the motion at full speed, 0.2 + 47800 / 20000 = 2.59 s in.
    const MotionProfile atDistance = p.cutAtDistance(50000);
    EXPECT_EQ(atDistance.distance(), 50000);
    EXPECT_NEAR(atDistance.duration(), 0.2 + (50000 - 2200) / 20000.0, 1e-9);
    // A zero distance, whether planned or cut, gives an empty profile.
    EXPECT_TRUE(MotionProfile::plan(0, kOrigin).empty());
    EXPECT_TRUE(p.cutAtDistance(0).empty());
}

} // namespace
