/*
 * Drives one axis of a two-axis USB positioner controller through the driver its parent CUHD18
 * holds, and keeps that axis's settings: pulse and encoder types, limit-switch modes, a six-row
 * speed table, the pulse-to-unit scale and the home-return distances. Every driver call goes
 * through driver() and unit(), so an axis works only after Initialize has given it a parent;
 * without one, driver() throws and each method's catch turns that into false with a message in
 * mErrMsg. Motion waits poll the busy bit and the limit inputs, ask CUHD18::WaitMustEnd whether to
 * give up, and time out after the parent's stop time-out. The parent's Status word holds one bit
 * per axis (the axis key) while a home return runs. DriveStop clears that bit, and ReturnH checks
 * it between stages, so a stop ends the sequence early. ReadObject and WriteObject move the
 * settings to and from the configuration record, with the speed rows written as repeated keys in
 * row order.
 */
#include "CUHD18J.h"

#include "CUHD18.h"
#include "IUsbDriver.h"
#include "SpeedParameters.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/CSerialController.h"
#include "devices/ModDevice.h"
#include "devices/RecordValues.h"
#include "motion/StopAll.h"
#include "stages/ModStage.h"

#include <QElapsedTimer>

namespace {
// Largest magnitude SetAddressCounter accepts: a counter value must lie between -134,217,727 and
// 134,217,727.
constexpr qint32 kCounterMax = 134217727;
// Largest preset drive amount DriveStart accepts. MoveEx clamps to one more than this, so an
// overlong move reaches DriveStart and is refused with the range message instead of being quietly
// shortened.
constexpr qint32 kPresetMax = 16777215;
} // namespace

// Default speed table, one row per level as start, constant, rate, range. ReturnH approaches with
// row 0 and then row 1, and a synchronous "H" cell uses row 0.
CUHD18J::CUHD18J() {
    mSpeeds[0] = {200, 2000, 227, 50};
    mSpeeds[1] = {1000, 1000, 1, 500};
    mSpeeds[2] = {1000, 1000, 1, 500};
    mSpeeds[3] = {1000, 5000, 51, 500};
    mSpeeds[4] = {200, 1000, 345, 50};
    mSpeeds[5] = {200, 2000, 227, 50};
}

// mKey is both the number shown in AxisID and the bit this axis sets, tests and clears in the
// parent's Status word. Until this is called, driver() throws and every driver-backed method
// fails.
void CUHD18J::Initialize(CUHD18* parent, qint32 key, const QString& name) {
    mParent = parent;
    mKey = key;
    mName = name;
}

IStageController* CUHD18J::Parent() const {
    return mParent;
}
IDevice* CUHD18J::ParentDevice() const {
    return mParent;
}

// For a parent keyed "U1" and axis key 2 this gives "U1->2"; with no parent it gives "->2".
QString CUHD18J::AxisID() const {
    return (mParent ? mParent->Key() : QString()) + QStringLiteral("->") + QString::number(mKey);
}

// The throw has the same number and text as a VB object-variable error. Each caller's try block
// catches it as std::exception and records it through unexpected().
IUsbDriver& CUHD18J::driver() const {
    if (!mParent) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return mParent->driver();
}

// The parent stores the unit as qint32, and the driver takes 16 bits. Without a parent the unit is
// 0, but driver() throws before such a call could be made.
qint16 CUHD18J::unit() const {
    return mParent ? static_cast<qint16>(mParent->UnitNo()) : qint16(0);
}

// Returns false so callers can write "return driverFailed(...)". For example, code 5 from Set_Exec
// yields the operation prefix followed by "Vandrix_Set_Exec Error:5".
bool CUHD18J::driverFailed(const QString& operation, const QString& routine, qint16 code) {
    mErrMsg = prefix(operation) + routine + QStringLiteral(" Error:") + QString::number(code);
    return false;
}

// Unlike driverFailed, this returns nothing; each caller returns false itself after calling it.
void CUHD18J::unexpected(const QString& operation, const std::exception& e) {
    mErrMsg = FormatOperationError(QStringLiteral("CUHD18J_") + operation, e);
}

// Each of these setters marks the axis dirty; only WriteObject and ReadObject clear the flag.
void CUHD18J::SetStageID(const QString& v) {
    mStageID = v;
    mDirty = true;
}
void CUHD18J::SetReverseOrigin(bool v) {
    mReverseOrigin = v;
    mDirty = true;
}
void CUHD18J::SetStepPerPulse(double v) {
    mStepPerPulse = v;
    mDirty = true;
}
void CUHD18J::SetUnit(const QString& v) {
    mUnit = v;
    mDirty = true;
}
void CUHD18J::SetSettings(const DriveSettings& s) {
    mSettings = s;
    mDirty = true;
}

// The division count is one value on the parent, shared by both axes; without a parent it reads as
// 0.
qint32 CUHD18J::GetDivisionCount() const {
    return mParent ? mParent->GetDivisionCount() : 0;
}

