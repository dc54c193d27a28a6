#pragma once

#include <QString>

#include <vector>

// freexl reads no formula cells, not even their saved results; this finds out whether a legacy
// .xls book has any, so that the operator can be told. It reads the compound file's "Workbook"
// stream and counts its BIFF FORMULA records. Damaged files count 0: the reader reports them.
namespace XlsFormulaScan {
// A value the library does not give as it is: a formula's saved result, or a BOOLERR cell's
// boolean or error (the library reads both as the numbers 1 and 0).
struct SavedValue {
    enum class Kind { Number, Text, Boolean, Error };
    int row = 0, column = 0; // 1-based
    Kind kind = Kind::Number;
    double number = 0;
    QString text; // a text result, or an error's name ("#DIV/0!")
};
struct SheetValues {
    QString name;
    std::vector<SavedValue> values;
};
// The saved values of every worksheet of a BIFF8 book, by sheet name in the book's order; empty
// for other books and where the structure does not allow reading them.
std::vector<SheetValues> SavedValues(const QString& path);
int CountFormulaCells(const QString& path);
// What is wrong with the file's structure, "" when nothing is found: the compound file, the
// workbook stream's records (each inside the stream and not longer than BIFF8 allows) and the
// lengths of the cell records, which are fixed. Tells a damaged file from one the library
// cannot read.
QString Damage(const QString& path);
}
