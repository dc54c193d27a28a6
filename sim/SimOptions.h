#pragma once

#include "SimController.h"
#include "SimMeter.h"
#include "SimSession.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::sim {

// The command line of trelvo-sim.
struct SimOptions {
    ControllerModel model = ControllerModel::Rz80;
    std::string link;
    std::string delimiter = "\r\n";
    double timeScale = 1.0;
    int baud = 0;
    std::string logPath;
    std::array<std::int64_t, 2> home{0, 0};
    std::optional<std::pair<std::int64_t, std::int64_t>> limits;
    int inputs = 0;
    SimFault fault = SimFault::None;
    std::optional<int> hangUpAfter;
    int faultAfter = 0;
    bool faultAfterSignal = false; // the fault starts with SIGUSR1 instead
    int faultFor = 0;
    std::optional<std::pair<int, int>> lateReply;
    unsigned seed = 1;
    // The simulated instrument: on a second pseudo-terminal and/or a loopback TCP port.
    std::string meterLink;
    std::optional<int> meterTcp; // 0: any free port
    MeterSetup meter;
    bool help = false;

    ControllerSetup controllerSetup() const;
    SessionSetup sessionSetup() const;
};

// Options as "--name value" or "--name=value"; an error text on anything wrong.
std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string* error);
std::string simUsage();

} // namespace trelvo::sim
