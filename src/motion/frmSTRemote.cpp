/*
 * Implements the two-axis hand-drive window for one stage controller. buildControls lays out a
 * cross of jog buttons around a home-all button, a readout, block and home/stop controls per axis,
 * target boxes, the key map and a status line. It starts with the axis controls disabled. Button
 * and box events are routed through this window's eventFilter to mDrive, and keys reach mDrive
 * only while the window itself has the focus. At the first show, Form_Load fills the controller
 * list and reselects the bound controller. Selecting one builds a fresh CControlAxis, hands it to
 * mInput and enables the controls. The CControlAxis then writes positions, units and states back
 * through the IControlAxisView methods. A close is refused while mDrive says the controller is
 * busy.
 */
#include "frmSTRemote.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/VbError.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/ModDevice.h"
#include "motion/AxisStateMarker.h"
#include "motion/CControlAxis.h"
#include "motion/HandDriveKeys.h"
#include "motion/KeyReference.h"
#include "motion/StopAllKeys.h"
#include "ui/Pictures.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kWindow = QStringLiteral("frmSTRemote");
constexpr int kButtonSide = 36;
constexpr int kIconSide = 24;

// Both helpers pass this window's fixed button and icon sizes.
QPushButton* motionButton(QWidget* parent, const QString& name, const QString& pictureKey) {
    return HandDriveWiring::MotionButton(parent, name, pictureKey, kButtonSide, kIconSide);
}

QPushButton* captionButton(QWidget* parent, const QString& name, const QString& caption) {
    return HandDriveWiring::CaptionButton(parent, name, caption, kButtonSide);
}

// For example, indexed("cmdMoveF", 5) gives "cmdMoveF_5".
QString indexed(const char* name, int i) {
    return QLatin1String(name) + QStringLiteral("_%1").arg(i);
}

} // namespace

// The status callback passes the texts from mDrive to lblStatus.
frmSTRemote::frmSTRemote(QWidget* parent)
    : QDialog(parent), mDrive(this, mInput, kWindow, [this](const QString& text) { showStatus(text); }) {
    setObjectName(kWindow);
    setWindowTitle(QStringLiteral("手動駆動"));
    // The window itself takes the keyboard focus: that is where the key map acts.
    setFocusPolicy(Qt::StrongFocus);
    buildControls();
    // F1 lists the keys for two axes.
    KeyReference::AddAction(this, nullptr, [] { return 2; });
}

frmSTRemote::~frmSTRemote() {
    // Deleted without being closed: a held jog still gets its stop.
    mDrive.Shutdown();
}

// ---- layout ----

