#pragma once

#include "PtyLink.h"
#include "SimController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo::sim {

// The reading of the simulated instrument: a Gaussian spot over the controller's own axes, in
// their counts (pulses): offset + amplitude * exp(-((x-x0)^2 + (y-y0)^2) / (2 sigma^2)), plus
// uniform noise of at most `noise` either way.
struct MeterField {
    double x0 = 0, y0 = 0, sigma = 1000, amplitude = 1, offset = 0, noise = 0;
    double at(double x, double y) const;
};

enum class MeterFault { None, NoReply, Garbage, HangUp };

struct MeterSetup {
    MeterField field;
    int channels = 1;                // values per reading: the reading, the noise-free field, the count
    MeterFault fault = MeterFault::None;
    int faultAfter = 0;              // the fault touches readings after the N-th only
    int faultFor = 0;                // ... and only that many of them (0: all)
    unsigned seed = 1;
};

// The instrument's text commands (SCPI style): READ?, MEAS? and FETC? give a reading, *IDN? an
// identification; anything else (set-up commands) is taken without a reply. Replies end with LF.
class SimMeter {
public:
    SimMeter(SimController& controller, MeterSetup setup) : mController(controller), mSetup(setup), mRandom(setup.seed) {}

    struct Answer {
        std::string reply;   // with its LF; empty for none
        bool hangUp = false; // drop the connection (after sending nothing)
    };
    Answer command(std::string_view line);
    int readings() const { return mReadings; }

private:
    SimController& mController;
    MeterSetup mSetup;
    std::mt19937 mRandom;
    int mReadings = 0;
};

// Where the instrument is reached: a second pseudo-terminal (a serial line or a device file
// stands for it) and a TCP port on the loopback address. Its descriptors join the simulator's one
// wait (SimServer); each connection keeps its own partial line.
class SimMeterPorts {
public:
    explicit SimMeterPorts(SimMeter& meter) : mMeter(meter) {}
    ~SimMeterPorts();

    bool openPty(const std::string& link, std::string* error);
    // Listens on 127.0.0.1:port (0: any free port); port() says which.
    bool listenTcp(int port, std::string* error);
    int port() const { return mPort; }
    void removeLink();

    // Adds what to wait for; service() takes the results from index `from` on.
    void addFds(std::vector<pollfd>& fds) const;
    void service(const std::vector<pollfd>& fds, std::size_t from);

private:
    struct Client {
        int fd;
        std::string line;
    };
    void serviceClient(Client& c, bool packetMode, bool* drop);

    SimMeter& mMeter;
    std::unique_ptr<PtyLink> mPty;
    Client mPtyClient{-1, {}};
    int mListen = -1;
    int mPort = 0;
    std::vector<Client> mClients;
};

} // namespace trelvo::sim