// Changing the count also sends the parent's settings to the device at once, not at the next save.
void CUHD18J::SetDivisionCount(qint32 n) {
    if (!mParent) return;
    mParent->SetDivisionCount(n);
    mParent->WriteSettingsToDevice();
}

// Turns the home back-off distance from user units into pulses. For example, 0.5 with 0.001 units
// per pulse gives 500 pulses.
qint32 CUHD18J::ReturnHSizeFast() const {
    return VbConvert::ToLong(mReturnHSizeFastByUnit / mStepPerPulse);
}
qint32 CUHD18J::ReturnHSizeSlow() const {
    return VbConvert::ToLong(mReturnHSizeSlowByUnit / mStepPerPulse);
}

// Packs the limit settings into the word Set_Limitmode takes. Bit 2 is always set. For example, CW
// type 1, CW enabled and CW stop 1, with nothing else set, give bits 0, 2, 3 and 5, which is 45.
// ReadSettingsFromDevice unpacks the same positions, bit 2 aside.
qint16 CUHD18J::LimitModeWord() const {
    const DriveSettings& s = mSettings;
    int w = 0;
    if (s.LSCWType == 1) w |= 1 << 0;
    if (s.LSCCWType == 1) w |= 1 << 1;
    w |= 1 << 2;
    if (s.LSCWEnabled) w |= 1 << 3;
    if (s.LSCCWEnabled) w |= 1 << 4;
    if (s.LSCWStop == 1) w |= 1 << 5;
    if (s.LSCCWStop == 1) w |= 1 << 6;
    if (s.LSHpType == 1) w |= 1 << 7;
    if (s.LSHpEnabled) w |= 1 << 8;
    if (s.LSHpStop == 1) w |= 1 << 9;
    return static_cast<qint16>(w);
}

// Sends pulse output, encoder, slowdown and limit mode in that order. The encoder mode goes as 0
// whenever the encoder type is 0. Only an exception makes this return false; the codes returned by
// these calls are not looked at.
bool CUHD18J::WriteSettingsToDevice() {
    try {
        IUsbDriver& d = driver();
        d.Sel_Pout(unit(), axisNo(), static_cast<qint16>(mSettings.PulseType));
        d.Sel_Encoder(unit(), axisNo(), static_cast<qint16>(mSettings.EncoderType),
                      static_cast<qint16>(mSettings.EncoderType != 0 ? mSettings.EncoderMode : 0));
        d.Set_Slowdown(unit(), axisNo(), 0, 0);
        d.Set_Limitmode(unit(), axisNo(), LimitModeWord());
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("WriteSettingsToDevice"), e);
        return false;
    }
}

// Reads back only the limit-switch fields, from the same word whose bit 12 ReadBusy uses. The
// pulse and encoder settings keep their stored values.
bool CUHD18J::ReadSettingsFromDevice() {
    try {
        qint16 w = 0;
        const qint16 code = driver().Get_LimitStatus(unit(), axisNo(), w);
        if (code != 0)
            return driverFailed(QStringLiteral("ReadSettingsFromDevice"),
                                QStringLiteral("Vandrix_Get_LimitStatus"), code);
        auto bit = [w](int n) { return (w >> n) & 1; };
        mSettings.LSCWType = bit(0);
        mSettings.LSCCWType = bit(1);
        mSettings.LSCWEnabled = bit(3);
        mSettings.LSCCWEnabled = bit(4);
        mSettings.LSCWStop = bit(5);
        mSettings.LSCCWStop = bit(6);
        mSettings.LSHpType = bit(7);
        mSettings.LSHpEnabled = bit(8);
        mSettings.LSHpStop = bit(9);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("ReadSettingsFromDevice"), e);
        return false;
    }
}

// ---- speeds ----