void frmSTRemote::buildControls() {
    // SetFixedSize: the window follows the size of its layout and cannot be resized by hand.
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setSpacing(10);

    auto* top = new QHBoxLayout;
    lblST = new QLabel(QStringLiteral("コントローラ "), this);
    // MakeButton also installs the application-wide stop-key filter once.
    cmdStopAll = StopAllKeys::MakeButton(this);
    lblST->setObjectName(QStringLiteral("lblST"));
    cmbST = new QComboBox(this);
    cmbST->setObjectName(QStringLiteral("cmbST"));
    cmbST->setMinimumWidth(220);
    cmbST->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblST->setBuddy(cmbST);
    top->addWidget(lblST);
    top->addWidget(cmbST, 1);
    top->addSpacing(12);
    top->addWidget(cmdStopAll);
    root->addLayout(top);

    // Jog buttons: F group left of / above the centre, B group right of / below; index 0 of a
    // speed group lies next to the centre.
    static const char* const kLeft[] = {"MoveLeft1", "MoveLeft2", "MoveLeft3", "MoveLeft4"};
    static const char* const kRight[] = {"MoveRight1", "MoveRight2", "MoveRight3", "MoveRight4"};
    static const char* const kUp[] = {"MoveUp1", "MoveUp2", "MoveUp3", "MoveUp4"};
    static const char* const kDown[] = {"MoveDown1", "MoveDown2", "MoveDown3", "MoveDown4"};
    // i 0 to 3 are the first axis's speeds s, with left and right pictures. i 4 to 7 are the
    // second axis's, with up and down pictures.
    for (int i = 0; i < 8; ++i) {
        const int s = i % 4;
        const bool first = i < 4;
        cmdMoveF[static_cast<size_t>(i)] =
            motionButton(this, indexed("cmdMoveF", i), QLatin1String(first ? kLeft[s] : kUp[s]));
        cmdMoveB[static_cast<size_t>(i)] =
            motionButton(this, indexed("cmdMoveB", i), QLatin1String(first ? kRight[s] : kDown[s]));
    }
    cmdReturnHAll = motionButton(this, QStringLiteral("cmdReturnHAll"), QStringLiteral("Home"));
    cmdReturnHAll->setToolTip(QStringLiteral("両軸機械原点復帰"));

    auto* cross = new QGridLayout;
    cross->setSpacing(2);
    for (int s = 0; s < 4; ++s) {
        // Home sits at the centre (4,4). For s = 0, F_0 goes to row 4, column 3, and B_0 to column
        // 5. F_4 goes above the centre at row 3 and B_4 below it at row 5. s = 3 reaches columns
        // or rows 0 and 8, so the cross spans nine cells each way.
        cross->addWidget(cmdMoveF[static_cast<size_t>(s)], 4, 3 - s);
        cross->addWidget(cmdMoveB[static_cast<size_t>(s)], 4, 5 + s);
        cross->addWidget(cmdMoveF[static_cast<size_t>(4 + s)], 3 - s, 4);
        cross->addWidget(cmdMoveB[static_cast<size_t>(4 + s)], 5 + s, 4);
    }
    cross->addWidget(cmdReturnHAll, 4, 4);

    // Per-axis controls.
    QFont readout = font();
    readout.setPointSizeF(readout.pointSizeF() * 1.5);
    readout.setBold(true);
    // Wide enough for "-0000000.000" in the readout font, plus 12 pixels, so the labels do not
    // change width as the digits change.
    const int positionWidth = QFontMetrics(readout).horizontalAdvance(QStringLiteral("-0000000.000")) + 12;
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        lblPosition[ai] = new QLabel(this);
        lblPosition[ai]->setObjectName(indexed("lblPosition", a));
        lblPosition[ai]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        lblPosition[ai]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        HandDriveKeys::StyleReadout(lblPosition[ai]);
        lblPosition[ai]->setMinimumWidth(positionWidth);
        lblPosition[ai]->setMinimumHeight(lblPosition[ai]->fontMetrics().height() + 6);
        lblUnit[ai] = new QLabel(this);
        lblUnit[ai]->setObjectName(indexed("lblUnit", a));
        HandDriveKeys::StyleReadout(lblUnit[ai], 1.2);
        lblUnit[ai]->setMinimumWidth(lblUnit[ai]->fontMetrics().horizontalAdvance(QStringLiteral("ｍｍ")) + 4);
        lblAxis[ai] = new QLabel(HandDriveKeys::AxisLetter(a), this);
        lblAxis[ai]->setObjectName(indexed("lblAxis", a));
        QFont bold = lblAxis[ai]->font();
        bold.setBold(true);
        lblAxis[ai]->setFont(bold);
        lblBlockUnit[ai] = new QLabel(this);
        lblBlockUnit[ai]->setObjectName(indexed("lblBlockUnit", a));
        lblBlockUnit[ai]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("ｍｍｍ")) + 4);
        // One state marker per axis, shown by ShowAxisState.
        mMarker[ai] = new AxisStateMarker(this, indexed("lblState", a));
        txtTarget[ai] = new QLineEdit(this);
        txtTarget[ai]->setObjectName(indexed("txtTarget", a));
        txtTarget[ai]->setAlignment(Qt::AlignRight);
        txtTarget[ai]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("-00000.0000")) + 14);
        txtTarget[ai]->setToolTip(HandDriveKeys::AxisLetter(a) +
                                  QStringLiteral("軸の移動先（絶対位置）。Enterで移動します。"));
        lblTargetUnit[ai] = new QLabel(this);
        lblTargetUnit[ai]->setObjectName(indexed("lblTargetUnit", a));
        lblTargetUnit[ai]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("ｍｍｍ")) + 4);
        cmdMoveTo[ai] = captionButton(this, indexed("cmdMoveTo", a), QStringLiteral("移動"));
        cmdMoveTo[ai]->setToolTip(HandDriveKeys::AxisLetter(a) +
                                  QStringLiteral("軸を入力した位置へ移動します（入力欄でEnter）。"));
        cmdReset[ai] = captionButton(this, indexed("cmdReset", a), QStringLiteral("座標値クリア"));
        cmdReturnR[ai] = captionButton(this, indexed("cmdReturnR", a), QStringLiteral("座標値0に戻る"));
        for (int k = 0; k < 2; ++k) {
            // Axis 0 gets block buttons 0 and 1, and axis 1 gets 2 and 3. k = 0 takes the
            // left-pointing picture.
            const int b = 2 * a + k;
            cmdBlockMove[static_cast<size_t>(b)] =
                motionButton(this, indexed("cmdBlockMove", b),
                             k == 0 ? QStringLiteral("MoveBlockLeft") : QStringLiteral("MoveBlockRight"));
        }
        txtBlockMoveSize[ai] = new QLineEdit(this);
        txtBlockMoveSize[ai]->setObjectName(indexed("txtBlockMoveSize", a));
        txtBlockMoveSize[ai]->setAlignment(Qt::AlignRight);
        txtBlockMoveSize[ai]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")) + 14);
        txtBlockMoveSize[ai]->setFixedHeight(kButtonSide - 6);
        // Seven characters typed; a longer stored size is shown whole.
        ModCommonWidgets::InstallBoxBehaviour(txtBlockMoveSize[ai], 0, 7);
        // The box's focus and key events go through this window's eventFilter to
        // mDrive.BlockSizeEvent.
        txtBlockMoveSize[ai]->installEventFilter(this);
        cmdReturnH[ai] = motionButton(this, indexed("cmdReturnH", a), QStringLiteral("Home"));
        cmdStop[ai] = motionButton(this, indexed("cmdStop", a), QStringLiteral("Stop"));
    }

    // The second axis: a column beside the cross.
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* pos1 = new QHBoxLayout;
    pos1->addWidget(lblAxis[1]);
    pos1->addWidget(lblPosition[1], 1);
    pos1->addWidget(lblUnit[1]);
    column->addLayout(pos1);
    // The second axis's marker stands right-aligned under its readout.
    column->addWidget(mMarker[1], 0, Qt::AlignRight);
    column->addWidget(cmdReset[1]);
    column->addWidget(cmdReturnR[1]);
    column->addSpacing(6);
    // Its block buttons left and right of its block-size box, as their pictures point.
    auto* block1 = new QHBoxLayout;
    block1->addStretch();
    block1->addWidget(cmdBlockMove[2]);
    block1->addWidget(txtBlockMoveSize[1]);
    block1->addWidget(cmdBlockMove[3]);
    block1->addWidget(lblBlockUnit[1]);
    block1->addStretch();
    column->addLayout(block1);
    column->addSpacing(6);
    auto* homeStop1 = new QHBoxLayout;
    homeStop1->addStretch();
    homeStop1->addWidget(cmdReturnH[1]);
    homeStop1->addWidget(cmdStop[1]);
    homeStop1->addStretch();
    column->addLayout(homeStop1);
    column->addStretch();

    auto* middle = new QHBoxLayout;
    middle->setSpacing(16);
    middle->addLayout(cross);
    middle->addLayout(column);
    root->addLayout(middle);

    // The first axis: a row below.
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(lblAxis[0]);
    row->addWidget(lblPosition[0], 1);
    row->addWidget(lblUnit[0]);
    row->addWidget(mMarker[0]);
    row->addSpacing(6);
    row->addWidget(cmdReset[0]);
    row->addWidget(cmdReturnR[0]);
    row->addSpacing(6);
    row->addWidget(cmdBlockMove[0]);
    row->addWidget(txtBlockMoveSize[0]);
    row->addWidget(cmdBlockMove[1]);
    row->addWidget(lblBlockUnit[0]);
    row->addSpacing(6);
    row->addWidget(cmdReturnH[0]);
    row->addWidget(cmdStop[0]);
    root->addLayout(row);

    // Go to a position: per axis an absolute target in its unit.
    auto* go = new QHBoxLayout;
    go->setSpacing(4);
    auto* goCaption = new QLabel(QStringLiteral("移動先"), this);
    goCaption->setObjectName(QStringLiteral("lblTarget"));
    go->addWidget(goCaption);
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        go->addSpacing(10);
        auto* letter = new QLabel(HandDriveKeys::AxisLetter(a), this);
        letter->setFont(lblAxis[ai]->font());
        go->addWidget(letter);
        go->addWidget(txtTarget[ai]);
        go->addWidget(lblTargetUnit[ai]);
        go->addWidget(cmdMoveTo[ai]);
    }
    go->addStretch();
    root->addLayout(go);

    // The key map, in one line; Esc stops every axis here, as the line says.
    auto* keys = new QHBoxLayout;
    lblKeySpeed = HandDriveKeys::SpeedLabel(this);
    keys->addWidget(lblKeySpeed, 0, Qt::AlignLeft | Qt::AlignVCenter);
    keys->addSpacing(12);
    lblKeyMap = HandDriveKeys::KeyMapLabel(this, 2, this);
    keys->addWidget(lblKeyMap, 1);
    root->addLayout(keys);

    // The status line: why the window does not close.
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblStatus->setMinimumHeight(fontMetrics().height() + 6);
    // The status line fits the longer of the two status texts. In this fixed-size window, that
    // keeps the window from growing when one of them appears.
    lblStatus->setMinimumWidth(qMax(fontMetrics().horizontalAdvance(CHandDriveInput::kMovingText),
                                    fontMetrics().horizontalAdvance(CHandDriveInput::kUnknownStateText)) +
                               12);
    root->addWidget(lblStatus);

    // Wiring. Jog buttons answer to any mouse button, pressed and released; every motion button
    // first takes the keyboard focus back to the window (a block-size box being edited takes
    // its value as it loses the focus, before the button acts).
    QList<QPushButton*> all{cmdReturnHAll};
    for (auto* b : cmdMoveF)
        all << b;
    for (auto* b : cmdMoveB)
        all << b;
    for (auto* b : cmdBlockMove)
        all << b;
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        all << cmdReset[ai] << cmdReturnR[ai] << cmdReturnH[ai] << cmdStop[ai];
    }
    // Only these buttons are filtered; the move-to buttons act on click through their own
    // connections.
    for (auto* b : all)
        b->installEventFilter(this);

    // Eight forward jogs, eight backward jogs and the two stop buttons, in the order of their
    // indexes.
    mDrive.SetButtons(std::vector<QPushButton*>(cmdMoveF.begin(), cmdMoveF.end()),
                      std::vector<QPushButton*>(cmdMoveB.begin(), cmdMoveB.end()),
                      std::vector<QPushButton*>(cmdStop.begin(), cmdStop.end()));
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        mDrive.ConnectAxisButtons(a, cmdReset[ai], cmdReturnR[ai], cmdReturnH[ai], cmdStop[ai]);
    }
    for (int b = 0; b < 4; ++b)
        mDrive.ConnectBlockMove(b, cmdBlockMove[static_cast<size_t>(b)]);
    connect(cmdReturnHAll, &QPushButton::clicked, this, [this] {
        // The home-all lambda ignores the axis it is given and runs ReturnHAll through
        // mInput.Click.
        mDrive.Handle(QStringLiteral("  cmdReturnHAll_Click"),
                      HandDriveWiring::StopTimer | HandDriveWiring::NormalCursor,
                      [this](CControlAxis&) { mInput.Click([](CControlAxis& ca) { ca.ReturnHAll(); }); });
    });
    // Each change of selection binds a controller; Form_Load blocks this signal while it refills
    // the list.
    connect(cmbST, &QComboBox::currentIndexChanged, this, [this](int index) { cmbST_Click(index); });
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        connect(cmdMoveTo[ai], &QPushButton::clicked, this, [this, a] { moveTo(a); });
        connect(txtTarget[ai], &QLineEdit::returnPressed, this, [this, a] { moveTo(a); });
    }
    // The tooltips depend on the drive options and are refreshed again at each first show.
    mDrive.RefreshToolTips(2);

    // Built disabled: a controller has to be selected first.
    setAxisControlsEnabled(false);
}

