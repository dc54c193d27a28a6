/*
 * Declares the test doubles for device code. CTestAxis keeps its settings, speed levels and an
 * integer position in memory, and moves at once. It has public switches that make moves or
 * position queries fail. CTestController implements the device, stage and serial interfaces over
 * plain fields and owns exactly two such axes. Its connection result is chosen by the test, and it
 * counts connection tests and disconnects. ScopedTestDeviceClasses lets a configuration load
 * create these controllers by class name.
 */
#pragma once

#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/IDevice.h"
#include "devices/IRS232CDevice.h"
#include "devices/IStageController.h"

#include <QList>
#include <QStringList>

#include <functional>

#include <array>
#include <memory>

// Needed because CTestAxis keeps a pointer to its controller, which is declared below it.
class CTestController;

// An axis of the test controller: keeps its settings and a position, moves at once.
class CTestAxis : public IAxis, public IAxisExcel {
public:
    CTestAxis(CTestController* parent, qint32 key);

    // S, F and R are the values stored under AxisSlow, AxisFast and AxisRate; all three start at
    // zero.
    struct Speed {
        qint32 S = 0, F = 0, R = 0;
    };

    IStageController* Parent() const override;
    IDevice* ParentDevice() const override;
    qint32 Key() const override { return mKey; }
    QString AxisID() const override;
    QString Name() const override;
    QString StageID() const override { return mStageID; }
    // Setters of fields that WriteObject saves mark the axis dirty.
    void SetStageID(const QString& v) override { mStageID = v; mDirty = true; }
    bool ReverseOrigin() const override { return mReverseOrigin; }
    void SetReverseOrigin(bool v) override { mReverseOrigin = v; mDirty = true; }
    double StepPerPulse() const override { return mStepPerPulse; }
    void SetStepPerPulse(double v) override { mStepPerPulse = v; mDirty = true; }
    QString Unit() const override { return mUnit; }
    void SetUnit(const QString& v) override { mUnit = v; mDirty = true; }
    // The division count and origin offset are not written to the record, so their setters leave
    // the axis clean.
    qint32 GetDivisionCount() const override { return mDivisionCount; }
    void SetDivisionCount(qint32 v) override { mDivisionCount = v; }
    void SetOriginOffset(qint32 v) override { mOriginOffset = v; }
    // Only counts calls, so a test can see whether device parameters were pushed; it always
    // succeeds.
    bool SetDeviceParam() override { ++setDeviceParamCalls; return true; }
    double BlockMoveSize() const override { return mBlockMoveSize; }
    void SetBlockMoveSize(double v) override { mBlockMoveSize = v; mDirty = true; }
    // The controller's own IsBusy ignores this flag and always answers false.
    bool IsBusy() override { return busy; }
    // Sets the current speed only: the level, the level data and the dirty mark are untouched.
    bool SetSpeed(qint32 S, qint32 F, qint32 R) override { mCurrent = {S, F, R}; return true; }
    void GetSpeed(qint32& S, qint32& F, qint32& R) const override { S = mCurrent.S; F = mCurrent.F; R = mCurrent.R; }
    bool SetSpeedLevel(int level) override;
    int GetSpeedLevel() const override { return mLevel; }
    bool SetSpeedLevelData(int level, qint32 S, qint32 F, qint32 R) override;
    void GetSpeedLevelData(int level, qint32& S, qint32& F, qint32& R) const override;
    // A failed query reads as 0 here, the same as a real position at the origin.
    qint32 GetPosition() override {
        qint32 p = 0;
        return QueryPosition(p) ? p : 0;
    }
    bool QueryPosition(qint32& p) override;
    // Reads the position directly, so failPositionQueriesAfter does not affect it: 250 pulses at
    // 0.5 give 125.0.
    double GetPositionByUnit() override { return mPosition * mStepPerPulse; }
    // ResetPosition and ReturnH ignore every failure switch and always succeed.
    bool ResetPosition() override { mPosition = 0; return true; }
    // Starting and stopping a drive do nothing, since moves complete at once.
    bool MoveStart(const QString&) override { return true; }
    bool Move(qint32 n) override;
    bool MoveByUnit(double x) override;
    bool MoveA(qint32 p) override;
    bool MoveAByUnit(double x) override;
    bool MoveBlock(const QString& ForB) override;
    bool DriveStop(bool) override { return true; }
    bool ReturnH() override { mPosition = 0; return true; }
    QString ErrMsg() const override { return mErrMsg; }

