/*
 * Drives a two-axis USB motion unit through a loaded driver interface, and falls back to a null
 * driver that fails every call until a unit is opened. DeviceOpen loads the driver, opens the unit
 * number and pushes the stored switch and axis settings; most other operations refuse while the
 * unit is closed. Moves start each axis and then poll both until idle, bounded by the stop
 * time-out, a stop-all or a shutdown request, and stop the axes whenever a wait gives up. The home
 * return and the synchronised diagonal move are multi-step sequences that share mStatus with
 * DriveStop, which cuts them short by resetting it. WriteObject and ReadObject keep the controller
 * and its axes in the configuration record.
 */
#include "CUHD18.h"

#include "IUsbDriver.h"
#include "SpeedParameters.h"
#include "UsbDriverLibrary.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/AxisRecords.h"
#include "devices/CSerialController.h"
#include "devices/RecordValues.h"
#include "motion/StopAll.h"

#include <QElapsedTimer>

#include <cmath>
#include <limits>

namespace {

// Answers every call with an error: what the controller talks to before a driver is loaded.
class NoUsbDriver final : public IUsbDriver {
public:
    // Every call answers -1, a nonzero code, so each caller that tests for 0 sees a failure rather
    // than a crash.
    static constexpr qint16 kCode = -1;
    qint16 Device_Open(qint16) override { return kCode; }
    qint16 Device_Close(qint16) override { return kCode; }
    qint16 Start_Control(qint16, qint16, qint16, qint16, qint32) override { return kCode; }
    qint16 Start_Control_X(qint16, qint16, qint16, qint16, qint32) override { return kCode; }
    qint16 Stop_Control(qint16, qint16, qint16) override { return kCode; }
    qint16 Set_Exec(qint16, qint16, qint16, qint16, qint16, qint16) override { return kCode; }
    qint16 Set_Exec_X(qint16, qint16, qint16, qint16, qint16, qint16) override { return kCode; }
    qint16 Get_UhdStatus(qint16, qint16, qint16&, qint16&, qint16&, qint16&) override { return kCode; }
    qint16 Get_AddrCounter(qint16, qint16, qint32&) override { return kCode; }
    qint16 Set_AddrCounter(qint16, qint16, qint32) override { return kCode; }
    qint16 Get_LimitStatus(qint16, qint16, qint16&) override { return kCode; }
    qint16 Set_Limitmode(qint16, qint16, qint16) override { return kCode; }
    qint16 Get_Status(qint16, qint16, qint16&) override { return kCode; }
    qint16 Sel_Pout(qint16, qint16, qint16) override { return kCode; }
    qint16 Sel_Encoder(qint16, qint16, qint16, qint16) override { return kCode; }
    qint16 Set_Slowdown(qint16, qint16, qint16, qint16) override { return kCode; }
    qint16 Hold_Off(qint16, qint16, qint16) override { return kCode; }
    qint16 Set_Sync(qint16, qint16, qint16) override { return kCode; }
    qint16 Set_Unit(qint16, qint16) override { return kCode; }
    qint16 Step_Exchange(qint16, qint16) override { return kCode; }
    qint16 Switch_Exchange(qint16, qint16) override { return kCode; }
    qint16 Get_StepSwitch(qint16, qint16&) override { return kCode; }
    qint16 Trig_DataSet(qint16, qint32) override { return kCode; }
    qint16 Trig_Select(qint16, qint16, qint16, qint16) override { return kCode; }
    qint16 Trig_Out(qint16) override { return kCode; }
};

// One instance serves every controller that has no driver yet; it holds no state.
NoUsbDriver gNoDriver;

} // namespace

// Slot i holds axis number i + 1, named for X and Y, so axis(1) is slot 0.
CUHD18::CUHD18() {
    for (int i = 0; i < 2; ++i) {
        mAxes[static_cast<size_t>(i)] = std::make_unique<CUHD18J>();
        mAxes[static_cast<size_t>(i)]->Initialize(this, i + 1,
                                                  i == 0 ? QStringLiteral("X軸") : QStringLiteral("Y軸"));
    }
}

// The axes are detached before the unit is closed; exceptions are swallowed because a destructor
// must not throw.
CUHD18::~CUHD18() {
    try {
        ClearChildObject();
        DeviceClose();
    } catch (...) {
    }
}

// Until DeviceOpen stores a driver, calls go to the null driver and fail with -1 instead of
// dereferencing an empty pointer.
IUsbDriver& CUHD18::driver() const {
    return mDriver ? *mDriver : static_cast<IUsbDriver&>(gNoDriver);
}

