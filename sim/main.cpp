// trelvo-sim: plays one serial stage controller on a pseudo-terminal. See simUsage() and
// sim/README.md for the options, the reply formats and the simulator's own commands.

#include "MotionClock.h"
#include "PtyLink.h"
#include "SimController.h"
#include "SimMeter.h"
#include "SimOptions.h"
#include "SimServer.h"
#include "SimSession.h"
#include "StopSignals.h"
#include "TrafficLog.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace trelvo::sim;

int main(int argc, char** argv) {
    // Stop requests interrupt the loop's wait, so the link is always removed; a tick every half
    // second looks at the parent.
    StopSignals signals(std::chrono::milliseconds(500));
    std::signal(SIGPIPE, SIG_IGN);

    // End with the parent: the kernel sends SIGTERM when it dies, and the loop also watches for
    // a change of parent (which also covers a parent that died before this line).
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;
    // Wire emulation paces characters about a millisecond apart: wake up on time, not up to
    // 50 µs late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    std::string error;
    const auto options = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "trelvo-sim: %s\n%s", error.c_str(), simUsage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(simUsage().c_str(), stdout);
        return 0;
    }

    SteadyMotionClock clock;
    TrafficLog log;
    if (!options->logPath.empty() && !log.open(options->logPath, clock.now())) {
        std::fprintf(stderr, "trelvo-sim: cannot write %s\n", options->logPath.c_str());
        return 1;
    }
    PtyLink pty;
    if (!pty.open(&error) || !pty.makeLink(options->link, &error)) {
        std::fprintf(stderr, "trelvo-sim: %s\n", error.c_str());
        return 1;
    }

    SimController controller(clock, options->controllerSetup());
    SimSession session(controller, options->sessionSetup(), log.isOpen() ? &log : nullptr);
    ServerSetup serverSetup;
    serverSetup.baud = options->baud;
    serverSetup.crLfDelimiter = options->delimiter == "\r\n";
    serverSetup.parent = parent;
    SimServer server(session, clock, serverSetup);

    SimMeter meter(controller, options->meter);
    SimMeterPorts meterPorts(meter);
    const bool withMeter = !options->meterLink.empty() || options->meterTcp;
    if (!options->meterLink.empty() && !meterPorts.openPty(options->meterLink, &error)) {
        std::fprintf(stderr, "trelvo-sim: %s\n", error.c_str());
        pty.removeLink();
        return 1;
    }
    if (options->meterTcp && !meterPorts.listenTcp(*options->meterTcp, &error)) {
        std::fprintf(stderr, "trelvo-sim: %s\n", error.c_str());
        pty.removeLink();
        meterPorts.removeLink();
        return 1;
    }
    if (withMeter) server.setMeter(&meterPorts);
    // Before "ready": whoever waits for that line has seen where the instrument is.
    if (options->meterTcp) std::printf("meter-tcp 127.0.0.1:%d\n", meterPorts.port());

    log.note(clock.now(), "ready " + options->link + " -> " + pty.slavePath());
    std::printf("ready %s\n", options->link.c_str());
    std::fflush(stdout);

    const SimServer::End end = server.run(pty.master(), signals);
    switch (end) {
    case SimServer::End::HangUp:
        // Let the client read the last reply before the line goes.
        pty.waitUntilRead(2000);
        pty.closeMaster();
        log.note(clock.now(), "line dropped");
        break;
    case SimServer::End::Signal: log.note(clock.now(), "stopped by signal"); break;
    case SimServer::End::ParentGone: log.note(clock.now(), "parent gone"); break;
    case SimServer::End::Failure: log.note(clock.now(), "pseudo-terminal failure"); break;
    }
    pty.removeLink();
    meterPorts.removeLink();
    return end == SimServer::End::Failure ? 1 : 0;
}
