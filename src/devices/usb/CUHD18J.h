#pragma once

#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/UnreadValue.h"

#include <array>

class CUHD18;
class ConfigReader;
class ConfigWriter;
class IUsbDriver;

// One axis of the RZ-60 USB controller (driver axis = Key − 1 on the controller's unit).
//
// Position convention: position = counter when ReverseOrigin is set, −counter otherwise. A drive
// of n pulses starts with direction (ReverseOrigin is false) XOR (n < 0), so a positive n always
// raises the position; home lies on the negative side.
class CUHD18J : public IAxis, public IAxisExcel {
public:
    struct Registers {
        qint16 start = 0, constant = 0, rate = 0, range = 0;
    };

    CUHD18J();

    void Initialize(CUHD18* parent, qint32 key, const QString& name);
    // Drops the reference to the controller before the controller goes.
    void Detach() { mParent = nullptr; }
    CUHD18* Controller() const { return mParent; }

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
    qint32 GetDivisionCount() const override;
    void SetDivisionCount(qint32 n) override;
    void SetOriginOffset(qint32) override {}
    bool SetDeviceParam() override { return false; }
    double BlockMoveSize() const override { return mBlockMoveSize; }
    void SetBlockMoveSize(double v) override { mBlockMoveSize = v; }
    bool IsBusy() override;
    // Reads the status words: moving (driving bit), stopped at a travel end (a limit input
    // active), homed (a home return of this unit found its origin and the counter has not been
    // set since).
    AxisState State() override;
    // The home return that found the origin has just zeroed the counter.
    void MarkHomed() { mHomed = true; }
    bool SetSpeed(qint32 S, qint32 F, qint32 R) override;
    void GetSpeed(qint32& S, qint32& F, qint32& R) const override;
    bool SetSpeedLevel(int level) override;
    int GetSpeedLevel() const override { return mSpeedLevel; }
    bool SetSpeedLevelData(int level, qint32 S, qint32 F, qint32 R) override;
    void GetSpeedLevelData(int level, qint32& S, qint32& F, qint32& R) const override;
    qint32 GetPosition() override { return GetAddressCounter(); }
    bool QueryPosition(qint32& position) override { return ReadPosition(position); }
    double GetPositionByUnit() override;
    bool ResetPosition() override { return SetAddressCounter(0); }
    bool MoveStart(const QString& ForB) override;
    bool Move(qint32 n) override;
    bool MoveByUnit(double x) override;
    bool MoveA(qint32 p) override;
    bool MoveAByUnit(double x) override;
    bool MoveBlock(const QString& ForB) override;
    bool DriveStop(bool emergency) override;
    bool ReturnH() override;
    QString ErrMsg() const override { return mErrMsg; }
    bool HaveResult() const override { return true; }
    CellOutcome DoCommand(const QVariant& command, IPlan* plan) override;
    void CommandClear() override {}
    void CommandAdd(const QVariant&) override {}
    void CommandPerse() override {}
    bool CommandRun() override { return true; }
    bool CommandIsFinshed() override { return true; }

    // Device settings.
    bool WriteSettingsToDevice();
    bool ReadSettingsFromDevice();

