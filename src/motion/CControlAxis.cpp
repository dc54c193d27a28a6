/*
 * Drives the axes of one window, either as the first two axes of one controller (Initiate) or as n
 * independent slots filled one by one (InitiateAxesCount, then InitiateAxis). Each operation
 * resolves its slot with axisAt, records it as mCurrent, runs the refresh timer while the axis
 * moves, then stops the timer and reads the resulting position through ShowPosition. A device
 * failure returns false and shows the axis's ErrMsg as a notice, and an exception is reported
 * through ShowErrorReport and also gives false. Positions, units, block sizes and states go to the
 * IControlAxisView, and mMoving records which slots were last shown moving.
 */
#include "CControlAxis.h"

#include "motion/PositionText.h"

#include "IControlAxisView.h"
#include "app/ModCommon.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "app/Termination.h"
#include "devices/IDevice.h"

#include <algorithm>
#include <cmath>

CControlAxis::~CControlAxis() = default;

// ---- set-up ----

void CControlAxis::setupTimer(QTimer* timer, IControlAxisView* view) {
    mTimer = timer;
    // Remembers that a timer was given, so view() can tell a timer that has since gone null from
    // one never given.
    mHaveTimer = timer != nullptr;
    mView = view;
    if (timer) timer->setInterval(kRefreshIntervalMs);
}

void CControlAxis::showSetup(int slot, IAxis* axis) {
    IControlAxisView* v = view();
    if (!v || !axis) return;
    v->ShowUnitText(slot, axis->Unit());
    // The stored block size is in pulses and is shown in the axis unit, pulses times step.
    v->ShowBlockSizeText(slot, VbConvert::FormatNumber(axis->BlockMoveSize() * axis->StepPerPulse()));
}

void CControlAxis::Initiate(IStageController* controller, QTimer* timer, IControlAxisView* view) {
    if (!controller) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    mController = controller;
    // Slots 0 and 1 take the controller's axes 1 and 2.
    mAxes = {controller->Axes(1), controller->Axes(2)};
    mCurrent = 0;
    setupTimer(timer, view);
    for (int slot = 0; slot < 2; ++slot)
        showSetup(slot, mAxes[static_cast<size_t>(slot)]);
}

void CControlAxis::InitiateAxesCount(int n, QTimer* timer, IControlAxisView* view) {
    // A negative count throws; zero gives no slots, and every slot call then throws.
    if (n < 0) throw VbError(VbError::SubscriptOutOfRange);
    mController = nullptr;
    mAxes.assign(static_cast<size_t>(n), nullptr);
    mCurrent = 0;
    setupTimer(timer, view);
}

void CControlAxis::InitiateAxis(int slot, IAxis* axis) {
    if (slot < 0 || slot >= AxesCount()) throw VbError(VbError::SubscriptOutOfRange);
    mAxes[static_cast<size_t>(slot)] = axis;
    showSetup(slot, axis);
}

// ---- helpers ----

IAxis* CControlAxis::Axis(int slot) const {
    // Unlike axisAt, a bad or empty slot gives null instead of throwing.
    if (slot < 0 || slot >= AxesCount()) return nullptr;
    return mAxes[static_cast<size_t>(slot)];
}

IAxis* CControlAxis::axisAt(int slot) const {
    if (slot < 0 || slot >= AxesCount()) throw VbError(VbError::SubscriptOutOfRange);
    IAxis* a = mAxes[static_cast<size_t>(slot)];
    if (!a) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return a;
}

IControlAxisView* CControlAxis::view() const {
    // The window's timer goes with the window: after that its labels are gone too.
    if (mHaveTimer && !mTimer) return nullptr;
    return mView;
}

void CControlAxis::timerOn() {
    if (mTimer) mTimer->start();
}

void CControlAxis::timerOff() {
    if (mTimer) mTimer->stop();
}

void CControlAxis::waitCursor(bool on) {
    if (IControlAxisView* v = view()) v->SetWaitCursor(on);
}

bool CControlAxis::selectLevel(IAxis* axis, int level) {
    // The level is only set when it differs; false when setting it fails.
    return axis->GetSpeedLevel() == level || axis->SetSpeedLevel(level);
}

bool CControlAxis::failed(const QString& reason) {
    // A process on its way out tells nobody; the reason would only hold up its end.
    if (!Termination::Requested() && !reason.isEmpty())
        Desktop().notice(reason, IDesktop::Icon::Warning);
    return false;
}

void CControlAxis::report(const char* operation, const std::exception& e) {
    ModCommon::ShowErrorReport(QStringLiteral("CControlAxis_") + QLatin1String(operation), e);
}

// ---- operations on one slot ----

bool CControlAxis::MoveStart(int slot, int speedIndex, const QString& direction) {
    try {
        IAxis* a = axisAt(slot);
        // A busy axis refuses the jog without any notice.
        if (a->IsBusy()) return false;
        mCurrent = slot;
        timerOn();
        // A jog at a speed the controller did not take does not start.
        if (!selectLevel(a, speedIndex + 2) || !a->MoveStart(direction)) {
            const QString reason = a->ErrMsg();
            timerOff();
            // After a failed start the timer stops and the position is read again, so the display
            // shows where the axis actually is.
            ShowPosition();
            return failed(reason);
        }
        return true;
    } catch (const std::exception& e) {
        timerOff();
        report("MoveStart", e);
        return false;
    }
}

