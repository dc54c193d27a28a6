#pragma once

#include "IDesktop.h"
#include "SaveQuestionDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The system options: the template configuration file used by "new", the configuration file
// loaded at start-up, whether loading a configuration tests the connections, the driver
// library of the RZ-60 and the file the traffic log is appended to. The values are those of gSystem; they reach kvt.ini when the application
// ends.
class frmOptionSystem : public SaveQuestionDialog {
    Q_OBJECT
public:
    explicit frmOptionSystem(QWidget* parent = nullptr);

    // Index 0 belongs to the template file, 1 to the default file.
    QLabel* lblConfigFileName(int index) const { return mFileName[index & 1]; }
    QPushButton* cmdClearFileName(int index) const { return mClear[index & 1]; }
    QPushButton* cmdCurrentToDefault(int index) const { return mCurrent[index & 1]; }
    QPushButton* cmdFileName(int index) const { return mBrowse[index & 1]; }
    QCheckBox* chkConnectTestInLoading() const { return mConnectTest; }
    // The RZ-60 driver library ("sim": the simulated unit).
    QLineEdit* txtUsbDriver() const { return mUsbDriver; }
    QPushButton* cmdUsbDriverFile() const { return mUsbDriverFile; }
    QPushButton* cmdUsbDriverSim() const { return mUsbDriverSim; }
    // The file the traffic log is appended to (empty: none).
    QLineEdit* txtCommLogFile() const { return mCommLogFile; }
    QPushButton* cmdCommLogFile() const { return mCommLogFileBrowse; }
    QPushButton* cmdSave() const { return mSave; }
    QPushButton* cmdCancel() const { return mCancel; }

protected:
    void formLoad() override { Form_Load(); }
    bool saveOnClose() override;

private:
    void Form_Load();
    void cmdClearFileName_Click(int index);
    void cmdCurrentToDefault_Click(int index);
    void cmdFileName_Click(int index);
    void cmdUsbDriverFile_Click();
    void cmdCommLogFile_Click();
    void cmdSave_Click();
    void storeValues();

    QLabel* mFileName[2] = {};
    QPushButton* mClear[2] = {};
    QPushButton* mCurrent[2] = {};
    QPushButton* mBrowse[2] = {};
    QCheckBox* mConnectTest = nullptr;
    QLineEdit* mUsbDriver = nullptr;
    QPushButton* mUsbDriverFile = nullptr;
    QPushButton* mUsbDriverSim = nullptr;
    IDesktop::FileDialog dlgDriver;
    QLineEdit* mCommLogFile = nullptr;
    QPushButton* mCommLogFileBrowse = nullptr;
    IDesktop::FileDialog dlgCommLog;
    QPushButton* mSave = nullptr;
    QPushButton* mCancel = nullptr;
    // One file dialog for both rows: it starts with the name chosen last.
    IDesktop::FileDialog dlgFile;
};

// The window the main window opens from "システムオプション(&O)...": run it modal, then delete it.
QWidget* CreateSystemOptionsDialog(QWidget* parent);
