#include "AxisPanel.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "motion/CControlAxis.h"
#include "motion/HandDriveKeys.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

const QString AxisPanel::kBusyForRunText = QStringLiteral("軸が駆動中です。停止してから開始してください。");

namespace {

constexpr int kButtonSide = 32;
constexpr int kIconSide = 22;

QString indexed(const char* name, int i) {
    return QLatin1String(name) + QStringLiteral("(%1)").arg(i);
}

QPushButton* motionButton(QWidget* parent, const QString& name, const QString& pictureKey) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    // Reachable by Tab, not focused by a click: a click leaves the key map with the window.
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedSize(kButtonSide, kButtonSide);
    b->setIconSize(QSize(kIconSide, kIconSide));
    b->setIcon(Pictures::Icon(QStringLiteral("imlAxisControl"), pictureKey));
    return b;
}

QPushButton* captionButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumHeight(kButtonSide);
    return b;
}

CSystem& settings() {
    if (!gSystem) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gSystem;
}

// The direction tables hold entries for the first two panel axes; a panel axis a uses a mod 2.
const QString& directionOf(const CSystem::DirectionTable& table, int axis) {
    return table.at(static_cast<size_t>(axis % 2));
}

} // namespace

AxisPanel::AxisPanel(int axes, QWidget* window, const QString& windowName, QWidget* parent)
    : QWidget(parent), mAxes(axes), mWindow(window), mWindowName(windowName) {
    setObjectName(QStringLiteral("AxisPanel"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this,
            [this] { handle(QStringLiteral("  Timer1_Timer"), StopTimer, [this] { mInput.Tick(); }); });
    tmrStatus = new QTimer(this);
    tmrStatus->setInterval(CControlAxis::kRefreshIntervalMs);
    connect(tmrStatus, &QTimer::timeout, this, [this] {
        try {
            mInput.RefreshStatus();
        } catch (...) {
        }
        if (mInput.StatusText().isEmpty()) tmrStatus->stop();
    });
    mTracker = new HandDriveKeys::PressTracker(this);
    mInput.SetPressProbe([this](CHandDriveInput::Source source) {
        return source == CHandDriveInput::Source::Key ? mTracker->keyDown : mTracker->buttonDown;
    });
    mInput.SetStatusSink([this](const QString& text) { showStatus(text); });
    build();
    if (mWindow) mWindow->installEventFilter(this);
}

AxisPanel::~AxisPanel() {
    // Deleted with its window without a closing: a held jog still gets its stop.
    try {
        mReleased = true;
        mInput.InputLost();
    } catch (...) {
    }
    Timer1->stop();
    SetWaitCursor(false);
}

// ---- layout: one row per panel axis ----

void AxisPanel::build() {
    static const char* const kLeft[] = {"MoveLeft1", "MoveLeft2", "MoveLeft3", "MoveLeft4"};
    static const char* const kRight[] = {"MoveRight1", "MoveRight2", "MoveRight3", "MoveRight4"};
    static const char* const kUp[] = {"MoveUp1", "MoveUp2", "MoveUp3", "MoveUp4"};
    static const char* const kDown[] = {"MoveDown1", "MoveDown2", "MoveDown3", "MoveDown4"};
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(6);
    const int positionWidth = fontMetrics().horizontalAdvance(QStringLiteral("-0000000000.000")) + 12;
    for (int a = 0; a < mAxes; ++a) {
        const bool vertical = a % 2 == 1;
        int col = 0;
        // F group left of the position (outermost speed first), B group right of it.
        for (int s = 0; s < 4; ++s)
            mMoveF.push_back(motionButton(this, indexed("cmdMoveF", 4 * a + s),
                                          QLatin1String(vertical ? kUp[s] : kLeft[s])));
        for (int s = 3; s >= 0; --s)
            grid->addWidget(cmdMoveF(4 * a + s), a, col++);
        auto* position = new QLabel(this);
        position->setObjectName(indexed("lblPosition", a));
        position->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        position->setMinimumWidth(positionWidth);
        position->setMinimumHeight(fontMetrics().height() + 8);
        mPosition.push_back(position);
        grid->setColumnMinimumWidth(col, 4);
        grid->addWidget(position, a, ++col);
        auto* unit = new QLabel(this);
        unit->setObjectName(indexed("lblUnit", a));
        unit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("ｍｍｍ")) + 4);
        mUnit.push_back(unit);
        grid->addWidget(unit, a, ++col);
        ++col;
        for (int s = 0; s < 4; ++s) {
            auto* b = motionButton(this, indexed("cmdMoveB", 4 * a + s),
                                   QLatin1String(vertical ? kDown[s] : kRight[s]));
            mMoveB.push_back(b);
            grid->addWidget(b, a, col++);
        }
        grid->setColumnMinimumWidth(col++, 10);
        auto* reset = captionButton(this, indexed("cmdReset", a), QStringLiteral("座標値クリア"));
        mReset.push_back(reset);
        grid->addWidget(reset, a, col++);
        auto* returnR = captionButton(this, indexed("cmdReturnR", a), QStringLiteral("座標0に戻る"));
        mReturnR.push_back(returnR);
        grid->addWidget(returnR, a, col++);
        grid->setColumnMinimumWidth(col++, 10);
        for (int k = 0; k < 2; ++k) {
            auto* b =
                motionButton(this, indexed("cmdBlockMove", 2 * a + k),
                             k == 0 ? QStringLiteral("MoveBlockLeft") : QStringLiteral("MoveBlockRight"));
            mBlockMove.push_back(b);
            if (k == 0) {
                grid->addWidget(b, a, col++);
                auto* box = new QLineEdit(this);
                box->setObjectName(indexed("txtBlockMoveSize", a));
                box->setMaxLength(7);
                box->setAlignment(Qt::AlignRight);
                box->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
                box->installEventFilter(this);
                mBlockSize.push_back(box);
                grid->addWidget(box, a, col++);
            } else {
                grid->addWidget(b, a, col++);
            }
        }
        grid->setColumnMinimumWidth(col++, 10);
        auto* home = motionButton(this, indexed("cmdReturnH", a), QStringLiteral("Home"));
        mReturnH.push_back(home);
        grid->addWidget(home, a, col++);
        auto* stop = motionButton(this, indexed("cmdStop", a), QStringLiteral("Stop"));
        mStop.push_back(stop);
        grid->addWidget(stop, a, col++);
    }
    grid->setColumnStretch(grid->columnCount(), 1);

    QList<QPushButton*> all;
    for (const auto* list : {&mMoveF, &mMoveB, &mBlockMove, &mReset, &mReturnR, &mReturnH, &mStop})
        for (QPushButton* b : *list)
            all << b;
    for (QPushButton* b : all)
        b->installEventFilter(this);

    for (int a = 0; a < mAxes; ++a) {
        connect(cmdReset(a), &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReset_Click"), NormalCursor,
                   [this, a] { mInput.ClickInstant([a](CControlAxis& ca) { ca.Reset(a); }); });
        });
        connect(cmdReturnR(a), &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReturnR_Click"), StopTimer | NormalCursor,
                   [this, a] { mInput.Click([a](CControlAxis& ca) { ca.ReturnR(a); }); });
        });
        connect(cmdReturnH(a), &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReturnH_Click"), StopTimer | NormalCursor,
                   [this, a] { mInput.Click([a](CControlAxis& ca) { ca.ReturnH(a); }); });
        });
        connect(cmdStop(a), &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdStop_Click"), StopTimer | NormalCursor,
                   [this, a] { mInput.Stop(a); });
        });
    }
    for (int b = 0; b < 2 * mAxes; ++b) {
        connect(cmdBlockMove(b), &QPushButton::clicked, this, [this, b] {
            handle(QStringLiteral("  cmdBlockMove_Click"), StopTimer | NormalCursor, [this, b] {
                const int a = b / 2;
                const CSystem& s = settings();
                const QString direction =
                    directionOf(b % 2 == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
                mInput.Click([a, direction](CControlAxis& ca) { ca.BlockMove(a, direction); });
            });
        });
    }
    for (int a = 0; a < mAxes; ++a)
        setSlotEnabled(a, false);
}

