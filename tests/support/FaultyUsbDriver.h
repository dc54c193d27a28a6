/*
 * Wraps another IUsbDriver so that each routine call is counted under its routine name, checked
 * against the fault armed for that name, and then either answered with the fault's code or
 * forwarded to the wrapped driver. Both outcomes append one Call to the public `calls` log, in
 * call order. failFrom arms a fault relative to the calls counted so far, so a test can let the
 * setup traffic pass and fail only what follows. clearFaults disarms every fault but keeps the
 * counts and the log. firstFailure and succeeded then search the log to check what the code did
 * before and after the first fault.
 */
#pragma once

#include "devices/usb/IUsbDriver.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// An RZ-60 driver for tests that wraps a real one (the simulated unit as UsbDriverLibrary loaded
// it): every call goes through to it and is recorded, except the calls a test chose to fail,
// which answer the chosen code without reaching the unit (a refused start starts nothing, an
// unreadable word reads nothing). Install it with UsbDriverLibrary::Install so that a controller
// reaches it by the ordinary path.
class FaultyUsbDriver final : public IUsbDriver {
public:
    // One log entry per routine call; `code` is what the caller got back, whether from the wrapped
    // driver or from the fault.
    struct Call {
        QString routine; // without the "Vandrix_" prefix
        qint16 axis;     // -1 for the unit's own routines
        // Only a code of 0 from a call that reached the unit counts as success in succeeded().
        qint16 code;
        bool failed; // answered by the fault, not by the unit
    };

    // The shared_ptr keeps the wrapped driver alive for as long as this wrapper holds it.
    explicit FaultyUsbDriver(std::shared_ptr<IUsbDriver> inner) : d(std::move(inner)) {}

    // From its nth call after now (counted from 1) on, `routine` fails with `code`.
    void failFrom(const QString& routine, int nth, qint16 code = kCode) {
        // fromCall is an absolute per-routine call number. If Get_Status has been called 3 times,
        // failFrom("Get_Status", 2) sets it to 5: the 4th call still reaches the unit, and the 5th
        // and every later one fail. An nth of 1 or less fails the very next call. A second
        // failFrom for the same routine replaces the first.
        mFaults[routine] = Fault{mCounts.value(routine) + nth, code};
    }
    // Counts and the log stay, so a later failFrom still counts from every call made so far.
    void clearFaults() { mFaults.clear(); }
    static constexpr qint16 kCode = 99;

    QList<Call> calls;
    // Index in `calls` of the first call answered by a fault; -1 when none was.
    qsizetype firstFailure() const {
        for (qsizetype i = 0; i < calls.size(); ++i)
            if (calls[i].failed) return i;
        return -1;
    }
    // Indexes of the calls of `routine` that reached the unit and succeeded, from `from` on.
    QList<qsizetype> succeeded(const QString& routine, qsizetype from = 0) const {
        QList<qsizetype> found;
        // A negative `from` is clamped to 0. A faulted call is excluded even when the fault's code
        // is 0.
        for (qsizetype i = qMax<qsizetype>(0, from); i < calls.size(); ++i)
            if (calls[i].routine == routine && !calls[i].failed && calls[i].code == 0) found << i;
        return found;
    }
    // Calls made through this reference bypass counting, logging and faults.
    IUsbDriver& inner() { return *d; }

