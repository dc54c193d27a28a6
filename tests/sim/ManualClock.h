#pragma once

#include "sim/MotionClock.h"

// A clock the test moves by hand: motion is computed from elapsed time, so no test sleeps.
class ManualClock final : public trelvo::sim::IMotionClock {
public:
    trelvo::sim::MotionTime now() const override { return mNow; }
    void advance(double seconds) { mNow += trelvo::sim::fromSeconds(seconds); }
    // Seconds since the clock was made.
    double elapsed() const { return trelvo::sim::toSeconds(mNow - kStart); }
    void setElapsed(double seconds) { mNow = kStart + trelvo::sim::fromSeconds(seconds); }

private:
    static constexpr trelvo::sim::MotionTime kStart{std::chrono::hours(1)};
    trelvo::sim::MotionTime mNow = kStart;
};
