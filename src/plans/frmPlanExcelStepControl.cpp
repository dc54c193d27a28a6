#include "frmPlanExcelStepControl.h"

#include "PlanWindowParts.h"

#include "CPlanExcelStep.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/IDevice.h"
#include "motion/AxisPanel.h"
#include "plans/frmPlanExcelStep.h"
#include "serial/frmTrafficLog.h"
#include "motion/KeyReference.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString kName = QStringLiteral("frmPlanExcelStepControl");
const QString kRunningText = QStringLiteral("実行中は閉じられません。中止してから閉じてください。");

using PlanWindowParts::Button;
} // namespace

frmPlanExcelStepControl::frmPlanExcelStepControl(CPlanExcelStep* plan, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      mPlan(plan) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Excelポジション・ステップ実行"));
    setWindowIcon(Pictures::AppIcon());
    setFocusPolicy(Qt::StrongFocus);
    // Above the book's window, where the operator selects rows, for as long as it is open.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The traffic log opens from here too (Ctrl+T).
    frmTrafficLog::AddAction(this, nullptr);
    KeyReference::AddAction(this, nullptr, [this] { return mPanelWidget ? mPanelWidget->PanelAxes() : 0; });
    build();
}

frmPlanExcelStepControl::~frmPlanExcelStepControl() = default;

