#pragma once

#include "MotionClock.h"
#include "SimSession.h"
#include "WireLine.h"

#include <chrono>
#include <deque>
#include <string>
#include <sys/types.h>

namespace trelvo::sim {

class SimMeterPorts;
class StopSignals;

struct ServerSetup {
    int baud = 0;               // wire-time emulation at this rate; 0 for none
    bool crLfDelimiter = true;  // a CR followed by LF completes the command with the LF
    pid_t parent = 0;           // the simulator ends when its parent changes (looked at on each
                                // tick of the stop signals); 0 to not watch
};

// The simulator's single-threaded loop: one ppoll() on the pseudo-terminal's master, with a
// time-out that runs to the next thing that has to happen (a received character that has
// finished crossing the emulated wire, the next reply character to send) and none at all when
// nothing is due. Stop signals and the tick for looking at the parent interrupt the wait.
// While idle it sleeps until a client writes.
//
// Without wire emulation a command is answered in the same pass that read it. With it, a command
// acts only once its last character could have crossed the wire, and each reply character is
// written when it would have finished arriving.
class SimServer {
public:
    enum class End { Signal, ParentGone, HangUp, Failure };

    SimServer(SimSession& session, const IMotionClock& clock, const ServerSetup& setup);

    // The instrument's connections join the loop's one wait (none when null).
    void setMeter(SimMeterPorts* meter) { mMeter = meter; }

    End run(int master, StopSignals& signals);

private:
    struct Timed {
        char c;
        MotionTime due;
        bool flush = false; // not a character: the client flushed its output here
    };
    void deliverDue(MotionTime now);
    bool crLfPairAtFront() const;
    bool flush(int master, MotionTime now);
    bool outputEmpty() const { return mTx.empty() && mPending.empty(); }

    SimSession& mSession;
    const IMotionClock& mClock;
    ServerSetup mSetup;
    WireLine mRxLine;
    WireLine mTxLine;
    std::deque<Timed> mRx;
    std::deque<Timed> mTx;
    std::string mPending; // due, but not yet taken by the pseudo-terminal
    bool mBlocked = false;
    SimMeterPorts* mMeter = nullptr;
};

} // namespace trelvo::sim
