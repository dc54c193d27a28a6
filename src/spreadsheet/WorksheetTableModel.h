#pragma once

#include "CWorksheet.h"

#include <QAbstractTableModel>
#include <QPointer>

// The grid of a sheet for a QTableView: no per-cell objects, every value asked of the sheet when
// drawn. Shows the filled part and a margin of empty rows and columns to type into, and grows when
// the active cell goes past it. Follows changes made to the sheet by anyone (a plan writing cells).
class WorksheetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WorksheetTableModel(QObject* parent = nullptr);

    CWorksheet* Sheet() const { return mSheet; }
    void SetSheet(CWorksheet* sheet);
    // Makes room for (row, column), 1-based.
    void EnsureCell(int row, int column);

    // "A".."Z", "AA".. for column 1, 2, ...
    static QString ColumnLetters(int column);
    // Typed text as a cell value: empty, a number when it reads as one, TRUE/FALSE, else text.
    static QVariant ValueFromText(const QString& text);
    // The value as the grid shows it.
    static QString DisplayText(const QVariant& value);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void Resize();
    void OnCellChanged(int row, int column);
    void OnRowsInserted(int row, int count);
    void OnRowsDeleted(int row, int count);

    QPointer<CWorksheet> mSheet;
    int mRows = 0;
    int mColumns = 0;
};
