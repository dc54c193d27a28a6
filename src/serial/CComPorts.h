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

    // Receives the receive events of every port (the terminal window); null for none.
    using Receiver = std::function<void(int index)>;
    void SetReceiver(Receiver receiver) { mReceiver = std::move(receiver); }

private:
    std::array<CComPort*, 8> mPorts{};
    Receiver mReceiver;
};

// The slots of the running program; null before start-up.
extern CComPorts* gComPorts;
