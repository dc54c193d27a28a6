/*
 * Turns signals into flags that the single-threaded loop polls. The constructor blocks the
 * signals, installs handlers that only set flags and starts a repeating real-time timer for the
 * tick. The loop reads the flags through the accessors and waits in ppoll with mWaitMask. The
 * destructor stops the timer and restores the earlier mask.
 */
#include "StopSignals.h"

#include <sys/time.h>

namespace trelvo::sim {

namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gTick = 0;
volatile sig_atomic_t gFault = 0;

void onStop(int) { gStop = 1; }
void onTick(int) { gTick = 1; }
void onFault(int) { gFault = 1; }

} // namespace

StopSignals::StopSignals(std::chrono::milliseconds tick) {
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGUSR1}) sigaddset(&watched, s);
    // The signals are blocked before the handlers go in, so none can land between the loop's flag
    // checks and ppoll. mWaitMask is the earlier mask with these signals removed.
    sigprocmask(SIG_BLOCK, &watched, &mOldMask);
    mWaitMask = mOldMask;
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGUSR1}) sigdelset(&mWaitMask, s);

    struct sigaction stop{};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &stop, nullptr);
    struct sigaction alarm{};
    alarm.sa_handler = onTick;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, nullptr);
    struct sigaction fault{};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    sigaction(SIGUSR1, &fault, nullptr);

    // For example, a 250 ms tick gives 0 s and 250000 us. The first expiry equals the interval,
    // and a zero tick leaves the timer disarmed.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(tick).count();
    itimerval timer{};
    timer.it_interval.tv_sec = static_cast<time_t>(us / 1000000);
    timer.it_interval.tv_usec = static_cast<suseconds_t>(us % 1000000);
    timer.it_value = timer.it_interval;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

StopSignals::~StopSignals() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigprocmask(SIG_SETMASK, &mOldMask, nullptr);
}

bool StopSignals::stopRequested() const { return gStop != 0; }

bool StopSignals::takeFaultSignal() {
    // Reading clears the flag, so several signals between two reads count as one.
    if (!gFault) return false;
    gFault = 0;
    return true;
}

bool StopSignals::takeTick() {
    if (!gTick) return false;
    gTick = 0;
    return true;
}

} // namespace trelvo::sim
