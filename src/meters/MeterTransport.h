#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class CComPort;

// How a text instrument's bytes travel: a serial line (a port slot of the serial layer), a TCP
// socket, or a device file such as /dev/usbtmc0 (plain reads and writes). The instrument itself
// (command, reply, numbers) lives in CMeterText; this is framing and waiting only. Every wait is
// bounded by a deadline on the monotonic clock and blocks in poll(), never spins.
class MeterTransport {
public:
    // Interrupted: a request to end the process came during the wait (Termination::Requested).
    enum class Read { Line, TimeOut, Closed, Interrupted };

    virtual ~MeterTransport() = default;

    // Opens the connection, waiting at most `timeoutMs` (a TCP connect); false with *why.
    virtual bool open(int timeoutMs, QString* why) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends the bytes, waiting at most `timeoutMs` for them to leave; false with *why (the
    // connection is then closed when it is gone).
    virtual bool write(const QByteArray& bytes, int timeoutMs, QString* why) = 0;
    // One reply up to and without `end` (its last byte; a CR before an LF is dropped too), by
    // `deadlineMs` on the monotonic clock (NowMs). Closed: the other end went away (the
    // connection is closed here).
    virtual Read readLine(char end, qint64 deadlineMs, QByteArray* line, QString* why) = 0;
    // Drops what arrived unasked (a reply that came after its time-out).
    virtual void discardInput() = 0;
    // "TCP 127.0.0.1:5025", "COM3", "/dev/usbtmc0".
    virtual QString describe() const = 0;

    static qint64 NowMs();

    static std::unique_ptr<MeterTransport> Tcp(const QString& host, quint16 port);
    static std::unique_ptr<MeterTransport> File(const QString& path);
    struct SerialSettings {
        qint32 speed = 9600;
        QString parity = QStringLiteral("N");
        qint16 databit = 8;
        double stopbit = 1.0;
        qint32 handshaking = 0;
    };
    // Port slot COMn (1..8) of the serial layer, so that --port COMn=PATH reaches it as well.
    static std::unique_ptr<MeterTransport> Serial(qint32 portNumber, const SerialSettings& settings);
};
