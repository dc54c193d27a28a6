#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class CComPort;

// The eight port slots COM1..COM8 and where their receive events go. Created first at start-up
// and released last, so every device can bind a slot by number.
class CComPorts : public QObject {
    Q_OBJECT
public:
    explicit CComPorts(QObject* parent = nullptr);
    ~CComPorts() override;

    // Slot n-1 serves COMn; null outside 0..7.
    CComPort* Port(int index) const;
    // Puts another port object (a scripted one in tests) in a slot; takes ownership.
    void ReplacePort(int index, CComPort* port);
    // The device paths of the slots, for kvt.ini ("COMPortDevice1".."COMPortDevice8").
    QString DevicePath(int index) const;
    void SetDevicePath(int index, const QString& path);

    // Receives the receive events of every port (the terminal window); null for none.
    using Receiver = std::function<void(int index)>;
    void SetReceiver(Receiver receiver) { mReceiver = std::move(receiver); }

private:
    std::array<CComPort*, 8> mPorts{};
    Receiver mReceiver;
};

// The slots of the running program; null before start-up.
extern CComPorts* gComPorts;
