#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class IDevice;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Raw commands to a ready controller, and whatever comes back on its serial line. Text typed in
// the send box goes out through the device's SendCommand, which switches on the receive events of
// its port; while the window is open it receives the events of every port and appends what
// arrived to the receive box. Choosing another device or closing the window switches the events
// off again, so later replies are left in the port for the controller's own reads.
// What was sent is echoed in the receive box ("> " and the command, on its own line), and Up and
// Down in the send box bring back the commands sent before.
class frmTerminal : public QDialog {
    Q_OBJECT
public:
    explicit frmTerminal(QWidget* parent = nullptr);
    ~frmTerminal() override;

    // The device commands go to; set before the window is shown to preset the choice.
    IDevice* mobjDevice = nullptr;

    // A receive event of port slot `index` (0 for COM1): after a short wait for the rest of the
    // reply, takes what is waiting there and appends it.
    void OnCommReceive(int index);

    QComboBox* cmbDeviceName() const { return mDeviceName; }
    QLineEdit* txtSendData() const { return mSendData; }
    QPlainTextEdit* txtReceiveData() const { return mReceiveData; }
    QPushButton* cmdExit() const { return mExit; }

    void done(int result) override;

protected:
    // Esc does not close the window: only 戻る(&X) and the close box do.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void cmbDeviceName_Click();
    void txtSendData_Enter();
    // Up (-1) or Down (+1) through the commands sent before.
    void recallCommand(int step);
    // Appends at the caret after the selected text, as one piece of the receive box.
    void insertAtCaret(const QString& text);
    void guarded(const char* handler, const std::function<void()>& body);

    QComboBox* mDeviceName = nullptr;
    QLineEdit* mSendData = nullptr;
    QPlainTextEdit* mReceiveData = nullptr;
    QPushButton* mExit = nullptr;
    bool mLoaded = false;
    bool mPendingLineFeed = false; // the last piece ended with CR: a leading LF belongs to it
    QStringList mHistory; // commands sent, oldest first
    int mHistoryPos = 0;  // the one shown in the send box; mHistory.size(): the line being typed
    QString mDraft;       // what was typed before Up was pressed
};

// The window the main window opens from "ターミナル画面(&T)" with the chosen device preset: run
// it modal, then delete it.
QWidget* CreateTerminalWindow(IDevice* device, QWidget* parent);
