/*
 * Runs the teaching operation window, where an AxisPanel jogs the plan's axes in groups of up to
 * four and FetchData records the current positions into the plan's data sheet. The opener sets
 * mobjPlan and mCallForm before the window is first shown. formLoad then runs once, builds a panel
 * sized to the plan, adds a second group tab for more than four axes and shows group 1. Switching
 * groups and recording both first ask busy whether an axis is moving. Closing asks the panel,
 * releases it, drops the plan and shows the calling window again with its settings refreshed; the
 * window deletes itself afterwards.
 */
#include "frmPlanManulControl.h"

#include "PlanWindowParts.h"

#include "CPlanManual.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "devices/IAxis.h"
#include "devices/ModDevice.h"
#include "motion/AxisPanel.h"
#include "motion/CControlAxis.h"
#include "plans/frmPlanManual.h"
#include "serial/ModMsComm.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/OoxmlParts.h"
#include "serial/frmTrafficLog.h"
#include "motion/KeyReference.h"
#include "ui/Pictures.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("frmPlanManulControl");
const QString kBusyForFetch = QStringLiteral("軸が駆動中です。停止してから出力してください。");
const QString kBusyForGroup = QStringLiteral("軸が駆動中です。停止してからグループを切り替えてください。");
const QString kUnknownState = QStringLiteral("コントローラの状態を確認できません。");
const QString kNotRecorded = QStringLiteral("この点は記録されていません。");

// Gives a two-line label, horizontal axis above and vertical axis below.
QString pairText(const QString& horizontal, const QString& vertical) {
    return QStringLiteral("横軸：") + horizontal + QLatin1Char('\n') + QStringLiteral("縦軸：") + vertical;
}

} // namespace

// This is a fixed-size dialog with a title, a system menu and a close box.
frmPlanManulControl::frmPlanManulControl(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(kName);
    // Deleting on close is what nulls frmPlanManual's QPointer to this window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ティーチング操作画面"));
    setWindowIcon(Pictures::AppIcon());
    // The panel's key map acts while the window itself has the focus.
    setFocusPolicy(Qt::StrongFocus);
    // The traffic log opens from here too (Ctrl+T).
    frmTrafficLog::AddAction(this, nullptr);
    // The key reference gets the panel's axis count, or 0 before formLoad has built the panel.
    KeyReference::AddAction(this, nullptr, [this] { return mPanel ? mPanel->PanelAxes() : 0; });

    auto* root = new QVBoxLayout(this);
    mTabs = new QTabBar(this);
    mTabs->setObjectName(QStringLiteral("tbsAxesGroup"));
    // The tab bar never takes the focus, so the panel's key map stays with the window.
    mTabs->setFocusPolicy(Qt::NoFocus);
    mTabs->setExpanding(false);
    mTabs->addTab(QStringLiteral("第１グループ"));
    root->addWidget(mTabs);
    mArea = new QFrame(this);
    mArea->setObjectName(QStringLiteral("picAxes"));
    static_cast<QFrame*>(mArea)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The area's layout starts empty; formLoad adds the panel to it.
    new QVBoxLayout(mArea);
    root->addWidget(mArea);

    auto* bottom = new QHBoxLayout;
    // Label 0 names the left pair of panel axes and label 1 names the right pair.
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(pairText(QString(), QString()), this);
        label->setObjectName(QStringLiteral("lblAxisNames(%1)").arg(i));
        mAxisNames[static_cast<size_t>(i)] = label;
        bottom->addWidget(label, 1);
    }
    root->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));
    mStatus->setWordWrap(true);
    mStatus->setMinimumHeight(2 * fontMetrics().height() + 4);
    buttons->addWidget(mStatus, 1);
    mFetch = new QPushButton(QStringLiteral("出力(&O)"), this);
    mFetch->setObjectName(QStringLiteral("cmdFetchData"));
    mExit = new QPushButton(QStringLiteral("戻る(&X)"), this);
    mExit->setObjectName(QStringLiteral("cmdExit"));
    for (QPushButton* b : {mFetch, mExit}) {
        b->setAutoDefault(false);
        // A click leaves the key map with the window.
        b->setFocusPolicy(Qt::TabFocus);
        // Each button is widened by 24 pixels and is at least 36 pixels high.
        b->setMinimumSize(b->sizeHint().width() + 24, 36);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(mFetch, &QPushButton::clicked, this, [this] { FetchData(); });
    connect(mExit, &QPushButton::clicked, this, [this] { close(); });
    connect(mTabs, &QTabBar::currentChanged, this, [this](int index) { tabClicked(index); });
}

