/*
 * Base for the plan windows: a fixed-size main window with a status label, optional file and tool
 * menus, and the shared save and close behaviour. Derived windows call buildFileMenu,
 * buildToolMenu and setPanel while building themselves. Each menu handler goes through guarded, so
 * an exception ends in the error report labelled with mName. Saving works on the global gSystem
 * configuration. showEvent and closeEvent route through PlanWindowParts, so formLoad runs once
 * before the first show and formUnload runs only after a close was allowed.
 */
#include "PlanWindow.h"

#include "PlanWindowParts.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/ModSystem.h"
#include "app/WindowTitle.h"
#include "motion/AxisPanel.h"
#include "motion/KeyReference.h"
#include "serial/frmTrafficLog.h"
#include "ui/Pictures.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>

// The flags give a title bar with a system menu and a close button but no minimise or maximise
// buttons, and the fixed-size hint keeps the frame from being resized.
PlanWindow::PlanWindow(const QString& name, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      mName(name) {
    setObjectName(name);
    setWindowIcon(Pictures::AppIcon());
    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));
    // The height leaves room for one line of text; the width fits AxisPanel::kBusyForRunText so
    // that message is not cut off.
    mStatus->setMinimumHeight(fontMetrics().height() + 4);
    mStatus->setMinimumWidth(fontMetrics().horizontalAdvance(AxisPanel::kBusyForRunText) + 12);
    // A stretch of 1 lets the label take the whole width of the status bar.
    statusBar()->addWidget(mStatus, 1);
    statusBar()->setSizeGripEnabled(false);
}

void PlanWindow::buildFileMenu(const QKeySequence& saveKey, const QString& saveAsCaption,
                               const QKeySequence& saveAsKey) {
    mFile = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    mFile->setObjectName(QStringLiteral("mnuFile"));
    mSave = mFile->addAction(QStringLiteral("上書き保存(&S)"));
    mSave->setObjectName(QStringLiteral("mnuFileSave"));
    mSave->setShortcut(saveKey);
    mSaveAs = mFile->addAction(saveAsCaption);
    mSaveAs->setObjectName(QStringLiteral("mnuFileSaveAs"));
    mSaveAs->setShortcut(saveAsKey);
    mFile->addSeparator();
    mClose = mFile->addAction(QStringLiteral("閉じる(&X)"));
    mClose->setObjectName(QStringLiteral("mnuFileClose"));
    // UpdateFileMenu runs each time the menu opens, so the enabling follows the current file and
    // dirty state without anyone else calling it.
    connect(mFile, &QMenu::aboutToShow, this,
            [this] { guarded(QStringLiteral(" mnuFile_Click"), [this] { UpdateFileMenu(); }); });
    connect(mSave, &QAction::triggered, this,
            [this] { guarded(QStringLiteral(" mnuFileSave_Click"), [this] { FileSave(); }); });
    connect(mSaveAs, &QAction::triggered, this,
            [this] { guarded(QStringLiteral(" mnuFileSaveAs_Click"), [this] { FileSaveAs(); }); });
    // Closing goes through closeEvent, so the menu item meets the same refusal and save question
    // as the title bar's close button.
    connect(mClose, &QAction::triggered, this, [this] { close(); });
    // The rules are applied once here so the shortcuts already follow them before the menu is
    // first opened; a disabled action's shortcut does not fire.
    UpdateFileMenu();
}

void PlanWindow::buildToolMenu() {
    mTool = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    mTool->setObjectName(QStringLiteral("mnuTool"));
    frmTrafficLog::AddAction(this, mTool);
    // The lambda is asked each time, so a panel set later through setPanel is still seen; without
    // a panel it gives 0.
    KeyReference::AddAction(this, mTool, [this] { return mPanel ? mPanel->PanelAxes() : 0; });
}

