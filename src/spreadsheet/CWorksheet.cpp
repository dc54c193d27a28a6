/*
 * Stores a sheet's cells column by column, each column a vector of cells sorted by row, so
 * look-ups binary-search and a reader filling rows in order only appends. Texts live in the book's
 * string pool and a cell holds the pool index. Formulas sit apart in a hash whose key decodes as
 * the row in the high 32 bits and the column in the low 32. Readers' Load calls count cells
 * against the book's limit without marking changes, while SetValue and row insertion or deletion
 * mark the sheet and book changed and emit signals. Row moves shift cells, formulas and header
 * ranges together.
 */
#include "CWorksheet.h"

#include "CWorkbook.h"
#include "app/VbError.h"

#include <algorithm>
#include <queue>

CWorksheet::CWorksheet(CWorkbook* book, const QString& name) : mBook(book), mName(name) {}

void CWorksheet::SetName(const QString& name) {
    if (name == mName) return;
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    const bool badChar = std::any_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); });
    if (name.isEmpty() || name.size() > 31 || badChar || name.startsWith(QLatin1Char('\'')) ||
        name.endsWith(QLatin1Char('\'')))
        throw VbError(
            VbError::InvalidCall,
            QStringLiteral("シート名が正しくありません。31文字以内で、: \\ / ? * [ ] は使えません: ") + name);
    // Compared ignoring case, so "sheet1" clashes with another sheet's "Sheet1". The sheet itself
    // is skipped, so changing only the case of its own name is allowed.
    for (int i = 1; i <= mBook->WorksheetsCount(); ++i) {
        const CWorksheet* other = mBook->Worksheet(i);
        if (other != this && other->Name().compare(name, Qt::CaseInsensitive) == 0)
            throw VbError(VbError::InvalidCall, QStringLiteral("同じ名前のシートがあります: ") + name);
    }
    mName = name;
    mBook->SetStructureChanged();
    emit mBook->SheetsChanged();
}

void CWorksheet::CheckCell(int row, int column) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        throw VbError(VbError::SubscriptOutOfRange);
}

namespace {

template <class It>
It LowerBound(It begin, It end, int row) {
    // Finds the first cell whose row is at least `row`, or end.
    return std::lower_bound(begin, end, row, [](const auto& c, int r) { return int(c.row) < r; });
}

} // namespace

// Unlike Value, out-of-range coordinates give null here instead of raising.
const CWorksheet::Cell* CWorksheet::Find(int row, int column) const {
    if (column < 1 || size_t(column) > mColumns.size()) return nullptr;
    const Column& col = mColumns[size_t(column - 1)];
    if (col.empty() || row < int(col.front().row) || row > int(col.back().row)) return nullptr;
    // A column without gaps holds each cell where its row says.
    const Cell& guess = col[size_t(std::min(size_t(row) - col.front().row, col.size() - 1))];
    if (int(guess.row) == row) return &guess;
    const auto it = LowerBound(col.begin(), col.end(), row);
    return it != col.end() && int(it->row) == row ? &*it : nullptr;
}

// Returns the existing cell or inserts an empty one. Only new cells count toward the load limit,
// so a cell written twice by a file counts once. The reference is invalidated by a later insert
// into the same column.
CWorksheet::Cell& CWorksheet::Slot(int row, int column, bool loading) {
    // The common case first: the next cell down a column (a reader filling row by row).
    if (column >= 1 && size_t(column) <= mColumns.size() && row >= 1 && row <= kMaxRows) {
        Column& col = mColumns[size_t(column - 1)];
        if (col.empty() || int(col.back().row) < row) {
            if (loading) mBook->CountLoadedCell();
            Cell& c = col.emplace_back();
            c.row = quint32(row);
            return c;
        }
    }
    CheckCell(row, column);
    // Creates empty columns up to this one.
    if (size_t(column) > mColumns.size()) mColumns.resize(size_t(column));
    Column& col = mColumns[size_t(column - 1)];
    auto it = LowerBound(col.begin(), col.end(), row);
    if (it != col.end() && int(it->row) == row) return *it;
    if (loading) mBook->CountLoadedCell();
    it = col.insert(it, Cell());
    it->row = quint32(row);
    return *it;
}