frmPlanManulControl::~frmPlanManulControl() = default;

void frmPlanManulControl::guarded(const QString& handler, const std::function<void()>& body) {
    PlanWindowParts::Guarded(kName, handler, body);
}

void frmPlanManulControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring and focusing run only when FirstShow lets this show through to formLoad.
    if (!PlanWindowParts::FirstShow(kName, mLoaded, event, [this] { formLoad(); })) return;
    ModCommonWidgets::CentreOnScreen(this);
    // The focus goes to the window itself because the panel's key map acts only then.
    setFocus();
}

void frmPlanManulControl::formLoad() {
    if (!mobjPlan) return;
    setWindowTitle(mobjPlan->ClassBehaviorMode() != 0 ? QStringLiteral("ティーチング操作画面")
                                                      : QStringLiteral("マニュアル・ポジション計測"));
    // Two panel axes are enough for a plan of at most two: the right pair is left out.
    const int panelAxes = mobjPlan->AxesCount() <= 2 ? 2 : 4;
    mPanel = new AxisPanel(panelAxes, this, kName, mArea, AxisPanel::Arrangement::Pairs);
    mArea->layout()->addWidget(mPanel);
    mPanel->SetStatusSink([this](const QString& text) { showStatus(text); });
    // The right-pair label shows only for a 4-axis panel.
    mAxisNames[1]->setVisible(panelAxes > 2);
    if (mobjPlan->AxesCount() > 4) {
        // mUpdating keeps tabClicked out of any currentChanged that addTab raises.
        mUpdating = true;
        mTabs->addTab(QStringLiteral("第２グループ"));
        mUpdating = false;
    }
    ShowGroup(1);
    adjustSize();
}

void frmPlanManulControl::ShowGroup(int g) {
    guarded(QStringLiteral(" ShowGroup"), [this, g] {
        if (!mobjPlan || !mPanel) return;
        mGroup = g;
        std::vector<IAxis*> axes;
        QStringList labels;
        for (int k = 0; k < mPanel->PanelAxes(); ++k) {
            // Group g, slot k maps to plan axis 4(g-1)+k+1, so slot 0 of group 2 is axis 5.
            // Indexes past the plan's count give a null axis.
            const qint32 index = 4 * (g - 1) + k + 1;
            IAxis* axis = index <= mobjPlan->AxesCount() ? mobjPlan->Axes(index) : nullptr;
            axes.push_back(axis);
            labels << ModDevice::GetAxisLabel(axis);
            mPanel->lblAxisName(k)->setText(labels.back());
        }
        // The vector holds one entry per panel slot, nulls included.
        mPanel->SetAxes(axes);
        // QStringList::value returns an empty string past the end, so with a 2-axis panel the
        // right pair's names are blank.
        mAxisNames[0]->setText(pairText(labels.value(0), labels.value(1)));
        mAxisNames[1]->setText(pairText(labels.value(2), labels.value(3)));
    });
}

