#pragma once

#include "plans/PlanWindow.h"

#include <QPointer>

#include <array>
#include <vector>

class AxisPanel;
class CPlanXY;
class IAxis;
class frmMeterMap;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The index position window: the X and Y axes of the raster with their range and pitch, the
// pause and the output at each point, the axis operation panel for both axes, and the start of
// the run. Set mobjPlan before the window is first shown; it loads then.
//
// The axis lists name each axis with its controller ("X軸(RZ-80 - COM1)"): every controller's
// axes are called X軸 and Y軸, so the names alone would not tell two controllers apart.
class frmPlanXY : public PlanWindow {
    Q_OBJECT
public:
    explicit frmPlanXY(QWidget* parent = nullptr);
    ~frmPlanXY() override;

    CPlanXY* mobjPlan = nullptr;

    // Every check before a run, in order; false at the first that fails (its message shown and
    // its control focused).
    bool CheckBeforeRun();
    // 駆動開始: the checks, then the run with the wait window, this window hidden meanwhile.
    void ClickStart();
    // プレビュー: the run checked and timed without moving anything, in its own window (kept by
    // this one, replaced by the next preview).
    class frmRunPreview* OpenPreview();
    // 実行オプション: the offsets dialog, modal.
    void OpenRunOptions();
    // Shows the plan's settings again.
    void ShowSettings();

    QComboBox* cmbAxis(int s) const { return mAxis[static_cast<size_t>(s & 1)]; }
    QLineEdit* txtRange(int s) const { return mRange[static_cast<size_t>(s & 1)]; }
    QLineEdit* txtPitch(int s) const { return mPitch[static_cast<size_t>(s & 1)]; }
    QLabel* lblPoint(int s) const { return mPoint[static_cast<size_t>(s & 1)]; }
    QPushButton* cmdPositionToRange(int s) const { return mToRange[static_cast<size_t>(s & 1)]; }
    QRadioButton* optStepStop(int i) const { return mStepStop[static_cast<size_t>(i & 1)]; }
    QLineEdit* txtStepStopWait() const { return mStepStopWait; }
    QRadioButton* optTriggerOUT1Type(int i) const { return mOutType.at(static_cast<size_t>(i)); }
    QLineEdit* txtTriggerWidth() const { return mTriggerWidth; }
    QLineEdit* txtTriggerAfterWait() const { return mTriggerAfterWait; }
    QLineEdit* txtOUT1Width() const { return mOUT1Width; }
    QPushButton* cmdStart() const { return mStart; }
    QPushButton* cmdExit() const { return mExit; }
    QPushButton* cmdPreview() const { return mPreview; }
    QAction* mnuOptionRun() const { return mRunOptions; }
    QAction* mnuOptionResults() const { return mResultsChoice; }
    // The map of the last run's instrument values (null before a run with instruments).
    frmMeterMap* MeterMapWindow() const;
    // Where a run with instruments writes its results table: the file the operator chose, or
    // beside the configuration ("<name>_結果.csv"); empty when neither is known.
    QString ResultsFile() const;
    void SetResultsFile(const QString& path) { mResultsFile = path; }
    AxisPanel* Panel() const { return mPanelWidget; }

    static const QString kSlotLabels[2];

protected:
    void formLoad() override;
    void formUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void build();
    void fillAxisLists();
    void showSlots();
    void showOutputAvailability();
    void showPanel();
    void updateStart();
    void axisChosen(int slot, int index);
    // The range (or pitch) check of a slot: whole pulses of its axis, or the recommended value
    // on Yes. An accepted value is stored and the point count shown.
    bool checkLength(int slot, bool pitch);
    void showPoints(int slot);
    void lengthLostFocus(int slot, bool pitch);
    void positionToRange(int slot);
    // The boxes of the pause and the output as the plan's values (what leaving each box stores).
    void storeWait();
    void storeTriggerWidth();
    void storeTriggerAfterWait();
    void storeOUT1Width();
    // A warning with OK, then the control gets the focus; always false.
    bool refuse(const QString& message, QWidget* focus);
    bool checkNumberRange(QLineEdit* box, double low, double high, const QString& message);

    std::vector<IAxis*> mAxes; // the axes of the lists, in list order after "なし"
    bool mUpdating = false;
    AxisPanel* mPanelWidget = nullptr;

    std::array<QComboBox*, 2> mAxis{};
    std::array<QLineEdit*, 2> mRange{};
    std::array<QLineEdit*, 2> mPitch{};
    std::array<QLabel*, 2> mPoint{};
    std::array<QPushButton*, 2> mToRange{};
    std::array<QRadioButton*, 2> mStepStop{};
    QLineEdit* mStepStopWait = nullptr;
    std::array<QRadioButton*, 3> mOutType{};
    QLineEdit* mTriggerWidth = nullptr;
    QLineEdit* mTriggerAfterWait = nullptr;
    QLineEdit* mOUT1Width = nullptr;
    QWidget* mOutputFrame = nullptr;
    QPushButton* mStart = nullptr;
    QPushButton* mExit = nullptr;
    QPushButton* mPreview = nullptr;
    QPointer<class frmRunPreview> mPreviewWindow;
    QAction* mRunOptions = nullptr;
    QAction* mResultsChoice = nullptr;
    QString mResultsFile;
    QPointer<frmMeterMap> mMapWindow;
};