// Axis numbers are 1-based: 0 or 3 give nullptr.
CUHD18J* CUHD18::axis(int n) const {
    if (n < 1 || n > 2) return nullptr;
    return mAxes[static_cast<size_t>(n - 1)].get();
}

// `stops` is the StopAll count taken when the wait began, so only a stop-all after that point ends
// it. A shutdown request takes precedence for the reason text; `reason` may be null.
bool CUHD18::WaitMustEnd(quint64 stops, QString* reason) {
    // The end of the process was asked for: the wait ends as a stop would end it, and so does the
    // run around it; the shutdown stops the axes. A stop-all ends it the same way.
    const bool terminated = Termination::Requested();
    if (!terminated && !StopAll::Since(stops)) return false;
    gCancelRequested = true;
    if (reason) *reason = terminated ? kTerminated : kStoppedAll;
    return true;
}

const QString CUHD18::kTerminated = QStringLiteral("終了の要求により待ちを中断しました。");
const QString CUHD18::kStoppedAll = QStringLiteral("全軸停止により待ちを中断しました。");

// Always returns false so a caller can return it directly; code -1 from Trig_Out gives
// "[CUHD18_TriggerOut] <routine> Error:-1".
bool CUHD18::driverFailed(const QString& operation, const QString& routine, qint16 code) {
    mErrMsg = QStringLiteral("[CUHD18_%1] %2 Error:%3").arg(operation, routine).arg(code);
    return false;
}

// Only records the message; the caller still returns false itself.
void CUHD18::unexpected(const QString& operation, const std::exception& e) {
    mErrMsg = FormatOperationError(QStringLiteral("CUHD18_") + operation, e);
}

// A negative unit number shows as no port at all, while ConnectInfo below shows the number
// regardless.
QString CUHD18::ConnectPort() const {
    return mUnitNo < 0 ? QString() : QStringLiteral("USB_ID: %1").arg(mUnitNo);
}

QString CUHD18::ConnectInfo() const {
    return QStringLiteral("USB_ID: %1").arg(mUnitNo);
}

// Changes to any axis count as changes to the controller, so one record write covers both.
bool CUHD18::IsDirty() const {
    if (mDirty) return true;
    for (const auto& a : mAxes)
        if (a && a->IsDirty()) return true;
    return false;
}

QString CUHD18::UnitOutOfRangeText(qint32 unit) {
    return QStringLiteral("ユニット番号 %1 は 0～15 の範囲外です。RZ-60の設定でユニット番号を選んでください。").arg(unit);
}

bool CUHD18::ConnectTest(QVariant& message) {
    // A unit number outside the list opens nothing: the driver would take another unit for it.
    // The operator is told here, as the test of all devices shows no messages of its own.
    if (!IsTestable()) {
        DeviceClose();
        mErrMsg = QStringLiteral("[CUHD18_ConnectTest] ") + UnitOutOfRangeText(mUnitNo);
        message = mErrMsg;
        Desktop().messageBox(mErrMsg, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    // On failure DeviceOpen has already filled mErrMsg, which becomes the test's message.
    if (DeviceOpen(mUnitNo)) return true;
    message = mErrMsg;
    return false;
}

// DeviceClose does nothing when the unit is not open, so this always reports success.
bool CUHD18::Disconnect() {
    DeviceClose();
    return true;
}

QWidget* CUHD18::CreateDetailForm() {
    return WindowFactory::CreateDetailForm(this);
}
QWidget* CUHD18::CreateRemoteForm() {
    return WindowFactory::CreateRemoteForm(this);
}

// Leaves every slot empty; Move, GetPosition and the waits dereference mAxes[0] and mAxes[1]
// unchecked, so this runs in the destructor, before the close.
void CUHD18::ClearChildObject() {
    for (auto& a : mAxes) {
        if (a) a->Detach();
        a.reset();
    }
}

// ---- unit ----

bool CUHD18::DeviceOpen(qint32 unit) {
    try {
        // Only the qint16 range the driver's parameter takes is checked here; the 0 to 15 rule is
        // the connection test's. A unit of 70000 is refused before any driver call.
        if (unit < std::numeric_limits<qint16>::min() || unit > std::numeric_limits<qint16>::max()) {
            mErrMsg = QStringLiteral("[CUHD18_DeviceOpen] ") + UnitOutOfRangeText(unit);
            return false;
        }
        // Reopening closes the current unit first, so two units are never held open by one
        // controller.
        if (mEnabled) DeviceClose();
        QString why;
        // The driver is obtained on demand; on failure `why` carries the reason into the message.
        std::shared_ptr<IUsbDriver> d = UsbDriverLibrary::Current(&why);
        if (!d) {
            mErrMsg = QStringLiteral("[CUHD18_DeviceOpen] ") + why;
            return false;
        }
        const qint16 code = d->Device_Open(static_cast<qint16>(unit));
        if (code != 0)
            return driverFailed(QStringLiteral("DeviceOpen"), QStringLiteral("Vandrix_Device_Open"), code);
        // The driver is kept only after a successful open, so a failed open leaves the previous
        // one in place.
        mDriver = std::move(d);
        mUnitNo = unit;
        mEnabled = true;
        // Every open pushes the stored settings to the unit; their result does not decide the
        // open's success.
        WriteSettingsToDevice();
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("DeviceOpen"), e);
        return false;
    }
}

// The close code is ignored: the controller counts as closed whatever the driver answers, and
// mDriver is kept for a later open.
void CUHD18::DeviceClose() {
    if (!mEnabled) return;
    driver().Device_Close(mUnitNo);
    mEnabled = false;
}

// The connection to the old unit is dropped; nothing reopens it, so the caller must connect again.
void CUHD18::SetUnitNo(qint32 n) {
    DeviceClose();
    mUnitNo = n;
    mDirty = true;
}

// Step flags go out as bits 0..3: flags on, off, on, off give 1 | 4 = 5.
bool CUHD18::WriteSettingsToDevice() {
    if (!mEnabled) return false;
    try {
        driver().Switch_Exchange(mUnitNo, mSwitchExchange ? 1 : 0);
        qint16 bits = 0;
        for (int i = 0; i < 4; ++i)
            if (mStepExchange[static_cast<size_t>(i)]) bits = static_cast<qint16>(bits | (1 << i));
        driver().Step_Exchange(mUnitNo, bits);
        bool result = true;
        // Every axis is written even after one fails; mErrMsg holds the last failing axis's
        // message.
        for (auto& a : mAxes) {
            result = a->WriteSettingsToDevice();
            if (!result) mErrMsg = a->ErrMsg();
        }
        return result;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("WriteSettingsToDevice"), e);
        return false;
    }
}

