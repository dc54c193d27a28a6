#pragma once

#include <vector>

namespace trelvo::sim {

// The speed setting of an axis: start speed S and top speed F in pulses per second, and the ramp
// time R in milliseconds that the axis takes to accelerate from S to F (and to slow from F to S).
struct SpeedSetting {
    double start = 2000;
    double top = 20000;
    double rampMs = 200;
};

// The distance-over-time curve of one stop-to-stop motion along one direction. The axis starts at
// the start speed, accelerates linearly to the top speed over the ramp time, cruises, and slows
// at the same rate so that it reaches the start speed exactly at the end, where it stops. A move
// too short to reach the top speed accelerates to the speed where the two ramps meet.
// Times are seconds from the start of the motion, distances pulses (fractions allowed: the axis
// has emitted floor(distance) pulses).
class MotionProfile {
public:
    MotionProfile() = default;
    static MotionProfile plan(double distance, const SpeedSetting& speed);

    double duration() const { return mDuration; }
    double distance() const { return mDistance; }
    bool empty() const { return mPhases.empty(); }

    // Clamped to the profile: 0 before, distance() after.
    double distanceAt(double t) const;
    // 0 outside the motion.
    double speedAt(double t) const;
    // The first time the distance reaches `s` (0 for s <= 0, duration() beyond the end).
    double timeAtDistance(double s) const;
    // True while the axis is slowing down towards its stop at time t.
    bool deceleratingAt(double t) const;

    // The same motion, slowing from time t on at the ramp rate down to the start speed and
    // stopping there (a decelerating stop). Unchanged when already slowing down or finished.
    MotionProfile stoppedAt(double t) const;
    // The same motion ending dead at time t (an immediate stop).
    MotionProfile cutAtTime(double t) const;
    // The same motion ending dead where the distance reaches s (a travel end).
    MotionProfile cutAtDistance(double s) const;

private:
    // s(τ) = s0 + v0·τ + a·τ²/2 for τ = t − t0 in [0, length].
    struct Phase {
        double t0 = 0;
        double s0 = 0;
        double v0 = 0;
        double a = 0;
        double length = 0;
        double distanceAt(double tau) const { return s0 + v0 * tau + 0.5 * a * tau * tau; }
        double end() const { return t0 + length; }
    };
    void append(double v0, double a, double length);
    const Phase* phaseAt(double t) const;

    std::vector<Phase> mPhases;
    double mAccel = 0; // ramp rate in pulses/s²; 0 means the speed changes at once
    double mStartSpeed = 0;
    double mDuration = 0;
    double mDistance = 0;
};

} // namespace trelvo::sim
