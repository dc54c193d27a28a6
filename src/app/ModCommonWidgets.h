#pragma once

#include <QFont>
#include <QString>

class QComboBox;
class QLineEdit;
class QTableWidget;
class QWidget;

// The common services that work on controls.
namespace ModCommonWidgets {

// Modes 0 text, 1 number, 2 non-zero number (text boxes and editable lists), 3 a list entry
// chosen. True when the input is not acceptable: the warning was shown and the control has the focus.
bool CheckInputControl(QWidget* control, int mode);
// A time-out box: a number of whole seconds a time-out can hold (0 to 86,399). True when not
// acceptable: the warning was shown and the box has the focus.
bool CheckTimeOutControl(QWidget* control);
// Modes 0 to 2 on a grid cell; when not acceptable the cell becomes current and the grid focused.
bool CheckGridCell(QTableWidget* grid, int row, int col, int mode);
void SelectComboItemByText(QComboBox* combo, const QString& text);
void CopyComboList(const QComboBox* source, QComboBox* target);
void SetTopMost(QWidget* window, bool topMost);
// Places a window in the middle of its screen's free area, inside it with its frame.
void CentreOnScreen(QWidget* window);
// The font of the controller settings windows: the older program's Japanese UI font where it
// exists, else a Japanese font of this system.
QFont SettingsFormFont();
// A box that shows a stored value and takes the operator's edits (every number box of the
// settings windows, the plan windows and the axis panels). The behaviour lives as long as the box:
// - the whole text is selected when the box gets the focus; for filterMode 0 and up, printable
//   keys pass FilterNumericKey(filterMode) (-1: no key filter);
// - maxLength (0: none) limits what the operator types, never a value shown with ShowStored: a
//   stored value that does not fit widens the limit and the box;
// - IsEdited tells whether the text still is the value ShowStored put there, so that leaving a
//   box unedited stores nothing.
void InstallBoxBehaviour(QLineEdit* box, int filterMode, int maxLength = 0);
// Shows a stored value whole, whatever the box's limit, and takes it as the unedited text.
void ShowStored(QLineEdit* box, const QString& text);
// Takes the box's text as the stored value: a window calls it once it has stored what the box holds,
// so that typing the earlier value back counts as an edit again.
void MarkStored(QLineEdit* box);
// True when the text differs from the value last shown with ShowStored (true also for a box that
// never showed one, so that whatever it holds is stored as before).
bool IsEdited(const QLineEdit* box);

} // namespace ModCommonWidgets
