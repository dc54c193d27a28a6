#pragma once

#include <QDialog>

class CMeterText;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The settings window of a text instrument: its name, unit and values per reading; how it is
// reached (a serial port and its line settings, a TCP host and port, or a device file); its
// commands and reply time-out; and 読み取りテスト, which reads it once with the settings shown and
// says the values or the exact reason. OK keeps the settings shown, キャンセル puts back those
// the instrument had when the window opened (also after a test).
class frmMeterText : public QDialog {
    Q_OBJECT
public:
    explicit frmMeterText(CMeterText* meter, QWidget* parent = nullptr);

    QLineEdit* txtName() const { return mName; }
    QLineEdit* txtUnit() const { return mUnit; }
    QSpinBox* spnCount() const { return mCount; }
    QRadioButton* optLink(int i) const { return mLink[i]; } // 0 serial, 1 TCP, 2 device file
    QComboBox* cboPort() const { return mPort; }
    QComboBox* cboSpeed() const { return mSpeed; }
    QLineEdit* txtHost() const { return mHost; }
    QSpinBox* spnTcpPort() const { return mTcpPort; }
    QLineEdit* txtPath() const { return mPath; }
    QLineEdit* txtSetup() const { return mSetup; }
    QLineEdit* txtQuery() const { return mQuery; }
    QComboBox* cboDelimiter() const { return mDelimiter; }
    QSpinBox* spnTimeOut() const { return mTimeOut; }
    QPushButton* cmdTest() const { return mTest; }
    QLabel* lblTest() const { return mTestResult; }

    // 読み取りテスト: the settings shown go to the instrument, which is read once.
    void ReadTest();
    // The settings shown, given to the instrument.
    void Apply();

private:
    void showLink();
    void restore();

    CMeterText* mMeter;
    QLineEdit* mName;
    QLineEdit* mUnit;
    QSpinBox* mCount;
    QRadioButton* mLink[3];
    QComboBox* mPort;
    QComboBox* mSpeed;
    QComboBox* mParity;
    QComboBox* mDatabit;
    QComboBox* mStopbit;
    QLineEdit* mHost;
    QSpinBox* mTcpPort;
    QLineEdit* mPath;
    QLineEdit* mSetup;
    QLineEdit* mQuery;
    QComboBox* mDelimiter;
    QSpinBox* mTimeOut;
    QPushButton* mTest;
    QLabel* mTestResult;
    struct Saved;
    std::shared_ptr<Saved> mSaved;
};
