#include "frmSTRemote.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/VbError.h"
#include "devices/CDevices.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/ModDevice.h"
#include "motion/CControlAxis.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kWindow = QStringLiteral("frmSTRemote");
const QString kAxisPictures = QStringLiteral("imlAxisControl");
constexpr int kButtonSide = 36;
constexpr int kIconSide = 24;

QIcon picture(const QString& key) {
    return Pictures::Icon(kAxisPictures, key);
}

// A picture button of the motion panel: fixed square, no default-button behaviour (Enter must
// never start a motion), reachable by Tab but not focused by a click, so that a click leaves the
// keyboard map with the window.
QPushButton* motionButton(QWidget* parent, const QString& name, const QString& pictureKey) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedSize(kButtonSide, kButtonSide);
    b->setIconSize(QSize(kIconSide, kIconSide));
    b->setIcon(picture(pictureKey));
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

QString indexed(const char* name, int i) {
    return QLatin1String(name) + QStringLiteral("_%1").arg(i);
}

const QString& directionOf(const CSystem::DirectionTable& table, int axis) {
    return table.at(static_cast<size_t>(axis));
}

CSystem& settings() {
    if (!gSystem) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gSystem;
}

// With Shift held most keyboards give the symbol of a digit key instead of the digit; the map
// means the key, as it did with virtual key codes.
int unshiftedKey(int key) {
    switch (key) {
    case Qt::Key_Exclam:
        return Qt::Key_1;
    case Qt::Key_At:       // US layouts
    case Qt::Key_QuoteDbl: // Japanese layouts
        return Qt::Key_2;
    case Qt::Key_NumberSign:
        return Qt::Key_3;
    case Qt::Key_Dollar:
        return Qt::Key_4;
    default:
        return key;
    }
}

bool isMappedKey(int key) {
    switch (key) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_Q:
    case Qt::Key_W:
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_K:
    case Qt::Key_L:
    case Qt::Key_H:
    case Qt::Key_R:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

} // namespace

frmSTRemote::frmSTRemote(QWidget* parent) : QDialog(parent) {
    setObjectName(kWindow);
    setWindowTitle(QStringLiteral("手動駆動"));
    // The window itself takes the keyboard focus: that is where the key map acts.
    setFocusPolicy(Qt::StrongFocus);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, [this] {
        handle(QStringLiteral("  Timer1_Timer"), StopTimer, [](CControlAxis& ca) { ca.ShowPosition(); });
    });
    buildControls();
}

frmSTRemote::~frmSTRemote() {
    // Deleted without being closed: a held jog still gets its stop.
    try {
        mClosing = true;
        endHeldJogs();
    } catch (...) {
    }
    Timer1->stop();
    SetWaitCursor(false);
}

// ---- layout ----

