#pragma once

#include <QString>
#include <QtGlobal>

class IAxis;

// A positioner controller with its axes (counted from 1).
class IStageController {
public:
    virtual ~IStageController() = default;

    virtual QString Key() const = 0;
    virtual qint32 AxesCount() const = 0;
    // Null for an index outside 1..AxesCount.
    virtual IAxis* Axes(qint32 index) const = 0;
    virtual qint32 StopTimeOut() const = 0;
    virtual bool Enabled() const = 0;
    virtual bool IsBusy() = 0;
    virtual qint32 Status() const = 0;
    virtual void SetStatus(qint32 vData) = 0;
    virtual qint32 GetIOStatus() = 0;
    virtual bool GetPosition(qint32& vPosition1, qint32& vPosition2) = 0;
    virtual bool GetPositionByUnit(double& vPosition1, double& vPosition2) = 0;
    virtual bool Move(qint32 vMoveSize1, qint32 vMoveSize2) = 0;
    virtual bool MoveByUnit(double vMoveSize1, double vMoveSize2) = 0;
    virtual bool MoveA(qint32 vPosition1, qint32 vPosition2) = 0;
    virtual bool MoveAByUnit(double vPosition1, double vPosition2) = 0;
    virtual bool MoveDiagonalByUnitEx(double vMoveSize1, double vMoveSize2) = 0;
    virtual bool DriveStop(bool vIsEmergency) = 0;
    // Sends the stop without waiting for the axes to come to rest (the stop-all, which usually
    // arrives inside another operation's wait). By default the waiting stop.
    virtual bool SendStop(bool vIsEmergency) { return DriveStop(vIsEmergency); }
    virtual bool ReturnH() = 0;
    virtual bool ResetPosition() = 0;
    virtual bool TriggerOut() = 0;
    virtual bool SetTrigger(bool vEnabled, qint32 vChannel, qint32 vPulseSource, qint32 vPitch) = 0;
};
