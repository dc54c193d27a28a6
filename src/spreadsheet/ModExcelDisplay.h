#pragma once

#include <QString>
#include <QVariant>

class CExcelApplication;
class CWorkbook;
class CWorksheet;

// The routines through which plans reach the spreadsheet program.
namespace ModExcelDisplay {

// The marker a plan stores for "a new book" instead of a file name.
inline const QString kNewBookMarker = QStringLiteral("<新規ブック>");

// The spreadsheet program: Trelvo's own, one per process, so never none.
CExcelApplication* GetExcelApplication();
// The new-book marker adds a book; otherwise the open book whose full name matches (letter case
// ignored), else the file opened (a damaged one raises VbError), else a new book.
CWorkbook* OpenExcelBook(CExcelApplication* app, const QString& fileName);
// The sheet of exactly that name, else a new sheet of that name.
CWorksheet* GetWorksheet(CWorkbook* book, const QString& sheetName);
// Writes the first headers into row 1 from A1, then the second ones after them, and gives the
// written cells the header format. Each argument is empty, one text or a QStringList.
void WriteHeaderRow(CWorksheet* sheet, const QVariant& firstHeaders, const QVariant& secondHeaders);

} // namespace ModExcelDisplay
