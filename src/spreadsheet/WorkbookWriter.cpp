#include "WorkbookWriter.h"

#include "CWorkbook.h"
#include "XlsxBookWriter.h"
#include "XlsxPackagePatcher.h"
#include "app/AtomicFile.h"
#include "app/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The file a save writes: the one `path` names after following its symbolic links, so that a
// link stays a link and the book it points to gets the new content (the atomic replacement then
// works in the target's folder).
QString FollowLinks(const QString& path) {
    QString target = path;
    for (int hops = 0; hops < 40; ++hops) { // as the system's own limit on a chain of links
        const QFileInfo info(target);
        if (!info.isSymLink()) return target;
        target = info.symLinkTarget();
        if (target.isEmpty()) break;
    }
    throw VbError(VbError::PathFileAccess,
                  QStringLiteral("%1 に保存できません。シンボリックリンクをたどれません (循環しているか、たどる先がありません)")
                      .arg(path));
}

// A failure while the new book is put together in the staging folder names the book being saved
// and the folder, not only a temporary file the operator never chose.
VbError StagingError(const QString& path, const QString& folder, const VbError& e) {
    // The writers' own texts lead with the bare "invalid path"; keep only their reason.
    QString reason = e.description();
    const QString standard = VbError::standardDescription(e.number());
    if (reason.startsWith(standard)) {
        reason = reason.mid(standard.size()).trimmed();
        if (reason.startsWith(QLatin1Char('(')) && reason.endsWith(QLatin1Char(')')))
            reason = reason.mid(1, reason.size() - 2);
    }
    return VbError(e.number(), QStringLiteral("%1 を保存できません。一時フォルダー %2 に新しいブックを書けませんでした (%3)")
                                   .arg(path, folder, reason));
}

} // namespace

bool WorkbookWriter::SaveLosesFormatting(const CWorkbook& book) {
    return book.SourceKind() == CWorkbook::Source::Xlsx && !XlsxPackagePatcher::CanPatch(book);
}

void WorkbookWriter::Save(CWorkbook& book, const QString& path) {
    const QString target = FollowLinks(path);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw VbError(VbError::PathFileAccess,
                      QStringLiteral("%1 を保存できません。一時フォルダー %2 に作業用のフォルダーを作れません (%3)")
                          .arg(path, QDir::tempPath(), tmp.errorString()));
    const QString staged = tmp.filePath(QStringLiteral("book.xlsx"));
    const bool patch = XlsxPackagePatcher::CanPatch(book);
    QByteArray bytes;
    std::vector<QString> parts;
    try {
        if (patch)
            XlsxPackagePatcher::Write(book, staged, &parts);
        else
            XlsxBookWriter::Write(book, staged);
        QFile f(staged);
        if (!f.open(QIODevice::ReadOnly))
            throw VbError(VbError::PathFileAccess, QStringLiteral("%1: %2").arg(staged, f.errorString()));
        bytes = f.readAll();
    } catch (const VbError& e) {
        // The source package's own errors (a damaged or vanished book) say so already.
        if (e.number() != VbError::PathFileAccess && e.number() != VbError::DiskFull &&
            e.number() != VbError::PermissionDenied)
            throw;
        throw StagingError(path, tmp.path(), e);
    }
    AtomicFile::write(target, bytes);
    // libxlsxwriter names the sheet parts by position; a patched package names its new ones.
    for (int i = 1; i <= book.WorksheetsCount(); ++i)
        book.SetSheetPart(book.Worksheet(i), patch && size_t(i) <= parts.size()
                                                 ? parts[size_t(i - 1)]
                                                 : QStringLiteral("xl/worksheets/sheet%1.xml").arg(i));
    book.MarkSaved(path);
}