// ---- axes ----

IAxis* AxisPanel::Axis(int slot) const {
    const CControlAxis* ca = mInput.Control().get();
    return ca ? ca->Axis(slot) : nullptr;
}

void AxisPanel::setSlotEnabled(int a, bool enabled) {
    if (cmdReset(a)->isEnabled() == enabled && cmdStop(a)->isEnabled() == enabled) return;
    for (QWidget* w : std::initializer_list<QWidget*>{cmdReset(a), cmdReturnR(a), cmdBlockMove(2 * a),
                                                      cmdBlockMove(2 * a + 1), cmdReturnH(a), cmdStop(a),
                                                      txtBlockMoveSize(a)})
        w->setEnabled(enabled);
    for (int s = 0; s < 4; ++s) {
        cmdMoveF(4 * a + s)->setEnabled(enabled);
        cmdMoveB(4 * a + s)->setEnabled(enabled);
    }
}

void AxisPanel::SetAxes(const std::vector<IAxis*>& axes) {
    mReleased = false;
    auto ca = std::make_shared<CControlAxis>();
    ca->InitiateAxesCount(mAxes, Timer1, this);
    // A jog held on the previous controller ends first.
    mInput.SetControl(ca);
    for (int a = 0; a < mAxes; ++a) {
        IAxis* axis = a < static_cast<int>(axes.size()) ? axes[static_cast<size_t>(a)] : nullptr;
        if (!axis) {
            lblPosition(a)->clear();
            lblUnit(a)->clear();
            txtBlockMoveSize(a)->clear();
            setSlotEnabled(a, false);
            continue;
        }
        ca->InitiateAxis(a, axis);
        const IStageController* parent = axis->Parent();
        const bool enabled = parent && parent->Enabled();
        setSlotEnabled(a, enabled);
        if (enabled)
            lblPosition(a)->setText(VbConvert::FormatNumber(axis->GetPositionByUnit()));
        else
            lblPosition(a)->clear();
    }
}

