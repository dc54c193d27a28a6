#pragma once

// A rectangle of cells, 1-based as the plans count them; Rows()/Columns() are its counts.
struct CRange {
    int Row = 1;
    int Column = 1;
    int RowsCount = 1;
    int ColumnsCount = 1;

    int Rows() const { return RowsCount; }
    int Columns() const { return ColumnsCount; }
    int LastRow() const { return Row + RowsCount - 1; }
    int LastColumn() const { return Column + ColumnsCount - 1; }
    bool operator==(const CRange&) const = default;
};
