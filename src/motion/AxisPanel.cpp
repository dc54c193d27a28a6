/*
 * Builds and runs the axis operation panel. build lays out one grid row per panel axis (or two
 * stacked pairs), filters every button's events, wires the buttons to the HandDriveWiring object
 * and leaves every slot disabled. SetAxes swaps in a fresh CControlAxis through the shared
 * CHandDriveInput, assigns axes slot by slot and enables a slot while its controller reports
 * Enabled. Window, button and block-size-box events reach the drive through eventFilter, and the
 * window hands its key events to KeyPress and KeyRelease. The panel is also the IControlAxisView
 * that the controller writes positions, units, states and block sizes into.
 */
#include "AxisPanel.h"

#include "app/ModCommonWidgets.h"
#include "app/VbConvert.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "motion/AxisStateMarker.h"
#include "motion/CControlAxis.h"
#include "motion/HandDriveKeys.h"
#include "motion/HandDriveWiring.h"
#include "motion/PositionText.h"
#include "motion/StopAllKeys.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Status text that ReadyForRun shows when a press is held, a blocking action runs or an axis is
// found moving.
const QString AxisPanel::kBusyForRunText = QStringLiteral("軸が駆動中です。停止してから開始してください。");

namespace {

// Side lengths in pixels of every motion and caption button and of the motion buttons' icons.
constexpr int kButtonSide = 32;
constexpr int kIconSide = 22;

// Object names with the index in parentheses, so each widget can be looked up by name;
// indexed("lblAxis", 2) gives "lblAxis(2)".
QString indexed(const char* name, int i) {
    return QLatin1String(name) + QStringLiteral("(%1)").arg(i);
}

QPushButton* motionButton(QWidget* parent, const QString& name, const QString& pictureKey) {
    return HandDriveWiring::MotionButton(parent, name, pictureKey, kButtonSide, kIconSide);
}

QPushButton* captionButton(QWidget* parent, const QString& name, const QString& caption) {
    return HandDriveWiring::CaptionButton(parent, name, caption, kButtonSide);
}

} // namespace

// mInput is handed to mDrive in the initialiser list, so mInput must stay declared before mDrive
// in the class to be constructed first. The lambda routes the drive's messages to showStatus,
// which forwards them to whatever sink SetStatusSink set later.
AxisPanel::AxisPanel(int axes, QWidget* window, const QString& windowName, QWidget* parent,
                     Arrangement arrangement)
    : QWidget(parent), mAxes(axes), mArrangement(arrangement), mWindow(window),
      mDrive(this, mInput, windowName, [this](const QString& text) { showStatus(text); }) {
    setObjectName(QStringLiteral("AxisPanel"));
    build();
    // With a window, its focus, hide, deactivation and blocking events come to eventFilter;
    // without one the panel watches nothing.
    if (mWindow) mWindow->installEventFilter(this);
}

AxisPanel::~AxisPanel() {
    // Deleted with its window without a closing: a held jog still gets its stop.
    mDrive.Shutdown();
}

// ---- layout: one row per panel axis (or two pairs, one under the other) ----

