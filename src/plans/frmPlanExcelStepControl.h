#pragma once

#include "plans/IExcelStepControl.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class AxisPanel;
class CPlanExcelStep;
class QLabel;
class QPushButton;
class QStackedWidget;

// The small run window that stays on top of the book's window while the rows are stepped
// through: the row buttons (先頭へ, 前へ, 次へ, 始点復帰, ActiveCellへ, 連続実行), and during a
// continuous run in their place the run buttons (一時停止, 再開/継続, 中止); the status, a message
// area and a count-down; jog buttons for the drive axes. Closing closes the book and brings the
// plan window back.
class frmPlanExcelStepControl : public QDialog, public IExcelStepControl {
    Q_OBJECT
public:
    explicit frmPlanExcelStepControl(CPlanExcelStep* plan, QWidget* parent = nullptr);
    ~frmPlanExcelStepControl() override;

    // The plan window that opened it, shown again when this window closes.
    QPointer<QWidget> mCallForm;
    // The message of the checks the operator said Yes to at 駆動開始: 連続実行 checks the book
    // again and asks only about what is new.
    QString mAcceptedChecks;

    // IExcelStepControl
    bool flgReturn() const override { return mflgReturn; }
    void ShowMessage(const QString& strMsg) override;
    void HideMessage() override;
    void ShowWaitTime(int iTime) override;
    void RefreshWaitTime(int iTime) override;
    void ShowStatus(const QString& text) override;
    void ShowPositionAll() override;

    // A row button (0..5) as a click does it.
    void RowButton(int index);
    // Whether a row move or a continuous run is under way.
    bool Busy() const { return mBusy; }

    QLabel* lblStatus() const { return mStatus; }
    QLabel* lblMessage() const { return mMessage; }
    QLabel* lblWaitTime() const { return mWaitTime; }
    QLabel* lblWorkCoord() const { return mWorkCoord; }
    QLabel* lblPanelStatus() const { return mPanelStatus; }
    QPushButton* cmdFunction(int i) const { return mFunction[i % 7]; }
    QPushButton* cmdContinuousDrive(int i) const { return mRun[i % 3]; }
    // The row buttons and the run buttons share one place: true while the run buttons show.
    bool RunButtonsShown() const;
    AxisPanel* Panel() const { return mPanelWidget; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void build();
    void showRunButtons(bool run);
    void enableAfterMove();
    void guarded(const QString& handler, const std::function<void()>& body);

    CPlanExcelStep* mPlan;
    AxisPanel* mPanelWidget = nullptr;
    QWidget* mPanelFrame = nullptr;
    QLabel* mStatus = nullptr;
    QLabel* mMessage = nullptr;
    QLabel* mWaitTime = nullptr;
    QLabel* mWorkCoord = nullptr;
    QLabel* mPanelStatus = nullptr;
    QStackedWidget* mButtons = nullptr;
    QPushButton* mFunction[7] = {};
    QPushButton* mRun[3] = {};
    bool mflgReturn = false;
    bool mBusy = false;
    bool mLoaded = false;
};
