/*
 * Computes a simulated axis's position lazily from the clock. A motion is a queue of legs, one for
 * a move and two for a home return that first runs to a travel end. Each leg holds a
 * MotionProfile, start and end times, its origin and its direction. Every query and command first
 * calls settle, which folds the legs whose end time has passed into mRest (mechanical position,
 * count zero, pulses travelled, stop reason). The position inside the leg still running comes from
 * its profile at the scaled elapsed time. Commands that start motion refuse while legs remain;
 * stop and stopNow reshape the front leg and drop any later one.
 */
#include "MotionAxis.h"

#include <cmath>
#include <cstdlib>

namespace trelvo::sim {

namespace {
// Distances are whole pulses; a hair of slack keeps 99.9999999 from reading as 99.
constexpr double kPulseSlack = 1e-7;
} // namespace

// Only a reference is kept, so the clock must outlive the axis.
MotionAxis::MotionAxis(const IMotionClock& clock) : mClock(clock) {}

// Zero or negative scales are ignored and the previous scale stays.
void MotionAxis::setTimeScale(double scale) {
    if (scale > 0) mScale = scale;
}

// Only legs made after this see the new ends; a leg already planned keeps its limitDistance.
void MotionAxis::setTravelLimits(std::int64_t minimum, std::int64_t maximum) {
    mMin = minimum;
    mMax = maximum;
}

void MotionAxis::clearTravelLimits() {
    mMin.reset();
    mMax.reset();
}

// Clock time since the leg's start, times the scale, is profile time: at scale 10, 0.2 s on the
// clock is 2 s of motion.
double MotionAxis::modelSeconds(const Leg& leg, MotionTime t) const { return toSeconds(t - leg.start) * mScale; }

// Floors to whole pulses: 99.5 gives 99, while 99.99999995 gives 100 thanks to the slack.
std::int64_t MotionAxis::pulsesAt(const Leg& leg, double seconds) {
    return static_cast<std::int64_t>(std::floor(leg.profile.distanceAt(seconds) + kPulseSlack));
}

// Uses the profile's whole distance, which a cut profile sets to exactly the limit distance, so a
// leg stopped by a travel end rests on that end.
std::int64_t MotionAxis::endOf(const Leg& leg) {
    return leg.from + leg.direction * static_cast<std::int64_t>(std::floor(leg.profile.distance() + kPulseSlack));
}

// At scale 2 a 4 s profile ends 2 s after the leg starts.
void MotionAxis::retime(Leg& leg) const { leg.end = leg.start + fromSeconds(leg.profile.duration() / mScale); }

// A zero-length leg gets direction +1 and an empty profile, so its end equals its start. The limit
// distance is taken only from the end ahead and clamped at 0 when the axis already stands past it.
// Example: from 950 to 1100 with a maximum of 1000 gives distance 150 and limit distance 50; the
// profile is cut at 50 and the leg ends on 1000 with hitsLimit. Reaching the end exactly is a
// normal stop.
MotionAxis::Leg MotionAxis::makeLeg(MotionTime start, std::int64_t from, std::int64_t to, bool homing) const {
    Leg leg;
    leg.start = start;
    leg.from = from;
    leg.direction = to < from ? -1 : 1;
    leg.homing = homing;
    const double distance = static_cast<double>(std::llabs(to - from));
    if (leg.direction > 0 && mMax) leg.limitDistance = std::max<double>(0, static_cast<double>(*mMax - from));
    if (leg.direction < 0 && mMin) leg.limitDistance = std::max<double>(0, static_cast<double>(from - *mMin));
    leg.profile = MotionProfile::plan(distance, mSpeed);
    if (leg.limitDistance >= 0 && leg.limitDistance < distance) {
        leg.profile = leg.profile.cutAtDistance(leg.limitDistance);
        leg.hitsLimit = true;
    }
    retime(leg);
    return leg;
}

// Loops because both legs of a home return may be over. The front leg is copied before it is
// erased. Meeting a travel end drops the return leg, so the count's zero is not moved.
void MotionAxis::settle(MotionTime now) const {
    while (!mLegs.empty() && mLegs.front().end <= now) {
        const Leg leg = mLegs.front();
        mLegs.erase(mLegs.begin());
        const std::int64_t at = endOf(leg);
        mRest.travelled += std::llabs(at - leg.from);
        mRest.mechanical = at;
        if (leg.hitsLimit) {
            mRest.reason = StopReason::TravelEnd;
            mLegs.clear(); // a home return that meets a travel end gives up there
        } else if (leg.homing) {
            mRest.reason = StopReason::Home;
            mRest.zero = at;
        } else {
            mRest.reason = StopReason::None;
        }
    }
}

// Assumes settle has already run for `now`, so the front leg is the one in progress.
std::int64_t MotionAxis::mechanicalAt(MotionTime now) const {
    if (mLegs.empty()) return mRest.mechanical;
    const Leg& leg = mLegs.front();
    return leg.from + leg.direction * pulsesAt(leg, modelSeconds(leg, now));
}

bool MotionAxis::isMoving() const {
    settle(mClock.now());
    return !mLegs.empty();
}

std::int64_t MotionAxis::mechanicalPosition() const {
    const MotionTime now = mClock.now();
    settle(now);
    return mechanicalAt(now);
}

std::int64_t MotionAxis::count() const {
    const MotionTime now = mClock.now();
    settle(now);
    return mechanicalAt(now) - mRest.zero;
}

double MotionAxis::speedNow() const {
    const MotionTime now = mClock.now();
    settle(now);
    if (mLegs.empty()) return 0;
    return mLegs.front().profile.speedAt(modelSeconds(mLegs.front(), now));
}

MotionAxis::StopReason MotionAxis::lastStop() const {
    settle(mClock.now());
    return mRest.reason;
}

std::int64_t MotionAxis::travelled() const {
    const MotionTime now = mClock.now();
    settle(now);
    if (mLegs.empty()) return mRest.travelled;
    const Leg& leg = mLegs.front();
    return mRest.travelled + pulsesAt(leg, modelSeconds(leg, now));
}

// The last leg's end, so for a two-leg home return this is the end of the way back.
std::optional<MotionTime> MotionAxis::motionEnds() const {
    settle(mClock.now());
    if (mLegs.empty()) return std::nullopt;
    return mLegs.back().end;
}

bool MotionAxis::moveRelative(std::int64_t pulses) {
    const MotionTime now = mClock.now();
    settle(now);
    if (!mLegs.empty()) return false;
    mRest.reason = StopReason::None;
    mLegs.push_back(makeLeg(now, mRest.mechanical, mRest.mechanical + pulses, false));
    // A zero-length leg ends at `now` and is folded in here.
    settle(now); // a zero-length move is over at once
    return true;
}

bool MotionAxis::moveAbsolute(std::int64_t count) {
    const MotionTime now = mClock.now();
    settle(now);
    if (!mLegs.empty()) return false;
    // Converts a count target to a mechanical one: with zero 100 and mechanical 250, moving to
    // count 0 gives -150 pulses and ends on 100.
    return moveRelative(count + mRest.zero - mRest.mechanical);
}

bool MotionAxis::home(HomeDirection direction) {
    const MotionTime now = mClock.now();
    settle(now);
    if (!mLegs.empty()) return false;
    mRest.reason = StopReason::None;
    const std::int64_t here = mRest.mechanical;
    const int search = direction == HomeDirection::Normal ? -1 : 1;
    const std::optional<std::int64_t> end = search < 0 ? mMin : mMax;
    // Example: here 500, switch 800, normal search (-1): 300 x -1 < 0, so the switch is behind.
    const bool switchBehind = (mHomeSwitch - here) * search < 0;
    // With the switch behind, the search runs to the travel end and turns back; without a travel
    // end in that direction it turns at once.
    if (switchBehind && end && (*end - here) * search > 0) {
        // Its limit distance equals its distance, so this leg ends normally at the end instead of
        // counting as a hit; the return leg starts exactly when and where it stops.
        Leg out = makeLeg(now, here, *end, false);
        const MotionTime back = out.end;
        const std::int64_t turn = endOf(out);
        mLegs.push_back(out);
        mLegs.push_back(makeLeg(back, turn, mHomeSwitch, true));
    } else {
        // Also used when the switch is ahead, already under the axis, or when the axis stands at
        // or past the end; a zero-length return finishes at once in settle with reason Home.
        mLegs.push_back(makeLeg(now, here, mHomeSwitch, true));
    }
    settle(now);
    return true;
}

void MotionAxis::stop() {
    const MotionTime now = mClock.now();
    settle(now);
    if (mLegs.empty()) return;
    Leg& leg = mLegs.front();
    const double t = modelSeconds(leg, now);
    MotionProfile stopped = leg.profile.stoppedAt(t);
    // The ramp-down can run past a travel end, in which case it is cut there and counts as a hit.
    // Clearing homing means a stopped home return never moves the zero.
    bool hits = leg.hitsLimit && stopped.distance() >= leg.limitDistance;
    if (leg.limitDistance >= 0 && stopped.distance() > leg.limitDistance) {
        stopped = stopped.cutAtDistance(leg.limitDistance);
        hits = true;
    }
    leg.profile = stopped;
    leg.hitsLimit = hits;
    leg.homing = false;
    retime(leg);
    // Drops a pending return leg of a home search.
    mLegs.resize(1);
    settle(now);
}

void MotionAxis::stopNow() {
    const MotionTime now = mClock.now();
    settle(now);
    if (mLegs.empty()) return;
    Leg& leg = mLegs.front();
    leg.profile = leg.profile.cutAtTime(modelSeconds(leg, now));
    leg.hitsLimit = false;
    leg.homing = false;
    // The end is set straight to `now` instead of retiming, so settle folds the leg at once with
    // reason None at the pulses reached so far.
    leg.end = now;
    mLegs.resize(1);
    settle(now);
}

bool MotionAxis::resetCount() {
    const MotionTime now = mClock.now();
    settle(now);
    if (!mLegs.empty()) return false;
    // The count reads 0 at the present mechanical position.
    mRest.zero = mRest.mechanical;
    return true;
}

} // namespace trelvo::sim
