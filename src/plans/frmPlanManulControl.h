#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>

class AxisPanel;
class CPlanManual;
class QLabel;
class QPushButton;
class QTabBar;
class frmPlanManual;

// The teaching operation window: an axis operation panel for four plan axes at a time (two pairs,
// one under the other; a second tab "第２グループ" reaches axes 5 to 8), and "出力(&O)", which records the
// current positions at the active cell of the teaching sheet. What a record did, or why nothing
// was recorded, is said at once: a point the operator believes recorded but is not is lost work.
//
// Closing ("戻る(&X)", the close box) is refused while a panel axis moves; afterwards the
// calling window is shown again. Esc stops every axis here, as the panel's key map says. Set
// mobjPlan and mCallForm before showing; the window deletes itself when closed.
class frmPlanManulControl : public QDialog {
    Q_OBJECT
public:
    explicit frmPlanManulControl(QWidget* parent = nullptr);
    ~frmPlanManulControl() override;

    CPlanManual* mobjPlan = nullptr;
    QPointer<frmPlanManual> mCallForm;

    // 出力: one recorded point.
    void FetchData();
    // Group g (1 or 2): plan axes 4(g-1)+1 .. 4(g-1)+4 on the panel.
    void ShowGroup(int g);

    QTabBar* tbsAxesGroup() const { return mTabs; }
    AxisPanel* Panel() const { return mPanel; }
    QLabel* lblAxisNames(int i) const { return mAxisNames[static_cast<size_t>(i & 1)]; }
    QPushButton* cmdFetchData() const { return mFetch; }
    QPushButton* cmdExit() const { return mExit; }
    QLabel* lblStatus() const { return mStatus; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void formLoad();
    void tabClicked(int index);
    // Whether an axis of the panel is moving or held; the status line then says `text`. A
    // controller whose state cannot be read counts as busy when `unknownIsBusy`.
    bool busy(const QString& text, bool unknownIsBusy);
    void showStatus(const QString& text, bool problem = false);
    void guarded(const QString& handler, const std::function<void()>& body);

    QTabBar* mTabs = nullptr;
    QWidget* mArea = nullptr;
    AxisPanel* mPanel = nullptr;
    std::array<QLabel*, 2> mAxisNames{};
    QPushButton* mFetch = nullptr;
    QPushButton* mExit = nullptr;
    QLabel* mStatus = nullptr;
    int mGroup = 1;
    bool mLoaded = false;
    bool mUpdating = false;
};
