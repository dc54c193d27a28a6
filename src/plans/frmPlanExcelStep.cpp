/*
 * The plan window for stepping through an instruction book: build() lays out the book frame (with
 * the teaching frame swapped into its place), the axis panel frame and the buttons, and formLoad
 * binds the plan and fills the panel with the drive axes. RefreshForm runs after each action and
 * on activation and decides what may be pressed. Teaching takes the first point at status 0 and
 * the second at status 1, then calculates the system. ClickStart opens the book, runs the
 * preview's checks and hands the plan to the run window, hiding this one until the run window
 * shows it again on close. OpenPreview checks and times the same rows without moving anything.
 */
#include "frmPlanExcelStep.h"

#include "CPlanExcelStep.h"
#include "app/CSystem.h"
#include "app/ModCommonWidgets.h"
#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/IDevice.h"
#include "devices/ModDevice.h"
#include "motion/AxisPanel.h"
#include "motion/CControlAxis.h"
#include "motion/CWorkCoordinates.h"
#include "plans/ModPlan.h"
#include "plans/frmPlanExcelStepControl.h"
#include "plans/frmRunPreview.h"
#include "serial/ModMsComm.h"
#include "ui/PathView.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {
// The window's name, given to PlanWindow and to the axis panel that formLoad builds.
const QString kName = QStringLiteral("frmPlanExcelStep");
// Shown in the status line by SetWorkCoordPoint when an axis still moves at the moment a point is
// taken.
const QString kBusyForPoint = QStringLiteral("軸が駆動中です。停止してから現在座標を指定してください。");
// Appended to the reason a position could not be read, in both the status line and the message
// box.
const QString kPointNotTaken = QStringLiteral("この点は指定されていません。");

// A bottom-row button: its object name carries its slot ("cmdFunction(1)"), it is no auto-default
// button, and it is 16 px wider than its size hint and at least 36 px high.
QPushButton* functionButton(QWidget* parent, int index, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QStringLiteral("cmdFunction(%1)").arg(index));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    b->setMinimumSize(b->sizeHint().width() + 16, 36);
    return b;
}

// The plan's axes in the plan's order, as the panel takes them; a null plan gives an empty list.
std::vector<IAxis*> panelAxes(const CPlanExcelStep* plan) {
    std::vector<IAxis*> axes;
    for (qint32 k = 0; plan && k < plan->AxesCount(); ++k)
        axes.push_back(As<IAxis>(plan->GetAxis(k)));
    return axes;
}
} // namespace

// Only the widgets are built here; the plan is bound and the panel filled in formLoad.
frmPlanExcelStep::frmPlanExcelStep(QWidget* parent) : PlanWindow(kName, parent) {
    setWindowTitle(QStringLiteral("Excelポジション・ステップ実行"));
    setFocusPolicy(Qt::StrongFocus);
    mDlgSiji.fileName = QString();
    build();
}

frmPlanExcelStep::~frmPlanExcelStep() {
    // The run window goes with the plan window it belongs to.
    if (mRunWindow) delete mRunWindow.data();
}

