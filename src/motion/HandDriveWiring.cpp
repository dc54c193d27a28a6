/*
 * Binds a hand-driving window's timers, buttons, keys and block-size boxes to its CHandDriveInput.
 * Every handler runs through Handle, which holds the controller for the call and reports failures
 * under the window's name. For presses, jogPress or KeyAction marks the button or key down in the
 * PressTracker, and the press probe given to the input reads those flags, which the tracker clears
 * on a release anywhere in the application. Three timers belong to the owner: Timer1 ticks the
 * input, the status timer refreshes until the status text is empty, and the settle timer refreshes
 * positions after a stop-all or an unexplained motion until the axes rest. Release or Shutdown
 * sets mReleased, after which buttons and the settle timer act no more.
 */
#include "HandDriveWiring.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/VbError.h"
#include "motion/CControlAxis.h"
#include "motion/HandDriveKeys.h"
#include "motion/StopAll.h"
#include "motion/StopAllKeys.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Throws VbError 91 when the global settings object is missing, instead of dereferencing null.
CSystem& settings() {
    if (!gSystem) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gSystem;
}

// The direction tables hold entries for the first two axes; an axis a of a panel with more
// uses a mod 2.
const QString& directionOf(const CSystem::DirectionTable& table, int axis) {
    // Example: axis 2 reads entry 0 and axis 3 entry 1, the same directions as axes 0 and 1.
    return table.at(static_cast<size_t>(axis % 2));
}

} // namespace

HandDriveWiring::HandDriveWiring(QObject* owner, CHandDriveInput& input, const QString& windowName,
                                 std::function<void(const QString&)> statusSink)
    : mOwner(owner), mInput(input), mWindowName(windowName) {
    mTimer1 = new QTimer(owner);
    mTimer1->setObjectName(QStringLiteral("Timer1"));
    QObject::connect(mTimer1, &QTimer::timeout, owner, [this] {
        // Each tick runs through Handle with StopTimer, so a failing Tick stops the ticking rather
        // than reporting again every interval.
        Handle(QStringLiteral("  Timer1_Timer"), StopTimer, [this](CControlAxis&) { mInput.Tick(); });
    });
    mStatusTimer = new QTimer(owner);
    mStatusTimer->setInterval(CControlAxis::kRefreshIntervalMs);
    QObject::connect(mStatusTimer, &QTimer::timeout, owner, [this] {
        try {
            // Failures are swallowed: the timer keeps trying until the status text is empty, which
            // is the only thing that stops it here.
            mInput.RefreshStatus();
        } catch (...) {
        }
        if (mInput.StatusText().isEmpty()) mStatusTimer->stop();
    });
    // After a stop-all, or while an axis is found moving with no motion of this window running:
    // refresh until the axes are at rest.
    mSettleTimer = new QTimer(owner);
    mSettleTimer->setObjectName(QStringLiteral("SettleTimer"));
    mSettleTimer->setInterval(CControlAxis::kRefreshIntervalMs);
    QObject::connect(mSettleTimer, &QTimer::timeout, owner, [this] {
        const std::shared_ptr<CControlAxis> ca = mInput.Control();
        // Once the controller is dropped or the owner released, the timer stops; only the stop-all
        // observer or AxisStateShown starts it again.
        if (!ca || mReleased) {
            mSettleTimer->stop();
            return;
        }
        // A motion of the window refreshes through its own tick meanwhile.
        if (mTimer1->isActive() || mInput.BlockingDepth() > 0) return;
        try {
            // A failing refresh stops the timer instead of repeating the failure every interval.
            ca->ShowPositionEvery();
        } catch (...) {
            mSettleTimer->stop();
            return;
        }
        if (!ca->ShownMoving()) mSettleTimer->stop();
    });
    // The bool is ignored: any stop-all starts settling while a controller is bound and the owner
    // is not released. The registration is keyed by this and cleared in the destructor.
    StopAll::SetObserver(this, [this](bool) {
        if (!mReleased && mInput.Control()) mSettleTimer->start();
    });
    // Sees every key and mouse release of the application, whichever window it goes to.
    mTracker = new HandDriveKeys::PressTracker(owner);
    // The stop-all keys act in every window from the first hand-driving window on.
    StopAllKeys::Install();
    mInput.SetPressProbe([this](CHandDriveInput::Source source) {
        // The input asks through this probe whether its held press is still down: a key press
        // reads keyDown, a button press buttonDown, both kept by the tracker.
        return source == CHandDriveInput::Source::Key ? mTracker->keyDown : mTracker->buttonDown;
    });
    mInput.SetStatusSink(std::move(statusSink));
}

