/*
 * Implements the three MeterTransport kinds returned by the factory functions at the end.
 * FdTransport owns a non-blocking descriptor and an input buffer; TcpTransport and FileTransport
 * differ only in how they open it and, for TCP, how they send. SerialTransport drives a CComPort
 * slot through ModMsComm and keeps its own buffer. Both read paths append whatever arrives and
 * hand out whole lines with takeLine, so bytes past one reply wait for the next readLine unless
 * discardInput clears them. Reply waits are cut into short slices, with Termination::Requested
 * checked between them.
 */
#include "MeterTransport.h"

#include "app/Termination.h"
#include "app/VbError.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/ModMsComm.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The monotonic clock is not moved by changes to the wall clock, so deadlines hold; 5 s and
// 250000000 ns give 5250.
qint64 MeterTransport::NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// strerror text in the local 8-bit encoding.
QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Takes a line ending with `end` off the front of `buffer`; false when none is complete.
bool takeLine(QByteArray& buffer, char end, QByteArray* line) {
    // Example: buffer "1.5\r\n2" with end '\n' gives line "1.5" and leaves "2"; only an LF end
    // also chops a trailing CR.
    const qsizetype at = buffer.indexOf(end);
    if (at < 0) return false;
    QByteArray l = buffer.left(at);
    buffer.remove(0, at + 1);
    if (end == '\n' && l.endsWith('\r')) l.chop(1);
    *line = l;
    return true;
}

// A socket or a device file: a non-blocking descriptor waited on with poll().
class FdTransport : public MeterTransport {
public:
    // Qualified so this class's close runs; in a destructor a virtual call would not reach a
    // derived override anyway.
    ~FdTransport() override { FdTransport::close(); }
    void close() override {
        if (mFd >= 0) ::close(mFd);
        mFd = -1;
        // Clearing mIn keeps bytes from an old connection from being taken as a reply on the next
        // one.
        mIn.clear();
    }
    bool isOpen() const override { return mFd >= 0; }

    bool write(const QByteArray& bytes, int timeoutMs, QString* why) override {
        if (mFd < 0) return notOpen(why);
        // One deadline covers the whole buffer, not each send.
        const qint64 deadline = NowMs() + timeoutMs;
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // A partial send moves `sent` forward and the loop sends the rest.
            const ssize_t n = send(bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            // An interrupted call is retried at once, without a deadline check.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const qint64 left = deadline - NowMs();
                if (left <= 0) {
                    *why = QStringLiteral("%1 に送信できません (%2 ms 以内に送り終わりませんでした)。").arg(describe()).arg(timeoutMs);
                    return false;
                }
                // Waits until writable for at most a 1 s slice, then tries send again; the next
                // send reports what poll found.
                pollfd p{mFd, POLLOUT, 0};
                ::poll(&p, 1, int(qMin<qint64>(left, 1000)));
                continue;
            }
            // Any other error closes the descriptor, so isOpen is false until open is called
            // again.
            const int e = errno;
            *why = QStringLiteral("%1 に送信できません: %2").arg(describe(), errnoText(e));
            close();
            return false;
        }
        return true;
    }

    Read readLine(char end, qint64 deadlineMs, QByteArray* line, QString* why) override {
        if (mFd < 0) {
            notOpen(why);
            return Read::Closed;
        }
        for (;;) {
            // A line already buffered is returned with no wait, even when the deadline has passed.
            if (takeLine(mIn, end, line)) return Read::Line;
            const qint64 left = deadlineMs - NowMs();
            if (left <= 0) return Read::TimeOut;
            // Ctrl+C or SIGTERM must not wait for a long reply time-out to pass.
            if (Termination::Requested()) return Read::Interrupted;
            pollfd p{mFd, POLLIN, 0};
            // A slice at most: a device file whose driver does not report input to poll() is
            // read all the same at the end of each slice.
            ::poll(&p, 1, int(qMin<qint64>(left, kSliceMs)));
            // Read whatever poll said; with nothing there the call fails with EAGAIN and the loop
            // goes on.
            char buf[4096];
            const ssize_t n = ::read(mFd, buf, sizeof buf);
            if (n > 0) {
                mIn.append(buf, n);
                continue;
            }
            // These errors mean no data yet, not a lost link, so the loop waits again.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT)) continue;
            // End of file (the peer closed the socket) or an error such as EIO (a hung-up line).
            *why = n == 0 ? QStringLiteral("%1 の接続が切れました。").arg(describe())
                          : QStringLiteral("%1 の接続が切れました: %2").arg(describe(), errnoText(errno));
            close();
            return Read::Closed;
        }
    }

    void discardInput() override {
        mIn.clear();
        if (mFd < 0) return;
        char buf[4096];
        // At most 64 reads of 4096 bytes per call, so a device that keeps sending cannot hold this
        // loop forever.
        for (int i = 0; i < 64; ++i) {
            pollfd p{mFd, POLLIN, 0};
            // A zero time-out takes only what is already waiting.
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
            const ssize_t n = ::read(mFd, buf, sizeof buf);
            if (n <= 0) return; // a closed end shows at the next read
        }
    }

