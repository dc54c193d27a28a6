#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window shown while a long operation runs on the user-interface thread: a status
// line and a progress bar that the operation updates, and 中止(&E), which raises
// gCancelRequested for the operation to see at its next step. It can also show a message to
// acknowledge with OK, or a waiting state with a seconds counter and 継続(&C). It stays on top
// while it is open; its owner closes it when the operation ends.
//
//     frmCancel wait;
//     wait.show();
//     wait.prgStatus()->setMaximum(points);
//     gCancelRequested = false;
//     for (int i = 1; i <= points && !gCancelRequested; ++i) { ...; wait.prgStatus()->setValue(i); }
//     wait.Unload();
class frmCancel : public QDialog {
    Q_OBJECT
public:
    explicit frmCancel(QWidget* parent = nullptr);
    ~frmCancel() override;

    // OK (or 継続) was pressed since the last ShowMessage or ShowWaitTime.
    bool flgReturn() const { return mflgReturn; }

    // A message that the operator acknowledges with OK: the window grows to show it.
    void ShowMessage(const QString& strMsg);
    // A message, the buttons as they are.
    void ShowMessageOnly(const QString& strMsg);
    // Removes the message and the waiting state: back to the plain window.
    void HideMessage();
    // A waiting state: "待機中...", a seconds counter and 継続(&C).
    void ShowWaitTime(int iTime);
    void RefreshWaitTime(int iTime);
    // Closes the window: what its owner does when the operation is over (it can also delete it).
    void Unload();

    QLabel* lblStatus() const { return mStatus; }
    QProgressBar* prgStatus() const { return mProgress; }
    QPushButton* cmdCancel() const { return mCancel; }
    QPushButton* cmdOK() const { return mOK; }
    QLabel* lblMessage() const { return mMessage; }
    QLabel* lblWaitTime() const { return mWaitTime; }

protected:
    void showEvent(QShowEvent* event) override;
    // Neither Esc nor a close request ends the window: its owner does (Unload) when the operation
    // is over.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void guarded(const char* handler, const std::function<void()>& body);
    // Shows `text` in the message area: the window grows by the area's height plus a margin.
    void growForMessage(const QString& text);
    void moveCancel(int xTwips);

    QLabel* mStatus = nullptr;
    QProgressBar* mProgress = nullptr;
    QPushButton* mCancel = nullptr;
    QPushButton* mOK = nullptr;
    QLabel* mMessage = nullptr;
    QLabel* mWaitTime = nullptr;
    bool mflgReturn = false;
    bool mCentred = false;
    bool mUnloading = false;
};