HandDriveWiring::~HandDriveWiring() {
    // Unregisters so that a later stop-all does not call into a destroyed wiring.
    StopAll::SetObserver(this, nullptr);
}

void HandDriveWiring::AxisStateShown() {
    const CControlAxis* ca = mInput.Control().get();
    // The isActive check keeps a running settle timer from being restarted, which would push its
    // next tick back every time a state is shown.
    if (ca && ca->ShownMoving() && !mTimer1->isActive() && !mReleased && !mSettleTimer->isActive())
        mSettleTimer->start();
}

bool HandDriveWiring::Settling() const {
    return mSettleTimer->isActive();
}

void HandDriveWiring::RefreshToolTips(int axes) {
    // Without settings no tooltip changes; the present ones stay.
    if (!gSystem) return;
    const CSystem& s = *gSystem;
    auto key = [](int a, const QString& k) {
        return QStringLiteral("（キー: %1+%2）").arg(HandDriveKeys::ModifierText(a), k);
    };
    auto axisName = [](int a) { return HandDriveKeys::AxisLetter(a) + QStringLiteral("軸 "); };
    for (int a = 0; a < axes; ++a) {
        const QString keyF = directionOf(s.DirectionKeyF, a);
        for (int group = 0; group < 2; ++group) {
            const std::vector<QPushButton*>& list = group == 0 ? mMoveF : mMoveB;
            const QString dir = directionOf(group == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
            // A button whose direction equals the forward key direction lies on the F1..F4/Q side,
            // otherwise on the F5..F8/W side.
            const bool forwardKey = dir == keyF;
            for (int sp = 0; sp < 4; ++sp) {
                // Button i of a list drives axis i / 4 at speed index i % 4; positions past the
                // list's end are skipped.
                const size_t i = static_cast<size_t>(4 * a + sp);
                if (i >= list.size()) continue;
                // F1..F4 drive forward at speed 3..0, F5..F8 backward at 0..3.
                const QString fkey = QStringLiteral("F%1").arg(forwardKey ? 4 - sp : 5 + sp);
                list[i]->setToolTip(axisName(a) + dir +
                                    QStringLiteral("方向 ジョグ 速度%1（押している間）").arg(sp + 1) +
                                    key(a, fkey + (forwardKey ? QStringLiteral("、速度%1でQ").arg(sp + 1)
                                                              : QStringLiteral("、速度%1でW").arg(sp + 1))));
            }
        }
        for (int k = 0; k < 2; ++k) {
            const size_t b = static_cast<size_t>(2 * a + k);
            // Block button b is 2a + k; gaps left by ConnectBlockMove's resize are null and
            // skipped.
            if (b >= mBlock.size() || !mBlock[b]) continue;
            const QString dir = directionOf(k == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
            mBlock[b]->setToolTip(axisName(a) + dir + QStringLiteral("方向 ブロック移動") +
                                  key(a, dir == keyF ? QStringLiteral("K") : QStringLiteral("L")));
        }
        const size_t ai = static_cast<size_t>(a);
        if (ai < mReset.size() && mReset[ai])
            mReset[ai]->setToolTip(axisName(a) + QStringLiteral("座標値クリア") +
                                   key(a, QStringLiteral("Z")));
        if (ai < mReturnR.size() && mReturnR[ai])
            mReturnR[ai]->setToolTip(axisName(a) + QStringLiteral("座標0に戻る") +
                                     key(a, QStringLiteral("R")));
        if (ai < mReturnH.size() && mReturnH[ai])
            mReturnH[ai]->setToolTip(axisName(a) + QStringLiteral("機械原点復帰") +
                                     key(a, QStringLiteral("H")));
        if (ai < mStop.size() && mStop[ai])
            mStop[ai]->setToolTip(axisName(a) + QStringLiteral("停止（全軸停止のキー: Pause/Break、Esc）"));
    }
}

QPushButton* HandDriveWiring::MotionButton(QWidget* parent, const QString& name, const QString& pictureKey,
                                           int side, int iconSide) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedSize(side, side);
    b->setIconSize(QSize(iconSide, iconSide));
    b->setIcon(Pictures::Icon(QStringLiteral("imlAxisControl"), pictureKey));
    return b;
}

QPushButton* HandDriveWiring::CaptionButton(QWidget* parent, const QString& name, const QString& caption,
                                            int height) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumHeight(height);
    return b;
}

