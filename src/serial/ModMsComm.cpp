/*
 * Runs each serial routine of the controllers through a CComPort. Every routine catches the port's
 * VbError and leaves its number in gCommError, with 0 for success and -1 for a time-out, so
 * callers check gCommError rather than catching anything. Outgoing text is encoded as CP932, and
 * replies are decoded from CP932. The send limit and the receive deadline are both measured on the
 * monotonic clock, so changing the wall clock cannot stretch or cut a wait.
 */
#include "ModMsComm.h"

#include "CComPort.h"
#include "app/Cp932Codec.h"
#include "app/VbError.h"

#include <QElapsedTimer>

#include <ctime>

qint32 gCommError = 0;

namespace {

// Monotonic milliseconds: ClockSeconds, the send limit and the receive deadline all count in this
// clock.
qint64 nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QByteArray toBytes(const QString& text) {
    QByteArray b;
    // Text that CP932 cannot encode falls back to Latin-1, where Qt turns characters outside it
    // into '?'.
    if (!Cp932Codec::encode(text, &b)) b = text.toLatin1();
    return b;
}

// 300 000 ms, the five minutes the two-argument SendText waits at most.
constexpr int kSendLimitMs = 300 * 1000;

} // namespace

namespace ModMsComm {

qint64 ClockSeconds() { return nowMs() / 1000; }

bool OpenComPort(CComPort* port, qint32 speed, const QString& parity, qint16 databit, double stopbit,
                 qint32 handshaking) {
    try {
        if (!port) throw VbError(CComPort::ErrInvalidPort);
        // An open port is closed first, so that the new settings take effect.
        if (port->PortOpen()) port->Close();
        CComPort::Settings s;
        s.speed = speed;
        s.parity = parity;
        s.databit = databit;
        s.stopbit = stopbit;
        s.handshaking = handshaking;
        port->Open(s);
        gCommError = 0;
        return true;
    } catch (const VbError& e) {
        gCommError = e.number();
        return false;
    }
}

void CloseComPort(CComPort* port) {
    gCommError = 0;
    if (!port || !port->PortOpen()) return;
    try {
        // Pending input is taken before closing; if that throws, the number is kept in gCommError
        // but the port is still closed.
        port->TakeInput();
    } catch (const VbError& e) {
        gCommError = e.number();
    }
    port->Close();
}

void SendText(CComPort* port, const QString& text) { SendText(port, text, kSendLimitMs); }

void SendText(CComPort* port, const QString& text, qint32 limitMs) {
    try {
        if (!port) throw VbError(CComPort::ErrNotOpen);
        port->Output(toBytes(text));
        // A negative limit counts as 0, so unless the output has already drained, the first pass
        // of the loop reports -1.
        const qint64 limit = nowMs() + qMax(0, limitMs);
        while (port->OutBufferCount() > 0) {
            const qint64 left = limit - nowMs();
            if (left <= 0) {
                gCommError = -1;
                return;
            }
            // Waits in slices of at most 100 ms, so the limit is checked again between them.
            port->WaitForOutput(static_cast<int>(qMin<qint64>(left, 100)));
        }
        gCommError = 0;
    } catch (const VbError& e) {
        gCommError = e.number();
    }
}

QString ReceiveLine(CComPort* port, const QString& delimiter, qint32 timeoutSeconds) {
    gCommError = 0;
    QByteArray buffer;
    const QByteArray delim = toBytes(delimiter);
    // Example: with timeoutSeconds 2 and the clock at 10.7 s, ClockSeconds gives 10 and the
    // deadline is 12. The wait ends at 13 000 ms, which is 2.3 s from now.
    const qint64 deadline = ClockSeconds() + timeoutSeconds;
    try {
        if (!port) throw VbError(CComPort::ErrNotOpen);
        for (;;) {
            // Wait first: a read before anything can have arrived would only say "nothing yet".
            const qint64 leftNow = (deadline + 1) * 1000 - nowMs();
            // Each wait is clamped to between 0 and 1000 ms, and the deadline is checked after
            // every one.
            port->WaitForInput(static_cast<int>(qBound(qint64(0), leftNow, qint64(1000))));
            const QByteArray got = port->TakeInput();
            if (!got.isEmpty()) {
                buffer += got;
                // An empty delimiter returns the first bytes that arrive.
                if (delim.isEmpty()) return Cp932Codec::decode(buffer);
                const qsizetype at = buffer.indexOf(delim);
                if (at >= 0) {
                    // Only a buffer that ends with the delimiter is returned, with the delimiter
                    // cut off. If more follows the delimiter, the bytes up to and including it are
                    // dropped and reading goes on.
                    if (buffer.endsWith(delim)) {
                        buffer.chop(delim.size());
                        return Cp932Codec::decode(buffer);
                    }
                    buffer.remove(0, at + delim.size());
                }
            }
            // The deadline passes once the clock's whole seconds are later than it.
            if ((deadline + 1) * 1000 - nowMs() <= 0) {
                gCommError = -1;
                return Cp932Codec::decode(buffer);
            }
        }
    } catch (const VbError& e) {
        gCommError = e.number();
        // On a port error, what has arrived so far is still returned.
        return Cp932Codec::decode(buffer);
    }
}

void ClearComBuffers(CComPort* port) {
    try {
        if (!port) throw VbError(CComPort::ErrNotOpen);
        port->DiscardInput();
        port->DiscardOutput();
        gCommError = 0;
    } catch (const VbError& e) {
        gCommError = e.number();
    }
}

void DiscardInput(CComPort* port) {
    try {
        if (!port) throw VbError(CComPort::ErrNotOpen);
        port->DiscardInput();
        gCommError = 0;
    } catch (const VbError& e) {
        gCommError = e.number();
    }
}

} // namespace ModMsComm
