#pragma once

#include <QObject>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

// The stop-all in the windows: the red "全軸停止" button (main window, stage remote window, every
// axis panel) and the keys that act in every window of the application, also while a motion wait
// runs: Pause/Break always, and Esc where Esc closes nothing (not in a dialog, which Esc closes,
// not while a menu or list pops up) and in every window that shows the hand-driving key map,
// dialogs included (HandDriveKeys::KeyMapLabel). The logic is StopAll's (StopAll.h).
namespace StopAllKeys {

inline constexpr const char* kCaption = "全軸停止";

// Installs the application-wide key filter once; later calls do nothing.
void Install();
// Whether a key press is a stop-all key where it goes.
bool IsStopKey(QObject* receiver, int key, Qt::KeyboardModifiers modifiers);
// A press of a stop-all button or key: sends the stops; a stop that could not go out is named in
// a warning.
void Trigger(bool shift);
// The warning that names the controllers a stop could not reach (nothing when every stop went out).
void ReportProblems(const QStringList& problems);
// The red button; it acts as the mouse goes down, and takes no keyboard focus from the window
// (whose key map needs it).
QPushButton* MakeButton(QWidget* parent);
// The tooltip of the buttons, naming the keys.
QString ToolTip();

} // namespace StopAllKeys