void AxisPanel::build() {
    // Picture keys per speed index s = 0..3; odd panel axes use the Up and Down pictures, even
    // ones Left and Right.
    static const char* const kLeft[] = {"MoveLeft1", "MoveLeft2", "MoveLeft3", "MoveLeft4"};
    static const char* const kRight[] = {"MoveRight1", "MoveRight2", "MoveRight3", "MoveRight4"};
    static const char* const kUp[] = {"MoveUp1", "MoveUp2", "MoveUp3", "MoveUp4"};
    static const char* const kDown[] = {"MoveDown1", "MoveDown2", "MoveDown3", "MoveDown4"};
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(6);
    const bool pairs = mArrangement == Arrangement::Pairs;
    for (int a = 0; a < mAxes; ++a) {
        const bool vertical = a % 2 == 1;
        // Two pairs: each pair's two rows under their name labels, the second pair below the
        // first (side by side the window would be wider than common screens).
        const int row = pairs ? 4 * (a / 2) + 2 * (a % 2) + 1 : a;
        int col = 0;
        if (pairs) {
            auto* name = new QLabel(this);
            name->setObjectName(indexed("lblAxisName", a));
            mAxisName.push_back(name);
            // The name label spans ten grid columns above its axis row.
            grid->addWidget(name, row - 1, 0, 1, 10);
        }
        auto* letter = new QLabel(HandDriveKeys::AxisLetter(a), this);
        letter->setObjectName(indexed("lblAxis", a));
        QFont bold = letter->font();
        bold.setBold(true);
        letter->setFont(bold);
        grid->addWidget(letter, row, col++);
        // Column 1 is a 4-pixel gap, so the F buttons start in column 2.
        grid->setColumnMinimumWidth(col++, 4);
        // F group left of the position (outermost speed first), B group right of it.
        for (int s = 0; s < 4; ++s)
            mMoveF.push_back(motionButton(this, indexed("cmdMoveF", 4 * a + s),
                                          QLatin1String(vertical ? kUp[s] : kLeft[s])));
        // The buttons are created in order s = 0..3, so their index is 4a+s, but placed from s = 3
        // down; for axis 0, cmdMoveF(3) lands in column 2 and cmdMoveF(0) in column 5, next to the
        // position. The B buttons mirror this with s = 0 nearest the position.
        for (int s = 3; s >= 0; --s)
            grid->addWidget(cmdMoveF(4 * a + s), row, col++);
        auto* position = new QLabel(this);
        position->setObjectName(indexed("lblPosition", a));
        position->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        HandDriveKeys::StyleReadout(position);
        // Wide enough for "-0000000.000" plus padding, so the label does not resize as the digits
        // change.
        position->setMinimumWidth(position->fontMetrics().horizontalAdvance(QStringLiteral("-0000000.000")) + 12);
        position->setMinimumHeight(position->fontMetrics().height() + 6);
        mPosition.push_back(position);
        // The current column becomes a 4-pixel gap and the position goes into the next one; the
        // unit and the marker follow in the two columns after it.
        grid->setColumnMinimumWidth(col, 4);
        grid->addWidget(position, row, ++col);
        auto* unit = new QLabel(this);
        unit->setObjectName(indexed("lblUnit", a));
        HandDriveKeys::StyleReadout(unit, 1.2);
        unit->setMinimumWidth(unit->fontMetrics().horizontalAdvance(QStringLiteral("ｍｍ")) + 4);
        mUnit.push_back(unit);
        grid->addWidget(unit, row, ++col);
        auto* marker = new AxisStateMarker(this, indexed("lblState", a));
        mMarker.push_back(marker);
        grid->addWidget(marker, row, ++col);
        // Leaves one empty column between the marker and the B buttons.
        ++col;
        for (int s = 0; s < 4; ++s) {
            auto* b = motionButton(this, indexed("cmdMoveB", 4 * a + s),
                                   QLatin1String(vertical ? kDown[s] : kRight[s]));
            mMoveB.push_back(b);
            grid->addWidget(b, row, col++);
        }
        grid->setColumnMinimumWidth(col++, 10);
        auto* reset = captionButton(this, indexed("cmdReset", a), QStringLiteral("座標値クリア"));
        mReset.push_back(reset);
        grid->addWidget(reset, row, col++);
        auto* returnR = captionButton(this, indexed("cmdReturnR", a), QStringLiteral("座標0に戻る"));
        mReturnR.push_back(returnR);
        grid->addWidget(returnR, row, col++);
        grid->setColumnMinimumWidth(col++, 10);
        // cmdBlockMove(2a) sits left of the size box and cmdBlockMove(2a+1) right of it, followed
        // by the block unit label.
        for (int k = 0; k < 2; ++k) {
            auto* b =
                motionButton(this, indexed("cmdBlockMove", 2 * a + k),
                             k == 0 ? QStringLiteral("MoveBlockLeft") : QStringLiteral("MoveBlockRight"));
            mBlockMove.push_back(b);
            if (k == 0) {
                grid->addWidget(b, row, col++);
                auto* box = new QLineEdit(this);
                box->setObjectName(indexed("txtBlockMoveSize", a));
                box->setAlignment(Qt::AlignRight);
                box->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
                // Seven characters typed; a longer stored size is shown whole.
                ModCommonWidgets::InstallBoxBehaviour(box, 0, 7);
                // The box's focus and key events go to eventFilter, which lets the drive store the
                // typed size.
                box->installEventFilter(this);
                mBlockSize.push_back(box);
                grid->addWidget(box, row, col++);
            } else {
                grid->addWidget(b, row, col++);
                auto* blockUnit = new QLabel(this);
                blockUnit->setObjectName(indexed("lblBlockUnit", a));
                blockUnit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("ｍｍｍ")) + 4);
                mBlockUnit.push_back(blockUnit);
                grid->addWidget(blockUnit, row, col++);
            }
        }
        grid->setColumnMinimumWidth(col++, 10);
        auto* home = motionButton(this, indexed("cmdReturnH", a), QStringLiteral("Home"));
        mReturnH.push_back(home);
        grid->addWidget(home, row, col++);
        auto* stop = motionButton(this, indexed("cmdStop", a), QStringLiteral("Stop"));
        mStop.push_back(stop);
        grid->addWidget(stop, row, col++);
    }
    // The stretch sits on a column past the last one used, so extra width collects at the right
    // instead of spreading the buttons apart.
    grid->setColumnStretch(grid->columnCount(), 1);

    // The key map and the stop of every axis of every controller.
    auto* bottom = new QHBoxLayout;
    mSpeed = HandDriveKeys::SpeedLabel(this);
    bottom->addWidget(mSpeed, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addSpacing(12);
    mKeyMap = HandDriveKeys::KeyMapLabel(mWindow, mAxes, this);
    bottom->addWidget(mKeyMap, 1);
    mStopAll = StopAllKeys::MakeButton(this);
    bottom->addWidget(mStopAll, 0, Qt::AlignRight | Qt::AlignVCenter);
    outer->addLayout(bottom);

    // Every panel button is filtered, so presses and releases reach ButtonEvent; a jog can then
    // end with the release of the press that started it.
    QList<QPushButton*> all;
    for (const auto* list : {&mMoveF, &mMoveB, &mBlockMove, &mReset, &mReturnR, &mReturnH, &mStop})
        for (QPushButton* b : *list)
            all << b;
    for (QPushButton* b : all)
        b->installEventFilter(this);

    mDrive.SetButtons(mMoveF, mMoveB, mStop);
    for (int a = 0; a < mAxes; ++a)
        mDrive.ConnectAxisButtons(a, cmdReset(a), cmdReturnR(a), cmdReturnH(a), cmdStop(a));
    for (int b = 0; b < 2 * mAxes; ++b)
        mDrive.ConnectBlockMove(b, cmdBlockMove(b));
    // Each slot stays disabled until SetAxes gives it an axis whose controller is connected.
    for (int a = 0; a < mAxes; ++a)
        setSlotEnabled(a, false);
    mDrive.RefreshToolTips(mAxes);
}

