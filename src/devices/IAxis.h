#pragma once

#include <QString>
#include <QtGlobal>

class IStageController;

// What a controller last said of one axis, for the operator's display. `known` false: the
// controller said nothing (yet).
struct AxisState {
    bool known = false;
    bool moving = false;
    // Stopped by a travel end (limit switch or soft limit).
    bool limit = false;
    // A home return has ended on the home switch, and the count has not been reset since.
    bool homed = false;
};

// One controller axis. Positions are pulses (32-bit) or units (pulses × StepPerPulse, sign
// reversed when ReverseOrigin is set). Speed levels: 0 fast home return, 1 slow home return,
// 2..5 drive speeds 1..4, each a triple S (start), F (top), R (ramp time).
class IAxis {
public:
    virtual ~IAxis() = default;

    virtual IStageController* Parent() const = 0;
    virtual qint32 Key() const = 0;
    virtual QString AxisID() const = 0;
    virtual QString Name() const = 0;
    virtual QString StageID() const = 0;
    virtual void SetStageID(const QString& vData) = 0;
    virtual bool ReverseOrigin() const = 0;
    virtual void SetReverseOrigin(bool vData) = 0;
    virtual double StepPerPulse() const = 0;
    virtual void SetStepPerPulse(double vData) = 0;
    virtual QString Unit() const = 0;
    virtual void SetUnit(const QString& vData) = 0;
    virtual qint32 GetDivisionCount() const = 0;
    virtual void SetDivisionCount(qint32 iDivisionCount) = 0;
    virtual void SetOriginOffset(qint32 vData) = 0;
    virtual bool SetDeviceParam() = 0;
    virtual double BlockMoveSize() const = 0;
    virtual void SetBlockMoveSize(double vData) = 0;
    virtual bool IsBusy() = 0;
    virtual bool SetSpeed(qint32 S, qint32 F, qint32 R) = 0;
    virtual void GetSpeed(qint32& S, qint32& F, qint32& R) const = 0;
    virtual bool SetSpeedLevel(int vLevel) = 0;
    virtual int GetSpeedLevel() const = 0;
    virtual bool SetSpeedLevelData(int vSpeedLevel, qint32 S, qint32 F, qint32 R) = 0;
    // The stored triple of a level (0 for a level outside 0..5); the listing and the settings
    // windows read the speed table through it.
    virtual void GetSpeedLevelData(int vSpeedLevel, qint32& S, qint32& F, qint32& R) const = 0;
    // 0 when the controller gives no position; use QueryPosition where that matters.
    virtual qint32 GetPosition() = 0;
    // The position in pulses; false, with ErrMsg saying why, when the controller gave none. A
    // position that will be driven to must come from here: a failed query is no position.
    virtual bool QueryPosition(qint32& vPosition) = 0;
    virtual double GetPositionByUnit() = 0;
    virtual bool ResetPosition() = 0;
    virtual bool MoveStart(const QString& ForB) = 0;
    virtual bool Move(qint32 vMoveSize) = 0;
    virtual bool MoveByUnit(double vMoveSize) = 0;
    virtual bool MoveA(qint32 vPosition) = 0;
    virtual bool MoveAByUnit(double vPosition) = 0;
    virtual bool MoveBlock(const QString& ForB) = 0;
    virtual bool DriveStop(bool vIsEmergency) = 0;
    virtual bool ReturnH() = 0;

    virtual QString ErrMsg() const = 0;
    // What the controller reported of this axis with its last position (serial controllers), or
    // reads it (the USB unit's status words). Never a reason to drive anywhere.
    virtual AxisState State() { return {}; }
};