bool CUHD18J::SetSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, bool memory) {
    // The four registers are checked in order start, constant, rate, range, each against 1 to
    // 8191. Only the first one out of range is reported, and nothing is sent to the driver. The
    // memory flag chooses Set_Exec_X over Set_Exec, but the error text names Vandrix_Set_Exec
    // either way.
    try {
        auto bad = [](qint16 v) { return v < 1 || v > 8191; };
        if (bad(start)) {
            mErrMsg = prefix(QStringLiteral("SetSpeed")) +
                      QStringLiteral("初速値の設定可能範囲1～8191を超えています。");
            return false;
        }
        if (bad(constant)) {
            mErrMsg = prefix(QStringLiteral("SetSpeed")) +
                      QStringLiteral("定速値の設定可能範囲1～8191を超えています。");
            return false;
        }
        if (bad(rate)) {
            mErrMsg = prefix(QStringLiteral("SetSpeed")) +
                      QStringLiteral("加減速レートの設定可能範囲1～8191を超えています。");
            return false;
        }
        if (bad(range)) {
            mErrMsg = prefix(QStringLiteral("SetSpeed")) +
                      QStringLiteral("周波数レンジの設定可能範囲1～8191を超えています。");
            return false;
        }
        const qint16 code = memory ? driver().Set_Exec_X(unit(), axisNo(), start, constant, rate, range)
                                   : driver().Set_Exec(unit(), axisNo(), start, constant, rate, range);
        if (code != 0)
            return driverFailed(QStringLiteral("SetSpeed"), QStringLiteral("Vandrix_Set_Exec"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetSpeed"), e);
        return false;
    }
}

// The outputs are written only after a successful read; on failure the caller's variables keep
// their values.
bool CUHD18J::GetSpeed(qint16& start, qint16& constant, qint16& rate, qint16& range) {
    try {
        qint16 s = 0, c = 0, r = 0, g = 0;
        const qint16 code = driver().Get_UhdStatus(unit(), axisNo(), s, c, r, g);
        if (code != 0)
            return driverFailed(QStringLiteral("GetSpeed"), QStringLiteral("Vandrix_Get_UhdStatus"), code);
        start = s;
        constant = c;
        rate = r;
        range = g;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("GetSpeed"), e);
        return false;
    }
}

// Only the stored row changes; nothing goes to the device, and the registers are not range-checked
// until SetSpeed applies them. Editing the row that is currently selected resets the selection to
// level 0.
bool CUHD18J::SetSpeedLevelData(int level, qint16 start, qint16 constant, qint16 rate, qint16 range) {
    try {
        if (level < 0 || level > 5) throw VbError(VbError::SubscriptOutOfRange);
        mSpeeds[static_cast<size_t>(level)] = {start, constant, rate, range};
        if (level == mSpeedLevel) mSpeedLevel = 0;
        mDirty = true;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetSpeedLevelData"), e);
        return false;
    }
}

// A level outside 0 to 5 returns a value-initialised Registers instead of failing.
CUHD18J::Registers CUHD18J::SpeedRow(int level) const {
    if (level < 0 || level > 5) return {};
    return mSpeeds[static_cast<size_t>(level)];
}

// The level is recorded even when SetSpeed refuses the row, so mSpeedLevel can name a level that
// is not in effect on the device.
bool CUHD18J::SetSpeedLevel(int level) {
    try {
        if (level < 0 || level > 5) throw VbError(VbError::SubscriptOutOfRange);
        const Registers& r = mSpeeds[static_cast<size_t>(level)];
        const bool ok = SetSpeed(r.start, r.constant, r.rate, r.range, false);
        mSpeedLevel = level;
        return ok;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetSpeedLevel"), e);
        return false;
    }
}

// The conversion result is not checked. When it fails, or there is no parent, r keeps its initial
// values, and SetSpeed's range check decides what happens. Conversion failures leave their text in
// the parent's ErrMsg, not this axis's.
bool CUHD18J::SetSpeed(qint32 S, qint32 F, qint32 R) {
    Registers r;
    if (mParent) mParent->CalcSpeedParamFromSFR(S, F, R, r.start, r.constant, r.rate, r.range);
    return SetSpeed(r.start, r.constant, r.rate, r.range, false);
}

// The const_cast lets this const overload reuse the reading GetSpeed, which writes mErrMsg. S, F
// and R change only when both the register read and the parent's conversion succeed.
void CUHD18J::GetSpeed(qint32& S, qint32& F, qint32& R) const {
    auto* self = const_cast<CUHD18J*>(this);
    Registers r;
    if (!self->GetSpeed(r.start, r.constant, r.rate, r.range) || !mParent) return;
    qint32 s = S, f = F, rr = R;
    if (mParent->CalcRealSpeed(r.start, r.constant, r.rate, r.range, s, f, rr)) {
        S = s;
        F = f;
        R = rr;
    }
}

// Same conversion as the S/F/R SetSpeed, but the result only goes into the table row.
bool CUHD18J::SetSpeedLevelData(int level, qint32 S, qint32 F, qint32 R) {
    Registers r;
    if (mParent) mParent->CalcSpeedParamFromSFR(S, F, R, r.start, r.constant, r.rate, r.range);
    return SetSpeedLevelData(level, r.start, r.constant, r.rate, r.range);
}

// The conversion uses SpeedParameters directly with no error target, so neither this axis's nor
// the parent's ErrMsg changes. The parent must only exist.
void CUHD18J::GetSpeedLevelData(int level, qint32& S, qint32& F, qint32& R) const {
    S = F = R = 0;
    if (level < 0 || level > 5 || !mParent) return;
    const Registers& r = mSpeeds[static_cast<size_t>(level)];
    // Rows that do not convert show as zeros; reading the table is no failure of the axis.
    qint32 s = 0, f = 0, rr = 0;
    if (SpeedParameters::CalcRealSpeed(r.start, r.constant, r.rate, r.range, s, f, rr, nullptr)) {
        S = s;
        F = f;
        R = rr;
    }
}

// ---- counter and status ----

bool CUHD18J::SetAddressCounter(qint32 value) {
    // The homed mark is dropped first, even when the value is refused or the driver fails, because
    // any counter write makes the old origin meaningless.
    mHomed = false;
    try {
        if (value < -kCounterMax || value > kCounterMax) {
            mErrMsg =
                prefix(QStringLiteral("SetAddressCounter")) +
                QStringLiteral("アドレスカウンタの設定可能範囲-134,217,727～134,217,727を超えています。");
            return false;
        }
        const qint16 code = driver().Set_AddrCounter(unit(), axisNo(), value);
        if (code != 0)
            return driverFailed(QStringLiteral("SetAddressCounter"),
                                QStringLiteral("Vandrix_Set_AddrCounter"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetAddressCounter"), e);
        return false;
    }
}

// Position is the negated counter unless mReverseOrigin is set. A counter of 500 reads as -500 by
// default and as 500 with the origin reversed. All absolute moves use this same sign.
bool CUHD18J::ReadPosition(qint32& position) {
    try {
        qint32 counter = 0;
        const qint16 code = driver().Get_AddrCounter(unit(), axisNo(), counter);
        if (code != 0)
            return driverFailed(QStringLiteral("GetAddressCounter"),
                                QStringLiteral("Vandrix_Get_AddrCounter"), code);
        position = mReverseOrigin ? counter : -counter;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("GetAddressCounter"), e);
        return false;
    }
}

// Returns 0 on failure, which looks the same as position 0; only mErrMsg tells them apart.
qint32 CUHD18J::GetAddressCounter() {
    qint32 p = 0;
    return ReadPosition(p) ? p : 0;
}

// For example, a position of -500 pulses at 0.002 units per pulse gives -1.0.
double CUHD18J::GetPositionByUnit() {
    return GetAddressCounter() * mStepPerPulse;
}

// Busy is bit 12 (0x1000) of the limit-status word. A failed read leaves busy as the caller set
// it.
bool CUHD18J::ReadBusy(bool& busy) {
    try {
        qint16 w = 0;
        const qint16 code = driver().Get_LimitStatus(unit(), axisNo(), w);
        if (code != 0)
            return driverFailed(QStringLiteral("IsBusy"), QStringLiteral("Vandrix_Get_LimitStatus"), code);
        busy = (w & 0x1000) != 0;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("IsBusy"), e);
        return false;
    }
}

// Returns the default, unknown state when there is no parent, the parent is disabled, or either
// read fails. A limit counts only while the axis is at rest with the CW or CCW input active.
AxisState CUHD18J::State() {
    AxisState st;
    bool busy = false, cw = false, ccw = false, hp = false;
    if (!mParent || !mParent->Enabled() || !ReadBusy(busy) || !GetLimitSwitchStatus(cw, ccw, hp)) return st;
    st.known = true;
    st.moving = busy;
    st.limit = !busy && (cw || ccw);
    st.homed = mHomed;
    return st;
}

// A failed read counts as not busy; use ReadBusy to tell the two apart.
bool CUHD18J::IsBusy() {
    bool busy = false;
    return ReadBusy(busy) && busy;
}

// The status inputs are active-low: a cleared bit means the switch is active. For example, w = 6
// gives cw true, ccw false, hp false.
bool CUHD18J::GetLimitSwitchStatus(bool& cw, bool& ccw, bool& hp) {
    try {
        qint16 w = 0;
        const qint16 code = driver().Get_Status(unit(), axisNo(), w);
        if (code != 0)
            return driverFailed(QStringLiteral("GetLimitSwitchStatus"), QStringLiteral("Vandrix_Get_Status"),
                                code);
        cw = !(w & 1);
        ccw = !(w & 2);
        hp = !(w & 4);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("GetLimitSwitchStatus"), e);
        return false;
    }
}