    // The command-list calls do nothing and report success; only DoCommand acts on a cell.
    bool HaveResult() const override { return true; }
    CellOutcome DoCommand(const QVariant& cmd, IPlan* plan) override;
    void CommandClear() override {}
    void CommandAdd(const QVariant&) override {}
    void CommandPerse() override {}
    bool CommandRun() override { return true; }
    bool CommandIsFinshed() override { return true; }

    // Not part of the interface; CTestController::IsDirty combines it with its own mark.
    bool IsDirty() const { return mDirty; }
    // What IsBusy answers: a test lets the axis "move".
    bool busy = false;
    // Called by the controller with the reader or writer positioned just after [AxisBegin]; each
    // ends at [AxisEnd].
    bool ReadObject(ConfigReader& iFile);
    bool WriteObject(ConfigWriter& iFile);

    // Incremented by each SetDeviceParam call.
    int setDeviceParamCalls = 0;
    // Relative moves after this many fail as a line that went dead would (-1: never).
    int failMovesAfter = -1;
    // Absolute moves fail as on a line that went dead.
    bool failAbsoluteMoves = false;
    // Position queries after this many fail as an unanswered one would (-1: never).
    int failPositionQueriesAfter = -1;
    // Public, so a test can read the value SetOriginOffset was given.
    qint32 mOriginOffset = 0;

private:
    // Not owned; the controller owns the axis.
    CTestController* mParent;
    qint32 mKey;
    QString mStageID;
    bool mReverseOrigin = false;
    // At 1.0, units and pulses are the same number.
    double mStepPerPulse = 1.0;
    QString mUnit = QStringLiteral("mm");
    qint32 mDivisionCount = 1;
    // Default block step in units; MoveBlock truncates it to pulses.
    double mBlockMoveSize = 1000;
    // One slot per speed level 0..5, matching the range checks in the level methods.
    std::array<Speed, 6> mSpeeds{};
    Speed mCurrent;
    // An axis starts at level 2 without applying that level's speed.
    int mLevel = 2;
    qint32 mPosition = 0;
    bool mDirty = false;
    QString mErrMsg;
};

// A serial-style controller for tests of the logic above the devices. It writes and reads the
// same record keys as the serial controllers, and its connection result is set by the test.
class CTestController : public IDevice, public IStageController, public IRS232CDevice {
public:
    // The class name is reported by ClassName and prefixes load errors.
    explicit CTestController(QString className = QStringLiteral("CTestController"));
    ~CTestController() override;

    // IDevice
    QString Key() const override { return mKey; }
    // Unlike most setters, a new key does not mark the controller dirty.
    void SetKey(const QString& key) override { mKey = key; }
    int DeviceType() const override { return PositionerType; }
    QString ClassName() const override { return mClassName; }
    QString Name() const override { return mName; }
    void SetName(const QString& n) override { mName = n; }
    int ConnectType() const override { return SerialConnect; }
    qint32 GetPortNumber() const override { return mPort; }
    void SetPortNumber(qint32 v) override;
    QString ConnectPort() const override;
    QString ConnectInfo() const override;
    bool IsDirty() const override;
    // False only after Disconnect has cleared the port; a fresh controller starts on port 1.
    bool IsTestable() const override { return mPort != 0; }
    // True only after a ConnectTest that answered true, and false again after a port change, new
    // line settings, a load or Disconnect.
    bool Enabled() const override { return mEnabled; }
    bool HaveDetailSetting() const override { return true; }
    bool HaveRemoteMode() const override { return true; }
    bool ConnectTest(QVariant& vData) override;
    bool Disconnect() override;
    void CheckConnection() override {}
    // Commands are not sent anywhere; the answer is always empty, and neither form is ever
    // created.
    QString SendCommand(const QString&) override { return {}; }
    QWidget* CreateDetailForm() override { return nullptr; }
    QWidget* CreateRemoteForm() override { return nullptr; }
    bool LoadFromFile(ConfigReader& iFile) override;
    bool SaveToFile(ConfigWriter& iFile) override;
    void ClearChildObject() override;
    QString ErrMsg() const override { return mErrMsg; }

