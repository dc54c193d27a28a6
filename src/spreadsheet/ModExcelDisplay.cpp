/*
 * Routines that connect plans to the single spreadsheet application object: they fetch it, find or
 * open books and sheets, and write a header row whose cells are recorded for the header format.
 */
#include "ModExcelDisplay.h"

#include "CExcelApplication.h"
#include "CWorkbook.h"

#include <QFileInfo>
#include <QStringList>

namespace ModExcelDisplay {

namespace {
// Invalid or null gives no headers, a QStringList is used as is, each QVariantList element becomes
// its toString text, and any other value becomes one text.
QStringList Headers(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& x : v.toList())
            out << x.toString();
        return out;
    }
    return {v.toString()};
}
} // namespace

CExcelApplication* GetExcelApplication() {
    // Created on the first call and kept until the process exits.
    static CExcelApplication app;
    return &app;
}

CWorkbook* OpenExcelBook(CExcelApplication* app, const QString& fileName) {
    if (fileName == kNewBookMarker) return app->AddWorkbook();
    // Books count from 1. A book without a full name never matches a file name.
    for (int i = 1; i <= app->WorkbooksCount(); ++i) {
        CWorkbook* book = app->Workbook(i);
        if (!book->FullName().isEmpty() && book->FullName().toUpper() == fileName.toUpper()) return book;
    }
    // An empty name or a missing file gives a new book rather than an error.
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) return app->OpenWorkbook(fileName);
    return app->AddWorkbook();
}

CWorksheet* GetWorksheet(CWorkbook* book, const QString& sheetName) {
    if (CWorksheet* sheet = book->FindWorksheet(sheetName)) return sheet;
    return book->AddWorksheet(sheetName);
}

void WriteHeaderRow(CWorksheet* sheet, const QVariant& firstHeaders, const QVariant& secondHeaders) {
    const QStringList first = Headers(firstHeaders);
    const QStringList second = Headers(secondHeaders);
    const int count = int(first.size() + second.size());
    // With both arguments empty nothing is written and no header range is added.
    if (count == 0) return;
    int column = 1;
    for (const QString& h : first + second)
        sheet->SetValue(1, column++, h);
    sheet->AddHeaderRange(CRange{1, 1, 1, count});
}

} // namespace ModExcelDisplay