// Hold_Off takes the inverse: 0 holds and 1 releases. mHold follows only a call that succeeded.
bool CUHD18J::SetHold(bool on) {
    try {
        const qint16 code = driver().Hold_Off(unit(), axisNo(), on ? 0 : 1);
        if (code != 0)
            return driverFailed(QStringLiteral("SetHold"), QStringLiteral("Vandrix_Hold_Off"), code);
        mHold = on;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetHold"), e);
        return false;
    }
}

// mSynchronous switches DoCommand into prepare-only mode, in which the controller starts both axes
// together.
bool CUHD18J::SetSync(bool on) {
    try {
        const qint16 code = driver().Set_Sync(unit(), axisNo(), on ? 1 : 0);
        if (code != 0)
            return driverFailed(QStringLiteral("SetSync"), QStringLiteral("Vandrix_Set_Sync"), code);
        mSynchronous = on;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetSync"), e);
        return false;
    }
}

// A parent time-out of 120 seconds gives 120,000 ms; without a parent, 120 seconds is assumed.
qint64 CUHD18J::waitLimitMs() const {
    // The controller's stop time-out (AxisStopTimeOut), as its two-axis waits use it.
    return static_cast<qint64>(mParent ? mParent->StopTimeOut() : 120) * 1000;
}

// Polls until the axis is at rest, letting window messages run and resting between polls. A state
// that cannot be read, or a drive still running after the controller's stop time-out, stops the
// axis: the wait gives up, and the motor must not run on with nobody watching.
bool CUHD18J::WaitNotBusy() {
    // The stop-all count is taken before polling, so only stops sent after the wait began end it
    // early. When a read fails, Stop_Control is reached only with a parent, because driver() would
    // throw otherwise. Stop code 1 is the one DriveStop uses for a non-emergency stop. An early
    // end through WaitMustEnd leaves the axis to the stop that caused it.
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = waitLimitMs();
    const quint64 stops = StopAll::Count();
    for (;;) {
        bool busy = false;
        if (!ReadBusy(busy)) {
            if (mParent) driver().Stop_Control(unit(), axisNo(), 1);
            return false;
        }
        if (!busy) return true;
        if (QString why; CUHD18::WaitMustEnd(stops, &why)) {
            mErrMsg = prefix(QStringLiteral("WaitNotBusy")) + why;
            return false;
        }
        if (clock.elapsed() > limitMs) {
            mErrMsg = prefix(QStringLiteral("WaitNotBusy")) +
                      QStringLiteral("駆動の終了を待つ時間が切れました。軸を停止します。");
            driver().Stop_Control(unit(), axisNo(), 1);
            return false;
        }
        Desktop().doEvents();
        // The pause grows with the time already waited, as PollPause decides from the elapsed
        // milliseconds.
        Desktop().sleep(CSerialController::PollPause(clock.elapsed()));
    }
}

