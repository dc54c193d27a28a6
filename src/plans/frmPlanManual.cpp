/*
 * Builds and runs the manual-position plan window, where the operator picks the axes to record,
 * chooses the output book, opens the controller's remote window and starts teaching. Every edit
 * writes straight into the CPlanManual in mobjPlan and ends in refreshButtons, which recomputes
 * the start button, the remote button and the column note from the plan. formLoad switches the
 * window to teaching mode when the plan's ClassBehaviorMode is nonzero, then shows the plan's
 * settings. ClickStart opens the plan's data sheet, creates the frmPlanManulControl window, hides
 * this one and tracks the new window in a QPointer. That window shows this one again when it
 * closes, and every handler body runs inside guarded under its handler name.
 */
#include "frmPlanManual.h"

#include "plans/CPlanExcelStep.h"

#include "PlanWindowParts.h"

#include "CPlanManual.h"
#include "app/ModCommon.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/ModDevice.h"
#include "devices/frmAxesList.h"
#include "plans/ModPlan.h"
#include "plans/frmPlanManulControl.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "ui/Pictures.h"
#include "ui/main/ModalWindow.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("frmPlanManual");

using PlanWindowParts::Button;

} // namespace

frmPlanManual::frmPlanManual(QWidget* parent) : PlanWindow(kName, parent) {
    setWindowTitle(QStringLiteral("マニュアル・ポジション計測"));
    build();
}

// The control window deletes itself on close, so the QPointer is null by then and the delete does
// nothing. It only deletes a window that is still open.
frmPlanManual::~frmPlanManual() {
    // The operation window drives the plan's axes: it goes first.
    delete mControl.data();
}

// ---------------------------------------------------------------- layout

