#pragma once

#include "app/IDesktop.h"
#include "serial/CTrafficLog.h"

#include <QDialog>

#include <functional>

class QAction;
class QComboBox;
class QKeySequence;
class QMenu;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// 通信ログ: the traffic of every serial port and the calls into the RZ-60 driver, live, one line
// per message ("12:34:56.789 COM1 > !:1,1000<CR><LF>"). The lines come from the traffic log's
// ring a few times a second; a port filter narrows them to one port (or the USB unit), 一時停止
// holds the view while the ring goes on recording, and the lines shown can be saved to a file.
// A window of its own beside the others (not modal), at most one at a time.
class frmTrafficLog : public QDialog {
    Q_OBJECT
public:
    explicit frmTrafficLog(CTrafficLog& log = CTrafficLog::Instance(), QWidget* parent = nullptr);

    // Shows the window of the program, making it first if there is none; returns it.
    static frmTrafficLog* ShowWindow();
    // The key that opens it from every window that has its menu item (Ctrl+T: T is no key of the
    // hand-driving map, so a jog key is never taken).
    static QKeySequence Shortcut();
    // "通信ログ(&L)..." with the shortcut, in `menu` (when given) and acting in `window`.
    static QAction* AddAction(QWidget* window, QMenu* menu);

    QComboBox* cmbPort() const { return mPort; }
    QPushButton* cmdPause() const { return mPause; }
    QPushButton* cmdSave() const { return mSave; }
    QPushButton* cmdClose() const { return mClose; }
    QPlainTextEdit* txtLog() const { return mText; }
    QLabel* lblStatus() const { return mStatus; }

    // Takes the lines recorded since the last look (nothing while paused).
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEnd();
    void cmbPort_Click();
    void cmdPause_Click();
    void cmdSave_Click();
    bool shown(const CTrafficLog::Entry& e) const;
    // Shows again every line of the ring up to what was taken, through the current filter.
    void rebuild();
    void updateStatus();
    void guarded(const char* handler, const std::function<void()>& body);

    CTrafficLog& mLog;
    QComboBox* mPort = nullptr;
    QPushButton* mPause = nullptr;
    QPushButton* mSave = nullptr;
    QPushButton* mClose = nullptr;
    QPlainTextEdit* mText = nullptr;
    QLabel* mStatus = nullptr;
    QTimer* mTimer = nullptr;
    quint64 mNext = 0;   // the first line not taken yet
    quint64 mWaiting = 0; // lines recorded while paused, not shown yet
    // The save dialog starts with the name chosen last.
    IDesktop::FileDialog dlgSave;
};
