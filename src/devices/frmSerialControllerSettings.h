#pragma once

#include "CSerialAxis.h"

#include "app/SaveQuestionDialog.h"

#include <QStringList>

#include <array>

class CSerialController;
class GridCellEditor;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

// The settings window of a serial controller and its two axes (frmRZ80, frmRZ40): port, device
// path of the port on this computer, line settings, delimiter, time-outs, and per axis the speed
// table, the display amount per pulse, the display unit, the origin direction and (RZ-40) the
// division count.
//
// Nothing reaches the controller before Set: the window works on a copy. Set writes every value
// into the axes and then the controller, which leaves the controller disconnected (a new port
// binding always needs a new connection test). Cancel, Esc and the close box ask the save question
// when something was changed; new line settings alone do not count as a change.
class frmSerialControllerSettings : public SaveQuestionDialog {
    Q_OBJECT
public:
    // What the controller families do differently.
    struct Family {
        QString formName;           // the window's name in error reports: "frmRZ80"
        QString caption;            // "RZ-80の設定"
        QStringList delimiterNames; // the delimiter list
        int firstSpeedLevel;        // the speed level of the first grid row; the last row is level 5
        QStringList rowHeaders;     // one per grid row
        qint32 maxSpeed;            // upper limit of minimum and maximum speed
        QString maxSpeedText;       // the same with thousands separators, for the message
        bool divisionCount;         // whether each axis has a division count (1, 2 or 10)
        int heightTwips;            // the window height
    };

    ~frmSerialControllerSettings() override;

    // The controller being edited; released when the window goes.
    CSerialController* mobjDevice = nullptr;

    // The working copy of the line settings, what the "..." button edits.
    qint32 mCOMSpeed = 0;
    QString mParity;
    qint16 mDatabit = 0;
    double mStopbit = 0;
    qint32 mHandshaking = 0;

    // The axis shown below the tabs: 0 for axis 1, 1 for axis 2.
    int ShownAxis() const { return mShownAxis; }

    // The controls, named as the window's controls are known.
    QLabel* lblPort;               // Label1(13)
    QComboBox* cmbDeviceConnect;   // COM1..COM8
    QLabel* lblDevicePath;
    QComboBox* cmbDevicePath;      // the device that the chosen COMn stands for on this computer
    QLabel* lblConnectDetail;
    QPushButton* cmdConnectDetail; // "..."
    QLabel* lblDelimiter;          // Label1(0)
    QComboBox* cmbDelimiter;
    QLabel* lblTimeOut;            // Label1(1)
    QLineEdit* txtTimeOut;
    QLabel* lblTimeOutUnit;
    QLabel* lblStopTimeOutCaption; // Label1(2)
    QLineEdit* txtStopTimeOut;
    QLabel* lblStopTimeOut;
    QTabWidget* tbsTarget;
    QTableWidget* msgSpeedSetting;
    QLineEdit* txtEdit;
    QLabel* lblStepPerPulse;
    QLineEdit* txtStepPerPulse;
    QLabel* lblUnit;
    QLineEdit* txtUnit;
    QGroupBox* fraReverseOrigin;
    std::array<QRadioButton*, 2> optReverseOrigin;
    QLabel* lblDivisionCount = nullptr;    // RZ-40 only
    QComboBox* cmbDivisionCount = nullptr; // RZ-40 only
    std::array<QPushButton*, 2> cmdFunction; // 設定(&S), 取消(&C)

    // Handlers, as the buttons run them.
    // Set: checks, writes everything, closes. False (window stays) when a check failed.
    bool ClickSet();
    void ClickConnectDetail();

    // Grid rows count from 0 here; column 0 is S, 1 is F, 2 is R.
    static constexpr int kColumns = 3;

protected:
    frmSerialControllerSettings(const Family& family, CSerialController* device, QWidget* parent);

    void showEvent(QShowEvent* event) override;
    // Yes to the save question runs Set; a refused value has shown its warning and the window
    // closes all the same.
    bool saveOnClose() override;

private:
    struct AxisCopy {
        std::array<CSerialAxis::Speed, 6> speeds{};
        bool reverseOrigin = false;
        double stepPerPulse = 1.0;
        QString unit;
        qint32 divisionCount = 0;
    };

    void buildControls();
    void load();
    void showAxis(int index);
    bool checkShownAxis();
    void storeShownAxis();
    // With a division count per axis: an axis whose stored count is none of the list's must get
    // one chosen before Set; that axis is shown and the list warns.
    bool checkDivisionCounts();
    bool apply();
    void showConnectDetail();
    void showDevicePath();
    int chosenSlot() const;
    void changed() { mflgChanged = true; }
    void tabChanged(int index);
    int rows() const { return 6 - mFamily.firstSpeedLevel; }
    QString cellText(int row, int column) const;

    Family mFamily;
    std::array<AxisCopy, 2> mAxisCopy;
    int mShownAxis = 0;
    bool mCentred = false;
    // While the window itself fills the controls, their change signals are no edits.
    int mFilling = 0;
    GridCellEditor* mCellEditor = nullptr;
};
