#pragma once

#include <QString>
#include <QtGlobal>

class CComPort;

// A device on a serial line.
class IRS232CDevice {
public:
    virtual ~IRS232CDevice() = default;

    // The port slot bound by SetPortNumber, or null.
    virtual CComPort* COMObj() const = 0;
    virtual qint32 COMSpeed() const = 0;
    virtual qint16 Databit() const = 0;
    virtual QString Parity() const = 0;
    virtual double Stopbit() const = 0;
    virtual qint32 Handshaking() const = 0;
    virtual void SetCommParam(qint32 vCOMSpeed, qint16 vDatabit, double vStopbit, const QString& vParity,
                              qint32 vHandshaking) = 0;
    virtual qint32 TimeOut() const = 0;
    virtual void SetTimeOut(qint32 vData) = 0;
};
