#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

class IDevice;
class IPlan;

// What one instruction cell did. `ok` false: the axis could not carry it out (a move that failed,
// a refused command, the line gone), and its ErrMsg says why; the caller must not go on as if the
// axis were there. `position`: where the axis stands afterwards, in its unit, or invalid for a
// cell that moves nothing or a position that could not be read.
struct [[nodiscard]] CellOutcome {
    bool ok = true;
    QVariant position;
};

// The view of an axis that the instruction-book plan drives.
class IAxisExcel {
public:
    virtual ~IAxisExcel() = default;

    // The controller as a device. (Named apart from IAxis::Parent, which gives the controller as
    // a stage controller: one axis object implements both views.)
    virtual IDevice* ParentDevice() const = 0;
    virtual qint32 Key() const = 0;
    virtual QString AxisID() const = 0;
    virtual QString Name() const = 0;
    virtual QString Unit() const = 0;
    virtual bool HaveResult() const = 0;
    virtual int GetSpeedLevel() const = 0;
    virtual bool SetSpeedLevel(int vLevel) = 0;
    virtual qint32 GetPosition() = 0;
    virtual double GetPositionByUnit() = 0;
    virtual bool MoveA(qint32 vPosition) = 0;
    // One instruction cell: whether it was carried out, and the position in units afterwards.
    virtual CellOutcome DoCommand(const QVariant& vCommand, IPlan* objPlan) = 0;
    virtual void CommandClear() = 0;
    virtual void CommandAdd(const QVariant& vCommand) = 0;
    virtual void CommandPerse() = 0;
    virtual bool CommandRun() = 0;
    virtual bool CommandIsFinshed() = 0;
};