void HandDriveWiring::SetButtons(std::vector<QPushButton*> moveF, std::vector<QPushButton*> moveB,
                                 std::vector<QPushButton*> stop) {
    mMoveF = std::move(moveF);
    mMoveB = std::move(moveB);
    mStop = std::move(stop);
}

void HandDriveWiring::ConnectAxisButtons(int a, QPushButton* reset, QPushButton* returnR,
                                         QPushButton* returnH, QPushButton* stop) {
    const size_t ai = static_cast<size_t>(a);
    // Grows the three lists together with null entries, so axes can be connected in any order.
    for (auto* list : {&mReset, &mReturnR, &mReturnH})
        if (list->size() <= ai) list->resize(ai + 1, nullptr);
    mReset[ai] = reset;
    mReturnR[ai] = returnR;
    mReturnH[ai] = returnH;
    // Reset uses ClickInstant and on failure restores only the cursor: it leaves Timer1 running,
    // unlike the other three buttons.
    QObject::connect(reset, &QPushButton::clicked, mOwner, [this, a] {
        Handle(QStringLiteral("  cmdReset_Click"), NormalCursor,
               [this, a](CControlAxis&) { mInput.ClickInstant([a](CControlAxis& ca) { ca.Reset(a); }); });
    });
    QObject::connect(returnR, &QPushButton::clicked, mOwner, [this, a] {
        Handle(QStringLiteral("  cmdReturnR_Click"), StopTimer | NormalCursor,
               [this, a](CControlAxis&) { mInput.Click([a](CControlAxis& ca) { ca.ReturnR(a); }); });
    });
    QObject::connect(returnH, &QPushButton::clicked, mOwner, [this, a] {
        Handle(QStringLiteral("  cmdReturnH_Click"), StopTimer | NormalCursor,
               [this, a](CControlAxis&) { mInput.Click([a](CControlAxis& ca) { ca.ReturnH(a); }); });
    });
    QObject::connect(stop, &QPushButton::clicked, mOwner, [this, a] {
        Handle(QStringLiteral("  cmdStop_Click"), StopTimer | NormalCursor,
               [this, a](CControlAxis&) { mInput.Stop(a); });
    });
}