// ---- drives ----

bool CUHD18J::DriveStart(qint16 direction, qint16 mode, qint32 amount, bool memory) {
    // Mode 0 is the continuous drive that MoveStart and StartTowardsHome use; its amount is forced
    // to 1. The preset mode must lie between 1 and kPresetMax.
    try {
        if (mode == 0)
            amount = 1;
        else if (amount < 1 || amount > kPresetMax) {
            mErrMsg = prefix(QStringLiteral("DriveStart")) +
                      QStringLiteral("駆動量の指定可能範囲1～16,777,215を超えています。");
            return false;
        }
        const qint16 code = memory ? driver().Start_Control_X(unit(), axisNo(), direction, mode, amount)
                                   : driver().Start_Control(unit(), axisNo(), direction, mode, amount);
        if (code != 0)
            return driverFailed(QStringLiteral("DriveStart"), QStringLiteral("Vandrix_Start_Control"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("DriveStart"), e);
        return false;
    }
}

// The magnitude is taken in 64 bits, so -2147483648 does not overflow. It is then clamped to
// 16,777,216, which DriveStart refuses with its range message.
bool CUHD18J::MoveEx(qint32 n) {
    // A move of no distance moves nothing and succeeds (the driver refuses a preset of 0).
    if (n == 0) return true;
    const qint64 amount = n < 0 ? -qint64(n) : qint64(n);
    return DriveStart(directionFor(n), 1, static_cast<qint32>(qMin<qint64>(amount, kPresetMax + 1LL)), false);
}

// Starts the drive, then waits for the axis to come to rest. A zero move skips the wait.
bool CUHD18J::Move(qint32 n) {
    // A drive the driver refused to start is a failed move, whatever the wait would say.
    if (!MoveEx(n)) return false;
    return n == 0 || WaitNotBusy();
}

// For example, 1.5 units at 0.005 per pulse gives Move(300). A conversion that VbConvert::ToLong
// rejects ends up in the catch.
bool CUHD18J::MoveByUnit(double x) {
    try {
        return Move(VbConvert::ToLong(x / mStepPerPulse));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveByUnit"), e);
        return false;
    }
}

bool CUHD18J::MoveByUnitEx(double x) {
    try {
        return MoveEx(VbConvert::ToLong(x / mStepPerPulse));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveByUnitEx"), e);
        return false;
    }
}

// The difference is taken in 64 bits. For example, a target of 100 with the axis at -50 gives
// Move(150). A difference outside qint32 is recorded as an overflow error without moving.
bool CUHD18J::MoveA(qint32 p) {
    qint32 now = 0;
    // A position that cannot be read gives no distance to drive.
    if (!ReadPosition(now)) return false;
    const qint64 d = qint64(p) - now;
    if (d < INT32_MIN || d > INT32_MAX) {
        unexpected(QStringLiteral("MoveA"), VbError(VbError::Overflow));
        return false;
    }
    return Move(static_cast<qint32>(d));
}

// The target is converted to pulses before the current pulse position is subtracted. For example,
// 2.0 at 0.01 per pulse is 200; with the axis at 50 this gives Move(150).
bool CUHD18J::MoveAByUnit(double x) {
    try {
        qint32 now = 0;
        if (!ReadPosition(now)) return false;
        return Move(VbConvert::ToLong(x / mStepPerPulse - now));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveAByUnit"), e);
        return false;
    }
}

// The block size goes to ToLong as stored, without the division by mStepPerPulse that the unit
// moves apply. Any text other than "+" moves in the negative direction.
bool CUHD18J::MoveBlock(const QString& ForB) {
    try {
        return Move(VbConvert::ToLong(ForB == QLatin1String("+") ? mBlockMoveSize : -mBlockMoveSize));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveBlock"), e);
        return false;
    }
}

// Starts a continuous drive and returns at once; DriveStop ends it.
bool CUHD18J::MoveStart(const QString& ForB) {
    return DriveStart(directionFor(ForB == QLatin1String("+") ? 1 : -1), 0, 1, false);
}

bool CUHD18J::StartTowardsHome() {
    return DriveStart(towardsHome(), 0, 1, false);
}

// Directions are 0 and 1, so 1 - towardsHome() is the other one. The amount is a preset pulse
// count, checked by DriveStart.
bool CUHD18J::StartAwayFromHome(qint32 n) {
    return DriveStart(static_cast<qint16>(1 - towardsHome()), 1, n, false);
}

// True while this axis's bit is set in the parent's Status, which ReturnH sets and DriveStop
// clears. The home sequence checks it between stages.
bool CUHD18J::homeBitSet() const {
    return mParent && (mParent->Status() & mKey);
}

void CUHD18J::clearHomeBit() {
    if (mParent) mParent->SetStatus(mParent->Status() & ~mKey);
}

// When the parent's status is above 2, the stop goes to the parent for both axes, and this
// succeeds only once both are at rest. Otherwise only this axis stops: emergency uses code 0 and
// normal uses 1. The home bit is cleared before the code is checked, so a running ReturnH skips
// its remaining stages even when the stop call fails.
bool CUHD18J::DriveStop(bool emergency) {
    try {
        if (mParent && mParent->Status() > 2) {
            if (!mParent->DriveStop(emergency)) {
                mErrMsg = mParent->ErrMsg();
                return false;
            }
            // Both axes were stopped: the stop is over when both are at rest.
            if (mParent->WaitBothIdle()) return true;
            mErrMsg = mParent->ErrMsg();
            return false;
        }
        const qint16 code = driver().Stop_Control(unit(), axisNo(), emergency ? 0 : 1);
        clearHomeBit();
        if (code != 0)
            return driverFailed(QStringLiteral("DriveStop"), QStringLiteral("Vandrix_Stop_Control"), code);
        return WaitNotBusy();
    } catch (const std::exception& e) {
        clearHomeBit();
        unexpected(QStringLiteral("DriveStop"), e);
        return false;
    }
}

// Only the switch on the home side counts: direction 0 (counting up) runs into the CW switch, 1
// into the CCW switch. An axis that starts on the far switch would otherwise take that one for
// the origin, back off into it and zero its counter at the wrong end of the travel.
bool CUHD18J::AtHomeLimit(bool& reached) {
    bool cw = false, ccw = false, hp = false;
    if (!GetLimitSwitchStatus(cw, ccw, hp)) return false;
    // The switch side follows towardsHome(): direction 0 checks CW, and any other value checks
    // CCW.
    reached = towardsHome() == 0 ? cw : ccw;
    return true;
}

// Polls the home-side limit input until it is reached. The drive ending without a limit (a stop
// pressed during the approach) ends the wait at once rather than at the time-out.
CUHD18J::LimitWait CUHD18J::WaitLimit() {
    // The switch is read before the busy bit, so an axis already on the home switch reports
    // Reached without waiting. A failure here does not stop the axis; ReturnH's fail() does.
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = waitLimitMs();
    const quint64 stops = StopAll::Count();
    for (;;) {
        bool reached = false;
        if (!AtHomeLimit(reached)) return LimitWait::Failed;
        if (reached) return LimitWait::Reached;
        bool busy = true;
        if (!ReadBusy(busy)) return LimitWait::Failed;
        if (!busy) {
            // Read the switch once more: the drive may have ended on it since the first look.
            if (!AtHomeLimit(reached)) return LimitWait::Failed;
            return reached ? LimitWait::Reached : LimitWait::DriveEnded;
        }
        if (QString why; CUHD18::WaitMustEnd(stops, &why)) {
            mErrMsg = prefix(QStringLiteral("ReturnH")) + why;
            return LimitWait::Failed;
        }
        if (clock.elapsed() > limitMs) {
            mErrMsg = prefix(QStringLiteral("ReturnH")) +
                      QStringLiteral("リミットスイッチに達しないまま時間が切れました。軸を停止します。");
            return LimitWait::Failed;
        }
        Desktop().doEvents();
        Desktop().sleep(CSerialController::PollPause(clock.elapsed()));
    }
}

// Saves the current registers, sets the home bit, then approaches the home switch at row 0, backs
// off by the fast distance, approaches at row 1, backs off by the slow distance, zeroes the
// counter and restores the saved speed. For example, with fast 500 and slow 50 pulses the axis
// ends 50 pulses clear of the switch, at counter 0.
bool CUHD18J::ReturnH() {
    try {
        const qint32 fast = ReturnHSizeFast();
        const qint32 slow = ReturnHSizeSlow();
        Registers keep;
        if (!GetSpeed(keep.start, keep.constant, keep.rate, keep.range)) return false;
        // Setting this bit marks the home return as running; DriveStop clearing it is how the
        // sequence learns of a stop.
        if (mParent) mParent->SetStatus(mParent->Status() | mKey);
        // A step that fails stops the axis: a drive towards home must not run on unwatched.
        auto fail = [this] {
            driver().Stop_Control(unit(), axisNo(), 1);
            return false;
        };
        // Returns true both when the switch is reached and when the operator stopped the drive. In
        // the second case the cleared bit makes the homeBitSet checks below skip the rest.
        auto approach = [&](int level) {
            const Registers& r = mSpeeds[static_cast<size_t>(level)];
            if (!SetSpeed(r.start, r.constant, r.rate, r.range, false)) return fail();
            if (!StartTowardsHome()) return fail();
            switch (WaitLimit()) {
            case LimitWait::Reached:
                return true;
            case LimitWait::DriveEnded:
                // Stopped by the operator: the remaining stages are skipped below. Ended by
                // itself without a switch: no origin was found.
                if (!homeBitSet()) return true;
                mErrMsg = prefix(QStringLiteral("ReturnH")) +
                          QStringLiteral("リミットスイッチに達する前に駆動が止まりました。");
                return false;
            case LimitWait::Failed:
                break;
            }
            return fail();
        };
        if (!approach(0)) return false;
        if (homeBitSet()) {
            if (!StartAwayFromHome(fast) || !WaitNotBusy()) return fail();
        }
        if (homeBitSet() && !approach(1)) return false;
        if (homeBitSet()) {
            if (!StartAwayFromHome(slow) || !WaitNotBusy()) return fail();
            if (homeBitSet()) {
                // SetAddressCounter clears the homed mark itself, so MarkHomed must come after it.
                if (!SetAddressCounter(0)) return false;
                MarkHomed();
            }
        }
        // The saved speed is restored also when a stop cut the sequence short, because the skipped
        // stages fall through to here.
        if (!SetSpeed(keep.start, keep.constant, keep.rate, keep.range, false)) return false;
        clearHomeBit();
        return true;
    } catch (const std::exception& e) {
        clearHomeBit();
        unexpected(QStringLiteral("ReturnH"), e);
        return false;
    }
}

// ---- instruction cells ----

CellOutcome CUHD18J::DoCommand(const QVariant& command, IPlan*) {
    // An empty cell is no number: it moves nothing.
    if (!command.isValid() || command.isNull()) return {};
    // Numbers are parsed from the original text; only the letter commands are compared in upper
    // case.
    const QString text = command.toString();
    const QString upper = text.toUpper();
    double value = 0;
    const bool number = VbConvert::ParseNumber(text, &value);
    try {
        if (mSynchronous) {
            // Synchronous start: the drive is only prepared here; the controller starts both axes
            // together. A start the driver refused is a failed cell.
            if (number || upper == QLatin1String("RH")) {
                qint32 now = 0;
                if (!ReadPosition(now)) return {false, {}};
                // A number is an absolute target in units, converted as in MoveAByUnit. For
                // example, 3.0 at 0.01 per pulse with the axis at 100 starts a 200-pulse drive.
                // "RH" drives by -now, back to position 0.
                return {MoveEx(number ? VbConvert::ToLong(value / mStepPerPulse - now) : -now), 0};
            }
            if (upper == QLatin1String("H")) {
                const Registers& r = mSpeeds[0];
                // Only the row-0 approach is started: no back-off and no counter reset follow. The
                // "H" in the outcome tells the caller which kind of start this was.
                const bool ok = SetSpeed(r.start, r.constant, r.rate, r.range, false) && StartTowardsHome();
                return {ok, QStringLiteral("H")};
            }
            if (upper == QLatin1String("R")) return {ResetPosition(), 0};
        }
        // Asynchronous, or a cell that is no position: the same as on every other axis.
        return ModDevice::RunInstructionCell(*this, text, [this](bool on) { return SetHold(on); });
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("DoCommand"), e);
    }
    return {false, {}};
}

