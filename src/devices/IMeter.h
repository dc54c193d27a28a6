#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A measuring instrument: something a plan reads at a point once the axes stand there. An
// instrument is also a device of the registry (DeviceType 1) with its own record in the
// configuration; the members shared with IDevice (Key, Enabled) are the same.
//
// What each member means:
// - Key: the registry key ("Dev3"), as IDevice::Key.
// - Enabled: the instrument is ready to be read: its last connection test (or Prepare) opened its
//   connection and the connection is still open. A connection found gone makes it false.
// - DataCount: how many values one reading gives (the reply's comma-separated numbers). It is
//   set up with the instrument and fixed, so that a results table has the same columns at every
//   point; a reply with another number of values is a failed reading.
// - HoleValue: the last value held: the first value of the last successful reading; NaN before
//   the first one and after a failed one, so that a stale value never passes for a new one.
// - Prepare: before a run: opens the connection when it is not open and sends the instrument's
//   set-up command, if it has one. False with ErrMsg when it cannot.
// - Terminate: after a run (however it ended): drops whatever the instrument still holds for
//   the run (replies that came late); the connection stays open. Always true.
// - GetData: one reading, as text: the values separated by "," in their shortest form; empty
//   when the reading failed (ErrMsg says why). Fetch is the same reading as numbers, with the
//   failure as its result.
class IMeter {
public:
    virtual ~IMeter() = default;

    virtual QString Key() const = 0;
    virtual bool Enabled() const = 0;
    virtual qint32 DataCount() const = 0;
    virtual double HoleValue() const = 0;
    virtual bool Prepare() = 0;
    virtual bool Terminate() = 0;
    virtual QString GetData() = 0;

    // One reading: exactly DataCount values, or false with ErrMsg (no reply within the reply
    // time-out, a reply that is no list of numbers, the connection lost).
    virtual bool Fetch(QList<double>& values) = 0;
    // Where the reading is taken, told before each one: the point's number (1-based) and each
    // axis's ID, position read back (in its unit) and unit. Instruments that do not need it
    // ignore it.
    struct AxisAt {
        QString axisID;
        double position = 0;
        QString unit;
    };
    virtual void SetPoint(qint32 point, const QList<AxisAt>& axes) {
        (void)point;
        (void)axes;
    }
    // Display name and unit of the values: a results heading is "name(unit)".
    virtual QString MeterName() const = 0;
    virtual QString MeterUnit() const = 0;
    virtual QString ErrMsg() const = 0;
};