// ---- axes ----

IAxis* AxisPanel::Axis(int slot) const {
    // Null before the first SetAxes, and for a slot without an axis.
    const CControlAxis* ca = mInput.Control().get();
    return ca ? ca->Axis(slot) : nullptr;
}

void AxisPanel::setSlotEnabled(int a, bool enabled) {
    // When Reset and Stop already have the wanted state, the slot is treated as already set and
    // nothing is touched.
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
    // Clears the released state that KeyPress checks, so keys are taken again after an earlier
    // Release.
    mDrive.SetReleased(false);
    auto ca = std::make_shared<CControlAxis>();
    // A fresh controller per call, with one slot per panel axis, the drive's timer and this panel
    // as its view.
    ca->InitiateAxesCount(mAxes, mDrive.Timer1(), this);
    // A jog held on the previous controller ends first.
    mInput.SetControl(ca);
    for (int a = 0; a < mAxes; ++a) {
        // A shorter vector leaves the remaining slots empty; entries beyond the panel's axis count
        // are ignored.
        IAxis* axis = a < static_cast<int>(axes.size()) ? axes[static_cast<size_t>(a)] : nullptr;
        if (!axis) {
            lblPosition(a)->clear();
            lblUnit(a)->clear();
            mBlockUnit[static_cast<size_t>(a)]->clear();
            mMarker[static_cast<size_t>(a)]->Show(AxisState{});
            ModCommonWidgets::ShowStored(txtBlockMoveSize(a), QString());
            setSlotEnabled(a, false);
            continue;
        }
        // InitiateAxis already shows the unit and block size, so they appear even when the
        // controller is not connected.
        ca->InitiateAxis(a, axis);
        const IStageController* parent = axis->Parent();
        // An axis without a parent controller counts as not connected.
        const bool enabled = parent && parent->Enabled();
        setSlotEnabled(a, enabled);
        if (enabled) {
            showReadPosition(a, axis);
        } else {
            lblPosition(a)->clear();
            ShowAxisState(a, AxisState{});
        }
    }
    // The drive options may have changed since the panel was built.
    mDrive.RefreshToolTips(mAxes);
}

