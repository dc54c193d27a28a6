#pragma once

#include <chrono>
#include <csignal>

namespace trelvo::sim {

// The signals that end the simulator (SIGTERM, SIGINT, SIGHUP), a periodic SIGALRM for
// looking at the parent, and SIGUSR1 that starts a fault. They stay blocked except while the loop waits in ppoll(), which unblocks
// them atomically: a signal then ends the wait with EINTR and leaves a flag behind. So the wait
// watches one descriptor only and needs no time-out of its own while idle.
// One per process.
class StopSignals {
public:
    explicit StopSignals(std::chrono::milliseconds tick);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal mask to wait with.
    const sigset_t* waitMask() const { return &mWaitMask; }
    bool stopRequested() const;
    // True once after each tick.
    bool takeTick();
    // True once after each SIGUSR1 (a test starting a fault).
    bool takeFaultSignal();

private:
    sigset_t mWaitMask;
    sigset_t mOldMask;
};

} // namespace trelvo::sim