// ---- loading and the controller list ----

void frmSTRemote::showEvent(QShowEvent* e) {
    // mLoaded makes Form_Load run once per showing; done clears it, so the next show loads again.
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
        // The drive options may have changed since the window was built.
        mDrive.RefreshToolTips(2);
        // The key map acts while the window itself has the focus: start there.
        setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(e);
}

void frmSTRemote::Form_Load() {
    try {
        setWindowIcon(Pictures::AppIcon());
        // The label of the bound controller is taken before the list is cleared, so that it can be
        // selected again.
        const QString current = mST ? ModDevice::GetDeviceLabel(As<IDevice>(mST)) : QString();
        {
            // Without the blocker, clearing and adding items would emit currentIndexChanged and
            // bind controllers one after another.
            const QSignalBlocker block(cmbST);
            cmbST->clear();
            if (gDevices) {
                for (IDevice* d : gDevices->GetEnableDevicesCollection(IDevice::PositionerType))
                    cmbST->addItem(ModDevice::GetDeviceLabel(d), d->Key().mid(3).toInt());
            }
            // Nothing is selected, and with the signal blocked no controller is bound here.
            cmbST->setCurrentIndex(-1);
        }
        // An exact, case-sensitive label match. A window made by CreateSTRemoteForm already has
        // mST, so its first show selects that device; after done, mST is null and nothing is
        // selected.
        const int match = mST ? cmbST->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        // Selecting runs cmbST_Click; without a match the window stays inert.
        if (match >= 0) cmbST->setCurrentIndex(match);
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral(" Form_Load"), e);
    }
}