void AxisPanel::ShowPositions() {
    const std::shared_ptr<CControlAxis> ca = mInput.Control();
    // Before the first SetAxes there is nothing to refresh; slots without an axis or connection
    // keep what they show.
    if (!ca) return;
    for (int a = 0; a < mAxes; ++a) {
        IAxis* axis = ca->Axis(a);
        const IStageController* parent = axis ? axis->Parent() : nullptr;
        if (parent && parent->Enabled()) showReadPosition(a, axis);
    }
}

void AxisPanel::showReadPosition(int a, IAxis* axis) {
    // What the axis reports now; a position that cannot be read shows as none, not as 0.
    qint32 pulses = 0;
    if (!axis->QueryPosition(pulses)) {
        lblPosition(a)->clear();
        ShowAxisState(a, AxisState{});
        return;
    }
    // Pulses times the step per pulse gives the position in the axis unit; for example, 1500
    // pulses at a step of 0.002 read 3.
    lblPosition(a)->setText(PositionText::Text(pulses * axis->StepPerPulse(), axis->StepPerPulse()));
    ShowAxisState(a, axis->State());
}

void AxisPanel::Release() {
    mDrive.Release();
}

void AxisPanel::InputLost() {
    mDrive.InputLost();
}

bool AxisPanel::RequestClose() {
    return mDrive.RequestClose();
}

bool AxisPanel::ReadyForRun() {
    // Without a controller nothing of this panel can be moving, so another driver may start.
    if (!mInput.Control()) return true;
    // A press that still holds ends here: the run drives the axes from now on.
    InputLost();
    // Starts as moving, and any exception while asking also counts as moving, so a failed query
    // refuses the run instead of starting it over axes that may still be running.
    bool moving = true;
    try {
        moving = mInput.BlockingDepth() > 0 || mInput.IsHeld() || mInput.Control()->IsExistMoveAxis();
    } catch (...) {
        moving = true;
    }
    if (moving) {
        showStatus(kBusyForRunText);
        mDrive.StartStatusRefresh();
    }
    return !moving;
}

void AxisPanel::showStatus(const QString& text) {
    // Without a sink the message is dropped.
    if (mStatusSink) mStatusSink(text);
}