    // IStageController
    qint32 AxesCount() const override { return 2; }
    IAxis* Axes(qint32 index) const override;
    qint32 StopTimeOut() const override { return mStopTimeOut; }
    // Always false, whatever the axes' busy flags say.
    bool IsBusy() override { return false; }
    qint32 Status() const override { return mStatus; }
    void SetStatus(qint32 v) override { mStatus = v; }
    qint32 GetIOStatus() override { return 0; }
    bool GetPosition(qint32& p1, qint32& p2) override;
    bool GetPositionByUnit(double& p1, double& p2) override;
    bool Move(qint32 n1, qint32 n2) override;
    bool MoveByUnit(double x1, double x2) override;
    bool MoveA(qint32 p1, qint32 p2) override;
    bool MoveAByUnit(double x1, double x2) override;
    // Diagonal moves and triggers are not supported and always report failure.
    bool MoveDiagonalByUnitEx(double, double) override { return false; }
    bool DriveStop(bool) override { return true; }
    bool ReturnH() override;
    bool ResetPosition() override;
    bool TriggerOut() override { return false; }
    bool SetTrigger(bool, qint32, qint32, qint32) override { return false; }

    // IRS232CDevice
    CComPort* COMObj() const override { return nullptr; }
    qint32 COMSpeed() const override { return mSpeed; }
    qint16 Databit() const override { return mDatabit; }
    QString Parity() const override { return mParity; }
    double Stopbit() const override { return mStopbit; }
    qint32 Handshaking() const override { return mHandshaking; }
    void SetCommParam(qint32 speed, qint16 databit, double stopbit, const QString& parity, qint32 hs) override;
    // Seconds, as LoadFromFile converts CommandTimeOut through TimeToSeconds.
    qint32 TimeOut() const override { return mTimeOut; }
    void SetTimeOut(qint32 v) override { mTimeOut = v; mDirty = true; }

    // Saved and loaded under Delimiter; it defaults to CR LF.
    QString Delimiter() const { return mDelimiter; }
    // Unlike Axes, there is no range check, so `n` must be 1 or 2.
    CTestAxis* axis(int n) const { return mAxes[static_cast<size_t>(n - 1)].get(); }

    // What the test wants ConnectTest to answer, and what happened.
    bool connectAnswer = true;
    // Runs inside each connection test, where a real controller's test lets window messages run.
    std::function<void()> duringConnectTest;
    // connectTests counts each ConnectTest call, disconnects counts each Disconnect call, and
    // cleared records a ClearChildObject call.
    int connectTests = 0;
    int disconnects = 0;
    bool cleared = false;
    // Counts live controllers, so tests can see that the registry releases them.
    static int sLiving;

private:
    QString mClassName;
    QString mKey;
    QString mName = QStringLiteral("TEST");
    // Starts on port 1, so a fresh controller is testable without SetPortNumber.
    qint32 mPort = 1;
    bool mEnabled = false;
    qint32 mStatus = 0;
    QString mDelimiter = QStringLiteral("\r\n");
    qint32 mTimeOut = 1;
    // Seconds, written as AxisStopTimeOut.
    qint32 mStopTimeOut = 60;
    qint32 mSpeed = 9600;
    QString mParity = QStringLiteral("N");
    qint16 mDatabit = 8;
    double mStopbit = 1;
    qint32 mHandshaking = 2;
    // Filled by the constructor and never emptied, so every index 0..1 holds an axis.
    std::array<std::unique_ptr<CTestAxis>, 2> mAxes;
    bool mDirty = false;
    QString mErrMsg;
};

// Registers CTestController under the given class names while it lives, restoring what was there.
class ScopedTestDeviceClasses {
public:
    // With no argument, the one name CTestController is registered.
    explicit ScopedTestDeviceClasses(const QStringList& classNames = {QStringLiteral("CTestController")});
    ~ScopedTestDeviceClasses();

private:
    // Parallel to mPrevious: the entries at the same index belong to the same name.
    QStringList mNames;
    QList<std::function<std::unique_ptr<IDevice>()>> mPrevious;
};