// ---- record ----

bool CUHD18J::WriteObject(ConfigWriter& w) {
    // The six speed rows are written as repeated groups of four keys, in row order; ReadObject
    // counts the repeats to put each value back in its row. The end marker is written last, and
    // ReadObject stops at it.
    try {
        const DriveSettings& s = mSettings;
        w.writeLong(QStringLiteral("PulseType"), s.PulseType);
        w.writeLong(QStringLiteral("EncoderType"), s.EncoderType);
        w.writeLong(QStringLiteral("EncoderMode"), s.EncoderMode);
        w.writeLong(QStringLiteral("LSHpStop"), s.LSHpStop);
        w.writeBool(QStringLiteral("LSHpEnabled"), s.LSHpEnabled);
        w.writeLong(QStringLiteral("LSHpType"), s.LSHpType);
        w.writeLong(QStringLiteral("LSCWStop"), s.LSCWStop);
        w.writeBool(QStringLiteral("LSCWEnabled"), s.LSCWEnabled);
        w.writeLong(QStringLiteral("LSCWType"), s.LSCWType);
        w.writeLong(QStringLiteral("LSCCWStop"), s.LSCCWStop);
        w.writeBool(QStringLiteral("LSCCWEnabled"), s.LSCCWEnabled);
        w.writeLong(QStringLiteral("LSCCWType"), s.LSCCWType);
        for (const Registers& r : mSpeeds) {
            w.writeLong(QStringLiteral("SpeedStart"), r.start);
            w.writeLong(QStringLiteral("SpeedConst"), r.constant);
            w.writeLong(QStringLiteral("SpeedRate"), r.rate);
            w.writeLong(QStringLiteral("SpeedRange"), r.range);
        }
        w.writeBool(QStringLiteral("AxisReverseOrigin"), mReverseOrigin);
        w.writeDouble(QStringLiteral("AxisStepPerPulse"), mStepPerPulse);
        w.writeText(QStringLiteral("AxisUnit"), mUnit);
        w.writeDouble(QStringLiteral("AxisBlockMoveSize"), mBlockMoveSize);
        w.writeDouble(QStringLiteral("ReturnHSizeFast"), mReturnHSizeFastByUnit);
        w.writeDouble(QStringLiteral("ReturnHSizeSlow"), mReturnHSizeSlowByUnit);
        // An empty stage ID is left out of the record, so reading it back keeps whatever ID the
        // axis already had.
        if (!mStageID.isEmpty()) w.writeText(QStringLiteral("AxisStageID"), mStageID);
        w.writeText(QStringLiteral("[AxisEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("WriteObject"), e);
        return false;
    }
}

// Fields missing from the record keep their current values, because nothing is reset before
// reading. Reading stops at the end marker or at the end of input.
bool CUHD18J::ReadObject(ConfigReader& r) {
    try {
        mUnread.clear();
        std::array<size_t, 4> counts{0, 0, 0, 0};
        // The line counts for its level even when its value cannot be read, so the levels after
        // it stay where they belong.
        auto speedKey = [&](size_t which, const ConfigValue& value) {
            // The k-th SpeedStart key fills row k's start, and so on for each register. Keys
            // beyond the sixth of a kind are counted and dropped.
            const size_t level = counts[which]++;
            if (level >= mSpeeds.size()) return;
            Registers& row = mSpeeds[level];
            (which == 0 ? row.start : which == 1 ? row.constant : which == 2 ? row.rate : row.range) =
                value.toInteger();
        };
        DriveSettings& s = mSettings;
        while (!r.atEnd()) {
            const ConfigReader::Pair pair = r.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[AxisEnd]")) break;
            // Each pair goes to RecordValues::Take along with the assignment for its key; mUnread
            // collects whatever Take records there.
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("PulseType"))
                    s.PulseType = value.toLong();
                else if (key == QLatin1String("EncoderType"))
                    s.EncoderType = value.toLong();
                else if (key == QLatin1String("EncoderMode"))
                    s.EncoderMode = value.toLong();
                else if (key == QLatin1String("LSHpStop"))
                    s.LSHpStop = value.toLong();
                else if (key == QLatin1String("LSHpEnabled"))
                    s.LSHpEnabled = value.toBool();
                else if (key == QLatin1String("LSHpType"))
                    s.LSHpType = value.toLong();
                else if (key == QLatin1String("LSCWStop"))
                    s.LSCWStop = value.toLong();
                else if (key == QLatin1String("LSCWEnabled"))
                    s.LSCWEnabled = value.toBool();
                else if (key == QLatin1String("LSCWType"))
                    s.LSCWType = value.toLong();
                else if (key == QLatin1String("LSCCWStop"))
                    s.LSCCWStop = value.toLong();
                else if (key == QLatin1String("LSCCWEnabled"))
                    s.LSCCWEnabled = value.toBool();
                else if (key == QLatin1String("LSCCWType"))
                    s.LSCCWType = value.toLong();
                else if (key == QLatin1String("SpeedStart"))
                    speedKey(0, value);
                else if (key == QLatin1String("SpeedConst"))
                    speedKey(1, value);
                else if (key == QLatin1String("SpeedRate"))
                    speedKey(2, value);
                else if (key == QLatin1String("SpeedRange"))
                    speedKey(3, value);
                else if (key == QLatin1String("AxisReverseOrigin"))
                    mReverseOrigin = value.toBool();
                else if (key == QLatin1String("AxisStepPerPulse"))
                    mStepPerPulse = value.toDouble();
                else if (key == QLatin1String("AxisUnit"))
                    mUnit = value.toText();
                else if (key == QLatin1String("AxisBlockMoveSize"))
                    mBlockMoveSize = value.toDouble();
                else if (key == QLatin1String("ReturnHSizeFast"))
                    mReturnHSizeFastByUnit = value.toDouble();
                else if (key == QLatin1String("ReturnHSizeSlow"))
                    mReturnHSizeSlowByUnit = value.toDouble();
                else if (key == QLatin1String("AxisStageID"))
                    mStageID = value.toText();
            });
        }
        // The values just read match the record, so the axis is clean after loading.
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("ReadObject"), e);
        return false;
    }
}