bool CControlAxis::MoveEnd(int slot) {
    try {
        IAxis* a = axisAt(slot);
        mCurrent = slot;
        const bool stopped = a->DriveStop(false);
        const QString reason = a->ErrMsg();
        timerOff();
        ShowPosition();
        // failed always returns false after showing the reason, so this is false exactly when the
        // stop failed.
        return stopped || failed(reason);
    } catch (const std::exception& e) {
        timerOff();
        report("MoveEnd", e);
        return false;
    }
}

// A motion of one axis that waits for its end: wait pointer and position refresh while it runs,
// and both put back whatever happens.
bool CControlAxis::runAxisMove(const char* operation, int slot, const std::function<bool(IAxis*)>& action) {
    try {
        IAxis* a = axisAt(slot);
        if (a->IsBusy()) return false;
        waitCursor(true);
        mCurrent = slot;
        timerOn();
        const bool done = action(a);
        // Taken before the refresh: a position read may clear it.
        const QString reason = a->ErrMsg();
        timerOff();
        ShowPosition();
        waitCursor(false);
        return done || failed(reason);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report(operation, e);
        return false;
    }
}

bool CControlAxis::BlockMove(int slot, const QString& direction) {
    return runAxisMove("BlockMove", slot, [direction](IAxis* a) {
        return selectLevel(a, kBlockMoveLevel) && a->MoveBlock(direction);
    });
}

