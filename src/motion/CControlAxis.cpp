#include "CControlAxis.h"

#include "motion/PositionText.h"

#include "IControlAxisView.h"
#include "app/ModCommon.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"

#include <algorithm>
#include <cmath>

CControlAxis::~CControlAxis() = default;

// ---- set-up ----

void CControlAxis::setupTimer(QTimer* timer, IControlAxisView* view) {
    mTimer = timer;
    mHaveTimer = timer != nullptr;
    mView = view;
    if (timer) timer->setInterval(kRefreshIntervalMs);
}

void CControlAxis::showSetup(int slot, IAxis* axis) {
    IControlAxisView* v = view();
    if (!v || !axis) return;
    v->ShowUnitText(slot, axis->Unit());
    v->ShowBlockSizeText(slot, VbConvert::FormatNumber(axis->BlockMoveSize() * axis->StepPerPulse()));
}

void CControlAxis::Initiate(IStageController* controller, QTimer* timer, IControlAxisView* view) {
    if (!controller) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    mController = controller;
    mAxes = {controller->Axes(1), controller->Axes(2)};
    mCurrent = 0;
    setupTimer(timer, view);
    for (int slot = 0; slot < 2; ++slot)
        showSetup(slot, mAxes[static_cast<size_t>(slot)]);
}

void CControlAxis::InitiateAxesCount(int n, QTimer* timer, IControlAxisView* view) {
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

void CControlAxis::selectLevel(IAxis* axis, int level) {
    if (axis->GetSpeedLevel() != level) axis->SetSpeedLevel(level);
}

void CControlAxis::report(const char* operation, const std::exception& e) {
    ModCommon::ShowErrorReport(QStringLiteral("CControlAxis_") + QLatin1String(operation), e);
}

// ---- operations on one slot ----

void CControlAxis::MoveStart(int slot, int speedIndex, const QString& direction) {
    try {
        IAxis* a = axisAt(slot);
        if (a->IsBusy()) return;
        mCurrent = slot;
        timerOn();
        selectLevel(a, speedIndex + 2);
        a->MoveStart(direction);
    } catch (const std::exception& e) {
        timerOff();
        report("MoveStart", e);
    }
}

void CControlAxis::MoveEnd(int slot) {
    try {
        IAxis* a = axisAt(slot);
        mCurrent = slot;
        a->DriveStop(false);
        timerOff();
        ShowPosition();
    } catch (const std::exception& e) {
        timerOff();
        report("MoveEnd", e);
    }
}

// A motion of one axis that waits for its end: wait pointer and position refresh while it runs,
// and both put back whatever happens.
void CControlAxis::runAxisMove(const char* operation, int slot, const std::function<void(IAxis*)>& action) {
    try {
        IAxis* a = axisAt(slot);
        if (a->IsBusy()) return;
        waitCursor(true);
        mCurrent = slot;
        timerOn();
        action(a);
        timerOff();
        ShowPosition();
        waitCursor(false);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report(operation, e);
    }
}

void CControlAxis::BlockMove(int slot, const QString& direction) {
    runAxisMove("BlockMove", slot, [direction](IAxis* a) {
        selectLevel(a, kBlockMoveLevel);
        a->MoveBlock(direction);
    });
}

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
        const qint32 p = VbConvert::ToLong(pulses);
        v->ShowBlockSizeText(slot, VbConvert::FormatNumber(p * step));
        a->SetBlockMoveSize(p);
        return true;
    } catch (const std::exception& e) {
        report("SetBlockMoveSize", e);
        return false;
    }
}

void CControlAxis::StopJ(int slot) {
    try {
        IAxis* a = axisAt(slot);
        mCurrent = slot;
        a->DriveStop(false);
        timerOff();
        ShowPosition();
        waitCursor(false);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report("StopJ", e);
    }
}

void CControlAxis::ReturnH(int slot) {
    runAxisMove("ReturnH", slot, [](IAxis* a) { a->ReturnH(); });
}

void CControlAxis::ReturnR(int slot) {
    runAxisMove("ReturnR", slot, [](IAxis* a) {
        selectLevel(a, kBlockMoveLevel);
        a->MoveA(0);
    });
}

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

void CControlAxis::MoveTo(int slot, qint32 pulses) {
    runAxisMove("MoveTo", slot, [pulses](IAxis* a) {
        selectLevel(a, kBlockMoveLevel);
        a->MoveA(pulses);
    });
}

void CControlAxis::Reset(int slot) {
    try {
        IAxis* a = axisAt(slot);
        if (a->IsBusy()) return;
        waitCursor(true);
        mCurrent = slot;
        a->ResetPosition();
        ShowPosition();
        waitCursor(false);
    } catch (const std::exception& e) {
        waitCursor(false);
        report("Reset", e);
    }
}

// ---- operations on all ----

void CControlAxis::ReturnHAll() {
    try {
        if (!mController || mController->IsBusy()) return;
        waitCursor(true);
        mCurrent = 0;
        timerOn();
        mController->ReturnH();
        timerOff();
        ShowPosition();
        waitCursor(false);
    } catch (const std::exception& e) {
        timerOff();
        waitCursor(false);
        report("ReturnHAll", e);
    }
}

void CControlAxis::showPositionOf(int slot, IAxis* axis) {
    IControlAxisView* v = view();
    if (!v) return;
    v->ShowPositionText(slot, PositionText::Text(axis->GetPositionByUnit(), axis->StepPerPulse()));
    // The state the controller gave with that position (no further query on a serial line).
    showState(slot, axis->State());
}

void CControlAxis::showState(int slot, const AxisState& state) {
    if (slot < 0) return;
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
    for (IAxis* a : mAxes)
        if (a && a->IsBusy()) return true;
    return false;
}