void frmPlanManual::build() {
    buildFileMenu(QKeySequence(), QStringLiteral("名前を付けて保存(&A)"), QKeySequence());
    QMenu* option = menuBar()->addMenu(QStringLiteral("オプション(&O)"));
    option->setObjectName(QStringLiteral("mnuOption"));
    option->addAction(QStringLiteral("計測オプション(&M)..."))
        ->setObjectName(QStringLiteral("mnuOptionMeasure"));
    // The option menu is built and reachable through mnuOption, but its menu action starts hidden.
    mOption = option->menuAction();
    mOption->setVisible(false);
    buildToolMenu();

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);

    // The axes to record.
    auto* axes = new QGroupBox(QStringLiteral(" 使用する軸 "), central);
    axes->setObjectName(QStringLiteral("fraAxes"));
    auto* axesGrid = new QGridLayout(axes);
    mAxes = new QListWidget(axes);
    mAxes->setObjectName(QStringLiteral("lstAxes"));
    mAxes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list is at least twice as wide as a sample axis label and seven text lines high.
    mAxes->setMinimumSize(fontMetrics().horizontalAdvance(QStringLiteral("X軸(RZ-80 - COM1)")) * 2,
                          fontMetrics().height() * 7);
    // The list spans three rows of column 0 and the two buttons sit in rows 0 and 1. Row 2 takes
    // the stretch, so the buttons stay at the top.
    axesGrid->addWidget(mAxes, 0, 0, 3, 1);
    mAdd = Button(axes, QStringLiteral("cmdAxes(0)"), QStringLiteral("追加"));
    mRemove = Button(axes, QStringLiteral("cmdAxes(1)"), QStringLiteral("削除"));
    // 削除 is enabled by the selection handler below and turned off again by ShowSettings and
    // RemoveSelectedAxes.
    mRemove->setEnabled(false);
    axesGrid->addWidget(mAdd, 0, 1);
    axesGrid->addWidget(mRemove, 1, 1);
    axesGrid->setRowStretch(2, 1);
    // What the instruction-book plan of this set-up drives: a book taught with another number of
    // axes does not run there.
    mExcelStepColumns = new QLabel(axes);
    mExcelStepColumns->setObjectName(QStringLiteral("lblExcelStepColumns"));
    mExcelStepColumns->setWordWrap(true);
    axesGrid->addWidget(mExcelStepColumns, 3, 0, 1, 2);
    root->addWidget(axes);

    // The instruments: not used in teaching.
    mMeters = new QGroupBox(QStringLiteral(" 使用する計測器 "), central);
    mMeters->setObjectName(QStringLiteral("fraMTs"));
    auto* metersGrid = new QGridLayout(mMeters);
    auto* meters = new QListWidget(mMeters);
    meters->setObjectName(QStringLiteral("lstMTs"));
    metersGrid->addWidget(meters, 0, 0, 3, 1);
    metersGrid->addWidget(Button(mMeters, QStringLiteral("cmdMTs(0)"), QStringLiteral("追加")), 0, 1);
    metersGrid->addWidget(Button(mMeters, QStringLiteral("cmdMTs(1)"), QStringLiteral("削除")), 1, 1);
    root->addWidget(mMeters);

    // The output book and the buttons.
    mOutput = new QGroupBox(QStringLiteral(" 出力先 "), central);
    mOutput->setObjectName(QStringLiteral("fraOutput"));
    auto* out = new QGridLayout(mOutput);
    mBookName = new QLabel(mOutput);
    mBookName->setObjectName(QStringLiteral("lblExcelFileName"));
    mBookName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mBookName->setMinimumHeight(fontMetrics().height() + 8);
    mBookName->setWordWrap(true);
    out->addWidget(mBookName, 0, 0, 1, 3);
    mNewBook = Button(mOutput, QStringLiteral("cmdExcelNewBook"), QStringLiteral("新規ブック(&N)"));
    mExistingBook = Button(mOutput, QStringLiteral("cmdExcelFileName"), QStringLiteral("既存ブック(&B)"));
    out->addWidget(mNewBook, 1, 1);
    out->addWidget(mExistingBook, 1, 2);
    out->setColumnStretch(0, 1);
    root->addWidget(mOutput);

    auto* buttons = new QHBoxLayout;
    mStart = Button(central, QStringLiteral("cmdStart"), QStringLiteral("計測開始(&S)"));
    mStart->setIcon(Pictures::Icon(QStringLiteral("imlConnect"), QStringLiteral("Measre")));
    mStart->setIconSize(QSize(24, 24));
    // Start stays disabled until refreshButtons has asked the plan what is still missing.
    mStart->setEnabled(false);
    mRemote = Button(central, QStringLiteral("cmdRemote"), QString());
    mRemote->setIcon(Pictures::Icon(QStringLiteral("imlConnect"), QStringLiteral("Remote")));
    mRemote->setIconSize(QSize(24, 24));
    mRemote->setToolTip(QStringLiteral("操作画面"));
    // The remote window needs a first axis, so this button waits for the plan to have one.
    mRemote->setEnabled(false);
    mExit = Button(central, QStringLiteral("cmdExit"), QStringLiteral("戻る(&X)"));
    buttons->addWidget(mRemote);
    buttons->addStretch();
    buttons->addWidget(mStart);
    buttons->addWidget(mExit);
    root->addLayout(buttons);
    setCentralWidget(central);
    // With a fixed size the window follows its layout's size hint. Hiding fraMTs in formLoad
    // therefore shrinks it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(mAdd, &QPushButton::clicked, this, [this] { AddAxes(); });
    connect(mRemove, &QPushButton::clicked, this, [this] { RemoveSelectedAxes(); });
    // The selection handler only ever enables 削除. Clearing the selection does not disable it here.
    connect(mAxes, &QListWidget::itemSelectionChanged, this, [this] {
        guarded(QStringLiteral(" lstAxes_Click"), [this] {
            if (!mAxes->selectedItems().isEmpty()) mRemove->setEnabled(true);
        });
    });
    connect(mNewBook, &QPushButton::clicked, this, [this] { ChooseNewBook(); });
    connect(mExistingBook, &QPushButton::clicked, this, [this] { ChooseExistingBook(); });
    connect(mRemote, &QPushButton::clicked, this, [this] { OpenRemote(); });
    connect(mStart, &QPushButton::clicked, this, [this] { ClickStart(); });
    connect(mExit, &QPushButton::clicked, this, [this] { close(); });

    // Previewed keys: the window sees F5 and F6 before whichever control has the focus.
    qApp->installEventFilter(this);
}