// True when there is nothing to store or the text is not a number (the box then shows the present
// size again); false only for an out-of-range size or an exception.
bool CControlAxis::SetBlockMoveSize(int slot) {
    try {
        IAxis* a = Axis(slot);
        IControlAxisView* v = view();
        if (!a || !v) return true;
        const double step = a->StepPerPulse();
        const QString present = VbConvert::FormatNumber(a->BlockMoveSize() * step);
        double value = 0;
        if (!VbConvert::ParseNumber(v->BlockSizeText(slot), &value)) {
            v->ShowBlockSizeText(slot, present);
            return true;
        }
        // A size past what a pulse count holds is an input mistake, not a program fault: it is
        // refused like any other out-of-range input. Both signs stop at the largest count, so that
        // a move in either direction stays countable.
        const double pulses = VbConvert::RoundHalfEven(value / step);
        if (!std::isfinite(pulses) || std::fabs(pulses) > kMaxBlockPulses) {
            const QString largest = VbConvert::FormatNumber(kMaxBlockPulses * std::fabs(step));
            Desktop().messageBox(QStringLiteral("ブロック移動量は-%1～%1%2の範囲の数字を入力してください。")
                                     .arg(largest, a->Unit()),
                                 IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            v->ShowBlockSizeText(slot, present);
            return false;
        }
        // The check above keeps the count within the largest block size, so it converts to qint32.
        const qint32 p = VbConvert::ToLong(pulses);
        v->ShowBlockSizeText(slot, VbConvert::FormatNumber(p * step));
        a->SetBlockMoveSize(p);
        return true;
    } catch (const std::exception& e) {
        report("SetBlockMoveSize", e);
        return false;
    }
}

bool CControlAxis::StopJ(int slot) {
    try {
        IAxis* a = axisAt(slot);
        mCurrent = slot;
        const bool stopped = a->DriveStop(false);
        const QString reason = a->ErrMsg();
        timerOff();
        ShowPosition();
        // Also puts the wait pointer back, in case a waiting move set it.
        waitCursor(false);
        return stopped || failed(reason);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report("StopJ", e);
        return false;
    }
}

bool CControlAxis::ReturnH(int slot) {
    return runAxisMove("ReturnH", slot, [](IAxis* a) { return a->ReturnH(); });
}

bool CControlAxis::ReturnR(int slot) {
    // Return to 0 is an absolute move to pulse 0 at the block-move speed level.
    return runAxisMove("ReturnR", slot, [](IAxis* a) { return selectLevel(a, kBlockMoveLevel) && a->MoveA(0); });
}

// Checks only, without moving: a number, within the largest pulse count, and a whole number of
// pulses. Each failure shows a warning and returns false; nearest is filled only in the last case,
// and pulses only on success. A bad slot throws, since there is no catch here.
bool CControlAxis::CheckTarget(int slot, const QString& text, qint32* pulses, QString* nearest) {
    IAxis* a = axisAt(slot);
    const double step = a->StepPerPulse();
    const QString unit = a->Unit();
    auto warn = [](const QString& message) {
        Desktop().messageBox(message, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    };
    double value = 0;
    if (!VbConvert::ParseNumber(text.trimmed(), &value) || !std::isfinite(value))
        return warn(QStringLiteral("目標位置には数字を入力してください。"));
    const double p = VbConvert::RoundHalfEven(value / step);
    if (!std::isfinite(p) || std::fabs(p) > kMaxBlockPulses) {
        const QString largest = VbConvert::FormatNumber(kMaxBlockPulses * std::fabs(step));
        return warn(QStringLiteral("目標位置は-%1～%1%2の範囲の数字を入力してください。").arg(largest, unit));
    }
    qint32 whole = 0;
    if (!ModCommon::IsWholePulses(value, step, &whole)) {
        const QString reachable = VbConvert::FormatNumber(whole * step);
        if (nearest) *nearest = reachable;
        return warn(QStringLiteral("目標位置 %1%3 はパルスの整数倍になっていないため移動できません。\n"
                                   "最も近い移動できる位置は %2%3 です。")
                        .arg(VbConvert::FormatNumber(value), reachable, unit));
    }
    if (pulses) *pulses = whole;
    return true;
}

bool CControlAxis::MoveTo(int slot, qint32 pulses) {
    return runAxisMove("MoveTo", slot,
                       [pulses](IAxis* a) { return selectLevel(a, kBlockMoveLevel) && a->MoveA(pulses); });
}

bool CControlAxis::Reset(int slot) {
    try {
        IAxis* a = axisAt(slot);
        // No refresh timer here, because resetting the position does not move the axis.
        if (a->IsBusy()) return false;
        waitCursor(true);
        mCurrent = slot;
        const bool done = a->ResetPosition();
        const QString reason = a->ErrMsg();
        ShowPosition();
        waitCursor(false);
        return done || failed(reason);
    } catch (const std::exception& e) {
        waitCursor(false);
        report("Reset", e);
        return false;
    }
}

// ---- operations on all ----

bool CControlAxis::ReturnHAll() {
    try {
        // Only in single-controller mode; in slot mode this does nothing and returns false.
        if (!mController || mController->IsBusy()) return false;
        waitCursor(true);
        mCurrent = 0;
        timerOn();
        const bool done = mController->ReturnH();
        // The reason is only available when the controller is also an IDevice.
        auto* device = dynamic_cast<IDevice*>(mController);
        const QString reason = device ? device->ErrMsg() : QString();
        timerOff();
        ShowPosition();
        waitCursor(false);
        return done || failed(reason);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report("ReturnHAll", e);
        return false;
    }
}

void CControlAxis::showPositionOf(int slot, IAxis* axis) {
    IControlAxisView* v = view();
    if (!v) return;
    // A position that could not be read is shown as none, never as 0 or the last one read.
    qint32 pulses = 0;
    if (!axis->QueryPosition(pulses)) {
        v->ShowPositionText(slot, QString());
        showState(slot, {});
        return;
    }
    v->ShowPositionText(slot, PositionText::Text(pulses * axis->StepPerPulse(), axis->StepPerPulse()));
    // The state the controller gave with that position (no further query on a serial line).
    showState(slot, axis->State());
}

void CControlAxis::showState(int slot, const AxisState& state) {
    if (slot < 0) return;
    // mMoving grows to the slot count when first needed; mShownMoving is true while any slot was
    // last shown moving.
    if (mMoving.size() < mAxes.size()) mMoving.resize(mAxes.size(), false);
    if (static_cast<size_t>(slot) < mMoving.size())
        mMoving[static_cast<size_t>(slot)] = state.known && state.moving;
    mShownMoving = std::find(mMoving.begin(), mMoving.end(), true) != mMoving.end();
    if (IControlAxisView* v = view()) v->ShowAxisState(slot, state);
}

void CControlAxis::ShowPositionEvery() {
    if (mController) {
        ShowPosition();
        return;
    }
    // In slot mode, empty slots and disconnected controllers are skipped without throwing, unlike
    // ShowPositionAll, whose axisAt throws on an empty slot.
    for (int slot = 0; slot < AxesCount(); ++slot) {
        IAxis* a = mAxes[static_cast<size_t>(slot)];
        IStageController* parent = a ? a->Parent() : nullptr;
        if (parent && parent->Enabled()) showPositionOf(slot, a);
    }
}

void CControlAxis::ShowPosition() {
    if (mController) {
        if (mController->Enabled()) {
            showPositionOf(0, axisAt(0));
            showPositionOf(1, axisAt(1));
        } else if (IControlAxisView* v = view()) {
            v->ShowPositionText(0, QString());
            v->ShowPositionText(1, QString());
            showState(0, {});
            showState(1, {});
        }
        return;
    }
    // In slot mode only the slot last operated on is read.
    IAxis* a = axisAt(mCurrent);
    IStageController* parent = a->Parent();
    if (parent && parent->Enabled()) showPositionOf(mCurrent, a);
}

void CControlAxis::ShowPositionAll() {
    if (mController) {
        ShowPosition();
        return;
    }
    for (int slot = 0; slot < AxesCount(); ++slot) {
        IAxis* a = axisAt(slot);
        IStageController* parent = a->Parent();
        if (parent && parent->Enabled()) showPositionOf(slot, a);
    }
}

bool CControlAxis::IsExistMoveAxis() {
    // Empty slots are skipped; any busy axis makes this true.
    for (IAxis* a : mAxes)
        if (a && a->IsBusy()) return true;
    return false;
}
