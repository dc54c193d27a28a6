#include "CComPort.h"

#include "CTrafficLog.h"
#include "PortAccess.h"

#include "app/VbConvert.h"
#include "app/VbError.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speedConstant(qint32 bps) {
    switch (bps) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return 0;
    }
}

VbError portError(int number, const QString& detail) {
    static const auto describe = [](int n) {
        switch (n) {
        case CComPort::ErrInvalidPort: return QStringLiteral("ポート番号が無効です。");
        case CComPort::ErrPortOpen: return QStringLiteral("ポートは既に開いています。");
        case CComPort::ErrPortInUse: return QStringLiteral("ポートは他のプログラムが使用中です。");
        case CComPort::ErrNotOpen: return QStringLiteral("ポートが開いていません。");
        case CComPort::ErrSettings: return QStringLiteral("通信設定を適用できません。");
        case CComPort::ErrHangUp: return QStringLiteral("通信相手との接続が切れました。");
        default: return QStringLiteral("ポートへの書き込みに失敗しました。");
        }
    };
    return VbError(number, detail.isEmpty() ? describe(number) : describe(number) + QStringLiteral(" (") + detail + QLatin1Char(')'));
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Unix98 pseudo-terminal slaves: they take any line settings but keep 8 data bits, no parity.
bool isPseudoTerminal(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143;
}

} // namespace

CComPort::CComPort(int index, QObject* parent) : QObject(parent), mIndex(index) {
    mPath = QStringLiteral("/dev/ttyS%1").arg(index);
}

CComPort::~CComPort() { Close(); }

void CComPort::SetDevicePath(const QString& path) { mPath = path; }

QString CComPort::SettingsText() const { return settingsText(mSettings); }

QString CComPort::settingsText(const Settings& s) {
    return QStringLiteral("%1,%2,%3,%4").arg(s.speed).arg(s.parity).arg(s.databit).arg(VbConvert::FormatNumber(s.stopbit));
}

void CComPort::Open(const Settings& s) {
    mOpenFailure.clear();
    // Every refusal names the device path and the reason, for the operator's message.
    const auto refuse = [this](int number, const QString& reason) {
        mOpenFailure = reason;
        return portError(number, reason);
    };
    const auto inUse = [this] { return mPath + QStringLiteral(" は他のプログラムが使用中です"); };
    const auto why = [this](const QString& reason) { return mPath + QStringLiteral(": ") + reason; };
    const auto badSettings = [&why](const QString& detail) { return why(QStringLiteral("通信設定を適用できません ") + detail); };
    if (mFd >= 0) throw refuse(ErrPortOpen, why(QStringLiteral("既に開いています")));
    if (mPath.isEmpty())
        throw refuse(ErrInvalidPort, QStringLiteral("COM%1 に装置のパスが設定されていません").arg(mIndex + 1));

    termios t{};
    const speed_t speed = speedConstant(s.speed);
    if (speed == 0) throw refuse(ErrSettings, badSettings(QStringLiteral("%1bps").arg(s.speed)));

    const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EBUSY) throw refuse(ErrPortInUse, inUse());
        // A port the user may not open: how to get access on this system.
        const QString advice = PortAccess::Advice(PortAccess::LookUp(mPath, err));
        throw refuse(ErrInvalidPort, why(errnoText(err)) + (advice.isEmpty() ? QString() : QStringLiteral("。") + advice));
    }
    bool exclusive = false;
    auto fail = [fd, &exclusive, &refuse](int number, const QString& reason) {
        // The exclusive mode belongs to the line, not to this descriptor: a pseudo-terminal (or
        // a port another program holds open) keeps it after the close, locking out the next open.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return refuse(number, reason);
    };
    if (!isatty(fd)) throw fail(ErrInvalidPort, why(errnoText(ENOTTY)));
    // One lock for the device whatever name it was opened by; TIOCEXCL stops plain opens too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw fail(ErrPortInUse, inUse());
    exclusive = ::ioctl(fd, TIOCEXCL) == 0;

    if (tcgetattr(fd, &t) != 0) throw fail(ErrSettings, badSettings(errnoText(errno)));
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (s.databit) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: throw fail(ErrSettings, badSettings(QStringLiteral("データビット %1").arg(s.databit)));
    }
    if (s.parity == QLatin1String("O")) t.c_cflag |= PARENB | PARODD;
    else if (s.parity == QLatin1String("E")) t.c_cflag |= PARENB;
    else if (s.parity != QLatin1String("N")) throw fail(ErrSettings, badSettings(QStringLiteral("パリティ ") + s.parity));
    if (s.stopbit == 2.0) t.c_cflag |= CSTOPB;
    else if (s.stopbit == 1.5 && s.databit == 5) t.c_cflag |= CSTOPB; // the only 1.5 the system knows
    else if (s.stopbit != 1.0)
        throw fail(ErrSettings, badSettings(QStringLiteral("ストップビット %1 (データビット %2)").arg(VbConvert::FormatNumber(s.stopbit)).arg(s.databit)));
    if (s.handshaking == 1 || s.handshaking == 3) t.c_iflag |= IXON | IXOFF;
    if (s.handshaking == 2 || s.handshaking == 3) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) throw fail(ErrSettings, badSettings(errnoText(errno)));

    // tcsetattr succeeds when anything at all changed: read back to see what really took.
    termios back{};
    if (tcgetattr(fd, &back) != 0) throw fail(ErrSettings, badSettings(errnoText(errno)));
    tcflag_t mask = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    if (isPseudoTerminal(fd)) mask = CSTOPB; // no wire: data bits, parity and lines do not apply
    const bool same = (back.c_cflag & mask) == (t.c_cflag & mask) &&
                      (back.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF)) &&
                      (isPseudoTerminal(fd) || cfgetospeed(&back) == speed);
    if (!same) throw fail(ErrSettings, badSettings(settingsText(s)));

    tcflush(fd, TCIOFLUSH);
    mPseudoTerminal = isPseudoTerminal(fd);
    mFd = fd;
    mSettings = s;
    mIn.clear();
    mPendingOut.clear();
    mHungUp = false;
    updateNotifier();
}

