#pragma once

#include "motion/CHandDriveInput.h"
#include "motion/IControlAxisView.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class CControlAxis;
class IDevice;
namespace HandDriveKeys {
class PressTracker;
}
class IStageController;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The stage remote window ("手動駆動"): drives the two axes of one controller by buttons and keys
// through an axis operation controller in controller mode. The first axis is laid out
// horizontally, the second vertically, around the centre button that homes both.
//
// Jog buttons: F group (left of / above the centre) and B group (right of / below), eight each;
// button i belongs to axis i / 4 at speed index i % 4 (0 next to the centre). Holding any mouse
// button on one jogs in the direction the drive options give for that group; letting go stops.
//
// Keys act only while the window itself, and not one of its controls, holds the keyboard focus:
// Shift alone picks the first axis, Ctrl alone the second. 1..4 choose the jog speed for Q and W;
// Q / W and F1..F8 jog while held; K / L block move, H home return, R return to 0 (these run to
// their end, a key release does not stop them); Z clears the position.
//
// What presses, releases, focus, activation and closing mean for the axes lives in the shared
// hand-driving input (CHandDriveInput): a jog ends with the press that started it, nothing new
// starts while a blocking action runs, and the refresh tick ends a jog whose press the window no
// longer sees held. The window tracks which key and mouse button are down from every input event
// of the application, so a release that went to another of its windows still counts.
//
// The window is modal: show it with exec(). Closing is refused while the controller is busy;
// the status line at the bottom says why.
class frmSTRemote : public QDialog, private IControlAxisView {
    Q_OBJECT
public:
    explicit frmSTRemote(QWidget* parent = nullptr);
    ~frmSTRemote() override;

    // The bound controller (mobjST). Set it before the window is shown: the window loads on its
    // first showing, fills its controller list and selects this controller there.
    IStageController* mobjST() const { return mST; }
    void SetMobjST(IStageController* st) { mST = st; }

    // The jog speed index the keys Q and W use (0 to 3).
    int KeySpeedIndex() const { return mKeySpeedIndex; }
    // The axis a key holds (0 or 1), or -1.
    int KeyHeldAxis() const {
        return mInput.IsHeld() && mInput.HeldSource() == CHandDriveInput::Source::Key ? mInput.HeldSlot()
                                                                                      : -1;
    }
    // The axis operation controller of the selected controller; null while none is selected.
    CControlAxis* ControlAxis() const { return mInput.Control().get(); }
    // The hand-driving input the window feeds.
    const CHandDriveInput& Input() const { return mInput; }

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // IControlAxisView
    void ShowPositionText(int slot, const QString& text) override;
    void ShowUnitText(int slot, const QString& text) override;
    QString BlockSizeText(int slot) const override;
    void ShowBlockSizeText(int slot, const QString& text) override;
    void SetWaitCursor(bool on) override;

    enum Restore { RestoreNothing = 0, StopTimer = 1, NormalCursor = 2 };
    // Runs a handler; an unexpected failure stops the timer and restores the pointer as asked,
    // then shows the error report box labelled with the window and the handler.
    void handle(const QString& label, int restore, const std::function<void(CControlAxis&)>& body);
    void buildControls();
    void Form_Load();
    void cmbST_Click(int index);
    void setAxisControlsEnabled(bool enabled);
    // Jog buttons: the group (0 F, 1 B) and the index of a button, or false when it is none.
    bool jogButton(QObject* o, int* group, int* index) const;
    void jogPress(int group, int index, Qt::MouseButton button);
    void jogRelease(int group);
    // A release that can no longer arrive: ends what the press held.
    void inputLost();
    void keyAction(int axis, int key);
    // Whether the press of a source is still down, as seen from every input event of the
    // application.
    bool pressDown(CHandDriveInput::Source source) const;
    void showStatus(const QString& text);

    IStageController* mST = nullptr;
    CHandDriveInput mInput;
    // Sees every key and mouse release of the application, whichever window it goes to.
    HandDriveKeys::PressTracker* mTracker = nullptr;
    bool mLoaded = false;
    bool mClosing = false;
    bool mWaitCursor = false;
    int mKeySpeedIndex = 0;
    // How often another window took the input away (a message box, another window activated)
    // or an input was refused with a message.
    quint64 mInterruptions = 0;

    QLabel* lblST = nullptr;
    QComboBox* cmbST = nullptr;
    QPushButton* cmdReturnHAll = nullptr;
    std::array<QLabel*, 2> lblPosition{};
    std::array<QLabel*, 2> lblUnit{};
    std::array<QPushButton*, 2> cmdReset{};
    std::array<QPushButton*, 2> cmdReturnR{};
    std::array<QPushButton*, 4> cmdBlockMove{};
    std::array<QLineEdit*, 2> txtBlockMoveSize{};
    std::array<QPushButton*, 2> cmdReturnH{};
    std::array<QPushButton*, 2> cmdStop{};
    std::array<QPushButton*, 8> cmdMoveF{};
    std::array<QPushButton*, 8> cmdMoveB{};
    QLabel* lblStatus = nullptr;
    QTimer* Timer1 = nullptr;
    // Looks again, while the status line says why closing was refused, whether the axes stopped.
    QTimer* tmrStatus = nullptr;
};

// The window factory's creator for the serial controllers: a new remote window bound to the
// device as its stage controller.
QWidget* CreateSTRemoteForm(IDevice* device);
