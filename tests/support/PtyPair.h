#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal whose master end the test plays as the controller; the slave's path is what
// the code under test opens as its serial port.
class PtyPair {
public:
    PtyPair() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) return;
        char name[128];
        if (ptsname_r(mMaster, name, sizeof name) != 0) return;
        mSlavePath = QString::fromLocal8Bit(name);
        // Hold the slave open so the master does not see EIO before the code under test opens it;
        // raw mode so bytes pass unchanged.
        mHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(mHold, &t);
        cfmakeraw(&t);
        tcsetattr(mHold, TCSANOW, &t);
    }
    ~PtyPair() {
        closeMaster();
        releaseSlave();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return mMaster >= 0 && !mSlavePath.isEmpty(); }
    QString slavePath() const { return mSlavePath; }
    // Lets the code under test be the only one holding the slave (needed to see a hang-up).
    void releaseSlave() {
        if (mHold >= 0) ::close(mHold);
        mHold = -1;
    }
    void closeMaster() {
        if (mMaster >= 0) ::close(mMaster);
        mMaster = -1;
    }

    void write(const QByteArray& bytes) const {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(mMaster, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= n;
        }
    }

    // Waits until the slave's input queue holds at least `count` bytes (what the master wrote has
    // reached the side the code under test reads); needs the slave still held.
    bool waitForSlaveInput(qsizetype count, int timeoutMs = 5000) const {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            int queued = 0;
            if (mHold < 0 || ::ioctl(mHold, FIONREAD, &queued) != 0) return false;
            if (queued >= count) return true;
            if (deadline.hasExpired()) return false;
            ::usleep(1000);
        }
    }

    // Reads until `count` bytes came or the deadline passed.
    QByteArray read(qsizetype count, int timeoutMs = 5000) const {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count && !deadline.hasExpired()) {
            pollfd p{mMaster, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) break;
            char buf[1024];
            const ssize_t n = ::read(mMaster, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int mMaster = -1;
    int mHold = -1;
    QString mSlavePath;
};