void frmSTRemote::cmbST_Click(int index) {
    // Index -1 (no selection) is ignored.
    if (index < 0) return;
    try {
        // The item data is the device key without its first three characters, so "Dev12" was
        // stored as 12 and is rebuilt here.
        const QString key = QStringLiteral("Dev") + QString::number(cmbST->itemData(index).toInt());
        IDevice* device = gDevices ? gDevices->GetDevice(key) : nullptr;
        IStageController* st = As<IStageController>(device);
        if (!st) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
        // A new CControlAxis for each selection, using mDrive's timer and this window as its view.
        // mST changes only after Initiate has returned, so a throw keeps the previous binding.
        auto ca = std::make_shared<CControlAxis>();
        ca->Initiate(st, mDrive.Timer1(), this);
        mST = st;
        // A jog held on the previous controller ends first.
        mInput.SetControl(ca);
        // The controls follow whether the device was enabled at the moment of selection.
        setAxisControlsEnabled(st->Enabled());
        // Fills the readouts at once through the IControlAxisView methods.
        ca->ShowPosition();
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral(" cmbST_Click"), e);
    }
}

void frmSTRemote::setAxisControlsEnabled(bool enabled) {
    // cmdReset[0] stands for the whole set, since every control below always changes together; a
    // call that changes nothing returns early.
    if (cmdReset[0]->isEnabled() == enabled) return;
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        cmdReset[ai]->setEnabled(enabled);
        cmdReturnR[ai]->setEnabled(enabled);
        cmdBlockMove[2 * ai]->setEnabled(enabled);
        cmdBlockMove[2 * ai + 1]->setEnabled(enabled);
        txtBlockMoveSize[ai]->setEnabled(enabled);
        txtTarget[ai]->setEnabled(enabled);
        cmdMoveTo[ai]->setEnabled(enabled);
        cmdReturnH[ai]->setEnabled(enabled);
        cmdStop[ai]->setEnabled(enabled);
        for (int s = 0; s < 4; ++s) {
            // Jog index 4·axis + s: axis 0 drives jogs 0 to 3, axis 1 jogs 4 to 7.
            cmdMoveF[4 * ai + static_cast<size_t>(s)]->setEnabled(enabled);
            cmdMoveB[4 * ai + static_cast<size_t>(s)]->setEnabled(enabled);
        }
    }
    cmdReturnHAll->setEnabled(enabled);
}

