#pragma once

#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/WorkbookWriter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Writes an instruction book as .xlsx: a sheet (by default "座標指示") with the headings in row 1
// and one row per instruction below; an empty QVariant leaves its cell empty.
inline void WriteInstructionBook(const QString& path, const QStringList& headings,
                                 const QList<QVariantList>& rows,
                                 const QString& sheetName = QStringLiteral("座標指示")) {
    CWorkbook book;
    CWorksheet* sheet = book.AppendLoadedWorksheet(sheetName);
    for (int c = 0; c < headings.size(); ++c)
        sheet->SetValue(1, c + 1, headings.at(c));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (rows.at(r).at(c).isValid()) sheet->SetValue(r + 2, c + 1, rows.at(r).at(c));
    WorkbookWriter::Save(book, path);
}
