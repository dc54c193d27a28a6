#pragma once

#include "IAxisExcel.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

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

// Runs one instruction cell on an axis, as every axis does it: a number is an absolute move in the
// axis unit, "H" a home return, "R" sets the count to zero, "RH" drives back to zero (these four
// answer the position in the unit); "HOFF" and "HON" switch the hold through setHold; a speed text
// sets the speed. Anything else does nothing. The text is taken as it stands (no trimming).
// An operation that fails makes the outcome a failure, with the reason in the axis's ErrMsg; the
// position after a move is read with QueryPosition, so a failed read gives no position.
CellOutcome RunInstructionCell(IAxis& axis, const QString& text, const std::function<bool(bool)>& setHold);

} // namespace ModDevice