void frmPlanExcelStepControl::build() {
    auto* root = new QVBoxLayout(this);

    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    mStatus->setFont(big);
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setWordWrap(true);
    mStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mStatus->setMinimumHeight(QFontMetrics(big).height() + 12);
    root->addWidget(mStatus);

    // The row buttons and, in their place during a continuous run, the run buttons.
    auto* buttonRow = new QHBoxLayout;
    mButtons = new QStackedWidget(this);
    auto* rows = new QWidget(mButtons);
    auto* rowLayout = new QHBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    const QString captions[6] = {QStringLiteral("|< 先頭へ(&F)"), QStringLiteral("<< 前へ(&P)"),
                                 QStringLiteral("次へ(&N) >>"),   QStringLiteral("始点復帰(&R)"),
                                 QStringLiteral("&ActiveCellへ"), QStringLiteral("連続実行(&S)")};
    for (int i = 0; i < 6; ++i) {
        mFunction[i] = Button(rows, QStringLiteral("cmdFunction(%1)").arg(i), captions[i]);
        mFunction[i]->setMinimumHeight(36);
        rowLayout->addWidget(mFunction[i]);
        connect(mFunction[i], &QPushButton::clicked, this, [this, i] { RowButton(i); });
    }
    mFunction[1]->setEnabled(false);
    auto* runs = new QWidget(mButtons);
    auto* runLayout = new QHBoxLayout(runs);
    runLayout->setContentsMargins(0, 0, 0, 0);
    mRun[0] = Button(runs, QStringLiteral("cmdContinuousDrive(0)"), QStringLiteral("一時停止(&P)"));
    mRun[1] = Button(runs, QStringLiteral("cmdContinuousDrive(1)"), QString());
    mRun[1]->setEnabled(false);
    mRun[2] = Button(runs, QStringLiteral("cmdContinuousDrive(2)"), QStringLiteral("中止(&S)"));
    for (QPushButton* b : mRun) {
        b->setMinimumHeight(36);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("一時停止(P)")) + 24);
        runLayout->addWidget(b);
    }
    runLayout->addStretch();
    connect(mRun[0], &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral(" cmdContinuousDrive_Click"), [this] { mflgReturn = true; }); });
    connect(mRun[1], &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral(" cmdContinuousDrive_Click"), [this] { mflgReturn = true; }); });
    connect(mRun[2], &QPushButton::clicked, this, [this] {
        guarded(QStringLiteral(" cmdContinuousDrive_Click"), [] { gCancelRequested = true; });
    });
    mButtons->addWidget(rows);
    mButtons->addWidget(runs);
    buttonRow->addWidget(mButtons);
    mFunction[6] = Button(this, QStringLiteral("cmdFunction(6)"), QStringLiteral("戻る(&X)"));
    mFunction[6]->setMinimumHeight(36);
    buttonRow->addWidget(mFunction[6]);
    connect(mFunction[6], &QPushButton::clicked, this, [this] { close(); });
    root->addLayout(buttonRow);

    // The message of a pause and the count-down of a wait.
    mMessage = new QLabel(this);
    mMessage->setObjectName(QStringLiteral("lblMessage"));
    mMessage->setFrameStyle(QFrame::Box | QFrame::Plain);
    mMessage->setAlignment(Qt::AlignCenter);
    mMessage->setWordWrap(true);
    mMessage->setMinimumHeight(QFontMetrics(big).height() + 12);
    mMessage->setFont(big);
    mMessage->hide();
    root->addWidget(mMessage);
    mWaitTime = new QLabel(QStringLiteral("10秒"), this);
    mWaitTime->setObjectName(QStringLiteral("lblWaitTime"));
    QFont huge = big;
    huge.setPointSizeF(big.pointSizeF() * 1.5);
    mWaitTime->setFont(huge);
    mWaitTime->setAlignment(Qt::AlignCenter);
    mWaitTime->hide();
    root->addWidget(mWaitTime);

    auto* panelFrame = new QGroupBox(this);
    panelFrame->setObjectName(QStringLiteral("fraAxisPanel"));
    auto* panelLayout = new QHBoxLayout(panelFrame);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    const int count = mPlan ? static_cast<int>(mPlan->AxesCount()) : 0;
    mPanelWidget = new AxisPanel(count > 2 ? 4 : 2, this, kName, panelFrame);
    panelLayout->addWidget(mPanelWidget);
    mPanelFrame = panelFrame;
    root->addWidget(panelFrame);
    // This window jogs only: the block moves, position commands, home and stop of the plan window
    // stay there.
    for (int a = 0; a < mPanelWidget->PanelAxes(); ++a) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 mPanelWidget->txtBlockMoveSize(a), mPanelWidget->cmdReset(a), mPanelWidget->cmdReturnR(a),
                 mPanelWidget->cmdReturnH(a), mPanelWidget->cmdBlockMove(2 * a),
                 mPanelWidget->cmdBlockMove(2 * a + 1)})
            w->hide();
    }

    mWorkCoord = new QLabel(this);
    mWorkCoord->setObjectName(QStringLiteral("lblWorkCoord"));
    mWorkCoord->setWordWrap(true);
    mWorkCoord->setMinimumHeight(3 * fontMetrics().height() + 4);
    mWorkCoord->hide();
    root->addWidget(mWorkCoord);
    mPanelStatus = new QLabel(this);
    mPanelStatus->setObjectName(QStringLiteral("lblPanelStatus"));
    mPanelStatus->setMinimumHeight(fontMetrics().height() + 4);
    mPanelStatus->setWordWrap(true);
    root->addWidget(mPanelStatus);
    mPanelWidget->SetStatusSink([this](const QString& text) { mPanelStatus->setText(text); });

    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmPlanExcelStepControl::guarded(const QString& handler, const std::function<void()>& body) {
    PlanWindowParts::Guarded(kName, handler, body);
}

bool frmPlanExcelStepControl::RunButtonsShown() const {
    return mButtons->currentIndex() == 1;
}

void frmPlanExcelStepControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlanWindowParts::FirstShow(kName, mLoaded, event, [this] {
        std::vector<IAxis*> axes;
        for (qint32 k = 0; mPlan && k < mPlan->AxesCount(); ++k)
            axes.push_back(As<IAxis>(mPlan->GetAxis(k)));
        mPanelWidget->SetAxes(axes);
        const QString text = frmPlanExcelStep::WorkCoordText(mPlan);
        mWorkCoord->setText(text);
        mWorkCoord->setVisible(!text.isEmpty());
        mFunction[2]->setFocus();
    });
}

