#pragma once

#include "app/IDesktop.h"

#include <QKeySequence>
#include <QMainWindow>

#include <functional>

class AxisPanel;
class QAbstractButton;
class QAction;
class QLabel;
class QMenu;

// What every plan window shares: the file menu ("上書き保存(&S)", "名前を付けて保存(&A)",
// "閉じる(&X)") with its enabling rules, saving the configuration, the closing rules (refused while
// an axis of the panel moves, with the reason in the status line; then the save question when the
// configuration has changes) and the status line at the bottom.
//
// The window is shown modeless by the main window, which stays minimised and disabled until the
// window is gone (it is deleted on close).
class PlanWindow : public QMainWindow {
    Q_OBJECT
public:
    // "上書き保存": without a current file as "名前を付けて保存"; a failure shows the settings' error.
    void FileSave();
    // "名前を付けて保存": the configuration-file dialog in save mode; cancelled does nothing.
    void FileSaveAs();

    QAction* mnuFileSave() const { return mSave; }
    QAction* mnuFileSaveAs() const { return mSaveAs; }
    QAction* mnuFileClose() const { return mClose; }
    QMenu* mnuFile() const { return mFile; }
    QMenu* mnuTool() const { return mTool; }
    QLabel* lblStatus() const { return mStatus; }
    // The enabling rules, as the menu gets them when it opens.
    void UpdateFileMenu();

protected:
    // `name` is the window's name in error reports ("frmPlanXY").
    PlanWindow(const QString& name, QWidget* parent = nullptr);

    void buildFileMenu(const QKeySequence& saveKey, const QString& saveAsCaption,
                       const QKeySequence& saveAsKey);
    // "ツール(&T)" after the window's own menus: the traffic log (Ctrl+T), which stays usable
    // beside the plan window.
    void buildToolMenu();
    // The window's axis operation panel: closing is refused while it has an axis moving.
    void setPanel(AxisPanel* panel);
    AxisPanel* panel() const { return mPanel; }
    void showStatus(const QString& text);
    // Whether the title names the configuration (set before the first show; teaching saves none).
    void setTitleShowsConfiguration(bool on) { mTitleShowsConfiguration = on; }
    // Enables the start button when nothing is `missing`; otherwise says what is, in its tool tip
    // and its status tip (the status line keeps what the panel says).
    void explainStart(QAbstractButton* start, const QString& missing);

    // Runs a handler; an unexpected error ends in the error report box labelled with the window
    // and the handler (" cmdStart_Click").
    void guarded(const QString& handler, const std::function<void()>& body);
    const QString& windowName() const { return mName; }

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Once, before the window is first shown.
    virtual void formLoad() {}
    // After the window was allowed to close: the panel and the plan reference are let go.
    virtual void formUnload() {}

private:
    QString mName;
    AxisPanel* mPanel = nullptr;
    bool mLoaded = false;
    IDesktop::FileDialog mDlgFile;
    QMenu* mFile = nullptr;
    QMenu* mTool = nullptr;
    QAction* mSave = nullptr;
    QAction* mSaveAs = nullptr;
    QAction* mClose = nullptr;
    QLabel* mStatus = nullptr;
    bool mTitleShowsConfiguration = true;
};
