#pragma once

#include "CUHD18J.h"

#include "app/SaveQuestionDialog.h"

#include <array>

class CUHD18;
class GridCellEditor;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;

// The settings window of an RZ-60 ("RZ-60の設定"): on the "Device" tab the unit number and the
// division count, on each axis tab the six speed levels in pulses per second and milliseconds,
// the travel per pulse, the display unit, the home-return back-off sizes and the origin
// direction.
//
// The window works on a copy. Speeds are shown converted from the axis's registers and stored
// back converted when an axis tab is left (or the window saves), each row only when it converts.
// Saving writes the axes, then the unit number, which closes an open unit: the new settings reach
// the device at its next connection test.
class frmUHD18 : public SaveQuestionDialog {
    Q_OBJECT
public:
    explicit frmUHD18(CUHD18* device, QWidget* parent = nullptr);
    ~frmUHD18() override;

    CUHD18* mobjDevice = nullptr;

    // The controls, named as the window's controls are known.
    QTabBar* tbsTarget;          // "Device", "X軸速度設定", "Y軸速度設定"
    QStackedWidget* pages;       // the device page and the shared axis page
    QComboBox* cmbUnitNo;        // 0..15
    QComboBox* cmbDivisionCount; // editable
    QGroupBox* fraStepSwitch;    // hidden: STEP1..4 and SWITCH, filled but never saved
    std::array<std::array<QRadioButton*, 2>, 5> optStepSwitch; // [output][0 Off - High, 1 On - Low]
    QTableWidget* msgSpeedSetting;
    QLineEdit* txtEdit;
    QLineEdit* txtStepPerPulse;
    QLineEdit* txtUnit;
    QGroupBox* fraReturnHSize;
    QLineEdit* txtReturnHSizeFast;
    QLineEdit* txtReturnHSizeSlow;
    QGroupBox* fraReverseOrigin;
    std::array<QRadioButton*, 2> optReverseOrigin;
    std::array<QPushButton*, 3> cmdFunction; // 読み取り(&L), 設定(&S), 取消(&C)

    // The tab shown: 0 the device tab, 1 and 2 the axes.
    int ShownTab() const { return mShownTab; }
    // Save: checks, writes everything, closes. False (window stays) when a check refused.
    bool ClickSet();
    void ClickRead();

    static constexpr int kRows = 6;
    static constexpr int kColumns = 3;

protected:
    bool saveOnClose() override;

private:
    struct AxisCopy {
        std::array<CUHD18J::Registers, 6> speeds{};
        bool reverseOrigin = false;
        double stepPerPulse = 1.0;
        QString unit;
        double returnHFast = 0;
        double returnHSlow = 0;
        CUHD18J::DriveSettings settings;
    };

    void buildControls();
    void load();
    void showDeviceTab();
    void showAxis(int axis);
    bool checkAxisPage();
    void storeAxisPage();
    // Commits the cell being edited, checks and stores the shown axis page; false when refused.
    bool leaveAxisPage();
    bool apply();
    void tabChanged(int index);
    QString cellText(int row, int column) const;
    void changed() {
        if (!mFilling) mflgChanged = true;
    }

    std::array<AxisCopy, 2> mAxisCopy;
    // The grid cells as the shown axis's registers gave them.
    std::array<std::array<QString, kColumns>, kRows> mShownCells;
    int mShownTab = 0;
    int mFilling = 0;
    GridCellEditor* mCellEditor = nullptr;
};