void frmPlanExcelStep::build() {
    buildFileMenu(QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("名前を付けて保存(&A)"),
                  QKeySequence(Qt::CTRL | Qt::Key_A));
    mWorkCoordMenu = menuBar()->addMenu(QStringLiteral("ワーク座標系(&W)"));
    mWorkCoordMenu->setObjectName(QStringLiteral("mnuWorkCoord"));
    mWorkCoordSet = mWorkCoordMenu->addAction(QStringLiteral("設定(&S)"));
    mWorkCoordSet->setObjectName(QStringLiteral("mnuWorkCoordSet"));
    mWorkCoordClear = mWorkCoordMenu->addAction(QStringLiteral("消去(&C)"));
    mWorkCoordClear->setObjectName(QStringLiteral("mnuWorkCoordClear"));
    // The menu items are enabled afresh each time the menu opens, since whether an axis moves can
    // change at any moment.
    connect(mWorkCoordMenu, &QMenu::aboutToShow, this,
            [this] { guarded(QStringLiteral(" mnuWorkCoord_Click"), [this] { updateWorkCoordMenu(); }); });
    connect(mWorkCoordSet, &QAction::triggered, this, [this] { BeginWorkCoord(); });
    connect(mWorkCoordClear, &QAction::triggered, this, [this] { ClearWorkCoord(); });
    buildToolMenu();

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);

    // The book, and in its place while a work coordinate system is taught, the teaching frame.
    mBookFrame = new QGroupBox(QStringLiteral("Excel指示ファイル"), central);
    mBookFrame->setObjectName(QStringLiteral("fraSiji"));
    auto* book = new QHBoxLayout(mBookFrame);
    mSijiFileName = new QLabel(mBookFrame);
    mSijiFileName->setObjectName(QStringLiteral("lblSijiFileName"));
    mSijiFileName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mSijiFileName->setWordWrap(true);
    // Two lines high so that a long book path wraps instead of widening the fixed-size window.
    mSijiFileName->setMinimumHeight(2 * fontMetrics().height() + 8);
    mSijiFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    book->addWidget(mSijiFileName, 1);
    mChooseBook = new QPushButton(QStringLiteral("指示ファイルの選択(&I)"), mBookFrame);
    mChooseBook->setObjectName(QStringLiteral("cmdSijiFileName"));
    mChooseBook->setAutoDefault(false);
    book->addWidget(mChooseBook);
    connect(mChooseBook, &QPushButton::clicked, this, [this] { ChooseBook(); });
    root->addWidget(mBookFrame);

    mWorkCoordFrame = new QGroupBox(QStringLiteral("ワーク座標系の設定"), central);
    mWorkCoordFrame->setObjectName(QStringLiteral("fraWorkCoord"));
    auto* teach = new QHBoxLayout(mWorkCoordFrame);
    mWorkCoordMsg = new QLabel(mWorkCoordFrame);
    mWorkCoordMsg->setObjectName(QStringLiteral("lblWorkCoordMsg"));
    mWorkCoordMsg->setMinimumHeight(2 * fontMetrics().height() + 8);
    teach->addWidget(mWorkCoordMsg, 1);
    mSetPoint = new QPushButton(QStringLiteral("現在座標を指定(&S)"), mWorkCoordFrame);
    mSetPoint->setObjectName(QStringLiteral("cmdWorkCoordSetPoint"));
    mSetPoint->setAutoDefault(false);
    teach->addWidget(mSetPoint);
    connect(mSetPoint, &QPushButton::clicked, this, [this] { SetWorkCoordPoint(); });
    // Hidden until BeginWorkCoord; showTeachingFrame shows it and hides the book frame, and the
    // reverse.
    mWorkCoordFrame->hide();
    root->addWidget(mWorkCoordFrame);

    // The axis panel comes with the drive axes when the window loads.
    auto* panelFrame = new QGroupBox(central);
    panelFrame->setObjectName(QStringLiteral("fraAxisPanel"));
    auto* panelLayout = new QHBoxLayout(panelFrame);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    // Kept so that formLoad can add the panel into this frame's layout once the axis count is
    // known.
    mPanelFrame = panelFrame;
    root->addWidget(panelFrame);

    auto* bottom = new QHBoxLayout;
    mWorkCoord = new QLabel(central);
    mWorkCoord->setObjectName(QStringLiteral("lblWorkCoord"));
    // Wide enough for the label's origin line with six-digit coordinates and signs.
    mWorkCoord->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("原点： -000000,-000000")) +
                                8);
    mWorkCoord->setMinimumHeight(3 * fontMetrics().height() + 4);
    mWorkCoord->setWordWrap(true);
    // Stays hidden until RefreshForm finds a computed system and gives it text.
    mWorkCoord->hide();
    bottom->addWidget(mWorkCoord);
    bottom->addStretch();
    mFunction[0] = functionButton(central, 0, QStringLiteral("駆動開始(&G)"),
                                  QStringLiteral("Excel指示ステップ駆動を開始します。"));
    mFunction[0]->setIcon(Pictures::Icon(QStringLiteral("imlConnect"), QStringLiteral("Measre")));
    mFunction[0]->setIconSize(QSize(24, 24));
    mFunction[0]->setMinimumSize(mFunction[0]->sizeHint().width() + 16, 36);
    mFunction[1] = functionButton(central, 1, QStringLiteral("座標系設定(&W)"),
                                  QStringLiteral("ワーク座標系の設定処理を開始します。"));
    mFunction[2] = functionButton(central, 2, QStringLiteral("戻る(&X)"), QString());
    mPreview = new QPushButton(QStringLiteral("プレビュー(&V)"), central);
    mPreview->setObjectName(QStringLiteral("cmdPreview"));
    mPreview->setToolTip(
        QStringLiteral("軸を動かさずに指示ファイルの各行を確認し、所要時間を見積もります。"));
    mPreview->setAutoDefault(false);
    mPreview->setMinimumSize(mPreview->sizeHint().width() + 16, 36);
    // Start and preview stay off until RefreshForm finds the plan ready; the preview then follows
    // the start's enabling.
    mPreview->setEnabled(false);
    mFunction[0]->setEnabled(false);
    mFunction[1]->setEnabled(false);
    bottom->addWidget(mPreview, 0, Qt::AlignBottom);
    // Only the first three of the four mFunction slots are filled and laid out.
    for (int i = 0; i < 3; ++i)
        bottom->addWidget(mFunction[i], 0, Qt::AlignBottom);
    connect(mPreview, &QPushButton::clicked, this, [this] { OpenPreview(); });
    root->addLayout(bottom);
    connect(mFunction[0], &QPushButton::clicked, this, [this] { ClickStart(); });
    connect(mFunction[1], &QPushButton::clicked, this, [this] { BeginWorkCoord(); });
    connect(mFunction[2], &QPushButton::clicked, this, [this] { close(); });

    setCentralWidget(central);
    // The window takes its contents' size, so swapping the book and teaching frames resizes it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// ---------------------------------------------------------------- loading and showing