void frmSTRemote::buildControls() {
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setSpacing(10);

    auto* top = new QHBoxLayout;
    lblST = new QLabel(QStringLiteral("コントローラ "), this);
    lblST->setObjectName(QStringLiteral("lblST"));
    cmbST = new QComboBox(this);
    cmbST->setObjectName(QStringLiteral("cmbST"));
    cmbST->setMinimumWidth(220);
    cmbST->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblST->setBuddy(cmbST);
    top->addWidget(lblST);
    top->addWidget(cmbST, 1);
    root->addLayout(top);

    // Jog buttons: F group left of / above the centre, B group right of / below; index 0 of a
    // speed group lies next to the centre.
    static const char* const kLeft[] = {"MoveLeft1", "MoveLeft2", "MoveLeft3", "MoveLeft4"};
    static const char* const kRight[] = {"MoveRight1", "MoveRight2", "MoveRight3", "MoveRight4"};
    static const char* const kUp[] = {"MoveUp1", "MoveUp2", "MoveUp3", "MoveUp4"};
    static const char* const kDown[] = {"MoveDown1", "MoveDown2", "MoveDown3", "MoveDown4"};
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
        cross->addWidget(cmdMoveF[static_cast<size_t>(s)], 4, 3 - s);
        cross->addWidget(cmdMoveB[static_cast<size_t>(s)], 4, 5 + s);
        cross->addWidget(cmdMoveF[static_cast<size_t>(4 + s)], 3 - s, 4);
        cross->addWidget(cmdMoveB[static_cast<size_t>(4 + s)], 5 + s, 4);
    }
    cross->addWidget(cmdReturnHAll, 4, 4);

    // Per-axis controls.
    const int positionWidth = fontMetrics().horizontalAdvance(QStringLiteral("-0000000000.000")) + 12;
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        lblPosition[ai] = new QLabel(this);
        lblPosition[ai]->setObjectName(indexed("lblPosition", a));
        lblPosition[ai]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        lblPosition[ai]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblPosition[ai]->setMinimumWidth(positionWidth);
        lblPosition[ai]->setMinimumHeight(fontMetrics().height() + 8);
        lblUnit[ai] = new QLabel(this);
        lblUnit[ai]->setObjectName(indexed("lblUnit", a));
        lblUnit[ai]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("deg")) + 4);
        cmdReset[ai] = captionButton(this, indexed("cmdReset", a), QStringLiteral("座標値クリア"));
        cmdReturnR[ai] = captionButton(this, indexed("cmdReturnR", a), QStringLiteral("座標値0に戻る"));
        for (int k = 0; k < 2; ++k) {
            const int b = 2 * a + k;
            cmdBlockMove[static_cast<size_t>(b)] =
                motionButton(this, indexed("cmdBlockMove", b),
                             k == 0 ? QStringLiteral("MoveBlockLeft") : QStringLiteral("MoveBlockRight"));
        }
        txtBlockMoveSize[ai] = new QLineEdit(this);
        txtBlockMoveSize[ai]->setObjectName(indexed("txtBlockMoveSize", a));
        txtBlockMoveSize[ai]->setMaxLength(7);
        txtBlockMoveSize[ai]->setAlignment(Qt::AlignRight);
        txtBlockMoveSize[ai]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")) + 14);
        txtBlockMoveSize[ai]->setFixedHeight(kButtonSide - 6);
        txtBlockMoveSize[ai]->installEventFilter(this);
        cmdReturnH[ai] = motionButton(this, indexed("cmdReturnH", a), QStringLiteral("Home"));
        cmdStop[ai] = motionButton(this, indexed("cmdStop", a), QStringLiteral("Stop"));
    }

    // The second axis: a column beside the cross.
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* pos1 = new QHBoxLayout;
    pos1->addWidget(lblPosition[1], 1);
    pos1->addWidget(lblUnit[1]);
    column->addLayout(pos1);
    column->addWidget(cmdReset[1]);
    column->addWidget(cmdReturnR[1]);
    column->addSpacing(6);
    // Its block buttons left and right of its block-size box, as their pictures point.
    auto* block1 = new QHBoxLayout;
    block1->addStretch();
    block1->addWidget(cmdBlockMove[2]);
    block1->addWidget(txtBlockMoveSize[1]);
    block1->addWidget(cmdBlockMove[3]);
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
    row->addWidget(lblPosition[0], 1);
    row->addWidget(lblUnit[0]);
    row->addSpacing(6);
    row->addWidget(cmdReset[0]);
    row->addWidget(cmdReturnR[0]);
    row->addSpacing(6);
    row->addWidget(cmdBlockMove[0]);
    row->addWidget(txtBlockMoveSize[0]);
    row->addWidget(cmdBlockMove[1]);
    row->addSpacing(6);
    row->addWidget(cmdReturnH[0]);
    row->addWidget(cmdStop[0]);
    root->addLayout(row);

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
    for (auto* b : all)
        b->installEventFilter(this);

    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        connect(cmdReset[ai], &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReset_Click"), NormalCursor, [a](CControlAxis& ca) { ca.Reset(a); });
        });
        connect(cmdReturnR[ai], &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReturnR_Click"), StopTimer | NormalCursor,
                   [a](CControlAxis& ca) { ca.ReturnR(a); });
        });
        connect(cmdReturnH[ai], &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdReturnH_Click"), StopTimer | NormalCursor,
                   [a](CControlAxis& ca) { ca.ReturnH(a); });
        });
        connect(cmdStop[ai], &QPushButton::clicked, this, [this, a] {
            handle(QStringLiteral("  cmdStop_Click"), StopTimer | NormalCursor,
                   [a](CControlAxis& ca) { ca.StopJ(a); });
        });
    }
    for (int b = 0; b < 4; ++b) {
        connect(cmdBlockMove[static_cast<size_t>(b)], &QPushButton::clicked, this, [this, b] {
            handle(QStringLiteral("  cmdBlockMove_Click"), StopTimer | NormalCursor, [b](CControlAxis& ca) {
                const int a = b / 2;
                const CSystem& s = settings();
                ca.BlockMove(a, directionOf(b % 2 == 0 ? s.DirectionButtonF : s.DirectionButtonB, a));
            });
        });
    }
    connect(cmdReturnHAll, &QPushButton::clicked, this, [this] {
        handle(QStringLiteral("  cmdReturnHAll_Click"), StopTimer | NormalCursor,
               [](CControlAxis& ca) { ca.ReturnHAll(); });
    });
    connect(cmbST, &QComboBox::currentIndexChanged, this, [this](int index) { cmbST_Click(index); });

    // Built disabled: a controller has to be selected first.
    setAxisControlsEnabled(false);
}