    // Each override hands its arguments to the wrapped driver through a lambda that captures by
    // reference. Output parameters such as Get_Status's word are therefore filled only when the
    // call gets through; when a fault answers, they keep whatever the caller passed in.
    qint16 Device_Open(qint16 unit) override {
        return pass(QStringLiteral("Device_Open"), -1, [&] { return d->Device_Open(unit); });
    }
    qint16 Device_Close(qint16 unit) override {
        return pass(QStringLiteral("Device_Close"), -1, [&] { return d->Device_Close(unit); });
    }
    qint16 Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override {
        return pass(QStringLiteral("Start_Control"), axis,
                    [&] { return d->Start_Control(unit, axis, direction, mode, amount); });
    }
    qint16 Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override {
        return pass(QStringLiteral("Start_Control_X"), axis,
                    [&] { return d->Start_Control_X(unit, axis, direction, mode, amount); });
    }
    qint16 Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) override {
        return pass(QStringLiteral("Stop_Control"), axis, [&] { return d->Stop_Control(unit, axis, stopMode); });
    }
    qint16 Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate, qint16 range) override {
        return pass(QStringLiteral("Set_Exec"), axis,
                    [&] { return d->Set_Exec(unit, axis, start, constant, rate, range); });
    }
    qint16 Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                      qint16 range) override {
        return pass(QStringLiteral("Set_Exec_X"), axis,
                    [&] { return d->Set_Exec_X(unit, axis, start, constant, rate, range); });
    }
    qint16 Get_UhdStatus(qint16 unit, qint16 axis, qint16& start, qint16& constant, qint16& rate,
                         qint16& range) override {
        return pass(QStringLiteral("Get_UhdStatus"), axis,
                    [&] { return d->Get_UhdStatus(unit, axis, start, constant, rate, range); });
    }
    qint16 Get_AddrCounter(qint16 unit, qint16 axis, qint32& counter) override {
        return pass(QStringLiteral("Get_AddrCounter"), axis, [&] { return d->Get_AddrCounter(unit, axis, counter); });
    }
    qint16 Set_AddrCounter(qint16 unit, qint16 axis, qint32 value) override {
        return pass(QStringLiteral("Set_AddrCounter"), axis, [&] { return d->Set_AddrCounter(unit, axis, value); });
    }
    qint16 Get_LimitStatus(qint16 unit, qint16 axis, qint16& word) override {
        return pass(QStringLiteral("Get_LimitStatus"), axis, [&] { return d->Get_LimitStatus(unit, axis, word); });
    }
    qint16 Set_Limitmode(qint16 unit, qint16 axis, qint16 word) override {
        return pass(QStringLiteral("Set_Limitmode"), axis, [&] { return d->Set_Limitmode(unit, axis, word); });
    }
    qint16 Get_Status(qint16 unit, qint16 axis, qint16& word) override {
        return pass(QStringLiteral("Get_Status"), axis, [&] { return d->Get_Status(unit, axis, word); });
    }
    qint16 Sel_Pout(qint16 unit, qint16 axis, qint16 pulseType) override {
        return pass(QStringLiteral("Sel_Pout"), axis, [&] { return d->Sel_Pout(unit, axis, pulseType); });
    }
    qint16 Sel_Encoder(qint16 unit, qint16 axis, qint16 used, qint16 mode) override {
        return pass(QStringLiteral("Sel_Encoder"), axis, [&] { return d->Sel_Encoder(unit, axis, used, mode); });
    }
    qint16 Set_Slowdown(qint16 unit, qint16 axis, qint16 first, qint16 second) override {
        return pass(QStringLiteral("Set_Slowdown"), axis, [&] { return d->Set_Slowdown(unit, axis, first, second); });
    }
    qint16 Hold_Off(qint16 unit, qint16 axis, qint16 flag) override {
        return pass(QStringLiteral("Hold_Off"), axis, [&] { return d->Hold_Off(unit, axis, flag); });
    }
    qint16 Set_Sync(qint16 unit, qint16 axis, qint16 on) override {
        return pass(QStringLiteral("Set_Sync"), axis, [&] { return d->Set_Sync(unit, axis, on); });
    }
    qint16 Set_Unit(qint16 unit, qint16 hold) override {
        return pass(QStringLiteral("Set_Unit"), -1, [&] { return d->Set_Unit(unit, hold); });
    }
    qint16 Step_Exchange(qint16 unit, qint16 bits) override {
        return pass(QStringLiteral("Step_Exchange"), -1, [&] { return d->Step_Exchange(unit, bits); });
    }
    qint16 Switch_Exchange(qint16 unit, qint16 on) override {
        return pass(QStringLiteral("Switch_Exchange"), -1, [&] { return d->Switch_Exchange(unit, on); });
    }
    qint16 Get_StepSwitch(qint16 unit, qint16& word) override {
        return pass(QStringLiteral("Get_StepSwitch"), -1, [&] { return d->Get_StepSwitch(unit, word); });
    }
    qint16 Trig_DataSet(qint16 unit, qint32 interval) override {
        return pass(QStringLiteral("Trig_DataSet"), -1, [&] { return d->Trig_DataSet(unit, interval); });
    }
    // The channel is not recorded; the call is logged with axis -1 like the other unit-wide
    // routines.
    qint16 Trig_Select(qint16 unit, qint16 channel, qint16 enable, qint16 source) override {
        return pass(QStringLiteral("Trig_Select"), -1, [&] { return d->Trig_Select(unit, channel, enable, source); });
    }
    qint16 Trig_Out(qint16 unit) override {
        return pass(QStringLiteral("Trig_Out"), -1, [&] { return d->Trig_Out(unit); });
    }

private:
    // A fault armed for a routine; it applies to every call of that routine from number fromCall
    // on.
    struct Fault {
        int fromCall;
        qint16 code;
    };
    qint16 pass(const QString& routine, qint16 axis, const std::function<qint16()>& call) {
        // The count rises before the fault check, so failed calls count too. It is kept per
        // routine name, not per axis, so Start_Control on axes 0 and 1 share one count.
        const int n = ++mCounts[routine];
        const auto fault = mFaults.constFind(routine);
        // Once reached, a fault keeps answering until it is cleared or replaced.
        if (fault != mFaults.constEnd() && n >= fault->fromCall) {
            calls.append({routine, axis, fault->code, true});
            return fault->code;
        }
        // The only place where the wrapped driver is called.
        const qint16 code = call();
        calls.append({routine, axis, code, false});
        return code;
    }

    std::shared_ptr<IUsbDriver> d;
    // Calls per routine since construction, both passed and failed; clearFaults does not reset it.
    QHash<QString, int> mCounts;
    QHash<QString, Fault> mFaults;
};
