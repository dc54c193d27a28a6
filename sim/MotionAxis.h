#pragma once

#include "MotionClock.h"
#include "MotionProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trelvo::sim {

// One simulated motor axis. It counts pulses; its state at any instant is computed from the
// clock and the time its current motion started, so nothing has to tick while it moves.
//
// Two frames: the mechanical position (where the carriage is, 0 at power-on, the frame of the
// home switch and the travel ends) and the count (what the controller reports). A count reset
// or a finished home return moves the count's zero; moves address the count.
class MotionAxis {
public:
    // Why the last motion ended.
    enum class StopReason {
        None,       // nothing has moved yet, or the last motion reached its target or was stopped
        TravelEnd,  // a travel end stopped it
        Home,       // a home return finished on the home switch
    };
    // The home search direction: a normal home return searches towards the minus end,
    // a reversed one towards the plus end.
    enum class HomeDirection { Normal, Reversed };

    explicit MotionAxis(const IMotionClock& clock);

    // Motion runs `scale` times faster than real time (tests run long moves quickly).
    void setTimeScale(double scale);
    double timeScale() const { return mScale; }
    void setSpeed(const SpeedSetting& speed) { mSpeed = speed; }
    SpeedSetting speed() const { return mSpeed; }
    // Mechanical position of the home switch.
    void setHomeSwitch(std::int64_t position) { mHomeSwitch = position; }
    std::int64_t homeSwitch() const { return mHomeSwitch; }
    // Soft travel ends, mechanical positions; motion stops dead on reaching one.
    void setTravelLimits(std::int64_t minimum, std::int64_t maximum);
    void clearTravelLimits();

    // Starting a motion fails (returns false, changes nothing) while the axis moves.
    bool moveRelative(std::int64_t pulses);
    bool moveAbsolute(std::int64_t count);
    // Moves to the home switch and zeroes the count there. When the switch lies behind the search
    // direction the axis first runs to the travel end in that direction (when there is one) and
    // turns back.
    bool home(HomeDirection direction);
    // Decelerating stop: slows from the present speed to the start speed over the ramp rate.
    void stop();
    // Immediate stop.
    void stopNow();
    // Zeroes the count; refused (false) while moving.
    bool resetCount();

    bool isMoving() const;
    std::int64_t count() const;
    std::int64_t mechanicalPosition() const;
    double speedNow() const;
    StopReason lastStop() const;
    // Pulses emitted since power-on in either direction.
    std::int64_t travelled() const;
    // When the present motion will be over, on the clock; none when at rest.
    std::optional<MotionTime> motionEnds() const;

private:
    // One stop-to-stop stretch of a motion; a home return may chain two.
    struct Leg {
        MotionTime start;
        MotionTime end;
        MotionProfile profile;
        std::int64_t from = 0;
        int direction = 1;
        double limitDistance = -1; // distance to the travel end ahead, < 0 when there is none
        bool homing = false;       // ending this leg on target finishes a home return
        bool hitsLimit = false;    // the travel end ahead ends this leg before its target
    };
    struct State {
        std::int64_t mechanical = 0;
        std::int64_t zero = 0;
        std::int64_t travelled = 0;
        StopReason reason = StopReason::None;
    };

    // Folds the legs that are over at `now` into the resting state.
    void settle(MotionTime now) const;
    Leg makeLeg(MotionTime start, std::int64_t from, std::int64_t to, bool homing) const;
    void retime(Leg& leg) const;
    double modelSeconds(const Leg& leg, MotionTime t) const;
    std::int64_t mechanicalAt(MotionTime now) const;
    static std::int64_t pulsesAt(const Leg& leg, double seconds);
    static std::int64_t endOf(const Leg& leg);

    const IMotionClock& mClock;
    double mScale = 1.0;
    SpeedSetting mSpeed;
    std::int64_t mHomeSwitch = 0;
    std::optional<std::int64_t> mMin;
    std::optional<std::int64_t> mMax;
    // The state at rest after the legs that have finished, and the legs still ahead. Settling is
    // bookkeeping only (what the clock says has happened), hence mutable.
    mutable State mRest;
    mutable std::vector<Leg> mLegs;
};

} // namespace trelvo::sim
