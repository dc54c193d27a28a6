#pragma once

#include <QString>

// freexl reads no formula cells, not even their saved results; this finds out whether a legacy
// .xls book has any, so that the operator can be told. It reads the compound file's "Workbook"
// stream and counts its BIFF FORMULA records. Damaged files count 0: the reader reports them.
namespace XlsFormulaScan {
int CountFormulaCells(const QString& path);
// What is wrong with the file's structure, "" when nothing is found: the compound file, the
// workbook stream's records (each inside the stream and not longer than BIFF8 allows) and the
// lengths of the cell records, which are fixed. Tells a damaged file from one the library
// cannot read.
QString Damage(const QString& path);
}
