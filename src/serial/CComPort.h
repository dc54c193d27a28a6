#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One serial port slot (COM1..COM8) bound to a device path. The operations the serial routines
// use are virtual so that unit tests can put a scripted port in a slot.
// The port is a non-blocking termios
// descriptor: waits block in poll() with the time left, so no processor time is spent waiting.
// An open port is locked (flock and TIOCEXCL) so nobody else talks to the same controller.
class CComPort : public QObject {
    Q_OBJECT
public:
    // Error numbers of the port, as the older program's serial control reported them.
    enum Error {
        ErrInvalidPort = 8002,
        ErrPortOpen = 8005,
        ErrPortInUse = 8010,
        ErrNotOpen = 8012,
        ErrSettings = 8015,
        ErrHangUp = 8020,
        ErrWrite = 8021,
    };

    struct Settings {
        qint32 speed = 9600;
        QString parity = QStringLiteral("N");
        qint16 databit = 8;
        double stopbit = 1.0;
        qint32 handshaking = 0; // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    };

    explicit CComPort(int index, QObject* parent = nullptr);
    ~CComPort() override;

    int Index() const { return mIndex; } // 0..7 for COM1..COM8
    QString DevicePath() const { return mPath; }
    void SetDevicePath(const QString& path);

    virtual bool PortOpen() const { return mFd >= 0; }
    // The settings text, e.g. "9600,N,8,1".
    QString SettingsText() const;
    int Handshaking() const { return mSettings.handshaking; }

    // Opens with the settings; raises VbError with a port error number on failure (absent port,
    // port in use, settings the port cannot take).
    virtual void Open(const Settings& settings);
    // Why the last Open failed, naming the device path ("/dev/ttyUSB0 は他のプログラムが使用中です",
    // "/dev/ttyS4: No such file or directory"); a device the user may not open says how to get
    // access (PortAccess). Empty after a successful open.
    QString OpenFailure() const { return mOpenFailure; }
    // Discards waiting input and closes; never raises.
    virtual void Close();

    // Reads what the system has waiting into the input buffer without waiting. Notices a hang-up:
    // the port is then closed and ErrHangUp raised.
    void Poll();
    virtual int InBufferCount();
    // Takes every waiting character.
    virtual QByteArray TakeInput();
    // Queues characters for sending; raises on a dead port.
    virtual void Output(const QByteArray& bytes);
    // Characters not yet sent on the wire.
    virtual int OutBufferCount();
    virtual void DiscardOutput();
    virtual void DiscardInput();

    // Blocks until input arrives, the port hangs up or `milliseconds` pass (0: just check).
    // True when input is waiting.
    virtual bool WaitForInput(int milliseconds);
    // Blocks until the system takes more output or `milliseconds` pass.
    virtual void WaitForOutput(int milliseconds);

    // 0: no receive events; 1: an event for every arrival.
    int RThreshold() const { return mRThreshold; }
    virtual void SetRThreshold(int v);

signals:
    // kind 2: characters received.
    void commEvent(int index, int kind);

private:
    static QString settingsText(const Settings& s);
    void hangUp();
    void requireOpen() const;
    void updateNotifier();
    void dropNotifier();
    void flushPending();

    int mIndex;
    QString mPath;
    QString mOpenFailure;
    int mFd = -1;
    Settings mSettings;
    QByteArray mIn;
    QByteArray mPendingOut; // written by Output but not yet taken by the system
    int mRThreshold = 0;
    bool mHungUp = false;
    bool mPseudoTerminal = false;
    QSocketNotifier* mNotifier = nullptr;
};