// ---------------------------------------------------------------- what the run shows

void frmPlanExcelStepControl::ShowMessage(const QString& strMsg) {
    mflgReturn = false;
    mRun[0]->setEnabled(false);
    mRun[1]->setText(QStringLiteral("再開(&C)"));
    mRun[1]->setEnabled(true);
    mRun[1]->setFocus();
    mMessage->setText(strMsg);
    mMessage->show();
}

void frmPlanExcelStepControl::ShowWaitTime(int iTime) {
    mflgReturn = false;
    mRun[0]->setEnabled(false);
    mRun[1]->setText(QStringLiteral("継続(&C)"));
    mRun[1]->setEnabled(true);
    mRun[1]->setFocus();
    mMessage->hide();
    mWaitTime->setText(QString::number(iTime) + QStringLiteral("秒"));
    mWaitTime->show();
}

void frmPlanExcelStepControl::RefreshWaitTime(int iTime) {
    mWaitTime->setText(QString::number(iTime) + QStringLiteral("秒"));
}

void frmPlanExcelStepControl::HideMessage() {
    mMessage->clear();
    mMessage->hide();
    mWaitTime->hide();
    mRun[0]->setEnabled(true);
    mRun[1]->setEnabled(false);
    mRun[1]->setText(QString());
    mRun[2]->setFocus();
    mflgReturn = false;
}

void frmPlanExcelStepControl::ShowStatus(const QString& text) {
    mStatus->setText(text);
}

void frmPlanExcelStepControl::ShowPositionAll() {
    mPanelWidget->ShowPositions();
}

// ---------------------------------------------------------------- the row buttons

void frmPlanExcelStepControl::showRunButtons(bool run) {
    mButtons->setCurrentIndex(run ? 1 : 0);
    mFunction[6]->setEnabled(!run);
    if (run) {
        mRun[0]->setEnabled(true);
        mRun[1]->setEnabled(false);
        mRun[1]->setText(QString());
        mflgReturn = false;
    }
}

void frmPlanExcelStepControl::enableAfterMove() {
    mPanelWidget->ShowPositions();
    mPanelFrame->setEnabled(true);
    for (int i : {0, 3, 4, 5, 6})
        mFunction[i]->setEnabled(true);
    const qint32 current = mPlan->CurrentPoint();
    if (current <= 1) {
        mFunction[1]->setEnabled(false);
        mFunction[2]->setEnabled(true);
        mFunction[2]->setFocus();
    } else if (current == mPlan->TotalPoint()) {
        mFunction[1]->setEnabled(true);
        mFunction[2]->setEnabled(false);
        mFunction[1]->setFocus();
    } else {
        mFunction[1]->setEnabled(true);
        mFunction[2]->setEnabled(true);
        mFunction[2]->setFocus();
    }
}