void frmPlanExcelStep::formLoad() {
    // Without a plan set beforehand, the system's current plan is taken, and only when it is a
    // CPlanExcelStep; otherwise the window loads nothing.
    if (!mobjPlan && gSystem) mobjPlan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
    if (!mobjPlan) return;
    const QList<IAxisExcel*> axes = CPlanExcelStep::RegistryDriveAxes();
    // The panel: 4 axes with two devices, else the small layout of 2.
    mPanelWidget = new AxisPanel(axes.size() > 2 ? 4 : 2, this, kName, mPanelFrame);
    mPanelFrame->layout()->addWidget(mPanelWidget);
    setPanel(mPanelWidget);
    // With no drive axes in the registry, the plan's axes are not reset and the panel is given
    // none.
    if (!axes.isEmpty()) {
        mobjPlan->SetDriveAxesFromRegistry();
        mPanelWidget->SetAxes(panelAxes(mobjPlan));
    }
    mSijiFileName->setText(mobjPlan->SijiFileName());
    RefreshForm();
    // The window itself takes the focus, since keyPressEvent hands keys to the panel only while
    // the window has it.
    setFocus(Qt::OtherFocusReason);
}

void frmPlanExcelStep::formUnload() {
    mobjPlan = nullptr;
}

QString frmPlanExcelStep::WorkCoordText(const CPlanExcelStep* plan) {
    const CWorkCoordinates* wc = plan ? plan->CoordTranslator() : nullptr;
    // Only status 3 is shown. Any other status, or no plan, gives an empty string, which
    // RefreshForm hides. Example: angle 12.34 and origin (100.6, -5.2) give "傾き： 12.3 度" and "原点：
    // 101,-5".
    if (!wc || wc->Status() != 3) return {};
    const CCoordinate2D o = wc->Origin();
    return QStringLiteral("<ワーク座標系>\r\n傾き： ") + QString::number(wc->Angle(), 'f', 1) +
           QStringLiteral(" 度\r\n原点： ") + QString::number(o.X, 'f', 0) + QLatin1Char(',') +
           QString::number(o.Y, 'f', 0);
}

