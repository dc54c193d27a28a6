#pragma once

// A request to end the process (Ctrl+C, SIGTERM, SIGHUP, or the code asking for it). Every wait
// that lets window messages run looks at it before each poll: a request ends the wait at once,
// as a stop would, and the shutdown then stops the axes and ends the process as closing does.
//
// The signal handler only sets a flag and writes one byte to a descriptor, so an event loop can
// also wake up for it (`NotifyFd`).
namespace Termination {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. False when the wake-up descriptor cannot be
// made (the handler is installed all the same).
bool InstallSignalHandlers();
// The descriptor that becomes readable on a request; -1 before InstallSignalHandlers.
int NotifyFd();
// Takes the byte(s) that made NotifyFd readable.
void DrainNotifyFd();

// A request is pending and waits must end. False while the shutdown's own stop runs (see
// ShutdownStop), so that the stop can wait for the axes.
bool Requested();
// The signal that asked for the end (0 when none, or when code asked without a signal).
int Signal();
// True once any request came, also while the shutdown's stop runs.
bool Pending();
// Asks for the end as the signal `signal` would (0: without a signal).
void Request(int signal = 0);
// Forgets a request, and a close under way (tests).
void Reset();

// The main window was asked to close while a run or a hand-driven move may be going on: every
// axis was stopped at once (the stop-all, which also ends every wait and every run as a cancel
// does), and the close asks its questions once the runs have unwound. A run that ends meanwhile
// shows no message of its own: the close speaks for it. Over when the close goes through (then
// the end is requested as a signal would request it) or the operator keeps the application open.
void BeginClose();
void EndClose();
bool Closing();

// While one lives, Requested() is false: the shutdown stops the axes and waits for them.
class ShutdownStop {
public:
    ShutdownStop();
    ~ShutdownStop();
    ShutdownStop(const ShutdownStop&) = delete;
    ShutdownStop& operator=(const ShutdownStop&) = delete;
};

} // namespace Termination