protected:
    static constexpr int kSliceMs = 50;
    // Plain write for device files; TcpTransport overrides it.
    virtual ssize_t send(const char* data, size_t size) { return ::write(mFd, data, size); }
    bool notOpen(QString* why) const {
        *why = QStringLiteral("%1 が開かれていません。接続テストを行ってください。").arg(describe());
        return false;
    }
    int mFd = -1;
    QByteArray mIn;
};

class TcpTransport : public FdTransport {
public:
    TcpTransport(QString host, quint16 port) : mHost(std::move(host)), mPort(port) {}

    QString describe() const override { return QStringLiteral("TCP %1:%2").arg(mHost).arg(mPort); }

    // With AF_UNSPEC several addresses may come back; each is tried in order under one shared
    // deadline.
    bool open(int timeoutMs, QString* why) override {
        close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const QByteArray service = QByteArray::number(mPort);
        const int rc = ::getaddrinfo(mHost.toUtf8().constData(), service.constData(), &hints, &found);
        if (rc != 0) {
            *why = QStringLiteral("%1: ホスト名を解決できません: %2").arg(describe(), QString::fromLocal8Bit(::gai_strerror(rc)));
            return false;
        }
        const qint64 deadline = NowMs() + timeoutMs;
        QString last;
        for (addrinfo* a = found; a; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            int err = 0;
            // A non-blocking connect usually fails with EINPROGRESS; an immediate success leaves
            // err 0.
            if (::connect(fd, a->ai_addr, a->ai_addrlen) < 0) err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                // Clamped at 0, so once the deadline is spent later addresses are polled without
                // waiting.
                const qint64 left = qMax<qint64>(0, deadline - NowMs());
                if (::poll(&p, 1, int(left)) <= 0) {
                    err = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
            if (err == 0) {
                const int one = 1;
                // One short query and its reply per point: nothing to gain by waiting to fill a packet.
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                mFd = fd;
                break;
            }
            // Only the last address's error reaches the message.
            last = errnoText(err);
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (mFd < 0) {
            *why = QStringLiteral("%1 に接続できません: %2").arg(describe(), last);
            return false;
        }
        return true;
    }

protected:
    // No SIGPIPE for a peer that went away: the failure comes back as EPIPE.
    ssize_t send(const char* data, size_t size) override { return ::send(mFd, data, size, MSG_NOSIGNAL); }

private:
    QString mHost;
    quint16 mPort;
};

class FileTransport : public FdTransport {
public:
    explicit FileTransport(QString path) : mPath(std::move(path)) {}
    QString describe() const override { return mPath; }
    // The time-out is not used; O_NONBLOCK is needed because FdTransport waits in poll, and
    // O_NOCTTY stops a terminal device from becoming the controlling terminal.
    bool open(int, QString* why) override {
        close();
        const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *why = QStringLiteral("%1 を開けません: %2").arg(mPath, errnoText(errno));
            return false;
        }
        mFd = fd;
        return true;
    }

private:
    QString mPath;
};

class SerialTransport : public MeterTransport {
public:
    SerialTransport(qint32 number, const SerialSettings& s) : mNumber(number), mSettings(s) {}
    ~SerialTransport() override { SerialTransport::close(); }

    QString describe() const override { return QStringLiteral("COM%1").arg(mNumber); }

