#pragma once

#include <QString>

// freexl reads no formula cells, not even their saved results; this finds out whether a legacy
// .xls book has any, so that the operator can be told. It reads the compound file's "Workbook"
// stream and counts its BIFF FORMULA records. Damaged files count 0: the reader reports them.
namespace XlsFormulaScan {
int CountFormulaCells(const QString& path);
}
