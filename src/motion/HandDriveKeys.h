#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CHandDriveInput;
class QLabel;
class QWidget;

// The key map of every window that drives axes by hand (the stage remote window and the axis
// panels of the plan windows), and what tells it that a press is still down:
//
// - Shift alone acts on the first axis, Ctrl alone on the second, Shift+Ctrl on the third and
//   Shift+Alt on the fourth (only where the window has that many); any other combination is no
//   key of the map.
// - 1..4 choose the jog speed of Q and W; Q / W and F1..F8 jog while held (F1..F4 forward at
//   speed 3..0, F5..F8 backward at 0..3); K / L block move, H home return, R return to 0 (these
//   run to their end); Z clears the position.
namespace HandDriveKeys {

// With Shift held most keyboards give the symbol of a digit key instead of the digit; the map
// means the key, as it did with virtual key codes.
int Unshifted(int key);
bool IsMapped(int key);
// The axis a key acts on, or -1. `axes` is the number of axes the window drives.
int AxisOf(Qt::KeyboardModifiers modifiers, int axes);
// Runs the action of a mapped key on `axis` through the window's hand-driving input; the speed
// keys set *speedIndex. `forward` / `backward` are the key directions of that axis.
void Press(CHandDriveInput& input, int axis, int key, int* speedIndex, const QString& forward,
           const QString& backward);
// "Shift", "Ctrl" or "Shift+Ctrl": the modifier that picks `axis`.
QString ModifierText(int axis);
// The entries of the key map of a window that drives `axes` axes, with the stop-all keys
// ("Shift: X", "1～4: 速度", …).
QStringList KeyMapEntries(int axes);
// The one-line key map shown in such a window: the entries two spaces apart, each kept whole
// when the line wraps.
QString KeyMapText(int axes);
// The key map line of `window` (a small label in `parent`). The line names Esc as the stop of
// every axis, so the window takes Esc as that stop, a dialog too (where Esc would close it):
// wherever the line is shown, what it says is true.
QLabel* KeyMapLabel(QWidget* window, int axes, QWidget* parent);
// The caption of axis a of a panel: "X", "Y", "Z", "U".
QString AxisLetter(int axis);
// A position readout: larger, bold, as readable when disabled.
void StyleReadout(QLabel* label, double scale = 1.5);
// The jog speed of Q and W (speed index 0..3) as the window shows it: "キー速度: 1".
QString SpeedText(int speedIndex);
QLabel* SpeedLabel(QWidget* parent);

// Which key and mouse button of a hand-driving press are still down, from every input event of
// the application: a release counts wherever it goes.
class PressTracker : public QObject {
public:
    explicit PressTracker(QObject* parent);

    bool keyDown = false;
    bool buttonDown = false;
    Qt::MouseButton button = Qt::NoButton;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace HandDriveKeys
