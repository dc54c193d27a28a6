#pragma once

#include "InstructionPoints.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CWorkbook;
class CWorksheet;

// Writes points as an instruction book the Excel step plan runs: the sheet "座標指示" with one
// column per drive axis headed "name(unit)", the command column headed "計測", one row a point.
namespace InstructionBookMaker {

inline const QString kSheetName = QStringLiteral("座標指示");

struct Options {
    int axes = 2; // 2 or 4 drive axes
    QStringList names{QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("Z軸"),
                      QStringLiteral("θ軸")};
    QStringList units{QStringLiteral("ｍｍ"), QStringLiteral("ｍｍ"), QStringLiteral("ｍｍ"),
                      QStringLiteral("deg")};
    // The third and fourth axes of a shape's points (a pasted list may give its own).
    double z = 0, t = 0;
    // A command written in the command column of every `every`-th row (1 = every row); none
    // when empty.
    QString command;
    int every = 1;
};

// "" when the options can be written, else what is wrong with them.
QString Check(const Options& options);
// The headings of the axis columns: "X軸(ｍｍ)", ...
QStringList AxisHeadings(const Options& options);
// Fills `sheet` from A1 (heading row, then the points).
void Fill(CWorksheet* sheet, const std::vector<InstructionPoints::Point>& points, const Options& options);
// A new book holding only the sheet "座標指示", filled.
std::unique_ptr<CWorkbook> MakeBook(const std::vector<InstructionPoints::Point>& points,
                                    const Options& options);
// The sheet as comma-separated text the workbook layer reads back cell for cell: numbers in their
// shortest exact form, texts quoted, CR LF; CP932 as the spreadsheet writes CSV here, or UTF-8
// with its byte-order mark where CP932 cannot hold a text (or would read back as something else).
QByteArray CsvBytes(const CWorksheet& sheet);
// A .csv file's sheet is named after the file: a note when that name is not "座標指示" (the Excel
// step plan would not find the sheet), else empty.
QString CsvSheetNote(const QString& path);
// Makes the book and saves it, whole or not at all, as what the name says: .xlsx, or .csv (the
// sheet alone). Any other name is refused. Raises VbError.
void Save(const std::vector<InstructionPoints::Point>& points, const Options& options, const QString& path);

} // namespace InstructionBookMaker
