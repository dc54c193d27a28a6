/*
 * Converts a run's results CSV into an .xlsx book with libxlsxwriter. splitCsv breaks each line
 * into fields, and WriteFromCsv writes the first line as formatted headings. Each later field goes
 * down as a number when the whole field reads as a finite double, else as text. The book is
 * written to a temporary file beside the target and renamed over it only once workbook_close has
 * succeeded.
 */
#include "ResultsBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// One CSV line (without its line end) as its fields: the table's own quoting ("" inside quotes).
QStringList splitCsv(const QString& line) {
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote and a single one closes them, so
            // "a""b" gives a"b.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                cur += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field is always added: an empty line gives one empty field and "a," gives two.
    fields << cur;
    return fields;
}

} // namespace

namespace ResultsBook {

bool WriteFromCsv(const QString& csvPath, const QString& xlsxPath, QString* why) {
    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("結果ファイル %1 を読めません: %2").arg(csvPath, csv.errorString());
        return false;
    }
    // Beside the target, renamed over it at the end: a book is whole or not there.
    const QFileInfo target(xlsxPath);
    // "out.xlsx" gives ".out.xlsx.part" in the same folder, which the rename below then moves over
    // the target.
    const QString temporary = target.absoluteDir().filePath(QStringLiteral(".%1.part").arg(target.fileName()));
    // Clears a file left by an earlier attempt.
    QFile::remove(temporary);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // tmpdir's bytes must live until workbook_close, as options keeps only the pointer; it stays
    // in scope that long.
    const QByteArray tmpdir = QFile::encodeName(target.absolutePath());
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(temporary).constData(), &options);
    if (!wb) {
        *why = QStringLiteral("結果ブック %1 を作れません。").arg(xlsxPath);
        return false;
    }
    lxw_format* heading = workbook_add_format(wb);
    format_set_align(heading, LXW_ALIGN_CENTER);
    format_set_align(heading, LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_bg_color(heading, 0xFFCC99);
    format_set_pattern(heading, LXW_PATTERN_SOLID);
    format_set_border(heading, LXW_BORDER_THIN);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "測定結果");
    lxw_row_t row = 0;
    bool first = true;
    while (!csv.atEnd()) {
        QByteArray bytes = csv.readLine();
        // Marker bytes at the start of the first line are dropped, so the first heading does not
        // begin with them.
        if (first && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        // A last line without a line end is dropped.
        if (!bytes.endsWith('\n')) break; // a row cut short by a killed run
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        const QStringList fields = splitCsv(QString::fromUtf8(bytes));
        // Fields past column 16384 are dropped.
        for (qsizetype c = 0; c < fields.size() && c < 16384; ++c) {
            const QString& f = fields[c];
            const QByteArray utf8 = f.toUtf8();
            if (first) {
                worksheet_write_string(ws, row, lxw_col_t(c), utf8.constData(), heading);
                continue;
            }
            if (f.isEmpty()) continue; // a value recorded as missing stays an empty cell
            char* end = nullptr;
            const double v = std::strtod(utf8.constData(), &end);
            // strtod must read the whole field and give a finite value: "12.5" becomes a number,
            // "12.5 V", "nan" and "inf" stay text; the second column (c == 1) is always text.
            if (end && *end == '\0' && std::isfinite(v) && c != 1)
                worksheet_write_number(ws, row, lxw_col_t(c), v, nullptr);
            else
                worksheet_write_string(ws, row, lxw_col_t(c), utf8.constData(), nullptr);
        }
        first = false;
        // Counts the heading row too.
        if (++row >= 1048576) break; // the sheet's last row
    }
    // Called on every path once the book exists, as it writes the file.
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        QFile::remove(temporary);
        *why = QStringLiteral("結果ブック %1 を書けません: %2").arg(xlsxPath, QString::fromUtf8(lxw_strerror(e)));
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(xlsxPath).constData()) != 0) {
        QFile::remove(temporary);
        *why = QStringLiteral("結果ブック %1 を書けません。").arg(xlsxPath);
        return false;
    }
    return true;
}

} // namespace ResultsBook