void AxisPanel::ShowPositions() {
    const std::shared_ptr<CControlAxis> ca = mInput.Control();
    if (!ca) return;
    for (int a = 0; a < mAxes; ++a) {
        IAxis* axis = ca->Axis(a);
        const IStageController* parent = axis ? axis->Parent() : nullptr;
        if (parent && parent->Enabled())
            lblPosition(a)->setText(VbConvert::FormatNumber(axis->GetPositionByUnit()));
    }
}

void AxisPanel::Release() {
    mReleased = true;
    try {
        mInput.InputLost();
    } catch (...) {
    }
    Timer1->stop();
    tmrStatus->stop();
    SetWaitCursor(false);
    mInput.SetControl(nullptr);
}

// ---- handlers ----

void AxisPanel::handle(const QString& handler, int restore, const std::function<void()>& body) {
    if (!mInput.Control()) return;
    // Keep the controller alive for the whole call; notice when a nested wait let the panel go.
    const std::shared_ptr<CControlAxis> keep = mInput.Control();
    QPointer<AxisPanel> self(this);
    try {
        body();
    } catch (const std::exception& e) {
        if (self) {
            if (restore & StopTimer) Timer1->stop();
            if (restore & NormalCursor) SetWaitCursor(false);
        }
        ModCommon::ShowErrorReport(mWindowName + handler, e);
    }
}

bool AxisPanel::jogButton(QObject* o, int* group, int* index) const {
    for (int i = 0; i < 4 * mAxes; ++i) {
        if (o == cmdMoveF(i) || o == cmdMoveB(i)) {
            *group = o == cmdMoveF(i) ? 0 : 1;
            *index = i;
            return true;
        }
    }
    return false;
}

void AxisPanel::jogPress(int group, int index, Qt::MouseButton button) {
    if (mInput.IsHeld()) return; // a second mouse button on the same press, or a key holds
    handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseDown") : QStringLiteral("  cmdMoveB_MouseDown"),
           RestoreNothing, [this, group, index, button] {
               const int a = index / 4;
               const CSystem& s = settings();
               const QString direction = directionOf(group == 0 ? s.DirectionButtonF : s.DirectionButtonB, a);
               mTracker->button = button;
               mTracker->buttonDown = true;
               mInput.PressJog(CHandDriveInput::Source::Button, a, index % 4, direction);
           });
}

void AxisPanel::jogRelease(int group) {
    if (!mInput.IsHeld() || mInput.HeldSource() != CHandDriveInput::Source::Button) return;
    handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseUp") : QStringLiteral("  cmdMoveB_MouseUp"),
           StopTimer, [this] { mInput.Release(CHandDriveInput::Source::Button); });
}

void AxisPanel::InputLost() {
    try {
        mInput.InputLost();
    } catch (...) {
    }
}

bool AxisPanel::RequestClose() {
    bool mayClose = false;
    try {
        mayClose = mInput.RequestClose();
    } catch (...) {
        mayClose = false;
    }
    // The status line says why; it clears once the axes are found stopped.
    if (!mayClose && !mInput.StatusText().isEmpty()) tmrStatus->start();
    return mayClose;
}

bool AxisPanel::ReadyForRun() {
    if (!mInput.Control()) return true;
    // A press that still holds ends here: the run drives the axes from now on.
    InputLost();
    bool moving = true;
    try {
        moving = mInput.BlockingDepth() > 0 || mInput.IsHeld() || mInput.Control()->IsExistMoveAxis();
    } catch (...) {
        moving = true;
    }
    if (moving) {
        showStatus(kBusyForRunText);
        tmrStatus->start();
    }
    return !moving;
}

