#include "CWorksheet.h"

#include "CWorkbook.h"
#include "app/VbError.h"

#include <algorithm>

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

const CWorksheet::Cell* CWorksheet::Find(int row, int column) const {
    if (column < 1 || size_t(column) > mColumns.size()) return nullptr;
    const auto& col = mColumns[size_t(column - 1)];
    if (row < 1 || size_t(row) > col.size()) return nullptr;
    return &col[size_t(row - 1)];
}

CWorksheet::Cell& CWorksheet::Slot(int row, int column) {
    // The common cases first: a cell that exists, or the next one down a column with room (a
    // reader filling row by row into the columns it reserved).
    if (column >= 1 && size_t(column) <= mColumns.size() && row >= 1) {
        auto& col = mColumns[size_t(column - 1)];
        if (size_t(row) <= col.size()) return col[size_t(row - 1)];
        if (size_t(row) == col.size() + 1 && col.size() < col.capacity() && row <= kMaxRows)
            return col.emplace_back();
    }
    CheckCell(row, column);
    if (size_t(column) > mColumns.size()) mColumns.resize(size_t(column));
    auto& col = mColumns[size_t(column - 1)];
    if (size_t(row) > col.size()) {
        // Grow geometrically, so that filling a column row by row stays linear.
        if (size_t(row) > col.capacity()) col.reserve(std::max(size_t(row), col.capacity() * 2));
        col.resize(size_t(row));
    }
    return col[size_t(row - 1)];
}

bool CWorksheet::Filled(int row, int column) const {
    const Cell* c = Find(row, column);
    return c && c->type != CellType::Empty;
}

QVariant CWorksheet::Value(int row, int column) const {
    CheckCell(row, column);
    const Cell* c = Find(row, column);
    if (!c) return {};
    switch (c->type) {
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
    return c ? c->type : CellType::Empty;
}

void CWorksheet::SetValue(int row, int column, const QVariant& value) {
    CheckCell(row, column);
    Cell cell;
    if (!value.isValid() || value.isNull()) {
        cell.type = CellType::Empty;
    } else if (value.typeId() == QMetaType::Bool) {
        cell.type = CellType::Boolean;
        cell.number = value.toBool() ? 1 : 0;
    } else if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (!text.isEmpty()) {
            cell.type = CellType::Text;
            cell.text = mBook->Strings().intern(text);
        }
    } else {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) throw VbError(VbError::TypeMismatch);
        cell.type = CellType::Number;
        cell.number = d;
    }
    mFormulas.remove(Key(row, column));
    if (cell.type == CellType::Empty) {
        if (Find(row, column)) Slot(row, column) = cell;
    } else {
        Slot(row, column) = cell;
    }
    Changed();
    emit CellChanged(row, column);
}

QString CWorksheet::Formula(int row, int column) const {
    CheckCell(row, column);
    return mFormulas.value(Key(row, column));
}

void CWorksheet::SetFormula(int row, int column, const QString& formula, const QVariant& cachedValue) {
    SetValue(row, column, cachedValue);
    if (!formula.isEmpty()) mFormulas.insert(Key(row, column), formula);
}

void CWorksheet::Changed() {
    mCellsChanged = true;
    mBook->SetDirty(true);
}

int CWorksheet::LastRow() const {
    int last = 0;
    for (const auto& col : mColumns) {
        for (size_t r = col.size(); r > size_t(last); --r) {
            if (col[r - 1].type != CellType::Empty) {
                last = int(r);
                break;
            }
        }
    }
    return last;
}

int CWorksheet::LastColumn() const {
    for (size_t c = mColumns.size(); c > 0; --c) {
        const auto& col = mColumns[c - 1];
        if (std::any_of(col.begin(), col.end(), [](const Cell& x) { return x.type != CellType::Empty; }))
            return int(c);
    }
    return 0;
}

void CWorksheet::ForEachFilled(const std::function<void(int row, int column)>& f) const {
    const int lastRow = LastRow();
    const int columns = int(mColumns.size());
    for (int r = 1; r <= lastRow; ++r)
        for (int c = 1; c <= columns; ++c)
            if (Filled(r, c)) f(r, c);
}

bool CWorksheet::RowHasFilled(int row, int firstColumn, int lastColumn) const {
    if (row < 1 || row > kMaxRows) return false;
    firstColumn = std::max(firstColumn, 1);
    lastColumn = std::min(lastColumn, int(mColumns.size()));
    for (int c = firstColumn; c <= lastColumn; ++c)
        if (Filled(row, c)) return true;
    return false;
}

bool CWorksheet::ColumnHasFilled(int column, int firstRow, int lastRow) const {
    if (column < 1 || size_t(column) > mColumns.size()) return false;
    const auto& col = mColumns[size_t(column - 1)];
    firstRow = std::max(firstRow, 1);
    lastRow = std::min(lastRow, int(col.size()));
    for (int r = firstRow; r <= lastRow; ++r)
        if (col[size_t(r - 1)].type != CellType::Empty) return true;
    return false;
}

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

void CWorksheet::SelectCell(int row, int column) {
    CheckCell(row, column);
    Activate();
    if (row == mActiveRow && column == mActiveColumn) return;
    mActiveRow = row;
    mActiveColumn = column;
    emit ActiveCellChanged(row, column);
}

void CWorksheet::InsertRows(int row, int count) {
    CheckCell(row, 1);
    if (count < 1) return;
    count = std::min(count, kMaxRows - row + 1);
    for (auto& col : mColumns) {
        if (size_t(row) > col.size()) continue;
        col.insert(col.begin() + (row - 1), size_t(count), Cell());
        if (col.size() > size_t(kMaxRows)) col.resize(size_t(kMaxRows));
    }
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

void CWorksheet::DeleteRows(int row, int count) {
    CheckCell(row, 1);
    if (count < 1) return;
    count = std::min(count, kMaxRows - row + 1);
    for (auto& col : mColumns) {
        if (size_t(row) > col.size()) continue;
        const size_t last = std::min(col.size(), size_t(row - 1 + count));
        col.erase(col.begin() + (row - 1), col.begin() + ptrdiff_t(last));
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

void CWorksheet::ReserveCells(int rows, int columns) {
    // A damaged file could claim any size: reserve only what a real table of numbers might need.
    if (rows < 1 || columns < 1 || rows > kMaxRows || columns > 64) return;
    if (mColumns.size() < size_t(columns)) mColumns.resize(size_t(columns));
    for (auto& col : mColumns)
        col.reserve(size_t(rows));
}

void CWorksheet::LoadNumber(int row, int column, double value) {
    Cell& c = Slot(row, column);
    c.type = CellType::Number;
    c.number = value;
}

void CWorksheet::LoadText(int row, int column, const QString& text) {
    if (text.isEmpty()) return;
    LoadTextIndex(row, column, mBook->Strings().intern(text));
}

void CWorksheet::LoadTextIndex(int row, int column, quint32 poolIndex) {
    Cell& c = Slot(row, column);
    c.type = CellType::Text;
    c.text = poolIndex;
}

void CWorksheet::LoadBoolean(int row, int column, bool value) {
    Cell& c = Slot(row, column);
    c.type = CellType::Boolean;
    c.number = value ? 1 : 0;
}

void CWorksheet::LoadFormula(int row, int column, const QString& formula) {
    CheckCell(row, column);
    if (!formula.isEmpty()) mFormulas.insert(Key(row, column), formula);
}
