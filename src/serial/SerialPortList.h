#pragma once

#include <QString>
#include <QStringList>

// The serial devices present on this computer, for the port path list of the controller settings
// windows. Qt Core only; the folders are parameters so that tests can use a made-up /dev.
namespace SerialPortList {

// In the order an operator looks for them: the stable names under <dev>/serial/by-id first
// (alphabetically), then <dev>/ttyUSB*, <dev>/ttyACM* and <dev>/ttyS*, each by number. A ttyS
// whose <ttyClass>/<name>/type reads 0 has no UART behind it and is left out; a ttyS without that
// file is listed.
QStringList PresentDevices(const QString& devFolder = QStringLiteral("/dev"),
                           const QString& ttyClassFolder = QStringLiteral("/sys/class/tty"));

} // namespace SerialPortList
