/*
 * Plans a move as a list of constant-acceleration phases in profile seconds, trapezoidal or
 * triangular from the start speed to the top speed and back. It answers distance, speed and time
 * queries by finding the phase that covers a time. append keeps mDuration and mDistance at the end
 * of the last phase; plan and cutAtDistance then overwrite mDistance with the exact target.
 * cutAtTime and cutAtDistance truncate a plan, and stoppedAt truncates it and appends a
 * deceleration.
 */
#include "MotionProfile.h"

#include <algorithm>
#include <cmath>

namespace trelvo::sim {

// Start speed is clamped to at least 1 so distance / top never divides by zero. A zero, negative
// or NaN distance gives an empty profile of duration 0. Example: start 1000, top 5000, ramp 50 ms:
// a = 80000 pulses/s² and each ramp covers 150 pulses, so a 1000-pulse move is 0.05 s up, 700/5000
// = 0.14 s at top speed and 0.05 s down, 0.24 s in all.
MotionProfile MotionProfile::plan(double distance, const SpeedSetting& speed) {
    MotionProfile p;
    if (!(distance > 0)) return p;
    const double start = std::max(1.0, speed.start);
    const double top = std::max(start, speed.top);
    const double ramp = std::max(0.0, speed.rampMs) / 1000.0;
    p.mStartSpeed = start;
    if (ramp <= 0 || top <= start) {
        // No ramp: the axis runs at its top speed from the first pulse to the last.
        p.mAccel = 0;
        p.append(top, 0, distance / top);
    } else {
        const double a = (top - start) / ramp;
        p.mAccel = a;
        const double rampDistance = (start + top) / 2 * ramp;
        if (2 * rampDistance <= distance) {
            p.append(start, a, ramp);
            p.append(top, 0, (distance - 2 * rampDistance) / top);
            p.append(top, -a, ramp);
        } else {
            // The ramps meet before the top speed: v² = S² + 2·a·(distance/2).
            const double peak = std::sqrt(start * start + a * distance);
            const double t = (peak - start) / a;
            p.append(start, a, t);
            p.append(peak, -a, t);
        }
    }
    // The last pulse lands exactly on the target whatever the rounding of the phases.
    p.mDistance = distance;
    return p;
}

void MotionProfile::append(double v0, double a, double length) {
    // Empty phases are skipped; each new phase starts where the previous one ends in time and
    // distance.
    if (length <= 0) return;
    Phase ph;
    ph.t0 = mDuration;
    ph.s0 = mPhases.empty() ? 0 : mPhases.back().distanceAt(mPhases.back().length);
    ph.v0 = v0;
    ph.a = a;
    ph.length = length;
    mPhases.push_back(ph);
    mDuration = ph.end();
    mDistance = ph.distanceAt(length);
}

const MotionProfile::Phase* MotionProfile::phaseAt(double t) const {
    for (const Phase& ph : mPhases)
        if (t < ph.end()) return &ph;
    // Null once t is at or past the last phase's end.
    return nullptr;
}

double MotionProfile::distanceAt(double t) const {
    if (t <= 0 || mPhases.empty()) return 0;
    if (t >= mDuration) return mDistance;
    const Phase* ph = phaseAt(t);
    // The min keeps rounding from reporting a point beyond the exact target.
    return ph ? std::min(mDistance, ph->distanceAt(t - ph->t0)) : mDistance;
}

double MotionProfile::speedAt(double t) const {
    // Zero before the start and after the end, so a finished leg reads as standing still.
    if (t < 0 || t >= mDuration) return 0;
    const Phase* ph = phaseAt(t);
    return ph ? ph->v0 + ph->a * (t - ph->t0) : 0;
}

bool MotionProfile::deceleratingAt(double t) const {
    if (t < 0 || t >= mDuration) return false;
    const Phase* ph = phaseAt(t);
    return ph && ph->a < 0;
}

double MotionProfile::timeAtDistance(double s) const {
    if (s <= 0 || mPhases.empty()) return 0;
    if (s >= mDistance) return mDuration;
    for (const Phase& ph : mPhases) {
        const double endS = ph.distanceAt(ph.length);
        if (s > endS) continue;
        const double ds = s - ph.s0;
        double tau;
        if (ph.a == 0) {
            tau = ds / ph.v0;
        } else {
            // s0 + v0·τ + a·τ²/2 = s, the smaller root (the first time it gets there).
            const double disc = std::max(0.0, ph.v0 * ph.v0 + 2 * ph.a * ds);
            // For a < 0 the root is still the first crossing; the clamp absorbs rounding at the
            // phase ends.
            tau = (std::sqrt(disc) - ph.v0) / ph.a;
        }
        return ph.t0 + std::clamp(tau, 0.0, ph.length);
    }
    return mDuration;
}

MotionProfile MotionProfile::cutAtTime(double t) const {
    if (t >= mDuration) return *this;
    MotionProfile p;
    // Keeping the ramp rate and start speed lets stoppedAt append a ramp-down to a cut profile; t
    // <= 0 leaves no phases.
    p.mAccel = mAccel;
    p.mStartSpeed = mStartSpeed;
    if (t <= 0) return p;
    for (const Phase& ph : mPhases) {
        if (ph.t0 >= t) break;
        p.append(ph.v0, ph.a, std::min(ph.length, t - ph.t0));
    }
    return p;
}

MotionProfile MotionProfile::cutAtDistance(double s) const {
    if (s >= mDistance) return *this;
    MotionProfile p = cutAtTime(timeAtDistance(s));
    // Pins the distance to exactly s so the axis lands on the travel end, not on the rounding of
    // the cut phase; with no phases left it stays 0.
    if (!p.mPhases.empty()) p.mDistance = std::max(0.0, s);
    return p;
}

MotionProfile MotionProfile::stoppedAt(double t) const {
    // Already finished or slowing down: the plan's own ramp is kept. Example: at 5000 pulses/s
    // with start 1000 and a = 80000, the appended phase lasts 0.05 s and covers 150 pulses.
    if (t >= mDuration || deceleratingAt(t)) return *this;
    const double v = speedAt(t);
    MotionProfile p = cutAtTime(t);
    // Without a ramp the axis stops at once; otherwise it slows from v to the start speed.
    if (mAccel > 0 && v > mStartSpeed) p.append(v, -mAccel, (v - mStartSpeed) / mAccel);
    return p;
}

} // namespace trelvo::sim