// A missing column or cell is a no-op.
void CWorksheet::Erase(int row, int column) {
    if (column < 1 || size_t(column) > mColumns.size()) return;
    Column& col = mColumns[size_t(column - 1)];
    const auto it = LowerBound(col.begin(), col.end(), row);
    if (it != col.end() && int(it->row) == row) col.erase(it);
}

bool CWorksheet::Filled(int row, int column) const {
    return Find(row, column) != nullptr;
}

// Out-of-range coordinates raise before any look-up, and a missing cell reads as an invalid
// QVariant. A Boolean is stored in `number` as 0 or 1.
QVariant CWorksheet::Value(int row, int column) const {
    CheckCell(row, column);
    const Cell* c = Find(row, column);
    if (!c) return {};
    switch (c->type()) {
    case CellType::Empty:
        return {};
    case CellType::Number:
        return c->number;
    case CellType::Text:
        return mBook->Strings().at(c->text);
    case CellType::Boolean:
        return c->number != 0;
    }
    return {};
}

CWorksheet::CellType CWorksheet::Type(int row, int column) const {
    CheckCell(row, column);
    const Cell* c = Find(row, column);
    return c ? c->type() : CellType::Empty;
}

// Invalid, null and empty-string values clear the cell. A bool stays Boolean, and any other string
// stays Text even when it reads as a number. Other types must convert to double, so an int 5
// becomes Number 5.0.
void CWorksheet::SetValue(int row, int column, const QVariant& value) {
    CheckCell(row, column);
    CellType type = CellType::Empty;
    double number = 0;
    quint32 text = 0;
    if (!value.isValid() || value.isNull()) {
        type = CellType::Empty;
    } else if (value.typeId() == QMetaType::Bool) {
        type = CellType::Boolean;
        number = value.toBool() ? 1 : 0;
    } else if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        if (!s.isEmpty()) {
            type = CellType::Text;
            text = mBook->Strings().intern(s);
        }
    } else {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Raised before anything is changed.
        if (!ok) throw VbError(VbError::TypeMismatch);
        type = CellType::Number;
        number = d;
    }
    // Writing a plain value drops any formula; SetFormula adds it back afterwards.
    mFormulas.remove(Key(row, column));
    // Recorded even when the cell is cleared.
    mEdited.insert(Key(row, column));
    if (type == CellType::Empty) {
        Erase(row, column);
    } else {
        Cell& c = Slot(row, column);
        c.kind = quint32(type);
        c.number = number;
        c.text = text;
    }
    Changed();
    emit CellChanged(row, column);
}

QString CWorksheet::Formula(int row, int column) const {
    CheckCell(row, column);
    return mFormulas.value(Key(row, column));
}

// The order matters: SetValue removes the formula, so it is inserted only afterwards. An empty
// formula leaves just the value.
void CWorksheet::SetFormula(int row, int column, const QString& formula, const QVariant& cachedValue) {
    SetValue(row, column, cachedValue);
    if (!formula.isEmpty()) mFormulas.insert(Key(row, column), formula);
}

void CWorksheet::Changed() {
    mCellsChanged = true;
    mBook->SetDirty(true);
}

// Each column is sorted, so its back() holds its lowest filled row.
int CWorksheet::LastRow() const {
    int last = 0;
    for (const Column& col : mColumns)
        if (!col.empty()) last = std::max(last, int(col.back().row));
    return last;
}

int CWorksheet::LastColumn() const {
    for (size_t c = mColumns.size(); c > 0; --c)
        if (!mColumns[c - 1].empty()) return int(c);
    return 0;
}

size_t CWorksheet::FilledCount() const {
    size_t n = 0;
    for (const Column& col : mColumns)
        n += col.size();
    return n;
}

// With column A at rows {1,3} and column B at rows {1,2}, f sees (1,1), (1,2), (2,2), (3,1).
void CWorksheet::ForEachFilled(const std::function<void(int row, int column)>& f) const {
    // Merge the columns row by row: a heap of each column's next cell, ordered by row, then by
    // column.
    struct Cursor {
        int row, column;
        size_t index;
        bool operator>(const Cursor& o) const { return row != o.row ? row > o.row : column > o.column; }
    };
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<Cursor>> next;
    for (size_t c = 0; c < mColumns.size(); ++c)
        if (!mColumns[c].empty()) next.push({int(mColumns[c].front().row), int(c + 1), 0});
    while (!next.empty()) {
        Cursor at = next.top();
        next.pop();
        f(at.row, at.column);
        const Column& col = mColumns[size_t(at.column - 1)];
        if (++at.index < col.size()) {
            at.row = int(col[at.index].row);
            next.push(at);
        }
    }
}

