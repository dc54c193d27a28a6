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
    // The device path a slot opens: the path given for this run if any, else the configured one.
    QString DevicePath(int index) const;
    // The configured paths, kept in kvt.ini ("COMPortDevice1".."COMPortDevice8"); default /dev/ttyS0..7.
    QString ConfiguredPath(int index) const;
    void SetConfiguredPath(int index, const QString& path);
    // A path for this run only (--port COMn=PATH); never written to kvt.ini.
    void SetOverridePath(int index, const QString& path);

    // Receives the receive events of every port (the terminal window); null for none.
    using Receiver = std::function<void(int index)>;
    void SetReceiver(Receiver receiver) { mReceiver = std::move(receiver); }

private:
    void applyPath(int index);
    std::array<CComPort*, 8> mPorts{};
    std::array<QString, 8> mConfigured;
    std::array<QString, 8> mOverride;
    Receiver mReceiver;
};

// The slots of the running program; null before start-up.
extern CComPorts* gComPorts;
