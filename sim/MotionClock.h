#pragma once

#include <chrono>

namespace trelvo::sim {

using MotionTime = std::chrono::steady_clock::time_point;

// Where the motion model reads the time. Positions are computed from the time elapsed since a
// move started, never by ticking, so a test can hand in a clock it sets by hand.
class IMotionClock {
public:
    virtual ~IMotionClock() = default;
    virtual MotionTime now() const = 0;
};

// The monotonic clock of the running simulator.
class SteadyMotionClock final : public IMotionClock {
public:
    MotionTime now() const override { return std::chrono::steady_clock::now(); }
};

// Seconds as a double, the unit the motion profiles compute in.
inline double toSeconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline std::chrono::steady_clock::duration fromSeconds(double seconds) {
    return std::chrono::round<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace trelvo::sim
