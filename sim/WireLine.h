#pragma once

#include "MotionClock.h"

#include <algorithm>

namespace trelvo::sim {

// One direction of an emulated serial line. A character takes 10 bit times (start bit, 8 data
// bits, stop bit): 1.04 ms at 9600 baud, so "!:" CR LF and its reply "R" CR LF need 7.3 ms
// together. Characters queue behind each other: a character handed to the line while it is busy
// starts when the one before has gone.
class WireLine {
public:
    // Baud 0 or less: no emulation, characters pass at once.
    explicit WireLine(int baud) : mCharTime(baud > 0 ? fromSeconds(10.0 / baud) : MotionTime::duration::zero()) {}

    bool emulated() const { return mCharTime > MotionTime::duration::zero(); }
    MotionTime::duration charTime() const { return mCharTime; }

    // The moment a character handed to the line at `at` has arrived at the other end.
    MotionTime pass(MotionTime at) {
        mFree = std::max(mFree, at) + mCharTime;
        return mFree;
    }

private:
    MotionTime::duration mCharTime;
    MotionTime mFree{};
};

} // namespace trelvo::sim