void PlanWindow::UpdateFileMenu() {
    // Windows that never called buildFileMenu have no actions, so there is nothing to enable.
    if (!mSave) return;
    const bool haveFile = gSystem && !gSystem->CurrentFile().isEmpty();
    mSave->setEnabled(haveFile);
    // Save As stays usable without a current file only when the configuration has changes to save.
    mSaveAs->setEnabled(haveFile || (gSystem && gSystem->IsDirty()));
}

void PlanWindow::FileSave() {
    if (!gSystem) return;
    // With no file to overwrite, saving becomes Save As.
    if (gSystem->CurrentFile().isEmpty()) {
        FileSaveAs();
        return;
    }
    if (!gSystem->SaveToFile(gSystem->CurrentFile()))
        Desktop().messageBox(gSystem->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
}

void PlanWindow::FileSaveAs() {
    if (!gSystem) return;
    // An empty result means the dialog was cancelled, and nothing is written.
    const QString name = ModSystem::GetConfigFileName(mDlgFile, 1);
    if (name.isEmpty()) return;
    if (!gSystem->SaveToFile(name))
        Desktop().messageBox(gSystem->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
}

void PlanWindow::setPanel(AxisPanel* panel) {
    mPanel = panel;
    // What the panel reports is written into this window's status label.
    if (mPanel) mPanel->SetStatusSink([this](const QString& text) { showStatus(text); });
}

void PlanWindow::explainStart(QAbstractButton* start, const QString& missing) {
    if (!start) return;
    // The tip the button has when it can act, kept from before the first explanation.
    const char* const kReadyTip = "trelvoReadyTip";
    // The ready tip is stored only on the first call, because later calls overwrite toolTip with
    // the explanation; without it, a re-enabled button would keep the refusal text.
    if (!start->property(kReadyTip).isValid()) start->setProperty(kReadyTip, start->toolTip());
    const QString readyTip = start->property(kReadyTip).toString();
    // With missing "駆動軸" the button is disabled and its tips read "開始できません: 駆動軸"; with an empty
    // missing it is enabled, the stored tip comes back and the status tip is cleared.
    start->setEnabled(missing.isEmpty());
    const QString why = missing.isEmpty() ? QString() : QStringLiteral("開始できません: ") + missing;
    start->setToolTip(missing.isEmpty() ? readyTip : why);
    start->setStatusTip(why);
}

void PlanWindow::showStatus(const QString& text) {
    mStatus->setText(text);
}

void PlanWindow::guarded(const QString& handler, const std::function<void()>& body) {
    PlanWindowParts::Guarded(mName, handler, body);
}

void PlanWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FirstShow is true only on the first show the program asked for, so centring and the title
    // setup happen once and a later restore does not move the window.
    if (PlanWindowParts::FirstShow(mName, mLoaded, event, [this] { formLoad(); })) {
        ModCommonWidgets::CentreOnScreen(this);
        // The window's own title, then the configuration it saves, its changes and whether the
        // file may be written.
        if (mTitleShowsConfiguration)
            WindowTitle::Keep(this, [base = windowTitle()] {
                return WindowTitle::Compose(base, gSystem ? gSystem->CurrentFile() : QString(),
                                            gSystem && gSystem->IsDirty());
            });
    }
}

void PlanWindow::closeEvent(QCloseEvent* event) {
    PlanWindowParts::Close(
        mName, event,
        [this] {
            // A moving axis keeps the window open; the status line says why.
            if (mPanel && !mPanel->RequestClose()) return false;
            if (gSystem && gSystem->IsDirty()) {
                // Cancel keeps the window open, Yes saves first, and any other answer closes
                // without saving.
                switch (ModCommon::AskSaveChanges()) {
                case IDesktop::Answer::Cancel:
                    return false;
                case IDesktop::Answer::Yes:
                    // The window still closes after FileSave returns, whether the save worked,
                    // failed with a message or was cancelled in Save As.
                    FileSave();
                    break;
                default:
                    break;
                }
            }
            return true;
        },
        [this] {
            // The panel is released first, then the derived window's own unload runs.
            if (mPanel) mPanel->Release();
            formUnload();
        });
}