// Reads bits 0..3 as the four step flags and bit 4 as the switch flag: word 19 (binary 10011) sets
// flags 0 and 1 and the switch.
bool CUHD18::ReadSettingsFromDevice() {
    if (!mEnabled) return false;
    try {
        qint16 word = 0;
        const qint16 code = driver().Get_StepSwitch(mUnitNo, word);
        if (code != 0)
            return driverFailed(QStringLiteral("ReadSettingsFromDevice"),
                                QStringLiteral("Vandrix_Get_StepSwitch"), code);
        for (int i = 0; i < 4; ++i)
            mStepExchange[static_cast<size_t>(i)] = (word >> i) & 1;
        mSwitchExchange = (word >> 4) & 1;
        bool result = true;
        for (auto& a : mAxes) {
            result = a->ReadSettingsFromDevice();
            if (!result) mErrMsg = a->ErrMsg();
        }
        return result;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("ReadSettingsFromDevice"), e);
        return false;
    }
}

// Set_Unit with 1 holds the axes' drives for a synchronous start; 0 releases them and the held
// drives start together.
bool CUHD18::SetSync(bool on) {
    if (!mEnabled) return false;
    try {
        const qint16 code = driver().Set_Unit(mUnitNo, on ? 1 : 0);
        if (code != 0)
            return driverFailed(QStringLiteral("SetSync"), QStringLiteral("Vandrix_Set_Unit"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetSync"), e);
        return false;
    }
}

// Only outputs 0..3 exist; any other index throws a subscript error instead of being ignored.
void CUHD18::SetStepExchange(int i, bool on) {
    if (i < 0 || i > 3) throw VbError(VbError::SubscriptOutOfRange);
    mStepExchange[static_cast<size_t>(i)] = on;
    mDirty = true;
}

void CUHD18::SetSwitchExchange(bool on) {
    mSwitchExchange = on;
    mDirty = true;
}

// The time-out is kept as a time of day and returned as seconds.
qint32 CUHD18::StopTimeOut() const {
    return ModCommon::TimeToSeconds(mStopTimeOut);
}

void CUHD18::SetStopTimeOut(qint32 seconds) {
    // As the serial controllers: a time-out a time of day cannot hold is refused (overflow), never
    // stored wrapped round to a short one.
    mStopTimeOut = ModCommon::SecondsToTime(seconds);
    mDirty = true;
}

// Indexed by the 4-bit code that GetDivisionCount builds from the step flags.
const std::array<qint32, 16>& CUHD18::DivisionTable() {
    static const std::array<qint32, 16> t{1, 2, 4, 5, 8, 10, 20, 40, 80, 16, 25, 50, 100, 125, 200, 250};
    return t;
}

// -1 means division is off (switch flag clear). A cleared flag sets its bit: all flags on gives
// code 0 and 1, all off gives 15 and 250, only flag 3 off gives 1 and 2.
qint32 CUHD18::GetDivisionCount() const {
    if (!mSwitchExchange) return -1;
    const int code = (mStepExchange[0] ? 0 : 8) + (mStepExchange[1] ? 0 : 4) + (mStepExchange[2] ? 0 : 2) +
                     (mStepExchange[3] ? 0 : 1);
    return DivisionTable()[static_cast<size_t>(code)];
}

// Inverse of GetDivisionCount: 16 sits at code 9 (binary 1001), so flags 0 and 3 are cleared and 1
// and 2 set. Only the stored flags change; the switch flag is left as it is and the unit learns
// the value at the next settings write.
bool CUHD18::SetDivisionCount(qint32 n) {
    const auto& t = DivisionTable();
    for (size_t code = 0; code < t.size(); ++code) {
        if (t[code] != n) continue;
        mStepExchange[0] = !(code & 8);
        mStepExchange[1] = !(code & 4);
        mStepExchange[2] = !(code & 2);
        mStepExchange[3] = !(code & 1);
        mDirty = true;
        return true;
    }
    mErrMsg = QStringLiteral("[CUHD18_SetDivisionCount] 設定不能な分割数です。 %1").arg(n);
    return false;
}

// Both conversions delegate to SpeedParameters, which reports its errors into mErrMsg.
bool CUHD18::CalcRealSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, qint32& S, qint32& F,
                           qint32& R) {
    return SpeedParameters::CalcRealSpeed(start, constant, rate, range, S, F, R, &mErrMsg);
}

bool CUHD18::CalcSpeedParamFromSFR(qint32 S, qint32 F, qint32 R, qint16& start, qint16& constant,
                                   qint16& rate, qint16& range) {
    return SpeedParameters::CalcSpeedParamFromSFR(S, F, R, start, constant, rate, range, &mErrMsg);
}

// ---- triggers ----

bool CUHD18::SetTrigger(bool enabled, qint32 channel, qint32 source, qint32 interval) {
    if (!mEnabled) return false;
    try {
        // The driver takes the interval as a count from 1 to 65535; 0 and anything larger are
        // refused before any call.
        if (interval < 1 || interval > 65535) {
            mErrMsg = QStringLiteral("[CUHD18_SetTrigger] トリガ間隔が1～65,535の範囲に収まっていません。");
            return false;
        }
        if (channel != 0 && channel != 1) {
            mErrMsg = QStringLiteral("[CUHD18_SetTrigger] トリガ用チャンネルが0,1以外で指定されています。");
            return false;
        }
        // The interval is set before the channel is selected; a failing select leaves the new
        // interval already on the unit.
        qint16 code = driver().Trig_DataSet(mUnitNo, interval);
        if (code != 0)
            return driverFailed(QStringLiteral("SetTrigger"), QStringLiteral("Vandrix_Trig_DataSet"), code);
        code = driver().Trig_Select(mUnitNo, static_cast<qint16>(channel), enabled ? 1 : 0,
                                    VbConvert::ToInteger(source));
        if (code != 0)
            return driverFailed(QStringLiteral("SetTrigger"), QStringLiteral("Vandrix_Trig_Select"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("SetTrigger"), e);
        return false;
    }
}

bool CUHD18::TriggerOut() {
    if (!mEnabled) return false;
    try {
        const qint16 code = driver().Trig_Out(mUnitNo);
        if (code != 0)
            return driverFailed(QStringLiteral("TriggerOut"), QStringLiteral("Vandrix_Trig_Out"), code);
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("TriggerOut"), e);
        return false;
    }
}

// ---- positions and moves ----

bool CUHD18::GetPosition(qint32& p1, qint32& p2) {
    // The outputs are written only when both counters were read, so a failure leaves the caller's
    // values as they were.
    if (!mEnabled) return false;
    qint32 a = 0, b = 0;
    // A counter that cannot be read is no position: report it instead of handing out 0.
    if (!mAxes[0]->ReadPosition(a)) {
        mErrMsg = mAxes[0]->ErrMsg();
        return false;
    }
    if (!mAxes[1]->ReadPosition(b)) {
        mErrMsg = mAxes[1]->ErrMsg();
        return false;
    }
    p1 = a;
    p2 = b;
    return true;
}

bool CUHD18::GetPositionByUnit(double& x1, double& x2) {
    if (!mEnabled) return false;
    qint32 p1 = 0, p2 = 0;
    if (!GetPosition(p1, p2)) return false;
    // Pulses times the axis's step size: 200 pulses at 0.005 per pulse gives 1.0.
    x1 = p1 * mAxes[0]->StepPerPulse();
    x2 = p2 * mAxes[1]->StepPerPulse();
    return true;
}

// An axis whose state cannot be read does not count as busy, and any exception also answers false.
bool CUHD18::IsBusy() {
    try {
        if (!mEnabled) return false;
        for (auto& a : mAxes) {
            bool busy = false;
            if (a->ReadBusy(busy) && busy) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool CUHD18::Move(qint32 d1, qint32 d2) {
    if (!mEnabled) return false;
    // A refused start is the move's failure; an axis already started is stopped with it.
    for (size_t i = 0; i < 2; ++i) {
        if (!mAxes[i]->MoveEx(i == 0 ? d1 : d2)) {
            mErrMsg = mAxes[i]->ErrMsg();
            // Only when the second axis refuses is one already running; a refusal on the first
            // leaves nothing moving.
            if (i > 0) stopAfterFailure();
            return false;
        }
    }
    // Returns only when both axes have ended or the wait gave up.
    return WaitBothIdle();
}

bool CUHD18::MoveByUnit(double x1, double x2) {
    if (!mEnabled) return false;
    try {
        // Each distance is divided by the axis's step size and converted to whole pulses; a
        // conversion that throws is caught below.
        return Move(VbConvert::ToLong(x1 / mAxes[0]->StepPerPulse()),
                    VbConvert::ToLong(x2 / mAxes[1]->StepPerPulse()));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveByUnit"), e);
        return false;
    }
}

bool CUHD18::MoveA(qint32 p1, qint32 p2) {
    if (!mEnabled) return false;
    qint32 now1 = 0, now2 = 0;
    // A position that cannot be read gives no distance to drive.
    if (!GetPosition(now1, now2)) return false;
    // The distance is taken in 64 bits before narrowing: a target of 1000 from 250 drives 750.
    return Move(static_cast<qint32>(qint64(p1) - now1), static_cast<qint32>(qint64(p2) - now2));
}

bool CUHD18::MoveAByUnit(double x1, double x2) {
    if (!mEnabled) return false;
    try {
        qint32 now1 = 0, now2 = 0;
        if (!GetPosition(now1, now2)) return false;
        // The target is turned into pulses before the current pulse count is subtracted.
        return Move(VbConvert::ToLong(x1 / mAxes[0]->StepPerPulse() - now1),
                    VbConvert::ToLong(x2 / mAxes[1]->StepPerPulse() - now2));
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("MoveAByUnit"), e);
        return false;
    }
}

bool CUHD18::DriveStop(bool emergency) {
    if (!mEnabled) return false;
    try {
        // Mode 0 is the emergency stop, 1 the other one that stopAfterFailure also uses.
        const qint16 mode = emergency ? 0 : 1;
        const qint16 c1 = driver().Stop_Control(mUnitNo, 0, mode);
        // The second axis is asked to stop even when the first call failed.
        const qint16 c2 = driver().Stop_Control(mUnitNo, 1, mode);
        // Clearing mStatus ends a running home return: ReturnH skips its remaining steps and
        // WaitBothAtLimit returns as soon as it sees the change.
        mStatus = 0;
        if (c1 != 0 || c2 != 0) {
            mErrMsg = QStringLiteral("[CUHD18_DriveStop] Vandrix_Stop_Control Error");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        mStatus = 0;
        unexpected(QStringLiteral("DriveStop"), e);
        return false;
    }
}

// Stops at the first failure, so axis 2 keeps its counter when axis 1's could not be cleared.
bool CUHD18::ResetPosition() {
    if (!mAxes[0]->SetAddressCounter(0)) {
        mErrMsg = mAxes[0]->ErrMsg();
        return false;
    }
    if (!mAxes[1]->SetAddressCounter(0)) {
        mErrMsg = mAxes[1]->ErrMsg();
        return false;
    }
    return true;
}

// The stop codes are ignored: the caller already holds the error it will report.
void CUHD18::stopAfterFailure() {
    if (!mEnabled) return;
    driver().Stop_Control(mUnitNo, 0, 1);
    driver().Stop_Control(mUnitNo, 1, 1);
}

// Both waits: the deadline is StopTimeOut from now; an axis seen done once is not asked again;
// window messages run between polls, and the wait rests between polls as the serial waits do.
// Past the deadline, or when a state cannot be read, the axes are stopped: a wait that gives up
// must not leave a motor running that nobody watches.
bool CUHD18::WaitBothIdle() {
    QElapsedTimer clock;
    clock.start();
    // Seconds to milliseconds: a 30 s time-out gives 30000.
    const qint64 limitMs = static_cast<qint64>(StopTimeOut()) * 1000;
    const quint64 stops = StopAll::Count();
    std::array<bool, 2> idle{false, false};
    for (;;) {
        // Checked on every round because the window messages handled below may close the unit.
        if (!mEnabled) return false;
        for (size_t i = 0; i < 2; ++i) {
            if (idle[i]) continue;
            bool busy = false;
            if (!mAxes[i]->ReadBusy(busy)) {
                mErrMsg = mAxes[i]->ErrMsg();
                stopAfterFailure();
                return false;
            }
            idle[i] = !busy;
        }
        if (idle[0] && idle[1]) return true;
        // No stop is issued here: shutdown stops the axes, and a stop-all has already stopped
        // them.
        if (QString why; WaitMustEnd(stops, &why)) {
            mErrMsg = QStringLiteral("[CUHD18_WaitNotBusy] ") + why;
            return false;
        }
        if (clock.elapsed() > limitMs) {
            mErrMsg =
                QStringLiteral("[CUHD18_WaitNotBusy] 駆動の終了を待つ時間が切れました。軸を停止します。");
            stopAfterFailure();
            return false;
        }
        Desktop().doEvents();
        // The pause between polls depends on how long the wait has already run.
        Desktop().sleep(CSerialController::PollPause(clock.elapsed()));
    }
}

bool CUHD18::WaitBothAtLimit() {
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = static_cast<qint64>(StopTimeOut()) * 1000;
    const quint64 stops = StopAll::Count();
    std::array<bool, 2> seen{false, false};
    for (;;) {
        if (!mEnabled) return false;
        for (size_t i = 0; i < 2; ++i) {
            if (seen[i]) continue;
            // The home-side switch only, as for one axis. A switch that cannot be read cannot end
            // the approach: the axes are stopped at once, as the one-axis wait does, rather than
            // left running towards home until the time-out.
            bool reached = false;
            // AtHomeLimit returns false when the switch state cannot be read.
            if (!mAxes[i]->AtHomeLimit(reached)) {
                mErrMsg = mAxes[i]->ErrMsg();
                stopAfterFailure();
                return false;
            }
            seen[i] = reached;
        }
        if (seen[0] && seen[1]) return true;
        // A stop pressed during the approach ends the wait at once instead of at the time-out.
        if (mStatus != 3) return true;
        if (QString why; WaitMustEnd(stops, &why)) {
            mErrMsg = QStringLiteral("[CUHD18_ReturnH] ") + why;
            return false;
        }
        if (clock.elapsed() > limitMs) {
            mErrMsg = QStringLiteral(
                "[CUHD18_ReturnH] リミットスイッチに達しないまま時間が切れました。軸を停止します。");
            stopAfterFailure();
            return false;
        }
        Desktop().doEvents();
        Desktop().sleep(CSerialController::PollPause(clock.elapsed()));
    }
}

// Saves both axes' speed registers, approaches home at level 0, backs off the fast distance,
// approaches again at level 1, backs off the slow distance, clears both counters, marks both axes
// homed and restores the saved speeds. Each step after the first runs only while mStatus is still
// 3, so DriveStop cutting it short skips the rest.
bool CUHD18::ReturnH() {
    if (!mEnabled) return false;
    try {
        CUHD18J& a1 = *mAxes[0];
        CUHD18J& a2 = *mAxes[1];
        const qint32 fast1 = a1.ReturnHSizeFast(), fast2 = a2.ReturnHSizeFast();
        const qint32 slow1 = a1.ReturnHSizeSlow(), slow2 = a2.ReturnHSizeSlow();
        CUHD18J::Registers keep1, keep2;
        // Both axes' speeds are read before anything moves, so a failure here leaves the axes
        // untouched.
        if (!a1.GetSpeed(keep1.start, keep1.constant, keep1.rate, keep1.range)) {
            mErrMsg = a1.ErrMsg();
            return false;
        }
        if (!a2.GetSpeed(keep2.start, keep2.constant, keep2.rate, keep2.range)) {
            mErrMsg = a2.ErrMsg();
            return false;
        }
        mStatus = 3;
        // A failing step stops both axes: a drive towards home must not run on unwatched.
        auto failWith = [this](const CUHD18J& a) {
            // An axis without a message keeps the one already in mErrMsg, such as the wait's
            // time-out text.
            if (!a.ErrMsg().isEmpty()) mErrMsg = a.ErrMsg();
            stopAfterFailure();
            return false;
        };
        auto approach = [&](int level) {
            if (!a1.SetSpeedLevel(level)) return failWith(a1);
            if (!a2.SetSpeedLevel(level)) return failWith(a2);
            if (!a1.StartTowardsHome()) return failWith(a1);
            if (!a2.StartTowardsHome()) return failWith(a2);
            // Both axes start before either is waited on, so they approach home at once.
            return WaitBothAtLimit();
        };
        auto backOff = [&](qint32 n1, qint32 n2) {
            if (!a1.StartAwayFromHome(n1)) return failWith(a1);
            if (!a2.StartAwayFromHome(n2)) return failWith(a2);
            // Backing off is an ordinary drive of n pulses, ended by the idle wait.
            return WaitBothIdle();
        };
        if (!approach(0)) return false;
        if (mStatus == 3 && !backOff(fast1, fast2)) return false;
        if (mStatus == 3 && !approach(1)) return false;
        if (mStatus == 3 && !backOff(slow1, slow2)) return false;
        if (mStatus == 3) {
            if (!a1.SetAddressCounter(0)) return failWith(a1);
            if (!a2.SetAddressCounter(0)) return failWith(a2);
            // Only a return that ran every step marks the axes homed.
            a1.MarkHomed();
            a2.MarkHomed();
        }
        // Stopped on the way: the return ends with both axes at rest, as a stop promises.
        if (mStatus != 3 && !WaitBothIdle()) return false;
        // The saved speeds are restored on both paths, so a stopped return still leaves the speed
        // levels as they were before it.
        if (!a1.SetSpeed(keep1.start, keep1.constant, keep1.rate, keep1.range, false)) return failWith(a1);
        if (!a2.SetSpeed(keep2.start, keep2.constant, keep2.rate, keep2.range, false)) return failWith(a2);
        mStatus = 0;
        // A return cut short by a stop also answers true; only the homed marks tell the two apart.
        return true;
    } catch (const std::exception& e) {
        // mStatus is cleared and both axes stopped before the message is recorded.
        mStatus = 0;
        stopAfterFailure();
        unexpected(QStringLiteral("ReturnH"), e);
        return false;
    }
}

bool CUHD18::MoveDiagonalByUnitEx(double x1, double x2) {
    if (!mEnabled) return false;
    try {
        CUHD18J& a1 = *mAxes[0];
        CUHD18J& a2 = *mAxes[1];
        // Distances are rounded to whole pulses before the speeds are derived from them.
        const qint32 d1 = VbConvert::ToLong(x1 / a1.StepPerPulse());
        const qint32 d2 = VbConvert::ToLong(x2 / a2.StepPerPulse());
        CUHD18J::Registers r1;
        if (!a1.GetSpeed(r1.start, r1.constant, r1.rate, r1.range)) {
            mErrMsg = a1.ErrMsg();
            return false;
        }
        qint32 S1 = 0, F1 = 0, R1 = 0;
        CalcRealSpeed(r1.constant, r1.constant, r1.rate, r1.range, S1, F1, R1);
        // Axis 1 sets the time; without a distance on it there is none (division by zero).
        if (d1 == 0 || F1 == 0) throw VbError(11);
        // Axis 2's speed makes both axes finish together: the drive lasts |d1| / F1, so d1 = 1000
        // at F1 = 500 takes 2 s, and d2 = 300 then needs v = 300 / 2 = 150 pulses per second.
        const qint32 v =
            VbConvert::ToLong(std::abs(static_cast<double>(d2)) / (std::abs(static_cast<double>(d1)) / F1));
        // Every step is checked: a speed the unit refused would bend the line, a drive that did
        // not start would leave the other axis to run alone. Nothing moves until the held drives
        // are released together at the end.
        auto failWith = [this](const CUHD18J& a) {
            mErrMsg = a.ErrMsg();
            return false;
        };
        if (!a1.SetSpeed(r1.constant, r1.constant, r1.rate, r1.range, false)) return failWith(a1);
        // Without a distance on axis 2 it keeps its speed (v = 0 has no registers) and stays put.
        if (d2 != 0) {
            CUHD18J::Registers r2;
            // Start and constant speed are both v with rate 0, the registers for a drive held at
            // v.
            CalcSpeedParamFromSFR(v, v, 0, r2.start, r2.constant, r2.rate, r2.range);
            if (!a2.SetSpeed(r2.start, r2.constant, r2.rate, r2.range, false)) return failWith(a2);
        }
        // The hold must be on before any drive is loaded, or the first MoveEx would start its axis
        // alone.
        if (!SetSync(true)) return false;
        // From here the unit holds drives for the synchronous start: a failure drops them (the
        // stop) before the hold is let go, which would start them.
        auto abandon = [this](const QString& why) {
            stopAfterFailure();
            driver().Set_Unit(mUnitNo, 0);
            mStatus = 0;
            mErrMsg = why;
            return false;
        };
        if (!a1.SetSync(true)) return abandon(a1.ErrMsg());
        if (!a2.SetSync(true)) return abandon(a2.ErrMsg());
        // mStatus 4 marks drives loaded into the hold and not yet released.
        mStatus = 4;
        if (!a1.MoveEx(d1)) return abandon(a1.ErrMsg());
        if (!a2.MoveEx(d2)) return abandon(a2.ErrMsg());
        // The release starts both drives together.
        if (!SetSync(false)) return abandon(mErrMsg);
        // The call returns once the held drives are released; it does not wait for them to end.
        mStatus = 0;
        return true;
    } catch (const std::exception& e) {
        mStatus = 0;
        // Never leave drives held for a synchronous start that will not come.
        if (mEnabled) {
            stopAfterFailure();
            driver().Set_Unit(mUnitNo, 0);
        }
        unexpected(QStringLiteral("MoveDiagonalByUnitEx"), e);
        return false;
    }
}

// ---- record ----

QList<UnreadValue> CUHD18::UnreadValues() const {
    // Record values that could not be taken: the controller's under its own key, each axis's under
    // its axis record key.
    QList<UnreadValue> all = RecordValues::Within(mKey, mUnread);
    for (const auto& a : mAxes)
        if (a) all += RecordValues::Within(RecordValues::AxisRecord(mKey, a->Name()), a->Unread());
    return all;
}

// Written in the order ReadObject expects: key, unit, the four StepExchange lines in output order,
// switch flag, the axis blocks, time-out and the end marker.
bool CUHD18::WriteObject(ConfigWriter& w) {
    try {
        w.writeText(QStringLiteral("DeviceKey"), mKey);
        w.writeLong(QStringLiteral("DevUnitNo"), mUnitNo);
        for (bool b : mStepExchange)
            w.writeBool(QStringLiteral("StepExchange"), b);
        w.writeBool(QStringLiteral("SwitchExchange"), mSwitchExchange);
        if (!AxisRecords::Write(w, mAxes, mErrMsg)) return false;
        w.writeTime(QStringLiteral("AxisStopTimeOut"), mStopTimeOut);
        w.writeText(QStringLiteral("[DeviceEnd]"), QString());
        // Clean only after every line was written; a failing axis block returns above with the
        // controller still dirty.
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("WriteObject"), e);
        return false;
    }
}

// Reading stops at the end marker or at the end of the reader; a record without a marker ends at
// the reader's end.
bool CUHD18::ReadObject(ConfigReader& r) {
    try {
        mUnread.clear();
        // A device opened under the old unit number is closed before the record may change it.
        DeviceClose();
        size_t nextAxis = 0;
        size_t nextStep = 0;
        while (!r.atEnd()) {
            const ConfigReader::Pair pair = r.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[DeviceEnd]")) break;
            if (key == QLatin1String("[AxisBegin]")) {
                // Each axis block goes to the next axis slot in turn; nextAxis advances inside the
                // call.
                if (!AxisRecords::ReadNext(r, mAxes, nextAxis, mErrMsg)) return false;
                continue;
            }
            if (key == QLatin1String("StepExchange")) {
                // The line counts for its output even when its value cannot be read.
                const size_t output = nextStep++;
                // A fifth StepExchange line throws and fails the read instead of writing past the
                // four outputs.
                if (output >= mStepExchange.size()) throw VbError(VbError::SubscriptOutOfRange);
                RecordValues::Take(mUnread, key, value, [&] { mStepExchange[output] = value.toBool(); });
                continue;
            }
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("DeviceKey"))
                    mKey = value.toText();
                else if (key == QLatin1String("DevUnitNo"))
                    // Kept as stored, also outside 0 to 15: the connection test refuses it.
                    mUnitNo = value.toLong();
                else if (key == QLatin1String("SwitchExchange"))
                    mSwitchExchange = value.toBool();
                else if (key == QLatin1String("AxisStopTimeOut"))
                    mStopTimeOut = value.toTimeSeconds();
            });
        }
        // A record just read matches the settings, so nothing is marked changed, even when some
        // values stayed unread.
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        unexpected(QStringLiteral("ReadObject"), e);
        return false;
    }
}
