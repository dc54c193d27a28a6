#pragma once

#include "plans/PlanWindow.h"

#include <QPointer>

class AxisPanel;
struct CCoordinate2D;
class CPlanExcelStep;
class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

// The instruction-book plan window: the book to step through, the work coordinate system taught
// from two points, the axis panel of the drive axes (2 or 4, as the registry gives them) and the
// start, which opens the run window over the book's window. Set mobjPlan before the window is
// first shown; it loads then.
class frmPlanExcelStep : public PlanWindow {
    Q_OBJECT
public:
    explicit frmPlanExcelStep(QWidget* parent = nullptr);
    ~frmPlanExcelStep() override;

    CPlanExcelStep* mobjPlan = nullptr;

    // The enabling of start and teaching, and the work coordinate label.
    void RefreshForm();
    // 指示ファイルの選択(&I).
    void ChooseBook();
    // Work coordinate teaching: 設定(&S) / 座標系設定(&W), 現在座標を指定(&S), 消去(&C).
    void BeginWorkCoord();
    void SetWorkCoordPoint();
    void ClearWorkCoord();
    // 駆動開始(&G): the checks, the book opened, the run window shown and this window hidden.
    void ClickStart();
    // プレビュー(&V): the book's rows checked and timed without moving anything, in the preview
    // window (the one opened, or null when the plan is missing).
    class frmRunPreview* OpenPreview();
    QPushButton* cmdPreview() const { return mPreview; }
    bool Teaching() const { return mTeaching; }

    QLabel* lblSijiFileName() const { return mSijiFileName; }
    QPushButton* cmdSijiFileName() const { return mChooseBook; }
    QGroupBox* fraSiji() const { return mBookFrame; }
    QGroupBox* fraWorkCoord() const { return mWorkCoordFrame; }
    QLabel* lblWorkCoordMsg() const { return mWorkCoordMsg; }
    QPushButton* cmdWorkCoordSetPoint() const { return mSetPoint; }
    QLabel* lblWorkCoord() const { return mWorkCoord; }
    QPushButton* cmdFunction(int i) const { return mFunction[i & 3]; }
    QMenu* mnuWorkCoord() const { return mWorkCoordMenu; }
    QAction* mnuWorkCoordSet() const { return mWorkCoordSet; }
    QAction* mnuWorkCoordClear() const { return mWorkCoordClear; }
    AxisPanel* Panel() const { return mPanelWidget; }
    // The run window while it is open.
    QWidget* RunWindow() const { return mRunWindow; }

    // The text of the work coordinate label for a computed system, "" otherwise.
    static QString WorkCoordText(const CPlanExcelStep* plan);

protected:
    void formLoad() override;
    void formUnload() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void build();
    void updateWorkCoordMenu();
    void showTeachingFrame(bool teaching);
    // Whether a panel axis moves, by the rule of the teaching window's 出力: a state that cannot be
    // read counts as not moving, since the position read that follows fails and says why.
    bool axisMoving();
    // The position of the first two drive axes in their unit, each read from its controller;
    // false with the reason when one could not be read.
    bool readPoint(CCoordinate2D* point, QString* why);

    AxisPanel* mPanelWidget = nullptr;
    QWidget* mPanelFrame = nullptr;
    QGroupBox* mBookFrame = nullptr;
    QGroupBox* mWorkCoordFrame = nullptr;
    QLabel* mSijiFileName = nullptr;
    QPushButton* mChooseBook = nullptr;
    QLabel* mWorkCoordMsg = nullptr;
    QPushButton* mSetPoint = nullptr;
    QLabel* mWorkCoord = nullptr;
    QPushButton* mFunction[4] = {};
    QPushButton* mPreview = nullptr;
    QPointer<class frmRunPreview> mPreviewWindow;
    QMenu* mWorkCoordMenu = nullptr;
    QAction* mWorkCoordSet = nullptr;
    QAction* mWorkCoordClear = nullptr;
    QPointer<QWidget> mRunWindow;
    IDesktop::FileDialog mDlgSiji;
    bool mTeaching = false;
};