std::vector<std::pair<int, int>> CWorksheet::FilledCells(bool withFormulas) const {
    std::vector<std::pair<int, int>> cells;
    cells.reserve(FilledCount());
    ForEachFilled([&](int r, int c) { cells.emplace_back(r, c); });
    // Formula cells without a value are appended after the merged list; sorting the pairs again
    // gives row-then-column order, the same order ForEachFilled produces.
    if (withFormulas && !mFormulas.isEmpty()) {
        const size_t filled = cells.size();
        for (auto it = mFormulas.cbegin(); it != mFormulas.cend(); ++it) {
            const int r = int(it.key() >> 32), c = int(quint32(it.key()));
            if (!Filled(r, c)) cells.emplace_back(r, c);
        }
        if (cells.size() > filled) std::sort(cells.begin(), cells.end());
    }
    return cells;
}

bool CWorksheet::RowHasFilled(int row, int firstColumn, int lastColumn) const {
    if (row < 1 || row > kMaxRows) return false;
    firstColumn = std::max(firstColumn, 1);
    // Columns past mColumns hold nothing, so the range is clamped to it; a range left empty
    // returns false.
    lastColumn = std::min(lastColumn, int(mColumns.size()));
    for (int c = firstColumn; c <= lastColumn; ++c)
        if (Filled(row, c)) return true;
    return false;
}

bool CWorksheet::ColumnHasFilled(int column, int firstRow, int lastRow) const {
    if (column < 1 || size_t(column) > mColumns.size()) return false;
    const Column& col = mColumns[size_t(column - 1)];
    // True when the column has a cell with a row from max(firstRow, 1) to lastRow.
    const auto it = LowerBound(col.begin(), col.end(), std::max(firstRow, 1));
    return it != col.end() && int(it->row) <= lastRow;
}

// Tracing A1:B3 filled and starting at A1: bottom grows to 3, top stays 1, right grows to 2, and
// left 0 is refused, giving Row 1, Column 1 and 3 by 2. An isolated empty cell gives a 1-by-1
// range.
CRange CWorksheet::CurrentRegion(int row, int column) const {
    CheckCell(row, column);
    int top = row, bottom = row, left = column, right = column;
    // Grow the box while the ring of cells around it (corners included) holds a filled cell.
    // Each side moves as far as it can before the others are looked at again, so a long table
    // costs one pass down its rows, not a re-scan per row.
    for (bool grown = true; grown;) {
        grown = false;
        while (RowHasFilled(bottom + 1, left - 1, right + 1))
            ++bottom, grown = true;
        while (RowHasFilled(top - 1, left - 1, right + 1))
            --top, grown = true;
        while (ColumnHasFilled(right + 1, top - 1, bottom + 1))
            ++right, grown = true;
        while (ColumnHasFilled(left - 1, top - 1, bottom + 1))
            --left, grown = true;
    }
    return CRange{top, left, bottom - top + 1, right - left + 1};
}

void CWorksheet::Activate() {
    mBook->SetActiveSheet(this);
}

// The sheet is activated even when the cell is unchanged; the signal fires only on a change.
void CWorksheet::SelectCell(int row, int column) {
    CheckCell(row, column);
    Activate();
    if (row == mActiveRow && column == mActiveColumn) return;
    mActiveRow = row;
    mActiveColumn = column;
    emit ActiveCellChanged(row, column);
}