void AxisPanel::showStatus(const QString& text) {
    if (mStatusSink) mStatusSink(text);
}

bool AxisPanel::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (watched == mWindow) {
        switch (t) {
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
            ++mInterruptions;
            InputLost();
            break;
        default:
            break;
        }
        return false;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        const auto it = std::find(mBlockSize.begin(), mBlockSize.end(), edit);
        if (it == mBlockSize.end()) return false;
        const int a = static_cast<int>(it - mBlockSize.begin());
        if (t == QEvent::FocusIn) {
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        } else if (t == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                handle(QStringLiteral("  txtBlockMoveSize_LostFocus"), RestoreNothing, [this, a] {
                    // A refused size has shown its message: the press that moved the focus ends there.
                    if (!mInput.Control()->SetBlockMoveSize(a)) ++mInterruptions;
                });
        } else if (t == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f &&
                ModCommon::FilterNumericKey(0, text.at(0).unicode()) == 0)
                return true;
        }
        return false;
    }
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || mReleased) return false;
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        if (mWindow && !mWindow->hasFocus()) {
            const quint64 before = mInterruptions;
            mWindow->setFocus(Qt::MouseFocusReason);
            // Leaving the block-size box may have shown a message: the press ended there and
            // starts nothing, except a stop, which acts at once.
            if (mInterruptions != before) {
                for (int a = 0; a < mAxes; ++a)
                    if (watched == cmdStop(a))
                        handle(QStringLiteral("  cmdStop_Click"), StopTimer | NormalCursor,
                               [this, a] { mInput.Stop(a); });
                return true;
            }
        }
        int group = 0, index = 0;
        if (jogButton(watched, &group, &index))
            jogPress(group, index, static_cast<QMouseEvent*>(e)->button());
    } else if (t == QEvent::MouseButtonRelease) {
        int group = 0, index = 0;
        if (jogButton(watched, &group, &index)) jogRelease(group);
    }
    return false;
}

// ---- keys ----

bool AxisPanel::KeyPress(QKeyEvent* e) {
    if (mReleased) return false;
    const int axis = HandDriveKeys::AxisOf(e->modifiers(), mAxes);
    const int key = HandDriveKeys::Unshifted(e->key());
    if (axis < 0 || !HandDriveKeys::IsMapped(key)) return false;
    e->accept();
    // From a handled key-down until the next key-up further key-downs are ignored.
    if (mInput.IsHeld() && mInput.HeldSource() == CHandDriveInput::Source::Key) return true;
    keyAction(axis, key);
    return true;
}

void AxisPanel::keyAction(int axis, int key) {
    // A slot whose controls are disabled (no axis, controller not connected) takes no key.
    if (!cmdStop(axis)->isEnabled()) return;
    handle(QStringLiteral(" Form_KeyDown"), RestoreNothing, [this, axis, key] {
        const CSystem& s = settings();
        // Down from here until a release anywhere in the application.
        mTracker->keyDown = true;
        HandDriveKeys::Press(mInput, axis, key, &mKeySpeedIndex, directionOf(s.DirectionKeyF, axis),
                             directionOf(s.DirectionKeyB, axis));
    });
}

bool AxisPanel::KeyRelease(QKeyEvent* e) {
    if (e->isAutoRepeat()) return mInput.IsHeld();
    if (!mInput.IsHeld() || mInput.HeldSource() != CHandDriveInput::Source::Key) return false;
    e->accept();
    try {
        mInput.Release(CHandDriveInput::Source::Key);
    } catch (...) {
    }
    return true;
}

// ---- IControlAxisView ----

void AxisPanel::ShowPositionText(int slot, const QString& text) {
    if (slot >= 0 && slot < mAxes) lblPosition(slot)->setText(text);
}

void AxisPanel::ShowUnitText(int slot, const QString& text) {
    if (slot >= 0 && slot < mAxes) lblUnit(slot)->setText(text);
}

QString AxisPanel::BlockSizeText(int slot) const {
    return slot >= 0 && slot < mAxes ? txtBlockMoveSize(slot)->text() : QString();
}

void AxisPanel::ShowBlockSizeText(int slot, const QString& text) {
    if (slot >= 0 && slot < mAxes) txtBlockMoveSize(slot)->setText(text);
}

void AxisPanel::SetWaitCursor(bool on) {
    if (on == mWaitCursor) return;
    mWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