// ---- handlers ----

void frmSTRemote::showStatus(const QString& text) {
    lblStatus->setText(text);
}

bool frmSTRemote::eventFilter(QObject* watched, QEvent* e) {
    // Only the block-size boxes carry this filter among the line edits; box 1 maps to slot 1 and
    // box 0 to slot 0.
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        // Left as it was shown, a block-size box stores nothing: the size stays what the axis holds.
        const bool unedited = e->type() == QEvent::FocusOut && !ModCommonWidgets::IsEdited(edit) &&
                              (edit == txtBlockMoveSize[0] || edit == txtBlockMoveSize[1]);
        // An event that BlockSizeEvent takes is consumed here; anything else goes on to QDialog.
        if (!unedited && mDrive.BlockSizeEvent(edit, edit == txtBlockMoveSize[1] ? 1 : 0, e, false)) return true;
        return QDialog::eventFilter(watched, e);
    }
    // The other filtered objects are the motion buttons; mDrive decides whether an event is
    // consumed.
    if (mDrive.ButtonEvent(watched, e, this)) return true;
    // The button still draws itself pressed and released.
    return QDialog::eventFilter(watched, e);
}

// ---- keys ----

void frmSTRemote::keyPressEvent(QKeyEvent* e) {
    // No key preview: the map acts only while the window itself, not one of its controls, has
    // the focus.
    if (mDrive.Released() || !hasFocus()) {
        QDialog::keyPressEvent(e);
        return;
    }
    // AxisOf gives a negative axis when the modifiers pick none of the two. Unshifted turns a
    // shifted key code back into its plain key before the map lookup.
    const int axis = HandDriveKeys::AxisOf(e->modifiers(), 2);
    const int key = HandDriveKeys::Unshifted(e->key());
    if (axis < 0 || !HandDriveKeys::IsMapped(key)) {
        QDialog::keyPressEvent(e);
        return;
    }
    // Accepted even when ignored below, so mapped keys never reach the dialog's own key handling.
    e->accept();
    // While a key holds an axis further presses (auto-repeat too) are ignored.
    if (KeyHeldAxis() >= 0) return;
    mDrive.KeyAction(axis, key);
    // The speed label is refreshed after every mapped key, since a digit key may change the speed.
    lblKeySpeed->setText(HandDriveKeys::SpeedText(mDrive.KeySpeedIndex()));
}