// This filter is installed on the whole application, so it sees key presses for every widget. It
// acts only on widgets whose top-level window is this one.
bool frmPlanManual::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F5) {
            // F5 is consumed even while start is disabled, so it never reaches the focused
            // control.
            if (mStart->isEnabled()) ClickStart();
            return true;
        }
        if (key == Qt::Key_F6) {
            close();
            return true;
        }
    }
    return PlanWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- loading and showing

void frmPlanManual::formLoad() {
    // A nonzero behaviour mode turns the window into the teaching window: it gets a new title and
    // start text, and loses the file menu and the instruments group.
    if (mobjPlan && mobjPlan->ClassBehaviorMode() != 0) {
        setWindowTitle(QStringLiteral("ティーチング"));
        setTitleShowsConfiguration(false);
        mStart->setText(QStringLiteral("ティーチング開始(&S)"));
        mnuFile()->menuAction()->setVisible(false);
        mMeters->hide();
    }
    ShowSettings();
    // The size is recomputed after the instruments group may have been hidden.
    adjustSize();
}

void frmPlanManual::ShowSettings() {
    guarded(QStringLiteral(" ShowSettings"), [this] {
        mAxes->clear();
        if (!mobjPlan) return;
        // Plan axes are numbered from 1. List row r always stands for plan axis r+1, which
        // RemoveSelectedAxes relies on.
        for (qint32 i = 1; i <= mobjPlan->AxesCount(); ++i) {
            const IAxis* axis = mobjPlan->Axes(i);
            // An axis the plan cannot resolve still gets a row, showing its stored ID from
            // AxisIDs, so rows and plan indexes stay aligned.
            mAxes->addItem(axis ? ModDevice::GetAxisLabel(axis) : mobjPlan->AxisIDs().at(i - 1));
        }
        // clear() dropped any selection, so there is nothing to remove.
        mRemove->setEnabled(false);
        mBookName->setText(mobjPlan->ExcelFileName());
        refreshButtons();
    });
}

// For example, driveAxes 3 with taughtAxes 0 or 3 gives only the first sentence. With taughtAxes 2
// the text adds a second line saying the recorded book will not run as it is.
QString frmPlanManual::ExcelStepColumnsText(int driveAxes, int taughtAxes) {
    QString text = QStringLiteral("この設定の Excelポジション・ステップ実行は座標列 %1 列 (駆動軸 %1 軸) の指示ファイルを実行します。")
                       .arg(driveAxes);
    if (taughtAxes > 0 && taughtAxes != driveAxes)
        text += QStringLiteral("\n選んだ軸は %1 軸です: 記録したブックはそのままでは実行できません。").arg(taughtAxes);
    return text;
}

void frmPlanManual::refreshButtons() {
    // The drive-axis count comes from CPlanExcelStep's registry list. The taught count is the
    // plan's axes, or 0 without a plan.
    mExcelStepColumns->setText(ExcelStepColumnsText(static_cast<int>(CPlanExcelStep::RegistryDriveAxes().size()),
                                                    mobjPlan ? mobjPlan->AxesCount() : 0));
    // explainStart gets the plan's own text of what is still missing, or a fixed text when there
    // is no plan.
    explainStart(mStart, mobjPlan ? mobjPlan->MissingForStart() : QStringLiteral("計画がありません。"));
    mRemote->setEnabled(mobjPlan && mobjPlan->AxesCount() > 0);
}

// ---------------------------------------------------------------- editing

void frmPlanManual::AddAxes() {
    guarded(QStringLiteral(" cmdAxes_Click"), [this] {
        if (!mobjPlan) return;
        frmAxesList dlg(this);
        dlg.mobjPlan = mobjPlan;
        dlg.CallForm = this;
        // SelectedAxes is read after exec returns, whatever the dialog's result.
        dlg.exec();
        for (IAxis* axis : dlg.SelectedAxes) {
            // Null entries and axes whose ID the plan already has are skipped, so an axis is never
            // added twice. The list and the plan are appended together to keep rows aligned.
            if (!axis || mobjPlan->Axes(axis->AxisID())) continue;
            mAxes->addItem(ModDevice::GetAxisLabel(axis));
            mobjPlan->AxesAdd(axis);
        }
        refreshButtons();
    });
}

