/*
 * Picks a reader from the file's first eight bytes and otherwise from its extension, fills a fresh
 * CWorkbook and returns it marked as unchanged. A zip is read as .ods when it has content.xml and
 * no [Content_Types].xml, else as .xlsx. Every error raised inside a reader passes through
 * RethrowAsBookError, so its message names the file.
 */
#include "WorkbookReader.h"

#include "CWorkbook.h"
#include "CsvReader.h"
#include "OdsReader.h"
#include "SheetFileError.h"
#include "XlsReader.h"
#include "XlsxReader.h"
#include "ZipPackage.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<CWorkbook> WorkbookReader::Read(const QString& path) {
    const QFileInfo info(path);
    // A missing file or a folder fails here, before anything is read.
    if (!info.isFile())
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(path));
    // A file shorter than 8 bytes matches no signature and falls to the extension check.
    const QByteArray head = f.read(8);
    f.close();
    auto book = std::make_unique<CWorkbook>();
    try {
        const QString ext = info.suffix().toLower();
        // The zip check comes first, so a zip named .csv is still read as a package.
        if (head.startsWith("PK")) {
            const ZipPackage zip(path); // opened once: its directory tells the kind, then it is read
            if (!zip.Has("[Content_Types].xml") && zip.Has("content.xml"))
                OdsReader::Read(path, *book);
            else
                XlsxReader::Read(zip, *book);
        } else if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
            XlsReader::Read(path, *book);
        } else if (ext == QLatin1String("csv") || ext == QLatin1String("txt")) {
            CsvReader::Read(path, *book);
        } else {
            throw BadBookFile(path, QStringLiteral("ブックの形式ではありません"));
        }
    } catch (...) {
        // The errors raised above the try keep their own numbers unchanged.
        RethrowAsBookError(path);
    }
    // Cleared after loading, so a book just opened counts as unchanged.
    book->SetDirty(false);
    return book;
}

QString WorkbookReader::FileFilter(const QString& allKindsLabel) {
    // Every readable kind in the first entry, which the dialogs start with, so that a book of any
    // kind shows at once; then each kind on its own.
    return allKindsLabel +
           QStringLiteral(" (*.xlsx;*.xls;*.ods;*.csv)|*.xlsx;*.xls;*.ods;*.csv|"
                          "Excel ブック (*.xlsx)|*.xlsx|Excel 97-2003 ブック (*.xls)|*.xls|"
                          "OpenDocument スプレッドシート (*.ods)|*.ods|CSV (コンマ区切り) (*.csv)|*.csv");
}
