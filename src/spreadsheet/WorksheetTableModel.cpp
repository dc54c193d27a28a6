/*
 * Presents one CWorksheet to a Qt view as a table whose size lives in mRows and mColumns, so the
 * grid can offer empty room beyond the filled cells. SetSheet resets the model and subscribes to
 * the sheet's signals. Those signals, including the ones setData's writes cause, arrive in
 * OnCellChanged and the row handlers, which grow the grid through EnsureCell before announcing
 * changed cells. The sheet counts rows and columns from 1 and the model from 0, so every crossing
 * adds or subtracts one.
 */
#include "WorksheetTableModel.h"

#include "CWorksheet.h"
#include "app/ModCommon.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMinRows = 200;
constexpr int kMinColumns = 26;
constexpr int kRowMargin = 100;
constexpr int kColumnMargin = 5;
} // namespace

WorksheetTableModel::WorksheetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void WorksheetTableModel::SetSheet(CWorksheet* sheet) {
    beginResetModel();
    // The old sheet's signals must stop before mSheet changes, or they would keep growing and
    // repainting this grid.
    if (mSheet) disconnect(mSheet, nullptr, this, nullptr);
    mSheet = sheet;
    if (sheet) {
        connect(sheet, &CWorksheet::CellChanged, this, &WorksheetTableModel::OnCellChanged);
        connect(sheet, &CWorksheet::RowsInserted, this, &WorksheetTableModel::OnRowsInserted);
        connect(sheet, &CWorksheet::RowsDeleted, this, &WorksheetTableModel::OnRowsDeleted);
        connect(sheet, &CWorksheet::ActiveCellChanged, this,
                [this](int row, int column) { EnsureCell(row, column); });
        connect(sheet, &QObject::destroyed, this, [this] { SetSheet(nullptr); });
    }
    mRows = mColumns = 0;
    if (sheet) {
        // Example: last row 350 and active row 20 give max(200, 450, 20) = 450 rows; last column 3
        // gives max(26, 8, active column) columns.
        mRows = std::max({kMinRows, sheet->LastRow() + kRowMargin, sheet->ActiveRow()});
        mColumns = std::max({kMinColumns, sheet->LastColumn() + kColumnMargin, sheet->ActiveColumn()});
    }
    endResetModel();
}

void WorksheetTableModel::EnsureCell(int row, int column) {
    if (!mSheet) return;
    // Grows only, adding the margin before clamping to the sheet's limits: with 450 rows, a cell
    // in row 480 makes 580 rows, inserting model rows 450 to 579.
    row = std::min(row + kRowMargin, int(CWorksheet::kMaxRows));
    column = std::min(column + kColumnMargin, int(CWorksheet::kMaxColumns));
    if (row > mRows) {
        beginInsertRows({}, mRows, row - 1);
        mRows = row;
        endInsertRows();
    }
    if (column > mColumns) {
        beginInsertColumns({}, mColumns, column - 1);
        mColumns = column;
        endInsertColumns();
    }
}

QString WorksheetTableModel::ColumnLetters(int column) {
    QString out;
    // Base 26 without a zero digit, hence n - 1: column 28 gives (27 % 26) = 1, 'B', then n = 27 /
    // 26 = 1 gives 'A', so "AB"; zero or a negative column gives an empty string.
    for (int n = column; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'A' + (n - 1) % 26));
    return out;
}

QVariant WorksheetTableModel::ValueFromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    bool ok = false;
    // The C locale reads only '.' as the decimal point, so "1,5" stays text; isfinite sends
    // infinities and NaN on to the text cases, and the untrimmed text is what falls through.
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok && std::isfinite(d)) return d;
    if (t.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) == 0) return false;
    return text;
}

QString WorksheetTableModel::DisplayText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Whole numbers under 1e15 show as integers, 1234567.0 as "1234567"; others use 15
        // significant digits, so 1e20 shows as "1e+20".
        if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default:
        return value.toString();
    }
}

int WorksheetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mRows;
}

int WorksheetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mColumns;
}

QVariant WorksheetTableModel::data(const QModelIndex& index, int role) const {
    if (!mSheet || !index.isValid()) return {};
    const int row = index.row() + 1, column = index.column() + 1;
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(mSheet->Value(row, column));
    case Qt::EditRole: {
        const QString formula = mSheet->Formula(row, column);
        if (!formula.isEmpty()) return QLatin1Char('=') + formula;
        return DisplayText(mSheet->Value(row, column));
    }
    case Qt::TextAlignmentRole: {
        const auto type = mSheet->Type(row, column);
        const Qt::Alignment h = type == CWorksheet::CellType::Number    ? Qt::AlignRight
                                : type == CWorksheet::CellType::Boolean ? Qt::AlignHCenter
                                                                        : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

bool WorksheetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!mSheet || !index.isValid() || role != Qt::EditRole) return false;
    bool done = false;
    // done is set only if SetValue returns, so the view gets false when the write does not
    // complete.
    ModCommon::RunHandler(QStringLiteral("frmWorkbook setData"), [&] {
        // The sheet's CellChanged signal updates the view.
        mSheet->SetValue(index.row() + 1, index.column() + 1, ValueFromText(value.toString()));
        done = true;
    });
    return done;
}

QVariant WorksheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return orientation == Qt::Horizontal ? ColumnLetters(section + 1) : QString::number(section + 1);
}

Qt::ItemFlags WorksheetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void WorksheetTableModel::OnCellChanged(int row, int column) {
    EnsureCell(row, column);
    const QModelIndex i = index(row - 1, column - 1);
    emit dataChanged(i, i);
}

void WorksheetTableModel::OnRowsInserted(int row, int count) {
    // The sheet has moved its cells already; the view only needs to redraw from `row` down.
    (void)count;
    // Rows inserted past the grid need no repaint; otherwise the grid grows to the sheet's new
    // last row plus the margin and everything from the first moved row down is repainted.
    if (row - 1 >= mRows) return;
    EnsureCell(mSheet->LastRow(), 1);
    emit dataChanged(index(row - 1, 0), index(mRows - 1, mColumns - 1));
}

void WorksheetTableModel::OnRowsDeleted(int row, int count) {
    (void)count;
    if (row - 1 >= mRows) return;
    // The grid keeps its size after a deletion.
    emit dataChanged(index(row - 1, 0), index(mRows - 1, mColumns - 1));
}