// Returns the window opened; it is null when the plan is missing or the handler failed, since the
// QPointer holds nothing then.
frmRunPreview* frmPlanExcelStep::OpenPreview() {
    guarded(QStringLiteral(" cmdPreview_Click"), [this] {
        if (!mobjPlan) return;
        const RunPlanPoints points = mobjPlan->RunPoints(true);
        const PreviewResult result = RunPreview::Check(points);
        // A preview already open is closed first. It was opened with WA_DeleteOnClose, so it
        // deletes itself and its QPointer clears.
        if (mPreviewWindow) mPreviewWindow->close();
        mPreviewWindow = new frmRunPreview(points, result, this);
        // Rows in work coordinates: the work axes are drawn over the path in stage coordinates.
        if (const CWorkCoordinates* wc = mobjPlan->CoordTranslator(); wc && wc->Status() == 3) {
            // The stage images of the work origin and of the unit points on each work axis give
            // the origin and the two work directions. Example: origin (10, 20) and (1, 0) at (11,
            // 20) give an X direction of (1, 0).
            const CCoordinate2D o = wc->GetStageCoordinate({0, 0});
            const CCoordinate2D x = wc->GetStageCoordinate({1, 0});
            const CCoordinate2D y = wc->GetStageCoordinate({0, 1});
            mPreviewWindow->SetWorkAxes(QPointF(o.X, o.Y), QPointF(x.X - o.X, x.Y - o.Y),
                                        QPointF(y.X - o.X, y.Y - o.Y));
        }
        mPreviewWindow->setAttribute(Qt::WA_DeleteOnClose);
        mPreviewWindow->show();
    });
    return mPreviewWindow;
}

void frmPlanExcelStep::RefreshForm() {
    // Teaching may start only with axes and no teaching under way; the start is explained by the
    // first reason that applies, and the plan's own reasons come last.
    const bool axes = mobjPlan && mobjPlan->AxesCount() > 0;
    const bool idle = axes && !mTeaching;
    mFunction[1]->setEnabled(idle);
    QString missing;
    if (!axes) missing = QStringLiteral("駆動する軸がありません (機器が登録されていません)。");
    else if (mTeaching) missing = QStringLiteral("ワーク座標系の設定中です。");
    else missing = mobjPlan->MissingForStart();
    explainStart(mFunction[0], missing);
    // Must follow explainStart, which decides whether the start button is enabled.
    mPreview->setEnabled(mFunction[0]->isEnabled());
    const QString text = WorkCoordText(mobjPlan);
    mWorkCoord->setText(text);
    mWorkCoord->setVisible(!text.isEmpty());
}

void frmPlanExcelStep::changeEvent(QEvent* event) {
    PlanWindow::changeEvent(event);
    // Refreshed only when the window becomes active with a plan bound, since the book or the axes
    // may have changed meanwhile in another window.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !mobjPlan) return;
    guarded(QStringLiteral(" Form_Activate"), [this] {
        RefreshForm();
        if (mPanelWidget) mPanelWidget->ShowPositions();
    });
}

void frmPlanExcelStep::ChooseBook() {
    guarded(QStringLiteral(" cmdSijiFileName_Click"), [this] {
        if (!mobjPlan) return;
        const QString name = ModPlan::GetSijiFileName(mDlgSiji, mobjPlan->SijiFileName());
        // An empty name is a cancelled dialog: the book chosen before stays.
        if (!name.isEmpty()) {
            mobjPlan->SetSijiFileName(name);
            mSijiFileName->setText(name);
        }
        RefreshForm();
    });
}

