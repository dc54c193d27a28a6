#pragma once

#include "motion/CHandDriveInput.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class CControlAxis;
class QEvent;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
namespace HandDriveKeys {
class PressTracker;
}

// What every window that drives axes by hand (the stage remote window and the plan windows' axis
// panels) wires the same way to its hand-driving input: the refresh tick Timer1 and the timer that
// clears the status line, the tracker of held presses, the handlers of the motion buttons and keys
// with their error report labels ("frmSTRemote  cmdMoveF_MouseDown"), the events of the jog buttons
// and block-size boxes, the wait cursor, and what closing and going away mean for a held jog.
// The owner keeps its layout, its controls and the events of its own window.
class HandDriveWiring {
public:
    enum Restore { RestoreNothing = 0, StopTimer = 1, NormalCursor = 2 };

    // `owner` parents the timers and the tracker; `windowName` labels the error reports; the
    // status sink shows the input's status text.
    HandDriveWiring(QObject* owner, CHandDriveInput& input, const QString& windowName,
                    std::function<void(const QString&)> statusSink);
    HandDriveWiring(const HandDriveWiring&) = delete;
    ~HandDriveWiring();

    // A picture button of a motion panel: fixed square, no default-button behaviour (Enter must
    // never start a motion), reachable by Tab but not focused by a click, so that a click leaves
    // the key map with the window.
    static QPushButton* MotionButton(QWidget* parent, const QString& name, const QString& pictureKey,
                                     int side, int iconSide);
    // A caption button of a motion panel, focused the same way.
    static QPushButton* CaptionButton(QWidget* parent, const QString& name, const QString& caption,
                                      int height);
    HandDriveWiring& operator=(const HandDriveWiring&) = delete;

    QTimer* Timer1() const { return mTimer1; }
    int KeySpeedIndex() const { return mKeySpeedIndex; }
    // How often another window took the input away, or an input was refused with a message.
    quint64 Interruptions() const { return mInterruptions; }
    // Whether the owner has been closed or released: its buttons act no more.
    bool Released() const { return mReleased; }
    void SetReleased(bool released) { mReleased = released; }

    // The owner's motion buttons: jog buttons F and B (button i drives axis i / 4 at speed index
    // i % 4) and the stop button of each axis.
    void SetButtons(std::vector<QPushButton*> moveF, std::vector<QPushButton*> moveB,
                    std::vector<QPushButton*> stop);
    // Clicks of the per-axis buttons of axis a, and of block-move button b (axis b / 2, F for even b).
    void ConnectAxisButtons(int a, QPushButton* reset, QPushButton* returnR, QPushButton* returnH,
                            QPushButton* stop);
    void ConnectBlockMove(int b, QPushButton* button);

    // Runs a handler while a controller is bound; an unexpected failure stops the timer and
    // restores the pointer as asked, then shows the error report box labelled with the window
    // and `handler`.
    void Handle(const QString& handler, int restore, const std::function<void(CControlAxis&)>& body);

    // The events of a jog or other motion button; true when the press is consumed. `window` takes
    // the keyboard focus back first.
    bool ButtonEvent(QObject* watched, QEvent* e, QWidget* window);
    // The events of the block-size box of axis a; true when a typed character is refused.
    // `keepOnActivation`: a focus lost to another window does not take the value.
    bool BlockSizeEvent(QLineEdit* edit, int a, QEvent* e, bool keepOnActivation);
    // A mapped key of `axis` pressed (the owner has checked the map).
    void KeyAction(int axis, int key);
    // A key release while a key holds; true when consumed.
    void KeyRelease();

    // A release that can no longer arrive: ends what the press held.
    void InputLost();
    // Another window took the input away.
    void Interrupted();
    // Closing: false while an axis moves or a blocking action runs; the status line says why and
    // clears once the axes are found stopped.
    bool RequestClose();
    // The owner closes: ends a held jog, stops the timers, restores the pointer, drops the controller.
    void Release();
    // The owner goes away without closing: a held jog still gets its stop.
    void Shutdown();
    // Looks again, while the status line says something, whether the axes stopped.
    void StartStatusRefresh();

    void SetWaitCursor(bool on);

    // The owner has shown an axis state: while some axis is found moving and no motion of the
    // window refreshes it (a blocking action that a stop-all ended, a motion started elsewhere),
    // the display keeps refreshing every tick until the axes are at rest.
    void AxisStateShown();
    bool Settling() const;
    // Every panel button's tooltip names its key of the key map for the present drive options
    // (the axes of the panel are `axes`); Esc/Pause for the stop buttons.
    void RefreshToolTips(int axes);

private:
    bool jogButton(QObject* o, int* group, int* index) const;
    void jogPress(int group, int index, Qt::MouseButton button);
    void jogRelease(int group);

    QObject* mOwner;
    CHandDriveInput& mInput;
    QString mWindowName;
    HandDriveKeys::PressTracker* mTracker = nullptr;
    QTimer* mTimer1 = nullptr;
    QTimer* mStatusTimer = nullptr;
    std::vector<QPushButton*> mMoveF, mMoveB, mStop;
    std::vector<QPushButton*> mReset, mReturnR, mReturnH, mBlock;
    QTimer* mSettleTimer = nullptr;
    bool mReleased = false;
    bool mWaitCursor = false;
    int mKeySpeedIndex = 0;
    quint64 mInterruptions = 0;
};