// ---- loading and the controller list ----

void frmSTRemote::showEvent(QShowEvent* e) {
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
        // The key map acts while the window itself has the focus: start there.
        setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(e);
}

void frmSTRemote::Form_Load() {
    try {
        setWindowIcon(Pictures::AppIcon());
        const QString current = mST ? ModDevice::GetDeviceLabel(As<IDevice>(mST)) : QString();
        {
            const QSignalBlocker block(cmbST);
            cmbST->clear();
            if (gDevices) {
                for (IDevice* d : gDevices->GetEnableDevicesCollection(IDevice::PositionerType))
                    cmbST->addItem(ModDevice::GetDeviceLabel(d), d->Key().mid(3).toInt());
            }
            cmbST->setCurrentIndex(-1);
        }
        const int match = mST ? cmbST->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        // Selecting runs cmbST_Click; without a match the window stays inert.
        if (match >= 0) cmbST->setCurrentIndex(match);
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral(" Form_Load"), e);
    }
}

void frmSTRemote::cmbST_Click(int index) {
    if (index < 0) return;
    try {
        const QString key = QStringLiteral("Dev") + QString::number(cmbST->itemData(index).toInt());
        IDevice* device = gDevices ? gDevices->GetDevice(key) : nullptr;
        IStageController* st = As<IStageController>(device);
        if (!st) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
        mST = st;
        mKeyAxis = -1;
        auto ca = std::make_shared<CControlAxis>();
        ca->Initiate(st, Timer1, this);
        mControl = ca;
        setAxisControlsEnabled(st->Enabled());
        ca->ShowPosition();
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral(" cmbST_Click"), e);
    }
}

void frmSTRemote::setAxisControlsEnabled(bool enabled) {
    if (cmdReset[0]->isEnabled() == enabled) return;
    for (int a = 0; a < 2; ++a) {
        const auto ai = static_cast<size_t>(a);
        cmdReset[ai]->setEnabled(enabled);
        cmdReturnR[ai]->setEnabled(enabled);
        cmdBlockMove[2 * ai]->setEnabled(enabled);
        cmdBlockMove[2 * ai + 1]->setEnabled(enabled);
        txtBlockMoveSize[ai]->setEnabled(enabled);
        cmdReturnH[ai]->setEnabled(enabled);
        cmdStop[ai]->setEnabled(enabled);
        for (int s = 0; s < 4; ++s) {
            cmdMoveF[4 * ai + static_cast<size_t>(s)]->setEnabled(enabled);
            cmdMoveB[4 * ai + static_cast<size_t>(s)]->setEnabled(enabled);
        }
    }
    cmdReturnHAll->setEnabled(enabled);
}

// ---- handlers ----

void frmSTRemote::handle(const QString& label, int restore, const std::function<void(CControlAxis&)>& body) {
    // Keep the controller alive for the whole call, and notice when a nested wait let the window go.
    const std::shared_ptr<CControlAxis> ca = mControl;
    QPointer<frmSTRemote> self(this);
    try {
        if (ca) body(*ca);
    } catch (const std::exception& e) {
        if (self) {
            if (restore & StopTimer) Timer1->stop();
            if (restore & NormalCursor) SetWaitCursor(false);
        }
        ModCommon::ShowErrorReport(kWindow + label, e);
    }
}

bool frmSTRemote::jogButton(QObject* o, int* group, int* index) const {
    for (int i = 0; i < 8; ++i) {
        if (o == cmdMoveF[static_cast<size_t>(i)] || o == cmdMoveB[static_cast<size_t>(i)]) {
            *group = o == cmdMoveF[static_cast<size_t>(i)] ? 0 : 1;
            *index = i;
            return true;
        }
    }
    return false;
}

