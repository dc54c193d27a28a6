#include "WorkbookWriter.h"

#include "CWorkbook.h"
#include "XlsxBookWriter.h"
#include "XlsxPackagePatcher.h"
#include "app/AtomicFile.h"
#include "app/VbError.h"

#include <QFile>
#include <QTemporaryDir>

bool WorkbookWriter::SaveLosesFormatting(const CWorkbook& book) {
    return book.SourceKind() == CWorkbook::Source::Xlsx && !XlsxPackagePatcher::CanPatch(book);
}

void WorkbookWriter::Save(CWorkbook& book, const QString& path) {
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(tmp.path()));
    const QString staged = tmp.filePath(QStringLiteral("book.xlsx"));
    const bool patch = XlsxPackagePatcher::CanPatch(book);
    if (patch)
        XlsxPackagePatcher::Write(book, staged);
    else
        XlsxBookWriter::Write(book, staged);
    QFile f(staged);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(staged));
    AtomicFile::write(path, f.readAll());
    if (!patch) {
        // libxlsxwriter names the sheet parts by position.
        for (int i = 1; i <= book.WorksheetsCount(); ++i)
            book.SetSheetPart(book.Worksheet(i), QStringLiteral("xl/worksheets/sheet%1.xml").arg(i));
    }
    book.MarkSaved(path);
}
