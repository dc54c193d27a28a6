#pragma once

#include <QString>
#include <QStringList>

class IAxis;
class IDevice;

// Small helpers for device and axis labels, port lists and delimiters.
namespace ModDevice {

// "RZ-80 - COM1"
QString GetDeviceLabel(const IDevice* device);
// "X軸(RZ-80 - COM1)"
QString GetAxisLabel(const IAxis* axis);
// The entries of a port list: COM1..COM8 for serial, USB_ID: 0..15 for USB, none otherwise.
QStringList PortComboItems(int connectType);
QString DelimiterFromName(const QString& name);
QString DelimiterToName(const QString& delimiter);
// The three-line description of serial line settings (CR LF between lines).
QString MakeConnectInfoText(qint32 speed, const QString& parity, qint16 databit, double stopbit, qint32 handshaking);

} // namespace ModDevice