bool AxisPanel::eventFilter(QObject* watched, QEvent* e) {
    // The window's events are never consumed; each of these means the window may no longer see a
    // key or button release, so the drive is told it was interrupted.
    if (watched == mWindow) {
        switch (e->type()) {
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
            mDrive.Interrupted();
            break;
        default:
            break;
        }
        return false;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        // Only the block-size boxes are handled; the position in mBlockSize is the panel axis the
        // box belongs to.
        const auto it = std::find(mBlockSize.begin(), mBlockSize.end(), edit);
        if (it == mBlockSize.end()) return false;
        // Left as it was shown, the box stores nothing: the size stays what the axis holds.
        if (e->type() == QEvent::FocusOut && !ModCommonWidgets::IsEdited(edit)) return false;
        return mDrive.BlockSizeEvent(edit, static_cast<int>(it - mBlockSize.begin()), e, true);
    }
    // Everything else filtered here (the panel buttons) goes to the drive together with the
    // window.
    return mDrive.ButtonEvent(watched, e, mWindow);
}

// ---- keys ----

bool AxisPanel::KeyPress(QKeyEvent* e) {
    // After Release, keys are left to the window.
    if (mDrive.Released()) return false;
    // A negative axis means the modifier combination picks no panel axis.
    const int axis = HandDriveKeys::AxisOf(e->modifiers(), mAxes);
    const int key = HandDriveKeys::Unshifted(e->key());
    if (axis < 0 || !HandDriveKeys::IsMapped(key)) return false;
    // Accepted before the held and enabled checks, so a mapped key is consumed even when it does
    // nothing.
    e->accept();
    // From a handled key-down until the next key-up further key-downs are ignored.
    if (mInput.IsHeld() && mInput.HeldSource() == CHandDriveInput::Source::Key) return true;
    // A slot whose controls are disabled (no axis, controller not connected) takes no key.
    if (cmdStop(axis)->isEnabled()) mDrive.KeyAction(axis, key);
    // Refreshed after every mapped key, because keys 1..4 change the speed index.
    mSpeed->setText(HandDriveKeys::SpeedText(mDrive.KeySpeedIndex()));
    return true;
}

bool AxisPanel::KeyRelease(QKeyEvent* e) {
    // While something is held, auto-repeat releases are swallowed so they do not end the jog; the
    // repeated presses are dropped by the held check in KeyPress.
    if (e->isAutoRepeat()) return mInput.IsHeld();
    // A key release only ends a press that a key started; a jog held on a button is left alone.
    if (!mInput.IsHeld() || mInput.HeldSource() != CHandDriveInput::Source::Key) return false;
    e->accept();
    mDrive.KeyRelease();
    return true;
}

// ---- IControlAxisView ----

void AxisPanel::ShowPositionText(int slot, const QString& text) {
    // Slots outside the panel's axes are ignored here and in the other view methods below.
    if (slot >= 0 && slot < mAxes) lblPosition(slot)->setText(text);
}

void AxisPanel::ShowUnitText(int slot, const QString& text) {
    if (slot < 0 || slot >= mAxes) return;
    lblUnit(slot)->setText(text);
    // The unit is also shown beside the block-size box.
    mBlockUnit[static_cast<size_t>(slot)]->setText(text);
}

void AxisPanel::ShowAxisState(int slot, const AxisState& state) {
    if (slot < 0 || slot >= mAxes) return;
    mMarker[static_cast<size_t>(slot)]->Show(state);
    // The drive is told after each state shown.
    mDrive.AxisStateShown();
}

QString AxisPanel::BlockSizeText(int slot) const {
    return slot >= 0 && slot < mAxes ? txtBlockMoveSize(slot)->text() : QString();
}

void AxisPanel::ShowBlockSizeText(int slot, const QString& text) {
    // ShowStored puts the stored size into the box, so a later focus-out without edits stores
    // nothing.
    if (slot >= 0 && slot < mAxes) ModCommonWidgets::ShowStored(txtBlockMoveSize(slot), text);
}

void AxisPanel::SetWaitCursor(bool on) {
    mDrive.SetWaitCursor(on);
}
