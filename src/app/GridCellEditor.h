#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QTableWidget;

// The in-place editor of a value grid: a borderless text box laid over the current cell.
//
// - A character typed on the grid opens the box with that character as its whole text; a control
//   key (space, Enter, backspace, Ctrl+letter) or a double click opens it with the cell's text.
//   The caret stands at the end either way.
// - The edit goes into the cell when the grid gets the focus or its current cell changes while the
//   box is shown; committed() tells the window, which counts it as a change.
// - In the box: Esc hides it and keeps the cell; Enter goes back to the grid (committing); Up and
//   Down commit and move one row within the grid. Other characters go through FilterNumericKey.
//
// Unexpected errors in these handlers are reported with the form name, the control's object name
// and the event ("frmRZ80 msgSpeedSetting_KeyPress").
class GridCellEditor : public QObject {
    Q_OBJECT
public:
    // `editor` must be a sibling of `grid` (same parent); it is hidden here and limited to
    // `maxLength` characters when it opens on a typed character.
    GridCellEditor(QTableWidget* grid, QLineEdit* editor, const QString& formName, int filterMode, int maxLength);

    bool IsOpen() const;
    // Opens the box over the current cell with `text`.
    void Open(const QString& text);
    // Puts the box's text into the cell it was opened on, hides it and emits committed().
    void Commit();
    // Hides the box without touching the cell.
    void Discard();
    // The cell the box was last opened on.
    int EditRow() const { return mRow; }
    int EditColumn() const { return mColumn; }

signals:
    void committed(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool gridKeyPress(class QKeyEvent* e);
    bool editorKeyPress(QKeyEvent* e);
    void place();
    template <class F> void guarded(const QString& control, const char* event, F&& f);

    QTableWidget* mGrid;
    QLineEdit* mEditor;
    QString mFormName;
    int mFilterMode;
    int mMaxLength;
    int mRow = -1;
    int mColumn = -1;
};
