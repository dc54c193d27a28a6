#include "GridCellEditor.h"

#include "ModCommon.h"
#include "Twips.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace {
// The box is this much narrower and lower than its cell, so the grid lines stay visible.
constexpr int kInsetTwips = 8;

int shrink(int pixels) { return qRound((pixels * Twips::kPerPixel - kInsetTwips) / double(Twips::kPerPixel)); }

// The character a key press types, as a code the key filter understands, or -1 for keys that type
// nothing (arrows, function keys) and for Delete, which edits but types no character.
int typedCode(const QKeyEvent* e) {
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    const int code = text.at(0).unicode();
    return code == 0x7f ? -1 : code;
}
} // namespace

GridCellEditor::GridCellEditor(QTableWidget* grid, QLineEdit* editor, const QString& formName, int filterMode,
                               int maxLength)
    : QObject(grid), mGrid(grid), mEditor(editor), mFormName(formName), mFilterMode(filterMode), mMaxLength(maxLength) {
    mEditor->hide();
    mEditor->setFrame(false);
    mEditor->setMaxLength(maxLength);
    // Digits come from the keyboard; an input method would bypass the key filter.
    mEditor->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Esc discards the edit here, rather than stopping the axes.
    mEditor->setProperty("escapeTaken", true);
    mGrid->setAttribute(Qt::WA_InputMethodEnabled, false);
    mGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mGrid->setTabKeyNavigation(false);
    mGrid->installEventFilter(this);
    mEditor->installEventFilter(this);
    connect(mGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        guarded(mGrid->objectName(), "DblClick", [this] { Open(mGrid->currentItem() ? mGrid->currentItem()->text() : QString()); });
    });
    connect(mGrid, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
        guarded(mGrid->objectName(), "LeaveCell", [this] { Commit(); });
    });
}

template <class F> void GridCellEditor::guarded(const QString& control, const char* event, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(mFormName + QLatin1Char(' ') + control + QLatin1Char('_') + QLatin1String(event), e);
    }
}

bool GridCellEditor::IsOpen() const { return !mEditor->isHidden(); }

void GridCellEditor::place() {
    // The cell as its column and row sections give it, grid line included.
    const QPoint cell(mGrid->columnViewportPosition(mColumn), mGrid->rowViewportPosition(mRow));
    const QPoint topLeft = mGrid->viewport()->mapTo(mGrid->parentWidget(), cell);
    mEditor->setGeometry(topLeft.x(), topLeft.y(), shrink(mGrid->columnWidth(mColumn)), shrink(mGrid->rowHeight(mRow)));
}

void GridCellEditor::Open(const QString& text) {
    mRow = mGrid->currentRow();
    mColumn = mGrid->currentColumn();
    if (mRow < 0 || mColumn < 0) return;
    // A longer stored value must not be cut short by opening it.
    mEditor->setMaxLength(qMax(mMaxLength, static_cast<int>(text.size())));
    mEditor->setText(text);
    mEditor->setCursorPosition(static_cast<int>(text.size()));
    place();
    mEditor->show();
    mEditor->raise();
    mEditor->setFocus();
}

void GridCellEditor::Commit() {
    if (!IsOpen()) return;
    const int row = mRow, column = mColumn;
    if (QTableWidgetItem* item = mGrid->item(row, column)) item->setText(mEditor->text());
    else mGrid->setItem(row, column, new QTableWidgetItem(mEditor->text()));
    mEditor->hide();
    emit committed(row, column);
}

void GridCellEditor::Discard() { mEditor->hide(); }

bool GridCellEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mGrid && event->type() == QEvent::FocusIn) {
        guarded(mGrid->objectName(), "GotFocus", [this] { Commit(); });
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        if (watched == mGrid)
            guarded(mGrid->objectName(), "KeyPress", [&] { handled = gridKeyPress(key); });
        else if (watched == mEditor)
            guarded(mEditor->objectName(), typedCode(key) >= 32 ? "KeyPress" : "KeyDown",
                    [&] { handled = editorKeyPress(key); });
        return handled;
    }
    return QObject::eventFilter(watched, event);
}

bool GridCellEditor::gridKeyPress(QKeyEvent* e) {
    // Esc belongs to the window's cancel button, Tab to the focus order, Alt to the mnemonics.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) return false;
    if (e->modifiers() & Qt::AltModifier) return false;
    const int code = typedCode(e);
    if (code < 0) return false; // arrows and the like move the current cell as usual
    const QTableWidgetItem* item = mGrid->currentItem();
    Open(code > 32 ? e->text().left(1) : (item ? item->text() : QString()));
    return true;
}

bool GridCellEditor::editorKeyPress(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Escape:
        Discard();
        mGrid->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        mGrid->setFocus();
        Commit();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int column = mColumn;
        const int row = mRow;
        mGrid->setFocus();
        Commit();
        const int next = e->key() == Qt::Key_Up ? row - 1 : row + 1;
        if (next >= 0 && next < mGrid->rowCount()) mGrid->setCurrentCell(next, column);
        return true;
    }
    default: break;
    }
    const int code = typedCode(e);
    // Control characters (backspace, Ctrl+C, Ctrl+V) do what the box does with them.
    if (code < 32) return false;
    return ModCommon::FilterNumericKey(mFilterMode, code) == 0;
}