// Inserting 2 rows at row 5 moves a cell at row 7 to row 9. The count is clamped so that row +
// count is at most kMaxRows + 1. Header ranges starting at or below `row` move down as well.
void CWorksheet::InsertRows(int row, int count) {
    CheckCell(row, 1);
    if (count < 1) return;
    count = std::min(count, kMaxRows - row + 1);
    for (Column& col : mColumns) {
        for (auto it = LowerBound(col.begin(), col.end(), row); it != col.end(); ++it)
            it->row += quint32(count);
        // Cells pushed past the last row go.
        col.erase(LowerBound(col.begin(), col.end(), kMaxRows + 1), col.end());
    }
    // Rebuilt into a new hash, because rekeying in place could overwrite entries not yet moved.
    QHash<quint64, QString> formulas;
    for (auto it = mFormulas.cbegin(); it != mFormulas.cend(); ++it) {
        const int r = int(it.key() >> 32), c = int(quint32(it.key()));
        if (r < row)
            formulas.insert(it.key(), it.value());
        else if (r + count <= kMaxRows)
            formulas.insert(Key(r + count, c), it.value());
    }
    mFormulas.swap(formulas);
    for (CRange& h : mHeaderRanges)
        if (h.Row >= row) h.Row += count;
    mRowsMoved = true;
    Changed();
    emit RowsInserted(row, count);
}

// Deleting 2 rows at row 5 removes rows 5 and 6 and moves row 8 to row 6. Header ranges that start
// in the deleted rows are dropped; those below move up.
void CWorksheet::DeleteRows(int row, int count) {
    CheckCell(row, 1);
    if (count < 1) return;
    count = std::min(count, kMaxRows - row + 1);
    for (Column& col : mColumns) {
        const auto from = LowerBound(col.begin(), col.end(), row);
        const auto to = LowerBound(from, col.end(), row + count);
        // Rows are shifted before the erase, because the erase invalidates `to` and everything
        // after it.
        for (auto it = to; it != col.end(); ++it)
            it->row -= quint32(count);
        col.erase(from, to);
    }
    QHash<quint64, QString> formulas;
    for (auto it = mFormulas.cbegin(); it != mFormulas.cend(); ++it) {
        const int r = int(it.key() >> 32), c = int(quint32(it.key()));
        if (r < row)
            formulas.insert(it.key(), it.value());
        else if (r >= row + count)
            formulas.insert(Key(r - count, c), it.value());
    }
    mFormulas.swap(formulas);
    std::vector<CRange> headers;
    for (CRange h : mHeaderRanges) {
        if (h.Row >= row && h.Row < row + count) continue; // its row went
        if (h.Row >= row + count) h.Row -= count;
        headers.push_back(h);
    }
    mHeaderRanges.swap(headers);
    mRowsMoved = true;
    Changed();
    emit RowsDeleted(row, count);
}

void CWorksheet::AddHeaderRange(const CRange& range) {
    mHeaderRanges.push_back(range);
    Changed();
}

// Only capacity is reserved and no cells are created, so LastRow and FilledCount are unaffected.
// The reservation applies to every column present, not just the first `columns`.
void CWorksheet::ReserveCells(int rows, int columns) {
    // A damaged file could claim any size: reserve only what a real table of numbers might need.
    if (rows < 1 || columns < 1 || rows > kMaxRows || columns > 64) return;
    if (mColumns.size() < size_t(columns)) mColumns.resize(size_t(columns));
    for (Column& col : mColumns)
        col.reserve(size_t(rows));
}

// The Load calls overwrite an existing cell's kind and value without marking the sheet changed or
// emitting signals.
void CWorksheet::LoadNumber(int row, int column, double value) {
    Cell& c = Slot(row, column, true);
    c.kind = quint32(CellType::Number);
    c.number = value;
}

void CWorksheet::LoadText(int row, int column, const QString& text) {
    // Empty text leaves the cell absent, as SetValue does.
    if (text.isEmpty()) return;
    LoadTextIndex(row, column, mBook->Strings().intern(text));
}

// poolIndex must index the book's own pool; it is not checked here.
void CWorksheet::LoadTextIndex(int row, int column, quint32 poolIndex) {
    Cell& c = Slot(row, column, true);
    c.kind = quint32(CellType::Text);
    c.text = poolIndex;
}

void CWorksheet::LoadBoolean(int row, int column, bool value) {
    Cell& c = Slot(row, column, true);
    c.kind = quint32(CellType::Boolean);
    c.number = value ? 1 : 0;
}

void CWorksheet::LoadFormula(int row, int column, const QString& formula) {
    CheckCell(row, column);
    if (formula.isEmpty()) return;
    // A formula counts one more toward the book's cell limit, on top of any value loaded for the
    // same cell.
    mBook->CountLoadedCell();
    mFormulas.insert(Key(row, column), formula);
}
