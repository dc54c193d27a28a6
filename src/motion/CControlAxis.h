#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <vector>

class IAxis;
struct AxisState;
class IControlAxisView;
class IStageController;

// The engine behind every hand-driving panel: the window hands it the axes it shows (slots 0 to
// n − 1), its display (IControlAxisView) and its refresh timer; its buttons and keys then call the
// operations below, which check that the axis is free, choose the speed level, start or stop the
// motion and keep the position labels current.
//
// Two modes. Controller mode (Initiate): two slots holding axes 1 and 2 of one controller, both
// labels refreshed together. Axes mode (InitiateAxesCount, InitiateAxis): any number of axes,
// possibly of different controllers, each refreshed on its own.
//
// Speed levels: a jog at speed index 0..3 runs at level 2..5; block moves and the return to 0 at
// level 5. A level is sent only when the axis is not already at it.
//
// Everything runs on the user-interface thread. BlockMove, ReturnH, ReturnR, ReturnHAll, MoveEnd
// and StopJ return when the axis call returns; the axis lets window messages run while it waits,
// so a stop button or the refresh timer acts in the middle of a block move or home return. The
// timer runs from the start of a jog to its end and during the blocking operations; its tick
// should call ShowPosition.
//
// The operations on a slot, ReturnHAll and SetBlockMoveSize report an unexpected failure
// themselves (error report box labelled "CControlAxis_<operation>"); the set-up operations,
// ShowPosition, ShowPositionAll and IsExistMoveAxis leave it to their caller. A motion the axis
// reports as failed (its result false: refused, line lost, stopped short) is told to the operator
// with the axis's reason in a box that does not wait, and the operation returns false; so does
// one that did nothing because the axis was busy. A position that cannot be read is shown as an
// empty label, never as a number the axis did not report.
class CControlAxis {
public:
    static constexpr int kRefreshIntervalMs = 200;
    // Level of block moves and of the return to position 0.
    static constexpr int kBlockMoveLevel = 5;
    // The largest block size in pulses, either way.
    static constexpr double kMaxBlockPulses = 2147483647.0;

    CControlAxis() = default;
    ~CControlAxis();
    CControlAxis(const CControlAxis&) = delete;
    CControlAxis& operator=(const CControlAxis&) = delete;

    // The view and the timer belong to the same window. The controller stops touching the view
    // once the timer has gone with its window.
    void Initiate(IStageController* controller, QTimer* timer, IControlAxisView* view);
    void InitiateAxesCount(int n, QTimer* timer, IControlAxisView* view);
    void InitiateAxis(int slot, IAxis* axis);

    bool MoveStart(int slot, int speedIndex, const QString& direction);
    bool MoveEnd(int slot);
    bool BlockMove(int slot, const QString& direction);
    // Takes the slot's block-size text: a number becomes the nearest whole count of pulses (the
    // text is rewritten with what that count moves); anything else puts back the present size.
    // A number of more pulses than kMaxBlockPulses either way is refused with a warning naming
    // the range in the axis's unit, the present size is put back, and the result is false (as it
    // is after an error report); true otherwise.
    bool SetBlockMoveSize(int slot);
    bool StopJ(int slot);
    bool ReturnH(int slot);
    bool ReturnR(int slot);
    bool Reset(int slot);
    bool ReturnHAll();

    // A go-to target typed in the slot axis's unit. True with *pulses set when it is a number
    // of whole pulses within the count's range. Otherwise a warning says why and the result is
    // false; for a number between two pulses the warning offers the nearest reachable value,
    // which *nearest (when given) receives as text.
    bool CheckTarget(int slot, const QString& text, qint32* pulses, QString* nearest = nullptr);
    // Drives the slot's axis to `pulses` at the block-move level and returns when it is there
    // (or was stopped); blocking like BlockMove, nothing when the axis is busy.
    bool MoveTo(int slot, qint32 pulses);

    void ShowPosition();
    void ShowPositionAll();
    // Every filled slot whose controller is connected shows its position and state (empty slots
    // are passed over); the refresh after a stop-all, when no single slot is current.
    void ShowPositionEvery();
    // Whether the last display said some axis moves.
    bool ShownMoving() const { return mShownMoving; }
    bool IsExistMoveAxis();

    bool IsControllerMode() const { return mController != nullptr; }
    IStageController* Controller() const { return mController; }
    int AxesCount() const { return static_cast<int>(mAxes.size()); }
    // The axis of a slot; null for an empty slot or one outside the list.
    IAxis* Axis(int slot) const;
    int CurrentAxis() const { return mCurrent; }

private:
    // The axis of a slot; an empty slot raises error 91, a slot outside the list error 9.
    IAxis* axisAt(int slot) const;
    IControlAxisView* view() const;
    void setupTimer(QTimer* timer, IControlAxisView* view);
    void showSetup(int slot, IAxis* axis);
    void timerOn();
    void timerOff();
    void waitCursor(bool on);
    // False (the axis's ErrMsg saying why) when the level did not reach the controller.
    static bool selectLevel(IAxis* axis, int level);
    // Tells the operator why a motion failed; always false.
    static bool failed(const QString& reason);
    void showPositionOf(int slot, IAxis* axis);
    void showState(int slot, const AxisState& state);
    void report(const char* operation, const std::exception& e);
    bool runAxisMove(const char* operation, int slot, const std::function<bool(IAxis*)>& action);

    IStageController* mController = nullptr;
    std::vector<IAxis*> mAxes;
    QPointer<QTimer> mTimer;
    bool mHaveTimer = false;
    IControlAxisView* mView = nullptr;
    qint32 mCurrent = 0;
    std::vector<bool> mMoving;
    bool mShownMoving = false;
};
