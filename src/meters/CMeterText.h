#pragma once

#include "MeterTransport.h"
#include "devices/IDevice.h"
#include "devices/IMeter.h"

#include <memory>

// A text (SCPI-style) instrument: at each reading it sends its query command ("READ?") with the
// line end and takes one reply line of comma-separated numbers, within its reply time-out. Before
// a run (Prepare) it sends its set-up command, if it has one. The bytes travel over a serial line,
// a TCP socket or a device file (MeterTransport).
//
// Configuration record (after "[Device]","CMeterText"; a class the older program cannot create,
// so its reader passes over these lines to "[DeviceEnd]"): DeviceKey, MeterName, MeterTransport
// ("COM", "TCP" or "FILE"), COMPortNo and the line settings, MeterHost, MeterTcpPort,
// MeterDevicePath, Delimiter, MeterSetupCommand, MeterQueryCommand, MeterReplyTimeOut (ms),
// MeterDataCount, MeterUnit.
class CMeterText : public IDevice, public IMeter {
public:
    enum class Link { Serial, Tcp, File };
    // Connect types beside the controllers' serial (0) and USB (2).
    enum { TcpConnect = 3, FileConnect = 4 };

    CMeterText();
    ~CMeterText() override;

    // IDevice and IMeter
    QString Key() const override { return mKey; }
    void SetKey(const QString& key) override { mKey = key; }
    int DeviceType() const override { return MeterType; }
    QString ClassName() const override { return QStringLiteral("CMeterText"); }
    QString Name() const override { return mName; }
    void SetName(const QString& name) override;
    int ConnectType() const override;
    // Serial: the COM number; otherwise 0.
    qint32 GetPortNumber() const override { return mLink == Link::Serial ? mComPort : 0; }
    // Puts the instrument on serial port COMn (1..8); other numbers change nothing.
    void SetPortNumber(qint32 vData) override;
    QString ConnectPort() const override;
    QString ConnectInfo() const override;
    bool IsDirty() const override { return mDirty; }
    bool IsTestable() const override;
    bool Enabled() const override;
    // Its settings window, when the widget library registered one.
    bool HaveDetailSetting() const override;
    bool HaveRemoteMode() const override { return false; }
    // Opens the connection, sends the set-up command and reads once: an instrument that does not
    // answer its query with numbers fails its test.
    bool ConnectTest(QVariant& vData) override;
    bool Disconnect() override;
    void CheckConnection() override {}
    // Sends the text and returns the reply line (empty when none came within the time-out).
    QString SendCommand(const QString& vCommand) override;
    QWidget* CreateDetailForm() override;
    QWidget* CreateRemoteForm() override { return nullptr; }
    bool LoadFromFile(ConfigReader& iFile) override;
    QList<UnreadValue> UnreadValues() const override;
    bool SaveToFile(ConfigWriter& iFile) override;
    void ClearChildObject() override {}
    QString ErrMsg() const override { return mErrMsg; }

    qint32 DataCount() const override { return mDataCount; }
    double HoleValue() const override { return mHeld; }
    bool Prepare() override;
    bool Terminate() override;
    QString GetData() override;
    bool Fetch(QList<double>& values) override;
    QString MeterName() const override { return mName; }
    QString MeterUnit() const override { return mUnit; }

    // Set-up. Each marks the instrument changed; a new connection closes the old one.
    Link LinkKind() const { return mLink; }
    qint32 ComPort() const { return mComPort; }
    MeterTransport::SerialSettings Serial() const { return mSerial; }
    QString Host() const { return mHost; }
    quint16 TcpPort() const { return mTcpPort; }
    QString DevicePath() const { return mPath; }
    void SetSerial(qint32 portNumber, const MeterTransport::SerialSettings& settings);
    void SetTcp(const QString& host, quint16 port);
    void SetFile(const QString& path);
    QString Delimiter() const { return mDelimiter; }
    void SetDelimiter(const QString& v);
    QString SetupCommand() const { return mSetupCommand; }
    void SetSetupCommand(const QString& v);
    QString QueryCommand() const { return mQueryCommand; }
    void SetQueryCommand(const QString& v);
    qint32 ReplyTimeOutMs() const { return mReplyTimeOutMs; }
    void SetReplyTimeOutMs(qint32 v);
    // 1 to kMaxDataCount.
    void SetDataCount(qint32 v);
    void SetUnit(const QString& v);

    static constexpr qint32 kMaxDataCount = 64;
    // Parses a reply: comma-separated numbers (blanks around each allowed); false for anything
    // else, "nan" and "inf" included.
    static bool ParseReply(const QByteArray& reply, QList<double>& values);

private:
    void rebuildTransport();
    bool openLink(const QString& operation);
    bool sendLine(const QString& operation, const QString& text);
    bool fail(const QString& operation, const QString& reason);
    char replyEnd() const;

    QString mKey;
    QString mName = QStringLiteral("計測器");
    Link mLink = Link::Tcp;
    qint32 mComPort = 0;
    MeterTransport::SerialSettings mSerial;
    QString mHost = QStringLiteral("127.0.0.1");
    quint16 mTcpPort = 5025;
    QString mPath = QStringLiteral("/dev/usbtmc0");
    QString mDelimiter = QStringLiteral("\n");
    QString mSetupCommand;
    QString mQueryCommand = QStringLiteral("READ?");
    qint32 mReplyTimeOutMs = 1000;
    qint32 mDataCount = 1;
    QString mUnit;
    std::unique_ptr<MeterTransport> mTransport;
    double mHeld;
    bool mDirty = false;
    QString mErrMsg;
    QList<UnreadValue> mUnread;
    QList<double> mValues; // kept between readings: no allocation per point
};