void frmPlanManulControl::tabClicked(int index) {
    // Tab indexes start at 0 and groups at 1. Changes made in code, and re-clicking the current
    // group, are ignored.
    if (mUpdating || index + 1 == mGroup) return;
    guarded(QStringLiteral(" tbsAxesGroup_Click"), [this, index] {
        // The panel's axes change: not while one of them is moving.
        if (busy(kBusyForGroup, true)) {
            // The bar snaps back to the group still shown, and mUpdating stops that change from
            // re-entering here.
            mUpdating = true;
            mTabs->setCurrentIndex(mGroup - 1);
            mUpdating = false;
            return;
        }
        showStatus(QString());
        ShowGroup(index + 1);
    });
}

bool frmPlanManulControl::busy(const QString& text, bool unknownIsBusy) {
    // Without a panel or a control axis, nothing counts as moving.
    if (!mPanel || !mPanel->ControlAxis()) return false;
    // A blocking panel command or a held jog key counts as moving without asking the controller.
    bool moving = mPanel->Input().BlockingDepth() > 0 || mPanel->Input().IsHeld();
    if (!moving) {
        bool known = true;
        try {
            // A serial controller takes a missing reply for a busy one; the line's outcome tells
            // the two apart.
            gCommError = 0;
            moving = mPanel->ControlAxis()->IsExistMoveAxis();
            if (moving && gCommError != 0) known = false;
        } catch (...) {
            known = false;
        }
        if (!known) {
            // FetchData passes false and goes on to record anyway; a group change passes true and
            // is refused with a status line.
            if (!unknownIsBusy) return false;
            showStatus(kUnknownState, true);
            return true;
        }
    }
    if (moving) showStatus(text, true);
    return moving;
}

void frmPlanManulControl::FetchData() {
    guarded(QStringLiteral(" cmdFetchData_Click"), [this] {
        if (!mobjPlan) return;
        // A moving axis has no position to record yet. A controller whose state cannot be read
        // gives no position either: the record says so itself.
        if (busy(kBusyForFetch, false)) return;
        const CWorksheet* sheet = mobjPlan->DataSheet();
        const QString cell =
            sheet ? OoxmlParts::CellRefName(sheet->ActiveRow(), sheet->ActiveColumn()) : QString();
        if (mobjPlan->FetchData()) {
            showStatus(QStringLiteral("%1 に記録しました。").arg(cell));
        } else {
            // The reason and the fixed note are joined with CRLF, which showStatus turns into a
            // plain line break.
            const QString why = mobjPlan->ErrMsg() + QStringLiteral("\r\n") + kNotRecorded;
            showStatus(why, true);
            Desktop().messageBox(why, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        }
        // The panel's positions are refreshed whether or not the record succeeded.
        if (mPanel) mPanel->ShowPositions();
    });
}

void frmPlanManulControl::showStatus(const QString& text, bool problem) {
    mStatus->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Problem text is dark red; an empty style sheet returns the label to normal.
    mStatus->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

void frmPlanManulControl::reject() {
    // A reject closes as the close box does, by the closing rules (Esc is the stop-all key here).
    close();
}

void frmPlanManulControl::closeEvent(QCloseEvent* event) {
    PlanWindowParts::Close(
        kName, event,
        // Refused without a box while an axis moves; the status line says why.
        [this] { return !mPanel || mPanel->RequestClose(); },
        [this] {
            if (mPanel) mPanel->Release();
            // The plan pointer is dropped so nothing here uses the plan after the window has
            // closed.
            mobjPlan = nullptr;
            if (mCallForm) {
                mCallForm->show();
                // ShowSettings makes the plan window show the plan's current axes, book and button
                // states.
                mCallForm->ShowSettings();
                mCallForm->activateWindow();
            }
        });
}

void frmPlanManulControl::keyPressEvent(QKeyEvent* e) {
    // No key preview: the map acts only while the window itself has the focus.
    if (hasFocus() && mPanel && mPanel->KeyPress(e)) return;
    QDialog::keyPressEvent(e);
}

void frmPlanManulControl::keyReleaseEvent(QKeyEvent* e) {
    // Key releases go to the panel whatever has the focus.
    if (mPanel && mPanel->KeyRelease(e)) return;
    QDialog::keyReleaseEvent(e);
}
