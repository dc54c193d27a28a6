#pragma once

#include "IAxis.h"
#include "IAxisExcel.h"
#include "UnreadValue.h"

#include <array>

class CSerialController;
class ConfigReader;
class ConfigWriter;

// What the axes of the serial controllers share: the speed table, moves, jog, block move, stop,
// hold, position, the instruction cells and the axis record. Commands go out through the
// controller ("M:1+P500", "D:1S1000F5000R50", ...); waits use the controller's WaitNotBusy.
class CSerialAxis : public IAxis, public IAxisExcel {
public:
    struct Speed {
        qint32 S, F, R;
    };

    // IAxis / IAxisExcel
    IStageController* Parent() const override;
    IDevice* ParentDevice() const override;
    qint32 Key() const override { return mKey; }
    QString AxisID() const override;
    QString Name() const override { return mName; }
    QString StageID() const override { return mStageID; }
    void SetStageID(const QString& v) override;
    bool ReverseOrigin() const override { return mReverseOrigin; }
    void SetReverseOrigin(bool v) override;
    double StepPerPulse() const override { return mStepPerPulse; }
    void SetStepPerPulse(double v) override;
    QString Unit() const override { return mUnit; }
    void SetUnit(const QString& v) override;
    qint32 GetDivisionCount() const override { return 0; }
    void SetDivisionCount(qint32) override {}
    void SetOriginOffset(qint32) override {}
    bool SetDeviceParam() override { return false; }
    double BlockMoveSize() const override { return mBlockMoveSize; }
    void SetBlockMoveSize(double v) override { mBlockMoveSize = v; }
    bool IsBusy() override;
    bool SetSpeed(qint32 S, qint32 F, qint32 R) override;
    // The current speed is not kept: the outputs stay as they are.
    void GetSpeed(qint32&, qint32&, qint32&) const override {}
    bool SetSpeedLevel(int vLevel) override;
    int GetSpeedLevel() const override { return mSpeedLevel; }
    bool SetSpeedLevelData(int vSpeedLevel, qint32 S, qint32 F, qint32 R) override;
    void GetSpeedLevelData(int vSpeedLevel, qint32& S, qint32& F, qint32& R) const override;
    qint32 GetPosition() override;
    bool QueryPosition(qint32& vPosition) override;
    double GetPositionByUnit() override;
    bool ResetPosition() override;
    AxisState State() override;
    bool MoveStart(const QString& ForB) override;
    bool Move(qint32 vMoveSize) override;
    bool MoveByUnit(double vMoveSize) override;
    bool MoveA(qint32 vPosition) override;
    bool MoveAByUnit(double vPosition) override;
    bool MoveBlock(const QString& ForB) override;
    bool DriveStop(bool vIsEmergency) override;
    bool ReturnH() override;
    QString ErrMsg() const override { return mErrMsg; }
    bool HaveResult() const override { return true; }
    CellOutcome DoCommand(const QVariant& vCommand, IPlan* objPlan) override;
    void CommandClear() override;
    void CommandAdd(const QVariant& vCommand) override;
    void CommandPerse() override;
    bool CommandRun() override;
    bool CommandIsFinshed() override;

    bool IsDirty() const { return mDirty; }
    qint32 SpeedSlow(int level) const;
    qint32 SpeedFast(int level) const;
    qint32 SpeedRate(int level) const;
    bool Hold() const { return false; }
    bool SetHold(bool vOn);
    // Starts a relative move and returns at once.
    bool DriveStart(qint32 vMoveSize);
    bool MoveByUnitEx(double vMoveSize);
    bool WriteObject(ConfigWriter& iFile);
    bool ReadObject(ConfigReader& iFile);
    // The values the last ReadObject could not read, named by key (the record part left empty).
    const QList<UnreadValue>& Unread() const { return mUnread; }
    // "+P" or "-P" and the queued coordinate in pulses (reversed when the axis is), for the
    // command queue. Raises TypeMismatch for a text that is no number, Overflow past 32 bits.
    QString CreateMoveAByUnitCommand(const QVariant& vPosition) const;
    // Drops the reference to the controller before the controller goes.
    void Detach() { mParent = nullptr; }

    // Jog length: far enough to last until the operator lets go.
    static constexpr qint32 kJogPulses = 9999999;

protected:
    CSerialAxis(CSerialController* parent, qint32 key, const QString& className);
    CSerialController* controller() const;
    // Sends a command without a reply. False when it did not leave (closed line, line that does
    // not take it), with ErrMsg "[<Class>_<operation>] " and the reason.
    bool send(const QString& operation, const QString& command);
    // True (with ErrMsg) when `value` has more digits than the controller takes: nothing is sent.
    bool refuseBeyondRange(const QString& operation, qint64 value, bool absolute);
    // The controller's WaitNotBusy; on failure ErrMsg names this axis's operation and the reason.
    bool waitFor(const QString& operation);
    // ErrMsg "[<Class>_<operation>] " and the controller's reason for its last failure.
    void failed(const QString& operation);
    QString prefix(const QString& operation) const { return mClassName + QLatin1Char('_') + operation; }
    qint32 logical(qint64 amount) const;
    // Family hooks.
    virtual qint32 maxSpeed() const = 0;
    virtual QString maxSpeedText() const = 0;
    // The suffix of a reversed axis's home command ("-" on the RZ-80, "+" on the RZ-40).
    virtual QString reversedHomeSuffix() const = 0;
    // Whether the home return makes level 0 the current speed level.
    virtual bool homeSelectsLevelZero() const = 0;
    // Extra keys of the family's axis record, written after AxisUnit.
    virtual void writeFamilyKeys(ConfigWriter&) {}
    virtual bool readFamilyKey(const QString&, const class ConfigValue&) { return false; }

    CSerialController* mParent;
    qint32 mKey;
    QString mClassName;
    QString mName;
    QString mStageID;
    std::array<Speed, 6> mSpeeds;
    int mSpeedLevel = 0;
    double mStepPerPulse = 1.0;
    QString mUnit = QStringLiteral("μm");
    double mBlockMoveSize = 1000;
    bool mReverseOrigin = false;
    bool mDirty = false;
    QString mErrMsg;
    QList<UnreadValue> mUnread;
};