void frmSTRemote::jogPress(int group, int index) {
    if (mHeldGroup >= 0) return; // a second mouse button on the same press
    mHeldGroup = group;
    mHeldIndex = index;
    handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseDown") : QStringLiteral("  cmdMoveB_MouseDown"),
           RestoreNothing, [group, index](CControlAxis& ca) {
               const int a = index / 4;
               const CSystem& s = settings();
               ca.MoveStart(a, index % 4,
                            directionOf(group == 0 ? s.DirectionButtonF : s.DirectionButtonB, a));
           });
}

void frmSTRemote::jogRelease(int group, int) {
    if (mHeldGroup < 0) return; // already ended when the release was lost
    const int slot = mHeldIndex / 4;
    mHeldGroup = -1;
    mHeldIndex = -1;
    handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseUp") : QStringLiteral("  cmdMoveB_MouseUp"),
           StopTimer, [slot](CControlAxis& ca) { ca.MoveEnd(slot); });
}

void frmSTRemote::endHeldJogs() {
    // The state is cleared before the stop: the stop lets window messages run, and the next lost
    // release must not end the same jog again.
    if (mHeldGroup >= 0) {
        const int group = mHeldGroup;
        mHeldGroup = -1;
        const int slot = mHeldIndex / 4;
        mHeldIndex = -1;
        handle(group == 0 ? QStringLiteral("  cmdMoveF_MouseUp") : QStringLiteral("  cmdMoveB_MouseUp"),
               StopTimer, [slot](CControlAxis& ca) { ca.MoveEnd(slot); });
    }
    if (mKeyAxis >= 0) {
        const int axis = mKeyAxis;
        mKeyAxis = -1;
        // A key-started block move or home return runs to its end.
        if (mKeyBlocking == 0) {
            const std::shared_ptr<CControlAxis> ca = mControl;
            try {
                if (ca) ca->MoveEnd(axis);
            } catch (...) {
            }
        }
    }
}

bool frmSTRemote::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        const int a = edit == txtBlockMoveSize[1] ? 1 : 0;
        if (t == QEvent::FocusIn) {
            // After the click that focused it has placed the caret.
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        } else if (t == QEvent::FocusOut) {
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                handle(QStringLiteral("  txtBlockMoveSize_LostFocus"), RestoreNothing,
                       [a](CControlAxis& ca) { ca.SetBlockMoveSize(a); });
        } else if (t == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            // Only typed characters are filtered; editing and control keys (Delete too) pass.
            if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f &&
                ModCommon::FilterNumericKey(0, text.at(0).unicode()) == 0)
                return true;
        }
        return QDialog::eventFilter(watched, e);
    }
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || mClosing) return QDialog::eventFilter(watched, e);
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        if (!hasFocus()) {
            const quint64 before = mInterruptions;
            setFocus(Qt::MouseFocusReason);
            // Leaving the block-size box may have shown a message: the press ended there (its
            // release went to the message) and must not start a jog that nobody holds.
            if (mInterruptions != before) return QDialog::eventFilter(watched, e);
        }
        int group = 0, index = 0;
        if (jogButton(watched, &group, &index)) jogPress(group, index);
    } else if (t == QEvent::MouseButtonRelease) {
        int group = 0, index = 0;
        if (jogButton(watched, &group, &index)) jogRelease(group, index);
    }
    // The button still draws itself pressed and released.
    return QDialog::eventFilter(watched, e);
}

// ---- keys ----

int frmSTRemote::keyAxis(Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers m =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (m == Qt::ShiftModifier) return 0;
    if (m == Qt::ControlModifier) return 1;
    return -1;
}

