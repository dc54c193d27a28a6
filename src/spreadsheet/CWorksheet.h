#pragma once

#include "CRange.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class CWorkbook;

// A book read from a file holds more than an instruction book can (the readers turn it into a
// refusal that names the file).
class SheetTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One sheet of a workbook: named, with cells of empty, number, text or boolean values (a formula
// keeps its text beside the value it last gave), an active cell, and the header rows written by
// WriteHeaderRow. Rows and columns count from 1, as the plans count them.
//
// Cells live in one vector per column holding only the filled cells, sorted by row, 16 bytes
// each, texts as indexes into the book's string pool: a 100,000-row book costs a few megabytes
// and no heap object per cell, and a cell far from the others costs no more than a near one.
// A column filled from its first cell down is looked up directly, a gappy one by bisection.
//
// A QObject for QPointer (a closed book's sheets read as gone) and for the signals a window
// follows; readers' Load* calls emit nothing.
class CWorksheet : public QObject {
    Q_OBJECT
public:
    enum class CellType : quint8 { Empty, Number, Text, Boolean };
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    explicit CWorksheet(CWorkbook* book, const QString& name);

    CWorkbook* Parent() const { return mBook; }
    const QString& Name() const { return mName; }
    // Raises VbError where the name cannot be a sheet name or another sheet has it.
    void SetName(const QString& name);

    // The value of a cell: an invalid QVariant when empty, else double, QString or bool.
    QVariant Value(int row, int column) const;
    // Empty, double (any number), QString or bool; anything else raises a type mismatch. An
    // empty text empties the cell, as typing nothing does. Replaces a formula.
    void SetValue(int row, int column, const QVariant& value);
    CellType Type(int row, int column) const;
    // The formula of a cell ("" when it holds none), with its cached value as Value().
    QString Formula(int row, int column) const;
    void SetFormula(int row, int column, const QString& formula, const QVariant& cachedValue);
    bool HasFormulas() const { return !mFormulas.isEmpty(); }

    // Filled rows and columns: the last row and column that hold a value (0 on an empty sheet).
    int LastRow() const;
    int LastColumn() const;
    // Calls f(row, column) for every filled cell, row by row, left to right.
    void ForEachFilled(const std::function<void(int row, int column)>& f) const;
    // The filled cells and, with `withFormulas`, the cells that hold only a formula, row by
    // row, left to right: what a save writes, at a cost per filled cell.
    std::vector<std::pair<int, int>> FilledCells(bool withFormulas) const;
    // Filled cells in the sheet.
    size_t FilledCount() const;

    // The block of filled cells around (row, column) bounded by empty rows and columns, as the
    // spreadsheet's CurrentRegion: an empty cell with no filled neighbour is a region of itself.
    CRange CurrentRegion(int row = 1, int column = 1) const;

    // Makes this the workbook's active sheet.
    void Activate();
    // The active cell (Cells(r, c).Activate selects it).
    int ActiveRow() const { return mActiveRow; }
    int ActiveColumn() const { return mActiveColumn; }
    void SelectCell(int row, int column);

    // Header rows: the cells WriteHeaderRow wrote, which the writer gives the header format.
    const std::vector<CRange>& HeaderRanges() const { return mHeaderRanges; }
    void AddHeaderRange(const CRange& range);
    // After a save the file holds the format; the ranges are not written again.
    void ClearHeaderRanges() { mHeaderRanges.clear(); }

    // Whether the cells changed since the book was read or saved.
    bool CellsChanged() const { return mCellsChanged; }
    void ClearCellsChanged() {
        mCellsChanged = false;
        mEdited.clear();
    }
    // Whether this cell was set since the book was read or saved: a save that keeps the package
    // writes such a cell anew and copies every other one as the file held it.
    bool Edited(int row, int column) const { return mEdited.contains(Key(row, column)); }

    // Inserts `count` empty rows before `row` / deletes `count` rows from `row`: the cells, their
    // formulas and header rows below move with them. Cells pushed past the last
    // row are lost, as in any spreadsheet.
    void InsertRows(int row, int count = 1);
    void DeleteRows(int row, int count = 1);
    // Rows moved since the book was read or saved: the formatting the file keeps per row no
    // longer lines up with the cells, so the package cannot be patched in place.
    bool RowsMoved() const { return mRowsMoved; }
    void ClearRowsMoved() { mRowsMoved = false; }

    // Raises "subscript out of range" for a cell outside the sheet.
    static void CheckCell(int row, int column);

    // Readers fill cells without marking anything changed. A reader that knows the size of the
    // sheet (an .xlsx's <dimension>) reserves it first, so the columns grow without copying.
    // A book read from a file holds at most CWorkbook::kMaxLoadedCells filled cells: past them
    // the Load* calls throw SheetTooLarge.
    void ReserveCells(int rows, int columns);
    void LoadNumber(int row, int column, double value);
    void LoadText(int row, int column, const QString& text);
    void LoadTextIndex(int row, int column, quint32 poolIndex);
    void LoadBoolean(int row, int column, bool value);
    void LoadFormula(int row, int column, const QString& formula);

signals:
    void CellChanged(int row, int column);
    void RowsInserted(int row, int count);
    void RowsDeleted(int row, int count);
    void ActiveCellChanged(int row, int column);

private:
    struct Cell {
        double number = 0;
        quint32 text = 0;
        quint32 row : 24 = 0; // 1-based; a sheet has 2^20 rows
        quint32 kind : 8 = 0; // CellType; never Empty in a column
        CellType type() const { return CellType(kind); }
    };
    static_assert(sizeof(Cell) == 16);
    using Column = std::vector<Cell>;
    static quint64 Key(int row, int column) { return (quint64(row) << 32) | quint32(column); }
    const Cell* Find(int row, int column) const;
    // The cell at (row, column), made (empty) when there is none; `loading` counts a new one
    // against the book's limit.
    Cell& Slot(int row, int column, bool loading = false);
    void Erase(int row, int column);
    bool Filled(int row, int column) const;
    bool RowHasFilled(int row, int firstColumn, int lastColumn) const;
    bool ColumnHasFilled(int column, int firstRow, int lastRow) const;
    void Changed();

    CWorkbook* mBook;
    QString mName;
    std::vector<Column> mColumns; // [column - 1]: filled cells by row
    QHash<quint64, QString> mFormulas;
    QSet<quint64> mEdited;
    std::vector<CRange> mHeaderRanges;
    int mActiveRow = 1;
    int mActiveColumn = 1;
    bool mCellsChanged = false;
    bool mRowsMoved = false;
};