void frmPlanExcelStepControl::RowButton(int index) {
    if (!mPlan || mBusy || index < 0 || index > 5) return;
    // A press still held on the panel ends first: the rows drive the axes now.
    if (!mPanelWidget->ReadyForRun()) return;
    mPanelStatus->clear();
    bool cursor = false;
    guarded(QStringLiteral(" cmdFunction_Click"), [this, index, &cursor] {
        mBusy = true;
        const auto done = qScopeGuard([this] { mBusy = false; });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursor = true;
        mPanelFrame->setEnabled(false);
        for (QPushButton* b : mFunction)
            b->setEnabled(false);
        bool ok = true;
        switch (index) {
        case 0:
            ok = mPlan->MoveFirst();
            break;
        case 1:
            ok = mPlan->MovePrevious();
            break;
        case 2:
            ok = mPlan->MoveNext();
            break;
        case 3:
            ok = mPlan->ReturnToStartPoint();
            break;
        case 4:
            ok = mPlan->MoveToActiveRow();
            break;
        default: {
            // The book as it stands now (it may have been edited since 駆動開始), checked as the
            // preview checks it: refused, or asked about what was not accepted before.
            const RunPreview::Verdict checks = mPlan->RunChecks();
            if (!RunPreview::Confirm(checks, mAcceptedChecks)) break;
            if (checks.decision == RunPreview::Verdict::Decision::Ask) mAcceptedChecks = checks.Message();
            showRunButtons(true);
            const auto back = qScopeGuard([this] { showRunButtons(false); });
            ok = mPlan->ContinuousDrive(*this, CPlanExcelStep::Resume::Ask);
            HideMessage();
            break;
        }
        }
        if (index < 5) {
            QString status = QString::number(mPlan->CurrentPoint()) + QStringLiteral(" / ") +
                             QString::number(mPlan->TotalPoint()) + QStringLiteral(" 指示行");
            // A row that moved nothing says why.
            if (!mPlan->RowMessage().isEmpty()) status += QStringLiteral("\r\n") + mPlan->RowMessage();
            mStatus->setText(status);
        }
        // A run broken off says so at the row it was on: the row shown while it ran was one it
        // had not finished.
        if (index >= 5 && ok && mPlan->Interrupted())
            mStatus->setText(QStringLiteral("%1 / %2 指示行で中断しました。").arg(mPlan->CurrentPoint()).arg(mPlan->TotalPoint()));
        // A row that could not be driven: the status names it, the box below says why.
        if (!ok && mPlan->FailedRow() > 0)
            mStatus->setText(QStringLiteral("%1 / %2 指示行で止まりました。").arg(mPlan->FailedRow()).arg(mPlan->TotalPoint()));
        enableAfterMove();
        QApplication::restoreOverrideCursor();
        cursor = false;
        // A request to end the process, or a close that stopped every axis, broke off the move:
        // the shutdown or the close says what it does.
        if (!ok && !Termination::Pending() && !Termination::Closing())
            Desktop().messageBox(mPlan->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        // The rows ran on without their journal: say so, as the run could not be resumed.
        if (index >= 5 && !mPlan->JournalProblem().isEmpty() && !Termination::Pending())
            Desktop().messageBox(QStringLiteral("再開用の記録を保存できませんでした。\r\n") + mPlan->JournalProblem(),
                                 IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    });
    if (cursor) {
        // An unexpected error: the pointer back, the row buttons in place and usable again.
        QApplication::restoreOverrideCursor();
        showRunButtons(false);
        mPanelFrame->setEnabled(true);
        for (QPushButton* b : mFunction)
            b->setEnabled(true);
    }
}

// ---------------------------------------------------------------- keys and closing

void frmPlanExcelStepControl::keyPressEvent(QKeyEvent* e) {
    // Keys previewed: the panel's map acts whatever control has the focus, but not during a row
    // move, when the panel is disabled.
    if (!mBusy && mPanelWidget->KeyPress(e)) return;
    // Esc would close the dialog without its closing rules.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmPlanExcelStepControl::keyReleaseEvent(QKeyEvent* e) {
    if (mPanelWidget->KeyRelease(e)) return;
    QDialog::keyReleaseEvent(e);
}

void frmPlanExcelStepControl::closeEvent(QCloseEvent* event) {
    PlanWindowParts::Close(
        kName, event,
        [this] {
            // The rows drive the axes from inside a button's handler: the window stays until it ends.
            if (mBusy) {
                mPanelStatus->setText(kRunningText);
                return false;
            }
            if (!mPanelWidget->RequestClose()) return false;
            // The book is closed first: キャンセル at its save question keeps the run window.
            return !mPlan || mPlan->Terminate();
        },
        [this] {
            mPanelWidget->Release();
            if (mPlan) mPlan->Terminate();
            mPlan = nullptr;
            if (mCallForm) {
                mCallForm->show();
                mCallForm->activateWindow();
            }
        });
}