void frmSTRemote::keyPressEvent(QKeyEvent* e) {
    // No key preview: the map acts only while the window itself, not one of its controls, has
    // the focus; while a key holds an axis further presses (auto-repeat too) are ignored.
    if (mClosing || !hasFocus() || mKeyAxis >= 0) {
        if (mKeyAxis >= 0 && e->isAutoRepeat())
            e->accept();
        else
            QDialog::keyPressEvent(e);
        return;
    }
    const int axis = keyAxis(e->modifiers());
    const int key = unshiftedKey(e->key());
    if (axis < 0 || !isMappedKey(key)) {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
    mKeyAxis = axis;
    keyAction(axis, key);
}

void frmSTRemote::keyAction(int axis, int key) {
    handle(QStringLiteral(" Form_KeyDown"), RestoreNothing, [this, axis, key](CControlAxis& ca) {
        const CSystem& s = settings();
        const QString& forward = directionOf(s.DirectionKeyF, axis);
        const QString& backward = directionOf(s.DirectionKeyB, axis);
        // A blocking action: a key release during it must not stop it.
        auto blocking = [this](const std::function<void()>& run) {
            QPointer<frmSTRemote> self(this);
            ++mKeyBlocking;
            try {
                run();
            } catch (...) {
                if (self) --mKeyBlocking;
                throw;
            }
            if (self) --mKeyBlocking;
        };
        switch (key) {
        case Qt::Key_1:
        case Qt::Key_2:
        case Qt::Key_3:
        case Qt::Key_4:
            mKeySpeedIndex = key - Qt::Key_1;
            break;
        case Qt::Key_Q:
            ca.MoveStart(axis, mKeySpeedIndex, forward);
            break;
        case Qt::Key_W:
            ca.MoveStart(axis, mKeySpeedIndex, backward);
            break;
        case Qt::Key_F1:
        case Qt::Key_F2:
        case Qt::Key_F3:
        case Qt::Key_F4:
            ca.MoveStart(axis, 3 - (key - Qt::Key_F1), forward);
            break;
        case Qt::Key_F5:
        case Qt::Key_F6:
        case Qt::Key_F7:
        case Qt::Key_F8:
            ca.MoveStart(axis, key - Qt::Key_F5, backward);
            break;
        case Qt::Key_K:
            blocking([&] { ca.BlockMove(axis, forward); });
            break;
        case Qt::Key_L:
            blocking([&] { ca.BlockMove(axis, backward); });
            break;
        case Qt::Key_H:
            blocking([&] { ca.ReturnH(axis); });
            break;
        case Qt::Key_R:
            blocking([&] { ca.ReturnR(axis); });
            break;
        case Qt::Key_Z:
            ca.Reset(axis);
            break;
        default:
            break;
        }
    });
}

void frmSTRemote::keyReleaseEvent(QKeyEvent* e) {
    // Auto-repeat sends releases while the key is still down.
    if (e->isAutoRepeat()) {
        e->accept();
        return;
    }
    if (mKeyAxis < 0) {
        QDialog::keyReleaseEvent(e);
        return;
    }
    e->accept();
    const int axis = mKeyAxis;
    mKeyAxis = -1;
    if (mKeyBlocking > 0) return;
    const std::shared_ptr<CControlAxis> ca = mControl;
    try {
        if (ca) ca->MoveEnd(axis);
    } catch (...) {
    }
}

// ---- lost releases and closing ----

void frmSTRemote::focusOutEvent(QFocusEvent* e) {
    endHeldJogs();
    QDialog::focusOutEvent(e);
}

void frmSTRemote::hideEvent(QHideEvent* e) {
    endHeldJogs();
    QDialog::hideEvent(e);
}

bool frmSTRemote::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        ++mInterruptions;
        endHeldJogs();
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void frmSTRemote::done(int r) {
    bool refuse = false;
    try {
        endHeldJogs();
        refuse = mST && mST->IsBusy();
    } catch (...) {
        refuse = true;
    }
    if (refuse) return;
    mClosing = true;
    Timer1->stop();
    SetWaitCursor(false);
    mControl.reset();
    mST = nullptr;
    QDialog::done(r);
    // Shown again, the window loads again (for the controller bound by then).
    mClosing = false;
    mLoaded = false;
}

// ---- IControlAxisView ----

void frmSTRemote::ShowPositionText(int slot, const QString& text) {
    if (slot >= 0 && slot < 2) lblPosition[static_cast<size_t>(slot)]->setText(text);
}

void frmSTRemote::ShowUnitText(int slot, const QString& text) {
    if (slot >= 0 && slot < 2) lblUnit[static_cast<size_t>(slot)]->setText(text);
}

QString frmSTRemote::BlockSizeText(int slot) const {
    return slot >= 0 && slot < 2 ? txtBlockMoveSize[static_cast<size_t>(slot)]->text() : QString();
}

void frmSTRemote::ShowBlockSizeText(int slot, const QString& text) {
    if (slot >= 0 && slot < 2) txtBlockMoveSize[static_cast<size_t>(slot)]->setText(text);
}

void frmSTRemote::SetWaitCursor(bool on) {
    if (on == mWaitCursor) return;
    mWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QWidget* CreateSTRemoteForm(IDevice* device) {
    auto* w = new frmSTRemote;
    w->SetMobjST(As<IStageController>(device));
    return w;
}