void HandDriveWiring::ConnectBlockMove(int b, QPushButton* button) {
    if (mBlock.size() <= static_cast<size_t>(b)) mBlock.resize(static_cast<size_t>(b) + 1, nullptr);
    mBlock[static_cast<size_t>(b)] = button;
    QObject::connect(button, &QPushButton::clicked, mOwner, [this, b] {
        Handle(QStringLiteral("  cmdBlockMove_Click"), StopTimer | NormalCursor, [this, b](CControlAxis&) {
            const int a = b / 2;
            const CSystem& s = settings();
            // The direction is read at each click from the current settings, so changed drive
            // options apply without reconnecting. Example: b 3 is axis 1 with the backward table.
            const QString direction = directionOf(b % 2 == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
            mInput.Click([a, direction](CControlAxis& ca) { ca.BlockMove(a, direction); });
        });
    });
}

void HandDriveWiring::Handle(const QString& handler, int restore,
                             const std::function<void(CControlAxis&)>& body) {
    // Keep the controller alive for the whole call, and notice when a nested wait let the owner
    // (and this wiring with it) go.
    const std::shared_ptr<CControlAxis> ca = mInput.Control();
    // Without a bound controller the handler is dropped without a message.
    if (!ca) return;
    const QString label = mWindowName + handler;
    QPointer<QObject> self(mOwner);
    try {
        body(*ca);
    } catch (const std::exception& e) {
        if (self) {
            // The timer and cursor are touched only if the owner survived the body, since the
            // timer belongs to the owner; the report still shows using the copied label.
            if (restore & StopTimer) mTimer1->stop();
            if (restore & NormalCursor) SetWaitCursor(false);
        }
        // Only std::exception-derived failures are caught here; any other exception leaves Handle.
        ModCommon::ShowErrorReport(label, e);
    }
}

bool HandDriveWiring::jogButton(QObject* o, int* group, int* index) const {
    for (size_t i = 0; i < mMoveF.size(); ++i) {
        // Group 0 is the F list and 1 the B list; index is the position within that list.
        if (o == mMoveF[i] || o == mMoveB[i]) {
            *group = o == mMoveF[i] ? 0 : 1;
            *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void HandDriveWiring::jogPress(int group, int index, Qt::MouseButton button) {
    if (mInput.IsHeld()) return; // a second mouse button on the same press, or a key holds
    Handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseDown") : QStringLiteral("  cmdMoveB_MouseDown"),
           RestoreNothing, [this, group, index, button](CControlAxis&) {
               // Example: index 6 drives axis 1 at speed index 2.
               const int a = index / 4;
               const CSystem& s = settings();
               const QString direction = directionOf(group == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
               // The tracker is marked down before PressJog, so the probe already sees the press
               // held when the jog starts; the matching release clears it.
               mTracker->button = button;
               mTracker->buttonDown = true;
               mInput.PressJog(CHandDriveInput::Source::Button, a, index % 4, direction);
           });
}

void HandDriveWiring::jogRelease(int group) {
    // Nothing when the press was refused or its jog already ended when the release was lost.
    if (!mInput.IsHeld() || mInput.HeldSource() != CHandDriveInput::Source::Button) return;
    Handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseUp") : QStringLiteral("  cmdMoveB_MouseUp"),
           StopTimer, [this](CControlAxis&) { mInput.Release(CHandDriveInput::Source::Button); });
}

bool HandDriveWiring::ButtonEvent(QObject* watched, QEvent* e, QWidget* window) {
    auto* button = qobject_cast<QPushButton*>(watched);
    // Returning false leaves the event to the button unchanged.
    if (!button || !button->isEnabled() || mReleased) return false;
    const QEvent::Type t = e->type();
    // The second press of a double click arrives as MouseButtonDblClick and is treated as a press,
    // so a quick second press still jogs.
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        if (window && !window->hasFocus()) {
            const quint64 before = mInterruptions;
            // Focusing the window makes a focused block-size box lose focus inside this call;
            // BlockSizeEvent and Interrupted raise mInterruptions when that ends in a message or
            // refusal.
            window->setFocus(Qt::MouseFocusReason);
            // Leaving the block-size box may have shown a message: the press ended there (its
            // release went to the message, or the value was refused) and starts nothing, neither
            // a jog that nobody holds nor a click.
            if (mInterruptions != before) {
                // Except a stop: that acts at once.
                for (size_t a = 0; a < mStop.size(); ++a) {
                    if (watched == mStop[a])
                        Handle(QStringLiteral("  cmdStop_Click"), StopTimer | NormalCursor,
                               [this, a](CControlAxis&) { mInput.Stop(static_cast<int>(a)); });
                }
                // The press is swallowed, so the button never sees it and no clicked follows.
                return true;
            }
        }
        int group = 0, index = 0;
        if (jogButton(watched, &group, &index))
            jogPress(group, index, static_cast<QMouseEvent*>(e)->button());
    } else if (t == QEvent::MouseButtonRelease) {
        int group = 0, index = 0;
        // Only jog buttons react to a release here; other buttons act through their clicked
        // connections.
        if (jogButton(watched, &group, &index)) jogRelease(group);
    }
    // The button still draws itself pressed and released.
    return false;
}

bool HandDriveWiring::BlockSizeEvent(QLineEdit* edit, int a, QEvent* e, bool keepOnActivation) {
    const QEvent::Type t = e->type();
    if (t == QEvent::FocusIn) {
        // After the click that focused it has placed the caret.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    } else if (t == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // A focus lost to a popup such as the box's context menu never takes the value; one lost
        // to another window skips it only when keepOnActivation.
        if (reason != Qt::PopupFocusReason && !(keepOnActivation && reason == Qt::ActiveWindowFocusReason))
            Handle(QStringLiteral("  txtBlockMoveSize_LostFocus"), RestoreNothing,
                   [this, a](CControlAxis& ca) {
                       // A refused size has shown its message: what the focus change was for does not go on.
                       if (!ca.SetBlockMoveSize(a)) ++mInterruptions;
                   });
    } else if (t == QEvent::KeyPress) {
        // A single printable character other than DEL is refused when FilterNumericKey returns 0
        // for it.
        const QString text = static_cast<QKeyEvent*>(e)->text();
        // Only typed characters are filtered; editing and control keys (Delete too) pass.
        if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f &&
            ModCommon::FilterNumericKey(0, text.at(0).unicode()) == 0)
            return true;
    }
    return false;
}

void HandDriveWiring::KeyAction(int axis, int key) {
    // Failures are reported under the window name followed by " Form_KeyDown".
    Handle(QStringLiteral(" Form_KeyDown"), RestoreNothing, [this, axis, key](CControlAxis&) {
        const CSystem& s = settings();
        // Down from here until a release anywhere in the application.
        mTracker->keyDown = true;
        // The speed keys write mKeySpeedIndex through this pointer, and KeySpeedIndex reads it
        // back.
        HandDriveKeys::Press(mInput, axis, key, &mKeySpeedIndex, directionOf(s.DirectionKeyF, axis),
                             directionOf(s.DirectionKeyB, axis));
    });
}

void HandDriveWiring::KeyRelease() {
    try {
        // Failures of a key release are swallowed: nothing is reported when a key is let go.
        mInput.Release(CHandDriveInput::Source::Key);
    } catch (...) {
    }
}

void HandDriveWiring::InputLost() {
    try {
        // Failures are swallowed here too, so callers that lose input never see an error.
        mInput.InputLost();
    } catch (...) {
    }
}

void HandDriveWiring::Interrupted() {
    // The count rises before the held press ends, so a comparison of counts around setFocus in
    // ButtonEvent sees the interruption.
    ++mInterruptions;
    InputLost();
}

bool HandDriveWiring::RequestClose() {
    bool mayClose = false;
    try {
        mayClose = mInput.RequestClose();
    } catch (...) {
        // A failing check counts as a refusal, so the window stays open.
        mayClose = false;
    }
    // The status timer starts only when there is text to clear, and stops itself once the text is
    // empty.
    if (!mayClose && !mInput.StatusText().isEmpty()) mStatusTimer->start();
    return mayClose;
}

void HandDriveWiring::StartStatusRefresh() {
    mStatusTimer->start();
}

void HandDriveWiring::Release() {
    // Set first, so the settle timer, the stop-all observer and ButtonEvent ignore events arriving
    // during the steps below.
    mReleased = true;
    // Ends a held jog while the controller is still bound; after SetControl(nullptr), Handle and
    // the timers find no controller.
    InputLost();
    mTimer1->stop();
    mStatusTimer->stop();
    mSettleTimer->stop();
    SetWaitCursor(false);
    mInput.SetControl(nullptr);
}

void HandDriveWiring::Shutdown() {
    // Unlike Release, the controller stays bound and the status timer is left as it is.
    mReleased = true;
    InputLost();
    mTimer1->stop();
    mSettleTimer->stop();
    SetWaitCursor(false);
}

void HandDriveWiring::SetWaitCursor(bool on) {
    // The guard keeps setOverrideCursor and restoreOverrideCursor paired, since Qt stacks override
    // cursors: repeating the same value pushes or pops nothing.
    if (on == mWaitCursor) return;
    mWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