// ---------------------------------------------------------------- work coordinates

void frmPlanExcelStep::showTeachingFrame(bool teaching) {
    mTeaching = teaching;
    mBookFrame->setVisible(!teaching);
    mWorkCoordFrame->setVisible(teaching);
}

void frmPlanExcelStep::updateWorkCoordMenu() {
    // Free only with a controlling axis, no teaching under way and no axis moving. Unlike
    // axisMoving, a state that throws counts as busy here, so both items are disabled.
    bool free = mPanelWidget && mPanelWidget->ControlAxis() && !mTeaching;
    if (free) {
        try {
            free = !mPanelWidget->ControlAxis()->IsExistMoveAxis();
        } catch (...) {
            free = false;
        }
    }
    mWorkCoordSet->setEnabled(free);
    mWorkCoordClear->setEnabled(free);
}

void frmPlanExcelStep::BeginWorkCoord() {
    guarded(QStringLiteral(" mnuWorkCoordSet_Click"), [this] {
        // Teaching uses axes 0 and 1, so fewer than two axes do nothing, and so does a second call
        // while teaching is under way.
        if (!mobjPlan || mTeaching || mobjPlan->AxesCount() < 2) return;
        mobjPlan->SetUseWorkCoord(true);
        mWorkCoordMsg->setText(mobjPlan->CoordTranslator()->StatusMessage());
        showTeachingFrame(true);
        RefreshForm();
    });
}

bool frmPlanExcelStep::axisMoving() {
    if (!mPanelWidget || !mPanelWidget->ControlAxis()) return false;
    // A move of the panel's own, a press still held, or a controller that reports an axis moving.
    if (mPanelWidget->Input().BlockingDepth() > 0 || mPanelWidget->Input().IsHeld()) return true;
    try {
        // A serial controller takes a missing reply for a busy one; the line's outcome tells the
        // two apart. A state that cannot be read is no refusal here: the position cannot be read
        // either, and the read says why.
        gCommError = 0;
        return mPanelWidget->ControlAxis()->IsExistMoveAxis() && gCommError == 0;
    } catch (...) {
        return false;
    }
}

bool frmPlanExcelStep::readPoint(CCoordinate2D* point, QString* why) {
    // Returned only after both axes have been read; a failure leaves *point as it was.
    double values[2] = {};
    for (qint32 k = 0; k < 2; ++k) {
        IAxis* axis = As<IAxis>(mobjPlan->GetAxis(k));
        qint32 pulses = 0;
        if (!axis || !axis->QueryPosition(pulses)) {
            *why = ModDevice::GetAxisLabel(axis) + QStringLiteral(" の現在位置を読み取れませんでした。");
            if (axis && !axis->ErrMsg().isEmpty()) *why += QStringLiteral("\r\n") + axis->ErrMsg();
            return false;
        }
        // Pulses times the axis's step gives its unit. Example: 1200 pulses at 0.005 per pulse
        // give 6.0.
        values[k] = pulses * axis->StepPerPulse();
    }
    *point = CCoordinate2D{values[0], values[1]};
    return true;
}