void frmPlanManual::RemoveSelectedAxes() {
    guarded(QStringLiteral(" cmdAxes_Click"), [this] {
        if (!mobjPlan) return;
        // Rows are walked from the last to the first so that taking one out does not shift rows
        // still to be visited. With rows 1 and 3 selected, AxesRemove(4) runs first, then
        // AxesRemove(2).
        for (int row = mAxes->count() - 1; row >= 0; --row) {
            if (!mAxes->item(row)->isSelected()) continue;
            mobjPlan->AxesRemove(row + 1);
            // takeItem hands the item over to the caller, so it is deleted here.
            delete mAxes->takeItem(row);
        }
        // 削除 stays enabled while any row remains, even though nothing is selected after the
        // removal.
        mRemove->setEnabled(mAxes->count() > 0);
        refreshButtons();
    });
}

void frmPlanManual::ChooseNewBook() {
    guarded(QStringLiteral(" cmdExcelNewBook_Click"), [this] {
        if (!mobjPlan) return;
        // The plan stores the new-book marker as its file name, and the label shows whatever the
        // plan now holds.
        mobjPlan->SetExcelFileName(ModExcelDisplay::kNewBookMarker);
        mBookName->setText(mobjPlan->ExcelFileName());
        refreshButtons();
    });
}

void frmPlanManual::ChooseExistingBook() {
    guarded(QStringLiteral(" cmdExcelFileName_Click"), [this] {
        if (!mobjPlan) return;
        const QString name = ModPlan::GetExcelFileName(mDlgBook, mobjPlan->ExcelFileName());
        // An empty name leaves the plan's book unchanged.
        if (name.isEmpty()) return;
        mobjPlan->SetExcelFileName(name);
        mBookName->setText(name);
        refreshButtons();
    });
}

void frmPlanManual::OpenRemote() {
    guarded(QStringLiteral(" cmdRemote_Click"), [this] {
        // The remote window belongs to the controller that owns the plan's first axis. Without
        // that axis, or when its parent is not an IDevice, nothing opens.
        const IAxis* axis = mobjPlan ? mobjPlan->Axes(1) : nullptr;
        IDevice* device = axis ? As<IDevice>(axis->Parent()) : nullptr;
        if (!device) return;
        if (QWidget* remote = device->CreateRemoteForm()) ModalWindow::Show(this, remote);
        // The remote window may have connected or lost the controller.
        refreshButtons();
    });
}

// ---------------------------------------------------------------- teaching

void frmPlanManual::ClickStart() {
    // failed is cleared on the body's normal exits. It stays true on the early return for no plan
    // or an open control window, and when the body stops in an exception.
    bool failed = true;
    guarded(QStringLiteral(" cmdStart_Click"), [this, &failed] {
        // A second start while the operation window is open does nothing.
        if (!mobjPlan || mControl) return;
        if (!mobjPlan->OpenDataSheet()) {
            failed = false;
            // The output check has shown its own warning and leaves no message.
            if (!mobjPlan->ErrMsg().isEmpty())
                Desktop().messageBox(mobjPlan->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return;
        }
        auto* control = new frmPlanManulControl(this);
        control->mCallForm = this;
        control->mobjPlan = mobjPlan;
        // The QPointer goes null when the operation window deletes itself on close.
        mControl = control;
        // This window stays hidden until the operation window shows it again on closing.
        hide();
        control->show();
        failed = false;
    });
    // An unexpected failure leaves this window to the operator again.
    if (failed && !mControl && !isVisible()) show();
}

void frmPlanManual::formUnload() {
    // An operation window still open goes first, before the plan is terminated.
    delete mControl.data();
    // Teaching ends; the book stays open in its window for the operator to save.
    if (mobjPlan) mobjPlan->Terminate();
}