    bool open(int, QString* why) override {
        close();
        // Slots are numbered from 0, so COMn is slot n-1; a missing registry or slot is reported
        // as an unusable port.
        CComPort* port = gComPorts ? gComPorts->Port(mNumber - 1) : nullptr;
        if (!port) {
            *why = QStringLiteral("%1 は使えないポートです (COM1～COM8)。").arg(describe());
            return false;
        }
        // A slot is shared by number: one a controller holds open is not taken from it.
        if (port->PortOpen()) {
            *why = QStringLiteral("%1 は他の機器が使用中です。").arg(describe());
            return false;
        }
        // The line settings come from mSettings; on failure the port's own reason goes into the
        // message.
        if (!ModMsComm::OpenComPort(port, mSettings.speed, mSettings.parity, mSettings.databit, mSettings.stopbit,
                                    mSettings.handshaking)) {
            *why = QStringLiteral("COMポートのOPENに失敗しました。(%1)").arg(port->OpenFailure());
            return false;
        }
        // mPort is set only after a successful open, so close releases only a port this object
        // opened.
        mPort = port;
        return true;
    }
    void close() override {
        if (mPort) ModMsComm::CloseComPort(mPort);
        mPort = nullptr;
        mIn.clear();
    }
    // A port the serial layer closed also counts as closed here.
    bool isOpen() const override { return mPort && mPort->PortOpen(); }

    bool write(const QByteArray& bytes, int timeoutMs, QString* why) override {
        if (!isOpen()) return gone(why);
        try {
            // Output queues the bytes; the loop then waits, in slices of at most 1 s, until the
            // output buffer empties or the time-out passes.
            mPort->Output(bytes);
            const qint64 deadline = NowMs() + timeoutMs;
            while (mPort->OutBufferCount() > 0) {
                const qint64 left = deadline - NowMs();
                if (left <= 0) {
                    *why = QStringLiteral("%1 に送信できません (%2 ms 以内に送り終わりませんでした)。").arg(describe()).arg(timeoutMs);
                    return false;
                }
                mPort->WaitForOutput(int(qMin<qint64>(left, 1000)));
            }
            return true;
        } catch (const std::exception&) {
            return gone(why);
        }
    }

    Read readLine(char end, qint64 deadlineMs, QByteArray* line, QString* why) override {
        if (!isOpen()) {
            gone(why);
            return Read::Closed;
        }
        try {
            for (;;) {
                if (takeLine(mIn, end, line)) return Read::Line;
                const qint64 left = deadlineMs - NowMs();
                if (left <= 0) return Read::TimeOut;
                if (Termination::Requested()) return Read::Interrupted;
                // 50 ms slices, like kSliceMs, keep the termination check prompt.
                mPort->WaitForInput(int(qMin<qint64>(left, 50)));
                mIn += mPort->TakeInput();
                // A port closed during the wait is thrown as a hang-up so it ends in the catch
                // below as Closed.
                if (!mPort->PortOpen()) throw VbError(CComPort::ErrHangUp);
            }
        } catch (const std::exception&) {
            gone(why);
            return Read::Closed;
        }
    }

    void discardInput() override {
        mIn.clear();
        if (!isOpen()) return;
        try {
            // Discarding is best effort: an exception here is ignored.
            mPort->DiscardInput();
        } catch (const std::exception&) {
        }
    }

private:
    // Always returns false, so write can return it directly; the port is closed first.
    bool gone(QString* why) {
        *why = QStringLiteral("%1 の接続が切れました。").arg(describe());
        close();
        return false;
    }
    qint32 mNumber;
    SerialSettings mSettings;
    CComPort* mPort = nullptr;
    QByteArray mIn;
};

} // namespace

// The factories only build the object; the caller must call open before any write or read.
std::unique_ptr<MeterTransport> MeterTransport::Tcp(const QString& host, quint16 port) {
    return std::make_unique<TcpTransport>(host, port);
}

std::unique_ptr<MeterTransport> MeterTransport::File(const QString& path) {
    return std::make_unique<FileTransport>(path);
}

std::unique_ptr<MeterTransport> MeterTransport::Serial(qint32 portNumber, const SerialSettings& settings) {
    return std::make_unique<SerialTransport>(portNumber, settings);
}
