#pragma once

#include "motion/CHandDriveInput.h"
#include "motion/HandDriveWiring.h"
#include "motion/IControlAxisView.h"

#include <QDialog>

#include <array>
#include <memory>

class AxisStateMarker;
class CControlAxis;
class IDevice;
class IStageController;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
// Beside each position a marker shows what the controller reports of the axis (moving, homed,
// travel end); below the axes, per axis a go-to box takes an absolute target in the axis's unit
// (移動 or Enter drives there, like a block move; a value that is no number or no whole number
// of pulses is refused, offering the nearest reachable one). The red "全軸停止" stops every axis of
// every controller, as Pause/Break does anywhere in the application.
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
    int KeySpeedIndex() const { return mDrive.KeySpeedIndex(); }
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
    void ShowAxisState(int slot, const AxisState& state) override;

    void buildControls();
    // The go-to of axis a: the target in its box, checked, then driven to like a block move.
    void moveTo(int a);
    void Form_Load();
    void cmbST_Click(int index);
    void setAxisControlsEnabled(bool enabled);
    void showStatus(const QString& text);

    IStageController* mST = nullptr;
    CHandDriveInput mInput;
    // Timers, held presses, handlers and the events of the motion buttons and block-size boxes.
    HandDriveWiring mDrive;
    bool mLoaded = false;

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
    std::array<QLabel*, 2> lblAxis{};
    std::array<QLabel*, 2> lblBlockUnit{};
    std::array<AxisStateMarker*, 2> mMarker{};
    std::array<QLineEdit*, 2> txtTarget{};
    std::array<QLabel*, 2> lblTargetUnit{};
    std::array<QPushButton*, 2> cmdMoveTo{};
    QPushButton* cmdStopAll = nullptr;
    QLabel* lblKeyMap = nullptr;
    QLabel* lblKeySpeed = nullptr;

public:
    AxisStateMarker* Marker(int a) const { return mMarker.at(static_cast<size_t>(a)); }
    // Whether the display keeps refreshing until the axes are at rest.
    bool Settling() const { return mDrive.Settling(); }
};

// The window factory's creator for the serial controllers: a new remote window bound to the
// device as its stage controller.
QWidget* CreateSTRemoteForm(IDevice* device);
