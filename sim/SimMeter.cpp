/*
 * Simulates a measuring instrument whose reading follows the controller's axes. SimMeter turns one
 * text line into an answer: the axis counts go through the field and optional seeded noise, and a
 * fault is injected while the reading number lies inside the configured window. SimMeterPorts
 * feeds it from a pseudo-terminal master in packet mode and from loopback TCP clients. Each
 * connection collects bytes into its own line until CR or LF and writes the answer back. A hang-up
 * answer closes that connection; on the pseudo-terminal it first gives the client time to read,
 * then closes the master.
 */
#include "SimMeter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelvo::sim {

double MeterField::at(double x, double y) const {
    const double dx = x - x0, dy = y - y0;
    // At (x0, y0) this gives offset + amplitude; one sigma away it gives about 0.607 of the
    // amplitude above the offset.
    return offset + amplitude * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
}

namespace {
std::string upper(std::string_view s) {
    std::string u(s);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}
std::string number(double v) {
    char buf[64];
    // Nine significant digits: 0.5 gives "0.5" and 1234567890 gives "1.23456789e+09".
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
} // namespace

SimMeter::Answer SimMeter::command(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Commands are matched without regard to case, so "read?" works too.
    const std::string cmd = upper(line);
    if (cmd == "*IDN?") return {"trelvo-sim,meter,0,1\n", false};
    if (cmd != "READ?" && cmd != "MEAS?" && cmd != "FETC?") return {};
    // Only reading queries are counted, and faulty readings count as well. With faultAfter 3 and
    // faultFor 2, readings 4 and 5 are faulty and reading 6 is normal again.
    ++mReadings;
    if (mSetup.fault != MeterFault::None && mReadings > mSetup.faultAfter &&
        (mSetup.faultFor == 0 || mReadings <= mSetup.faultAfter + mSetup.faultFor)) {
        switch (mSetup.fault) {
        case MeterFault::NoReply: return {};
        case MeterFault::Garbage: return {"#?!OVLD x\n", false};
        case MeterFault::HangUp: return {"", true};
        case MeterFault::None: break;
        }
    }
    const double x = static_cast<double>(mController.axis(1).count());
    const double y = static_cast<double>(mController.axis(2).count());
    const double exact = mSetup.field.at(x, y);
    std::uniform_real_distribution<double> noise(-mSetup.field.noise, mSetup.field.noise);
    // The random generator advances only when noise is set, so a zero-noise run draws nothing.
    const double reading = mSetup.field.noise > 0 ? exact + noise(mRandom) : exact;
    std::string reply = number(reading);
    if (mSetup.channels >= 2) reply += "," + number(exact);
    // Each channel from the third on repeats the reading number, so with four channels reading 7
    // ends with ",7,7".
    for (int k = 3; k <= mSetup.channels; ++k) reply += "," + std::to_string(mReadings);
    reply += '\n';
    return {reply, false};
}

SimMeterPorts::~SimMeterPorts() {
    // The pseudo-terminal's descriptors are left to the PtyLink that mPty owns.
    for (Client& c : mClients) ::close(c.fd);
    if (mListen >= 0) ::close(mListen);
}

bool SimMeterPorts::openPty(const std::string& link, std::string* error) {
    mPty = std::make_unique<PtyLink>();
    if (!mPty->open(error) || !mPty->makeLink(link, error)) return false;
    // The master becomes the pseudo-terminal client's descriptor, which serviceClient reads in
    // packet mode.
    mPtyClient.fd = mPty->master();
    return true;
}

bool SimMeterPorts::listenTcp(int port, std::string* error) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (mListen < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(mListen, 8) < 0) {
        *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
    return true;
}

void SimMeterPorts::removeLink() {
    if (mPty) mPty->removeLink();
}

void SimMeterPorts::addFds(std::vector<pollfd>& fds) const {
    if (mPtyClient.fd >= 0) fds.push_back({mPtyClient.fd, POLLIN, 0});
    if (mListen >= 0) fds.push_back({mListen, POLLIN, 0});
    for (const Client& c : mClients) fds.push_back({c.fd, POLLIN, 0});
}

void SimMeterPorts::serviceClient(Client& c, bool packetMode, bool* drop) {
    char buf[4096];
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    // Nothing to read yet on a non-blocking descriptor; this is not a hang-up.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        *drop = !packetMode; // the pseudo-terminal's slave stays open on our side: nothing to drop
        return;
    }
    std::string_view data(buf, static_cast<std::size_t>(n));
    if (packetMode) {
        if (buf[0] != TIOCPKT_DATA) return; // a status byte (a flush), no data
        data.remove_prefix(1);
    }
    for (const char ch : data) {
        if (ch != '\n' && ch != '\r') {
            // Characters past 256 are dropped until the line ends, and the truncated line is still
            // answered.
            if (c.line.size() < 256) c.line.push_back(ch);
            continue;
        }
        // An empty line is skipped, so CR LF gives one command and not two.
        if (c.line.empty()) continue;
        const SimMeter::Answer a = mMeter.command(c.line);
        c.line.clear();
        if (a.hangUp) {
            *drop = true;
            // Bytes after the hang-up command in this read are discarded.
            return;
        }
        for (std::size_t sent = 0; sent < a.reply.size();) {
            const ssize_t w = packetMode ? ::write(c.fd, a.reply.data() + sent, a.reply.size() - sent)
                                         : ::send(c.fd, a.reply.data() + sent, a.reply.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            break; // a client that reads nothing loses the reply, as on a real line
        }
    }
}

void SimMeterPorts::service(const std::vector<pollfd>& fds, std::size_t from) {
    for (std::size_t i = from; i < fds.size(); ++i) {
        const pollfd& p = fds[i];
        // Hang-ups and errors are serviced too, so the failing read can drop the client.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (p.fd == mPtyClient.fd && mPtyClient.fd >= 0) {
            bool drop = false;
            serviceClient(mPtyClient, true, &drop);
            if (drop) {
                // The hang-up a serial line shows when the instrument goes away.
                mPty->waitUntilRead(500);
                mPty->closeMaster();
                // With the descriptor at -1, addFds no longer waits on the pseudo-terminal.
                mPtyClient.fd = -1;
            }
        } else if (p.fd == mListen) {
            const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // A client accepted here is not in fds yet; it is waited on from the next round.
            if (fd >= 0) mClients.push_back({fd, {}});
        } else {
            const auto it = std::find_if(mClients.begin(), mClients.end(), [&](const Client& c) { return c.fd == p.fd; });
            if (it == mClients.end()) continue;
            bool drop = false;
            serviceClient(*it, false, &drop);
            if (drop) {
                ::close(it->fd);
                // Erasing is safe here because the loop walks fds by index, not mClients.
                mClients.erase(it);
            }
        }
    }
}

} // namespace trelvo::sim