void frmPlanExcelStep::SetWorkCoordPoint() {
    guarded(QStringLiteral(" cmdWorkCoordSetPoint_Click"), [this] {
        CWorkCoordinates* wc = mobjPlan ? mobjPlan->CoordTranslator() : nullptr;
        if (!wc || !mobjPlan->GetAxis(0) || !mobjPlan->GetAxis(1)) return;
        // Points are taken only at status 0 (none yet) or status 1 (one taken); in any other state
        // the button does nothing.
        if (wc->Status() != 0 && wc->Status() != 1) return;
        // A moving axis has no position to take yet.
        if (axisMoving()) {
            showStatus(kBusyForPoint);
            return;
        }
        // A position that could not be read is no point: 0 in its place would tilt the system.
        CCoordinate2D point;
        QString why;
        if (!readPoint(&point, &why)) {
            why += QStringLiteral("\r\n") + kPointNotTaken;
            // The status line gets the reason on one line, its line breaks turned into spaces; the
            // message box keeps the breaks.
            showStatus(QString(why).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
            Desktop().messageBox(why, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return;
        }
        showStatus(QString());
        if (wc->Status() == 0) {
            wc->SetPoint(point);
            mWorkCoordMsg->setText(wc->StatusMessage());
        } else if (wc->Status() == 1) {
            wc->SetPoint(point);
            // Two points that coincide give no system: say so; the start refuses to drive in it.
            if (!wc->Calculate())
                Desktop().messageBox(QStringLiteral("ワーク座標系を計算できません。\r\n") + wc->ErrMsg(),
                                     IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            showTeachingFrame(false);
        }
        // The point just taken, as the panel shows it.
        if (mPanelWidget) mPanelWidget->ShowPositions();
        RefreshForm();
    });
}

void frmPlanExcelStep::ClearWorkCoord() {
    guarded(QStringLiteral(" mnuWorkCoordClear_Click"), [this] {
        if (!mobjPlan) return;
        // Turning the system off makes WorkCoordText empty, so RefreshForm hides the label.
        mobjPlan->SetUseWorkCoord(false);
        RefreshForm();
    });
}

// ---------------------------------------------------------------- keys

void frmPlanExcelStep::keyPressEvent(QKeyEvent* e) {
    // The panel gets key presses only while the window itself has the focus, not one of its
    // buttons.
    if (hasFocus() && mPanelWidget && mPanelWidget->KeyPress(e)) return;
    PlanWindow::keyPressEvent(e);
}

void frmPlanExcelStep::keyReleaseEvent(QKeyEvent* e) {
    // Releases reach the panel whatever has the focus, so a jog held by a key ends even after the
    // focus has moved.
    if (mPanelWidget && mPanelWidget->KeyRelease(e)) return;
    PlanWindow::keyReleaseEvent(e);
}

// ---------------------------------------------------------------- the start

void frmPlanExcelStep::ClickStart() {
    // Set once the run window has taken over, so the check after the handler does not show this
    // window again.
    bool hidden = false;
    guarded(QStringLiteral(" cmdFunction_Click"), [this, &hidden] {
        // Only one run window at a time: a visible one makes the start do nothing.
        if (!mobjPlan || (mRunWindow && mRunWindow->isVisible())) return;
        // Nothing else may drive the axes while the rows do.
        if (mPanelWidget && !mPanelWidget->ReadyForRun()) return;
        showStatus(QString());
        if (mobjPlan->IsErr()) {
            Desktop().messageBox(mobjPlan->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return;
        }
        // StartDrive opens the book. When it fails there is nothing open to close, so no Terminate
        // follows.
        if (!mobjPlan->StartDrive()) {
            activateWindow();
            Desktop().messageBox(mobjPlan->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return;
        }
        // The preview's checks of the whole book as the rows will read it: refused, or asked
        // about. Nothing has moved yet; a refusal closes the book again.
        const RunPreview::Verdict checks = mobjPlan->RunChecks();
        if (!RunPreview::Confirm(checks)) {
            // Closes the book that StartDrive opened, since the run will not take place.
            mobjPlan->Terminate();
            activateWindow();
            return;
        }
        if (mPanelWidget) mPanelWidget->InputLost();
        auto* run = new frmPlanExcelStepControl(mobjPlan);
        run->setAttribute(Qt::WA_DeleteOnClose);
        run->mCallForm = this;
        // What the operator already accepted is not asked again at 連続実行.
        if (checks.decision == RunPreview::Verdict::Decision::Ask) run->mAcceptedChecks = checks.Message();
        // The QPointer clears when the run window deletes itself on close; the run window shows
        // this window again through mCallForm.
        mRunWindow = run;
        run->show();
        hidden = true;
        hide();
    });
    // A failure on the way: the plan window stays in view.
    if (!hidden && !isVisible() && !mRunWindow) show();
}
