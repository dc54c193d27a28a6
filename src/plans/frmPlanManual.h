#pragma once

#include "app/IDesktop.h"
#include "plans/PlanWindow.h"

#include <QPointer>

class CPlanManual;
class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class frmPlanManulControl;

// The window of the manual position plan. In teaching mode (the plan's ClassBehaviorMode 1, the
// only mode the system opens): the axes to record, picked from the axes list; the output book, a
// new one or an existing file; the remote window of the first axis's controller; and the start,
// which opens the teaching sheet and hands over to the teaching operation window while this
// window waits hidden. Set mobjPlan before the window is first shown; it loads then.
//
// Keys are previewed: F5 starts (when the start button is enabled), F6 goes back.
class frmPlanManual : public PlanWindow {
    Q_OBJECT
public:
    explicit frmPlanManual(QWidget* parent = nullptr);
    ~frmPlanManual() override;

    CPlanManual* mobjPlan = nullptr;

    // 追加: the axes list, modal; the axes chosen there are appended.
    void AddAxes();
    // 削除: every selected axis, from the last to the first.
    void RemoveSelectedAxes();
    void ChooseNewBook();
    void ChooseExistingBook();
    void OpenRemote();
    // ティーチング開始: the teaching sheet, then the operation window.
    void ClickStart();
    // Shows the plan's axes and book again, and the buttons' states.
    void ShowSettings();

    QListWidget* lstAxes() const { return mAxes; }
    QPushButton* cmdAxes(int i) const { return i == 0 ? mAdd : mRemove; }
    QGroupBox* fraMTs() const { return mMeters; }
    QGroupBox* fraOutput() const { return mOutput; }
    QLabel* lblExcelFileName() const { return mBookName; }
    QPushButton* cmdExcelNewBook() const { return mNewBook; }
    QPushButton* cmdExcelFileName() const { return mExistingBook; }
    QPushButton* cmdStart() const { return mStart; }
    // How many coordinate columns the instruction-book plan of this set-up runs, and whether the
    // axes chosen here (`taughtAxes`, 0: none yet) make such a book.
    static QString ExcelStepColumnsText(int driveAxes, int taughtAxes);
    QLabel* lblExcelStepColumns() const { return mExcelStepColumns; }
    QPushButton* cmdRemote() const { return mRemote; }
    QPushButton* cmdExit() const { return mExit; }
    QAction* mnuOption() const { return mOption; }
    // The teaching operation window while it is open.
    frmPlanManulControl* ControlWindow() const { return mControl.data(); }

protected:
    void formLoad() override;
    void formUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refreshButtons();

    QListWidget* mAxes = nullptr;
    QPushButton* mAdd = nullptr;
    QPushButton* mRemove = nullptr;
    QGroupBox* mMeters = nullptr;
    QGroupBox* mOutput = nullptr;
    QLabel* mBookName = nullptr;
    QPushButton* mNewBook = nullptr;
    QPushButton* mExistingBook = nullptr;
    QPushButton* mStart = nullptr;
    QLabel* mExcelStepColumns = nullptr;
    QPushButton* mRemote = nullptr;
    QPushButton* mExit = nullptr;
    QAction* mOption = nullptr;
    QPointer<frmPlanManulControl> mControl;
    IDesktop::FileDialog mDlgBook;
};
