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
// Places a window in the middle of its screen's free area.
void CentreOnScreen(QWidget* window);
// The font of the controller settings windows: the older program's Japanese UI font where it
// exists, else a Japanese font of this system.
QFont SettingsFormFont();
// A number box of a settings window: the whole text is selected when the box gets the focus and,
// for filterMode 0 and up, printable keys pass FilterNumericKey(filterMode) (-1: no key filter).
// The behaviour lives as long as the box.
void InstallBoxBehaviour(QLineEdit* box, int filterMode);

} // namespace ModCommonWidgets
