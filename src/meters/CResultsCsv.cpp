/*
 * Writes the results table as CSV through one QFile. create truncates the file and writes kBom and
 * the heading row. resume reopens an existing file, checks its first line against the same
 * headings, and cuts the file after the last row whose point number is below fromPoint, leaving
 * the position there. writeRow then appends rows one by one. Every failure fills *why and returns
 * false.
 */
#include "CResultsCsv.h"

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

// The message carries the file name and QFile's own error text.
QString fileProblem(const QFile& f) {
    return QStringLiteral("結果ファイル %1 に書き込めません: %2").arg(f.fileName(), f.errorString());
}
} // namespace

// Example: say "hi", x becomes "say ""hi"", x" in quotes; plain text, the empty string included,
// comes back unchanged.
QString CResultsCsv::Field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool CResultsCsv::create(const QString& path, const QStringList& headings, QString* why) {
    // Closing first lets one object move on to another file.
    mFile.close();
    mFile.setFileName(path);
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = fileProblem(mFile);
        return false;
    }
    // A short write of kBom fails too; the file is closed so isOpen is false afterwards.
    if (mFile.write(kBom) != kBom.size()) {
        *why = fileProblem(mFile);
        mFile.close();
        return false;
    }
    // The headings go through writeRow, so they are quoted and end with CR LF exactly as resume
    // expects.
    return writeRow(headings, why);
}

bool CResultsCsv::resume(const QString& path, const QStringList& headings, qint32 fromPoint, QString* why) {
    mFile.close();
    mFile.setFileName(path);
    if (!mFile.exists() || mFile.size() == 0) return create(path, headings, why);
    if (!mFile.open(QIODevice::ReadWrite)) {
        *why = fileProblem(mFile);
        return false;
    }
    QStringList fields;
    for (const QString& h : headings) fields << Field(h);
    // This is byte for byte what create writes: kBom, the quoted headings joined by commas, CR LF.
    const QByteArray expected = kBom + fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    // Read a line at a time: the table may be long, and only where to cut it matters.
    const QByteArray first = mFile.readLine(expected.size() + 1);
    // A longer first line is read only up to the limit, so it differs as well.
    if (first != expected) {
        *why = QStringLiteral("結果ファイル %1 の見出しが今回の実行と違うため、続きを書けません。").arg(path);
        mFile.close();
        return false;
    }
    // With no row kept, the cut falls just after the headings.
    qint64 keep = mFile.pos();
    for (;;) {
        const QByteArray line = mFile.readLine(64 * 1024);
        if (line.isEmpty()) break;
        // A row cut short by the interruption ends without its line end: it goes too.
        if (!line.endsWith('\n')) break;
        const qsizetype comma = line.indexOf(',');
        bool ok = false;
        // Example: "12,3.5\r\n" gives 12; with fromPoint 12 the loop stops and that row and all
        // after it are cut. A non-numeric first field stops it too.
        const qint64 point = line.left(comma < 0 ? line.size() : comma).trimmed().toLongLong(&ok);
        if (!ok || point >= fromPoint) break;
        keep = mFile.pos();
    }
    // The file was opened without Truncate; resize drops the tail and seek puts new rows right
    // after the kept ones.
    if (!mFile.resize(keep) || !mFile.seek(keep)) {
        *why = fileProblem(mFile);
        mFile.close();
        return false;
    }
    return true;
}

bool CResultsCsv::writeRow(const QStringList& fields, QString* why) {
    // mLine is reused for each row.
    mLine.clear();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) mLine += ',';
        mLine += Field(fields[i]).toUtf8();
    }
    mLine += "\r\n";
    // The flush after each row hands it to the system before writeRow returns.
    if (mFile.write(mLine) != mLine.size() || !mFile.flush()) {
        *why = fileProblem(mFile);
        return false;
    }
    return true;
}