void frmSTRemote::keyReleaseEvent(QKeyEvent* e) {
    // Auto-repeat sends releases while the key is still down.
    if (e->isAutoRepeat()) {
        e->accept();
        return;
    }
    // A release with no axis held is passed to QDialog.
    if (KeyHeldAxis() < 0) {
        QDialog::keyReleaseEvent(e);
        return;
    }
    e->accept();
    // The real release of the held key ends the hold.
    mDrive.KeyRelease();
}

// ---- lost releases and closing ----

void frmSTRemote::focusOutEvent(QFocusEvent* e) {
    // Once the focus is gone the release may never come here, so mDrive is told that input is
    // lost.
    mDrive.InputLost();
    QDialog::focusOutEvent(e);
}

void frmSTRemote::hideEvent(QHideEvent* e) {
    // Hiding the window has the same effect as losing the focus.
    mDrive.InputLost();
    QDialog::hideEvent(e);
}

bool frmSTRemote::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        // Leaving the window active, or being blocked by a modal window, interrupts what mDrive is
        // doing.
        mDrive.Interrupted();
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void frmSTRemote::done(int r) {
    // Refused while the controller is busy: the status line says why.
    if (!mDrive.RequestClose()) return;
    // The controller is released before the dialog closes. Clearing mST means the next Form_Load
    // selects nothing unless a controller is set again.
    mDrive.Release();
    mST = nullptr;
    QDialog::done(r);
    // Shown again, the window loads again (for the controller bound by then).
    mDrive.SetReleased(false);
    // The next showEvent reloads the list.
    mLoaded = false;
}

