#pragma once

#include "devices/IDevice.h"
#include "devices/IMeter.h"

#include <QStringList>

// The command instrument: at each reading it runs a configured program with its argument list
// (no shell between), the point and the axes' positions in its environment, and takes the numbers
// of the first line it prints (comma-separated, as a text instrument's reply). A program that
// does not end within the time-out is killed; one that ends with a status other than 0, or prints
// no numbers, is a failed reading. This reaches whatever has no text instrument of its own: a
// camera script, a data logger.
//
// Environment of the program: TRELVO_POINT (the point's number, 0 for the connection test),
// TRELVO_AXES (how many axes), and per axis k from 1: TRELVO_AXIS_k (its ID, Dev1->1),
// TRELVO_POS_k (its position read back, in its unit), TRELVO_UNIT_k.
//
// Configuration record (after "[Device]","CMeterCommand"): DeviceKey, MeterName, MeterProgram,
// one MeterArgument line per argument in order, MeterTimeOut (ms), MeterDataCount, MeterUnit.
class CMeterCommand : public IDevice, public IMeter {
public:
    enum { ProgramConnect = 5 };
    static constexpr qint32 kMaxDataCount = 64;

    CMeterCommand();

    QString Key() const override { return mKey; }
    void SetKey(const QString& key) override { mKey = key; }
    int DeviceType() const override { return MeterType; }
    QString ClassName() const override { return QStringLiteral("CMeterCommand"); }
    QString Name() const override { return mName; }
    void SetName(const QString& name) override;
    int ConnectType() const override { return ProgramConnect; }
    qint32 GetPortNumber() const override { return 0; }
    void SetPortNumber(qint32) override {}
    QString ConnectPort() const override { return mProgram; }
    QString ConnectInfo() const override;
    bool IsDirty() const override { return mDirty; }
    bool IsTestable() const override { return !mProgram.isEmpty(); }
    bool Enabled() const override { return mEnabled; }
    bool HaveDetailSetting() const override { return false; }
    bool HaveRemoteMode() const override { return false; }
    // Runs the program once (point 0): one that cannot run or gives no numbers fails its test.
    bool ConnectTest(QVariant& vData) override;
    bool Disconnect() override;
    void CheckConnection() override {}
    QString SendCommand(const QString&) override { return {}; }
    QWidget* CreateDetailForm() override { return nullptr; }
    QWidget* CreateRemoteForm() override { return nullptr; }
    bool LoadFromFile(ConfigReader& iFile) override;
    QList<UnreadValue> UnreadValues() const override;
    bool SaveToFile(ConfigWriter& iFile) override;
    void ClearChildObject() override {}
    QString ErrMsg() const override { return mErrMsg; }

    qint32 DataCount() const override { return mDataCount; }
    double HoleValue() const override { return mHeld; }
    bool Prepare() override;
    bool Terminate() override { return true; }
    QString GetData() override;
    bool Fetch(QList<double>& values) override;
    void SetPoint(qint32 point, const QList<AxisAt>& axes) override;
    QString MeterName() const override { return mName; }
    QString MeterUnit() const override { return mUnit; }

    QString Program() const { return mProgram; }
    QStringList Arguments() const { return mArguments; }
    void SetProgram(const QString& program, const QStringList& arguments);
    qint32 TimeOutMs() const { return mTimeOutMs; }
    void SetTimeOutMs(qint32 v);
    void SetDataCount(qint32 v);
    void SetUnit(const QString& v);

private:
    bool fail(const QString& operation, const QString& reason);

    QString mKey;
    QString mName = QStringLiteral("外部コマンド");
    QString mProgram;
    QStringList mArguments;
    qint32 mTimeOutMs = 5000;
    qint32 mDataCount = 1;
    QString mUnit;
    bool mEnabled = false;
    bool mDirty = false;
    double mHeld;
    qint32 mPoint = 0;
    QList<AxisAt> mAxes;
    QString mErrMsg;
    QList<UnreadValue> mUnread;
    QList<double> mValues;
};
