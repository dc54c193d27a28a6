/*
 * Keeps the request to end the process in flags that a signal handler may set. onSignal and
 * Request both set gRequested and write one byte to the socket pair's write end, so an event loop
 * watching NotifyFd wakes up; DrainNotifyFd empties it again. ShutdownStop instances nest as a
 * count, and while any lives Requested reports false but Pending stays true.
 */
#include "Termination.h"

#include <csignal>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gRequested = 0;
int gNotify[2] = {-1, -1};
int gShutdownStops = 0;
bool gClosing = false;

void onSignal(int s) {
    gSignal = s;
    gRequested = 1;
    if (gNotify[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(gNotify[1], &c, 1);
    }
}

} // namespace

namespace Termination {

bool InstallSignalHandlers() {
    bool ok = true;
    if (gNotify[0] < 0) {
        // Non-blocking ends keep a full pair from blocking the handler's write and let
        // DrainNotifyFd stop when nothing is left. On failure both ends stay -1 and requests only
        // set the flags.
        ok = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gNotify) == 0;
        if (!ok) gNotify[0] = gNotify[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by one of these signals resume rather than failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    return ok;
}

int NotifyFd() {
    return gNotify[0];
}

void DrainNotifyFd() {
    if (gNotify[0] < 0) return;
    char buf[16];
    while (::read(gNotify[0], buf, sizeof buf) > 0) {
    }
}

bool Requested() {
    return gRequested != 0 && gShutdownStops == 0;
}
int Signal() {
    return gSignal;
}
bool Pending() {
    return gRequested != 0;
}

void Request(int signal) {
    if (signal != 0) gSignal = signal;
    gRequested = 1;
    if (gNotify[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(gNotify[1], &c, 1);
    }
}

void Reset() {
    gRequested = 0;
    gSignal = 0;
    gClosing = false;
    DrainNotifyFd();
}

void BeginClose() {
    gClosing = true;
}
void EndClose() {
    gClosing = false;
}
bool Closing() {
    return gClosing;
}

ShutdownStop::ShutdownStop() {
    ++gShutdownStops;
}
ShutdownStop::~ShutdownStop() {
    --gShutdownStops;
}

} // namespace Termination