void CComPort::Close() {
    if (mFd < 0) return;
    dropNotifier();
    ::ioctl(mFd, TIOCNXCL);
    // On a pseudo-terminal an output flush would take back what the other end has not read yet.
    tcflush(mFd, mPseudoTerminal ? TCIFLUSH : TCIOFLUSH);
    ::close(mFd);
    mFd = -1;
    mHungUp = false;
    mIn.clear();
    mPendingOut.clear();
}

void CComPort::hangUp() {
    // Keep what arrived before the line went: the reader still gets it.
    const QByteArray keep = mIn;
    Close();
    mIn = keep;
    mHungUp = true;
    throw portError(ErrHangUp, mPath);
}

void CComPort::requireOpen() const {
    if (mFd < 0) throw portError(mHungUp ? ErrHangUp : ErrNotOpen, mPath);
}

void CComPort::Poll() {
    requireOpen();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(mFd, buf, sizeof buf);
        if (n > 0) {
            mIn.append(buf, n);
            CTrafficLog::Instance().AddSerial(mIndex, CTrafficLog::Kind::Receive, buf, n);
            // A short read took everything there was; the next read would only say so.
            if (static_cast<size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n == 0) {
            // A non-blocking read of 0 is "nothing now" unless poll() says the line is gone.
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) hangUp();
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        hangUp(); // EIO and friends: the other end is gone
    }
}

int CComPort::InBufferCount() {
    Poll();
    return static_cast<int>(mIn.size());
}

QByteArray CComPort::TakeInput() {
    // What a wait already fetched is handed over without another read.
    if (mIn.isEmpty()) Poll();
    QByteArray out;
    out.swap(mIn);
    return out;
}

void CComPort::DiscardInput() {
    Poll();
    mIn.clear();
    tcflush(mFd, TCIFLUSH);
}

void CComPort::flushPending() {
    while (!mPendingOut.isEmpty()) {
        const ssize_t n = ::write(mFd, mPendingOut.constData(), static_cast<size_t>(mPendingOut.size()));
        if (n > 0) {
            mPendingOut.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EIO) hangUp();
        throw portError(ErrWrite, errnoText(errno));
    }
}

void CComPort::Output(const QByteArray& bytes) {
    requireOpen();
    CTrafficLog::Instance().AddSerial(mIndex, CTrafficLog::Kind::Send, bytes);
    mPendingOut.append(bytes);
    flushPending();
}

int CComPort::OutBufferCount() {
    requireOpen();
    flushPending();
    // A pseudo-terminal has no wire: once the system has the characters, the other end has them.
    int queued = 0;
    if (!mPseudoTerminal && ::ioctl(mFd, TIOCOUTQ, &queued) != 0) queued = 0;
    return static_cast<int>(mPendingOut.size()) + queued;
}

void CComPort::DiscardOutput() {
    requireOpen();
    mPendingOut.clear();
    // On a pseudo-terminal there is no wire: what the system holds has already reached the other
    // end (which may not have read it yet), and flushing would take it back from under the reader.
    if (!mPseudoTerminal) tcflush(mFd, TCOFLUSH);
}

bool CComPort::WaitForInput(int milliseconds) {
    if (!mIn.isEmpty()) return true;
    requireOpen();
    pollfd p{mFd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0) Poll();
    return !mIn.isEmpty();
}

void CComPort::WaitForOutput(int milliseconds) {
    requireOpen();
    if (milliseconds <= 0) return;
    if (!mPendingOut.isEmpty()) {
        pollfd p{mFd, POLLOUT, 0};
        ::poll(&p, 1, milliseconds);
        flushPending();
        return;
    }
    // The system holds the rest: sleep for about the time the wire needs for it.
    int queued = 0;
    ::ioctl(mFd, TIOCOUTQ, &queued);
    const double perChar = 10.0 / qMax(1, mSettings.speed);
    const int wait = qBound(1, static_cast<int>(std::ceil(queued * perChar * 1000.0)), milliseconds);
    timespec ts{wait / 1000, (wait % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void CComPort::SetRThreshold(int v) {
    mRThreshold = v;
    updateNotifier();
}

void CComPort::dropNotifier() {
    if (!mNotifier) return;
    // May run inside the notifier's own signal (a hang-up seen there): delete it later.
    mNotifier->setEnabled(false);
    mNotifier->deleteLater();
    mNotifier = nullptr;
}

void CComPort::updateNotifier() {
    const bool want = mFd >= 0 && mRThreshold > 0;
    if (!want) {
        dropNotifier();
        return;
    }
    if (mNotifier) return;
    mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] {
        const qsizetype before = mIn.size();
        try {
            Poll();
        } catch (...) {
            return; // the port closed itself; the next operation reports it
        }
        if (mIn.size() > before) emit commEvent(mIndex, 2);
    });
}