    // Speed registers.
    bool SetSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, bool memory);
    bool GetSpeed(qint16& start, qint16& constant, qint16& rate, qint16& range);
    bool SetSpeedLevelData(int level, qint16 start, qint16 constant, qint16 rate, qint16 range);
    Registers SpeedRow(int level) const;
    qint16 SpeedStart(int level) const { return SpeedRow(level).start; }
    qint16 SpeedConst(int level) const { return SpeedRow(level).constant; }
    qint16 SpeedRate(int level) const { return SpeedRow(level).rate; }
    qint16 SpeedRange(int level) const { return SpeedRow(level).range; }

    // Counter and status.
    bool SetAddressCounter(qint32 value);
    // The position in pulses; 0 when the counter cannot be read.
    qint32 GetAddressCounter();
    // The position in pulses; false with ErrMsg set when the counter cannot be read.
    bool ReadPosition(qint32& position);
    // Whether the axis drives; false with ErrMsg set when the state cannot be read.
    bool ReadBusy(bool& busy);
    bool GetLimitSwitchStatus(bool& cw, bool& ccw, bool& hp);
    // Whether the limit switch on the home side is reached; false when it cannot be read.
    bool AtHomeLimit(bool& reached);
    bool SetHold(bool on);
    bool Hold() const { return mHold; }
    bool SetSync(bool on);
    bool Synchronous() const { return mSynchronous; }
    bool WaitNotBusy();

    // Drives.
    bool DriveStart(qint16 direction, qint16 mode, qint32 amount, bool memory);
    bool MoveEx(qint32 n);
    bool MoveByUnitEx(double x);
    // Starts a continuous drive towards home.
    bool StartTowardsHome();
    // Starts a preset drive of n pulses away from home.
    bool StartAwayFromHome(qint32 n);

    double ReturnHSizeFastByUnit() const { return mReturnHSizeFastByUnit; }
    void SetReturnHSizeFastByUnit(double v) { mReturnHSizeFastByUnit = v; }
    double ReturnHSizeSlowByUnit() const { return mReturnHSizeSlowByUnit; }
    void SetReturnHSizeSlowByUnit(double v) { mReturnHSizeSlowByUnit = v; }
    qint32 ReturnHSizeFast() const;
    qint32 ReturnHSizeSlow() const;

    // Pulse, encoder and limit-switch settings.
    struct DriveSettings {
        qint32 PulseType = 0;
        qint32 EncoderType = 0;
        qint32 EncoderMode = 1;
        qint32 LSHpStop = 1;
        bool LSHpEnabled = false;
        qint32 LSHpType = 0;
        qint32 LSCWStop = 1;
        bool LSCWEnabled = true;
        qint32 LSCWType = 1;
        qint32 LSCCWStop = 1;
        bool LSCCWEnabled = true;
        qint32 LSCCWType = 1;
        bool operator==(const DriveSettings&) const = default;
    };
    const DriveSettings& Settings() const { return mSettings; }
    void SetSettings(const DriveSettings& s);
    qint16 LimitModeWord() const;

    bool IsDirty() const { return mDirty; }
    bool WriteObject(ConfigWriter& w);
    bool ReadObject(ConfigReader& r);
    // The values the last ReadObject could not read, named by key (the record part left empty).
    const QList<UnreadValue>& Unread() const { return mUnread; }

    // How a limit wait ended.
    enum class LimitWait { Reached, DriveEnded, Failed };

private:
    IUsbDriver& driver() const;
    qint16 unit() const;
    qint16 axisNo() const { return static_cast<qint16>(mKey - 1); }
    QString prefix(const QString& operation) const {
        return QStringLiteral("[CUHD18J_") + operation + QStringLiteral("] ");
    }
    bool driverFailed(const QString& operation, const QString& routine, qint16 code);
    void unexpected(const QString& operation, const std::exception& e);
    qint16 directionFor(qint32 n) const { return static_cast<qint16>((!mReverseOrigin) != (n < 0) ? 1 : 0); }
    qint16 towardsHome() const { return mReverseOrigin ? 1 : 0; }
    LimitWait WaitLimit();
    qint64 waitLimitMs() const;
    bool homeBitSet() const;
    void clearHomeBit();

    CUHD18* mParent = nullptr;
    qint32 mKey = 1;
    QString mName;
    DriveSettings mSettings;
    bool mReverseOrigin = false;
    double mStepPerPulse = 1.0;
    QString mUnit = QStringLiteral("μm");
    double mBlockMoveSize = 0;
    double mReturnHSizeFastByUnit = 500.0;
    double mReturnHSizeSlowByUnit = 500.0;
    QString mStageID;
    std::array<Registers, 6> mSpeeds;
    int mSpeedLevel = 0;
    bool mHold = true;
    bool mHomed = false;
    bool mSynchronous = false;
    bool mDirty = false;
    QString mErrMsg;
    QList<UnreadValue> mUnread;
};
