#pragma once

#include <QString>

#include <functional>
#include <memory>

class CControlAxis;

// Hand-driving input of one window: what its jog buttons and keys, block, home and stop buttons,
// focus, activation and closing mean for the axes, on top of its axis operation controller. The
// stage remote window and every manual-drive panel feed it the same way; it holds the rules that
// keep a jog from outliving the hand that drives it:
//
// - A jog belongs to the press that started it (a key of the key map or a jog button under the
//   mouse) and ends when that press ends: its release, the window losing the focus or the
//   activation, hiding, closing or going away. The release of a key ends a key hold whatever
//   key it is; a release of the other source changes nothing.
// - One press holds at a time: while one holds, further presses are ignored.
// - While a blocking action of the window runs (block move, home return, return to 0, and the
//   stops that wait for an axis to come to rest), including in the nested event loops it lets
//   run, no jog and no other blocking action starts. The stop button still acts.
// - The refresh tick that runs during every jog asks the window whether the press that holds is
//   still down and ends the jog when it is not: a release the window never received (it went to
//   another window) still ends it within one tick.
// - A key-started blocking action keeps running when its key is released.
//
// Closing is refused while an axis moves or a blocking action runs; the reason goes to the
// window's status line, which clears when the next action starts or the axes are found stopped.
class CHandDriveInput {
public:
    enum class Source { Key, Button };
    // What a key press of the map does besides holding the key.
    enum class Kind {
        Jog,      // a continuous drive until the press ends
        Blocking, // a block move, home return or return to 0: runs to its end
        Instant,  // a speed choice or clearing the position
    };

    static const QString kMovingText;
    static const QString kUnknownStateText;

    CHandDriveInput();
    ~CHandDriveInput();
    CHandDriveInput(const CHandDriveInput&) = delete;
    CHandDriveInput& operator=(const CHandDriveInput&) = delete;

    // The axis operation controller the input drives; a held jog on the previous one ends first.
    // An action in progress keeps the controller it runs on.
    void SetControl(std::shared_ptr<CControlAxis> control);
    const std::shared_ptr<CControlAxis>& Control() const { return mControl; }

    // Whether the press of a source is still down, as the window tracks it (asked at each tick
    // while a jog runs). Without one, a press is taken as held until its release arrives.
    void SetPressProbe(std::function<bool(Source)> probe) { mProbe = std::move(probe); }
    // The window's status line.
    void SetStatusSink(std::function<void(const QString&)> sink) { mStatus = std::move(sink); }

    // A press that starts a jog of `slot`. False when ignored (another press holds, a blocking
    // action runs, or no controller is set).
    bool PressJog(Source source, int slot, int speedIndex, const QString& direction);
    // A key press with another action on `slot`; `action` runs on the controller. A blocking one
    // runs to its end and returns only then. False when ignored.
    bool PressKey(Kind kind, int slot, const std::function<void(CControlAxis&)>& action);
    // A click on a button that runs a blocking action (block move, home return, return to 0):
    // ignored while a blocking action runs or a jog is held.
    bool Click(const std::function<void(CControlAxis&)>& action);
    // A click on a button with an immediate action (clearing the position).
    bool ClickInstant(const std::function<void(CControlAxis&)>& action);
    // The stop button of `slot`: always acts, also inside a blocking action.
    void Stop(int slot);
    // The release of a press of `source`.
    void Release(Source source);
    // The window can no longer receive the release of a press: it lost the focus or the
    // activation, was blocked by another window or was hidden. Ends a held jog.
    void InputLost();
    // Closing: ends a held jog, then true when the window may close; false, with the reason in
    // the status line, while an axis moves, a blocking action runs, or the state cannot be read.
    bool RequestClose();
    // The refresh tick: ends a jog whose press is no longer down, then refreshes the positions.
    void Tick();
    // Clears the closing refusal from the status line once no axis moves any more.
    void RefreshStatus();

    // The slot a press holds and its source; -1 while none holds.
    int HeldSlot() const { return mHold.slot; }
    bool IsHeld() const { return mHold.active; }
    Source HeldSource() const { return mHold.source; }
    bool HoldIsJog() const { return mHold.active && mHold.kind == Kind::Jog; }
    // Blocking actions in progress (nested waits included).
    int BlockingDepth() const { return mBlocking; }
    QString StatusText() const { return mStatusText; }

private:
    struct Hold {
        bool active = false;
        Source source = Source::Key;
        Kind kind = Kind::Instant;
        int slot = -1;
    };
    // Runs `action` as a blocking action; false when this object went away meanwhile.
    bool runBlocking(const std::shared_ptr<CControlAxis>& control,
                     const std::function<void(CControlAxis&)>& action);
    // Ends the held press; a jog (and a key hold outside a blocking action) gets its stop.
    void endHold();
    bool canStart() const;
    void setStatus(const QString& text);
    // Whether an axis of the controller moves; `known` false when the controller did not say.
    bool anyAxisMoving(bool* known);

    std::shared_ptr<CControlAxis> mControl;
    std::function<bool(Source)> mProbe;
    std::function<void(const QString&)> mStatus;
    Hold mHold;
    int mBlocking = 0;
    QString mStatusText;
    // Dropped with this object: an action returning from a nested wait sees that it is gone.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};
