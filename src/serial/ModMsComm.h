#pragma once

#include <QString>
#include <QtGlobal>

class CComPort;

// The outcome of the last serial routine: 0 success, -1 time-out, else the port's error number.
extern qint32 gCommError;

// The five serial routines the controllers use. None of them raises: failures show in
// gCommError and in the results.
namespace ModMsComm {

bool OpenComPort(CComPort* port, qint32 speed, const QString& parity, qint16 databit, double stopbit,
                 qint32 handshaking);
void CloseComPort(CComPort* port);
// Sends the text (CP932) and waits until it has left the output buffer, at most 5 minutes.
void SendText(CComPort* port, const QString& text);
// The same, waiting at most `limitMs` for the text to leave (-1 in gCommError when it has not):
// a line whose flow control holds the output back must not block a wait that has a time-out.
void SendText(CComPort* port, const QString& text, qint32 limitMs);
// One reply up to the delimiter; on time-out what has arrived. The deadline has one-second
// resolution: a time-out of T seconds waits between T and T+1 seconds.
QString ReceiveLine(CComPort* port, const QString& delimiter, qint32 timeoutSeconds);
void ClearComBuffers(CComPort* port);
// Reads and drops the characters waiting in the input; the output is left alone.
void DiscardInput(CComPort* port);

// Seconds of the clock that ReceiveLine's deadline counts in (monotonic).
qint64 ClockSeconds();

} // namespace ModMsComm