// ---- IControlAxisView ----

void frmSTRemote::ShowPositionText(int slot, const QString& text) {
    // Slots other than 0 and 1 are ignored, here and in the other view methods.
    if (slot >= 0 && slot < 2) lblPosition[static_cast<size_t>(slot)]->setText(text);
}

void frmSTRemote::ShowUnitText(int slot, const QString& text) {
    if (slot < 0 || slot >= 2) return;
    const auto s = static_cast<size_t>(slot);
    // The unit is shared by the readout, the block-size box and the target box.
    lblUnit[s]->setText(text);
    lblBlockUnit[s]->setText(text);
    lblTargetUnit[s]->setText(text);
}

void frmSTRemote::ShowAxisState(int slot, const AxisState& state) {
    if (slot < 0 || slot >= 2) return;
    mMarker[static_cast<size_t>(slot)]->Show(state);
    // After the marker shows the state, mDrive is told that a state was shown.
    mDrive.AxisStateShown();
}

void frmSTRemote::moveTo(int a) {
    // A released window ignores move-to.
    if (mDrive.Released()) return;
    mDrive.Handle(QStringLiteral("  cmdMoveTo_Click"),
                  HandDriveWiring::StopTimer | HandDriveWiring::NormalCursor, [this, a](CControlAxis& ca) {
                      QLineEdit* box = txtTarget[static_cast<size_t>(a)];
                      // Refused like any other blocking action while one runs or a jog holds.
                      if (mInput.BlockingDepth() > 0 || mInput.IsHeld()) return;
                      qint32 pulses = 0;
                      QString nearest;
                      // CheckTarget turns the typed text into pulses for axis a. When it refuses
                      // the text, it may give the nearest value it can reach.
                      if (!ca.CheckTarget(a, box->text(), &pulses, &nearest)) {
                          // The nearest reachable value is offered in the box, ready for Enter.
                          if (!nearest.isEmpty()) box->setText(nearest);
                          box->setFocus(Qt::OtherFocusReason);
                          box->selectAll();
                          return;
                      }
                      // The key map acts on the window again while the axis drives.
                      setFocus(Qt::OtherFocusReason);
                      // The pulses are captured by value for the click.
                      mInput.Click([a, pulses](CControlAxis& c) { c.MoveTo(a, pulses); });
                  });
}

QString frmSTRemote::BlockSizeText(int slot) const {
    return slot >= 0 && slot < 2 ? txtBlockMoveSize[static_cast<size_t>(slot)]->text() : QString();
}

void frmSTRemote::ShowBlockSizeText(int slot, const QString& text) {
    if (slot >= 0 && slot < 2) ModCommonWidgets::ShowStored(txtBlockMoveSize[static_cast<size_t>(slot)], text);
}

void frmSTRemote::SetWaitCursor(bool on) {
    // The pointer is set through mDrive, which owns the wait-cursor handling.
    mDrive.SetWaitCursor(on);
}

// The window has no parent, so the caller owns it. The controller is set before the first show, so
// Form_Load can select it.
QWidget* CreateSTRemoteForm(IDevice* device) {
    auto* w = new frmSTRemote;
    w->SetMobjST(As<IStageController>(device));
    return w;
}
