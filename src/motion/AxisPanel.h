#pragma once

#include "motion/CHandDriveInput.h"
#include "motion/HandDriveWiring.h"
#include "motion/IControlAxisView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AxisStateMarker;
class CControlAxis;
class IAxis;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The axis operation panel of the plan windows: per panel axis a, eight jog buttons
// (cmdMoveF(4a+s), cmdMoveB(4a+s), speed index s), the block moves cmdBlockMove(2a) / (2a+1)
// around the block-size box txtBlockMoveSize(a), "座標値クリア", "座標0に戻る", home and stop,
// and the position and unit labels. The axes may belong to different controllers (axes mode of
// the axis operation controller).
//
// Everything a press, release, focus change, closing or blocking action means for the axes goes
// through the shared hand-driving input (CHandDriveInput): a jog ends with the press that started
// it, nothing new starts while a blocking action runs, and the refresh tick ends a jog whose
// press is no longer down. The panel watches its window for the events that take the input away
// (focus, activation, another window blocking it, hiding).
//
// Beside each position a marker shows what the controller reports of the axis (moving, homed,
// travel end); below the rows the key map and the red "全軸停止", which stops every axis of every
// controller (as Pause/Break does anywhere in the application).
//
// Keys: the window passes its own key events (only while the window itself, not one of its
// controls, has the focus). Shift picks panel axis 0, Ctrl axis 1, Shift+Ctrl axis 2 and
// Shift+Alt axis 3 (where the panel has them); 1..4 choose the speed of Q and W; Q / W and F1..F8 jog while held; K / L
// block move, H home return, R return to 0 (run to their end); Z clears the position.
class AxisPanel : public QWidget, private IControlAxisView {
    Q_OBJECT
public:
    // `window` is the window whose keys and focus drive the panel; `windowName` labels the error
    // reports of the panel's handlers ("frmPlanXY").
    // How the panel axes are laid out: one row each, or (for the teaching window) two pairs, axes
    // 0 and 1 above 2 and 3, each row under a label naming its axis.
    enum class Arrangement { Rows, Pairs };

    AxisPanel(int axes, QWidget* window, const QString& windowName, QWidget* parent = nullptr,
              Arrangement arrangement = Arrangement::Rows);
    ~AxisPanel() override;

    int PanelAxes() const { return mAxes; }

    // A new axis operation controller for these axes (null for an empty slot). A slot without
    // axis has its fields cleared and its controls disabled; a slot with one is enabled as its
    // controller is connected and shows its position then.
    void SetAxes(const std::vector<IAxis*>& axes);
    // Refreshes the position of every slot whose controller is connected.
    void ShowPositions();
    // The window is closing or going away: ends a held jog and drops the controller.
    void Release();

    // The window's key events; true when the key belongs to the map (and is consumed).
    bool KeyPress(QKeyEvent* e);
    bool KeyRelease(QKeyEvent* e);
    // Ends a held jog: the window can no longer see its release.
    void InputLost();
    // Closing: false, with the reason in the status line, while an axis moves or a blocking
    // action runs.
    bool RequestClose();
    // Whether something else may drive the axes now (nothing held, no blocking action, no axis
    // found moving); when not, the status line says so.
    bool ReadyForRun();

    // The window's status line.
    void SetStatusSink(std::function<void(const QString&)> sink) { mStatusSink = std::move(sink); }

    int KeySpeedIndex() const { return mDrive.KeySpeedIndex(); }
    const CHandDriveInput& Input() const { return mInput; }
    CControlAxis* ControlAxis() const { return mInput.Control().get(); }
    IAxis* Axis(int slot) const;

    QLabel* lblPosition(int a) const { return mPosition.at(static_cast<size_t>(a)); }
    QLabel* lblUnit(int a) const { return mUnit.at(static_cast<size_t>(a)); }
    QLineEdit* txtBlockMoveSize(int a) const { return mBlockSize.at(static_cast<size_t>(a)); }
    QPushButton* cmdMoveF(int i) const { return mMoveF.at(static_cast<size_t>(i)); }
    QPushButton* cmdMoveB(int i) const { return mMoveB.at(static_cast<size_t>(i)); }
    QPushButton* cmdBlockMove(int i) const { return mBlockMove.at(static_cast<size_t>(i)); }
    QPushButton* cmdReset(int a) const { return mReset.at(static_cast<size_t>(a)); }
    QPushButton* cmdReturnR(int a) const { return mReturnR.at(static_cast<size_t>(a)); }
    QPushButton* cmdReturnH(int a) const { return mReturnH.at(static_cast<size_t>(a)); }
    QPushButton* cmdStop(int a) const { return mStop.at(static_cast<size_t>(a)); }
    // The label over a panel axis's row (Pairs only; null otherwise).
    QLabel* lblAxisName(int a) const {
        return static_cast<size_t>(a) < mAxisName.size() ? mAxisName[static_cast<size_t>(a)] : nullptr;
    }
    QLabel* lblBlockUnit(int a) const { return mBlockUnit.at(static_cast<size_t>(a)); }
    AxisStateMarker* Marker(int a) const { return mMarker.at(static_cast<size_t>(a)); }
    QPushButton* cmdStopAll() const { return mStopAll; }
    QLabel* lblKeyMap() const { return mKeyMap; }
    // The jog speed of Q and W that the keys 1..4 chose.
    QLabel* lblKeySpeed() const { return mSpeed; }
    // Whether the display keeps refreshing until the axes are at rest.
    bool Settling() const { return mDrive.Settling(); }

    static const QString kBusyForRunText;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Shows the position axis a reports now, or none when it cannot be read.
    void showReadPosition(int a, IAxis* axis);
    // IControlAxisView
    void ShowPositionText(int slot, const QString& text) override;
    void ShowUnitText(int slot, const QString& text) override;
    QString BlockSizeText(int slot) const override;
    void ShowBlockSizeText(int slot, const QString& text) override;
    void SetWaitCursor(bool on) override;
    void ShowAxisState(int slot, const AxisState& state) override;

    void build();
    void setSlotEnabled(int a, bool enabled);
    void showStatus(const QString& text);

    int mAxes;
    Arrangement mArrangement;
    QWidget* mWindow;
    CHandDriveInput mInput;
    HandDriveWiring mDrive;
    std::function<void(const QString&)> mStatusSink;

    std::vector<QLabel*> mPosition, mUnit, mBlockUnit, mAxisName;
    std::vector<AxisStateMarker*> mMarker;
    QPushButton* mStopAll = nullptr;
    QLabel* mKeyMap = nullptr;
    QLabel* mSpeed = nullptr;
    std::vector<QLineEdit*> mBlockSize;
    std::vector<QPushButton*> mMoveF, mMoveB, mBlockMove, mReset, mReturnR, mReturnH, mStop;
};
