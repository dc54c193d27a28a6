#include "CHandDriveInput.h"

#include "devices/IStageController.h"
#include "motion/CControlAxis.h"
#include "serial/ModMsComm.h"

const QString CHandDriveInput::kMovingText = QStringLiteral("軸が駆動中です。停止してから閉じてください。");
const QString CHandDriveInput::kUnknownStateText =
    QStringLiteral("コントローラの状態を確認できません。停止してから閉じてください。");

CHandDriveInput::CHandDriveInput() = default;
CHandDriveInput::~CHandDriveInput() = default;

void CHandDriveInput::SetControl(std::shared_ptr<CControlAxis> control) {
    if (mHold.active) endHold();
    mHold = {};
    mControl = std::move(control);
}

bool CHandDriveInput::canStart() const {
    return mControl && mBlocking == 0 && !mHold.active;
}

void CHandDriveInput::setStatus(const QString& text) {
    if (text == mStatusText) return;
    mStatusText = text;
    if (mStatus) mStatus(text);
}

bool CHandDriveInput::runBlocking(const std::shared_ptr<CControlAxis>& control,
                                  const std::function<void(CControlAxis&)>& action) {
    const std::weak_ptr<int> alive = mAlive;
    ++mBlocking;
    try {
        action(*control);
    } catch (...) {
        if (!alive.expired()) --mBlocking;
        throw;
    }
    if (alive.expired()) return false;
    --mBlocking;
    if (mBlocking == 0) RefreshStatus();
    return true;
}

bool CHandDriveInput::PressJog(Source source, int slot, int speedIndex, const QString& direction) {
    if (!canStart()) return false;
    setStatus(QString());
    mHold = {true, source, Kind::Jog, slot};
    const std::shared_ptr<CControlAxis> control = mControl;
    control->MoveStart(slot, speedIndex, direction);
    return true;
}

bool CHandDriveInput::PressKey(Kind kind, int slot, const std::function<void(CControlAxis&)>& action) {
    if (kind == Kind::Jog || !canStart()) return false;
    setStatus(QString());
    mHold = {true, Source::Key, kind, slot};
    const std::shared_ptr<CControlAxis> control = mControl;
    if (kind == Kind::Blocking)
        runBlocking(control, action);
    else
        action(*control);
    return true;
}

bool CHandDriveInput::Click(const std::function<void(CControlAxis&)>& action) {
    // A held jog would lose its refresh tick when the action ends and stops the timer.
    if (!mControl || mBlocking > 0 || HoldIsJog()) return false;
    setStatus(QString());
    const std::shared_ptr<CControlAxis> control = mControl;
    runBlocking(control, action);
    return true;
}

bool CHandDriveInput::ClickInstant(const std::function<void(CControlAxis&)>& action) {
    if (!mControl) return false;
    setStatus(QString());
    const std::shared_ptr<CControlAxis> control = mControl;
    action(*control);
    return true;
}

void CHandDriveInput::Stop(int slot) {
    if (!mControl) return;
    setStatus(QString());
    const std::weak_ptr<int> alive = mAlive;
    // The stop ends a held jog too: its end stops the refresh that the jog relies on.
    if (HoldIsJog()) {
        endHold();
        if (alive.expired()) return;
    }
    const std::shared_ptr<CControlAxis> control = mControl;
    if (!control) return;
    ++mBlocking;
    try {
        control->StopJ(slot);
    } catch (...) {
        if (!alive.expired()) --mBlocking;
        throw;
    }
    if (alive.expired()) return;
    --mBlocking;
    if (mBlocking == 0) RefreshStatus();
}

void CHandDriveInput::endHold() {
    const Hold h = mHold;
    mHold = {};
    // A jog ends with its press whatever runs meanwhile; any other key hold stops its axis on
    // release as the key map has it, except inside a blocking action, which runs to its end.
    const bool stop = h.kind == Kind::Jog || (h.kind == Kind::Instant && mBlocking == 0);
    if (!stop || !mControl) return;
    const std::shared_ptr<CControlAxis> control = mControl;
    const std::weak_ptr<int> alive = mAlive;
    // The stop waits for the axis to come to rest: nothing new starts meanwhile.
    ++mBlocking;
    try {
        control->MoveEnd(h.slot);
    } catch (...) {
        if (!alive.expired()) --mBlocking;
        throw;
    }
    if (alive.expired()) return;
    --mBlocking;
    if (mBlocking == 0) RefreshStatus();
}

void CHandDriveInput::Release(Source source) {
    if (!mHold.active || mHold.source != source) return;
    endHold();
}

void CHandDriveInput::InputLost() {
    if (mHold.active) endHold();
}

bool CHandDriveInput::RequestClose() {
    const std::weak_ptr<int> alive = mAlive;
    if (mHold.active) {
        endHold();
        if (alive.expired()) return true;
    }
    if (mBlocking > 0) {
        setStatus(kMovingText);
        return false;
    }
    bool known = true;
    const bool moving = anyAxisMoving(&known);
    if (!known)
        setStatus(kUnknownStateText);
    else
        setStatus(moving ? kMovingText : QString());
    return !moving;
}

bool CHandDriveInput::anyAxisMoving(bool* known) {
    *known = true;
    if (!mControl) return false;
    try {
        // A serial controller takes a missing reply for a busy one; the line's outcome tells the
        // two apart.
        gCommError = 0;
        IStageController* st = mControl->Controller();
        const bool busy = st ? st->IsBusy() : mControl->IsExistMoveAxis();
        if (busy && gCommError != 0) *known = false;
        return busy;
    } catch (...) {
        *known = false;
        return true;
    }
}

void CHandDriveInput::RefreshStatus() {
    if (mStatusText.isEmpty() || mBlocking > 0) return;
    bool known = true;
    if (!anyAxisMoving(&known)) setStatus(QString());
}

void CHandDriveInput::Tick() {
    if (!mControl) return;
    const std::shared_ptr<CControlAxis> control = mControl;
    const std::weak_ptr<int> alive = mAlive;
    // The last line: a jog whose press is no longer down, wherever its release went.
    if (HoldIsJog() && mProbe && !mProbe(mHold.source)) {
        endHold();
        if (alive.expired()) return;
    }
    try {
        control->ShowPosition();
    } catch (...) {
        // The window stops its refresh on a failure: a jog must not run on without it.
        if (!alive.expired() && HoldIsJog()) endHold();
        throw;
    }
}
