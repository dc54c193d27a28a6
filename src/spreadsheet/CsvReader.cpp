/*
 * Reads a CSV file into one new sheet of the book. Decode turns the bytes into text, then a single
 * pass over the characters splits fields at commas and rows at CR, LF or CRLF, tracking quote
 * state so a quoted field may hold commas, line breaks and doubled quotes. Each finished field
 * goes to Store, which loads it as a number, boolean or text through the sheet's Load* calls, so
 * nothing is marked changed. Fields past the sheet's last row or column are dropped. Afterwards A1
 * is selected and the book takes the file's path and the CSV source.
 */
#include "CsvReader.h"

#include "CWorkbook.h"
#include "SheetFileError.h"
#include "app/Cp932Codec.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

namespace {

// An empty field stores nothing. An unquoted field is trimmed and tried first as a C-locale
// number, then as TRUE or FALSE in any letter case; a quoted field is always text, so "12" in
// quotes stays the text 12.
void Store(CWorksheet& sheet, int row, int column, const QString& field, bool quoted) {
    if (field.isEmpty()) return;
    if (!quoted) {
        bool ok = false;
        const QString t = field.trimmed();
        const double d = QLocale::c().toDouble(t, &ok);
        // A field of spaces only fails here and is stored as text with its spaces; " 42 " becomes
        // the number 42.
        if (ok && !t.isEmpty()) return sheet.LoadNumber(row, column, d);
        if (t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return sheet.LoadBoolean(row, column, true);
        if (t.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return sheet.LoadBoolean(row, column, false);
    }
    // The text keeps the field as read, untrimmed.
    sheet.LoadText(row, column, field);
}

} // namespace

// A byte-order mark is cut off and the rest read as UTF-8. Without one, the whole input is tried
// as UTF-8, and any invalid sequence sends all of the bytes to the CP932 decoder instead.
QString CsvReader::Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return Cp932Codec::decode(bytes);
}

void CsvReader::Read(const QString& path, CWorkbook& book) {
    QFile f(path);
    if (!QFileInfo::exists(path))
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(path));
    // Read whole and decoded into twice its size: past the limit it is no instruction table.
    constexpr qint64 kMaxFileBytes = qint64(32) << 20;
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (f.size() > kMaxFileBytes)
        throw BookTooLarge(path, QStringLiteral("ファイルが %1 バイトあります。上限は %2 バイトです")
                                     .arg(GroupedNumber(quint64(f.size())), GroupedNumber(quint64(kMaxFileBytes))));
    const QString text = Decode(f.readAll());
    // The file name without its last suffix ("a.b.csv" gives "a.b"), cut to 31 characters; a name
    // such as ".csv" leaves it empty, hence Sheet1.
    QString name = QFileInfo(path).completeBaseName().left(31);
    if (name.isEmpty()) name = QStringLiteral("Sheet1");
    CWorksheet* sheet = book.AppendLoadedWorksheet(name);

    // quoted: the field began with a quote and stays text; inQuotes: inside the quotes now;
    // rowHasContent: the current line has seen a character, so a last line without a line break is
    // still stored.
    int row = 1, column = 1;
    QString field;
    bool quoted = false, inQuotes = false, rowHasContent = false;
    const qsizetype n = text.size();
    // Runs at every comma and line end: stores the field if it lies on the sheet, then resets for
    // the next column.
    auto endField = [&] {
        if (row <= CWorksheet::kMaxRows && column <= CWorksheet::kMaxColumns)
            Store(*sheet, row, column, field, quoted);
        field.clear();
        quoted = false;
        ++column;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        // Inside quotes a doubled quote gives one quote, a lone quote closes, and anything else,
        // commas and line breaks included, is part of the field.
        if (inQuotes) {
            if (ch == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // A quote opens only at the start of a field; in ab"c it is a plain character. Characters
        // after a closing quote are appended, so "a"b gives the text ab.
        if (ch == u'"' && field.isEmpty() && !quoted) {
            inQuotes = quoted = rowHasContent = true;
        } else if (ch == u',') {
            endField();
            rowHasContent = true;
        } else if (ch == u'\r' || ch == u'\n') {
            // CRLF counts as one break, as does a lone CR. A blank line stores nothing but still
            // advances the row.
            if (ch == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            endField();
            ++row;
            column = 1;
            rowHasContent = false;
        } else {
            field += ch;
            rowHasContent = true;
        }
    }
    // A file ending in a line break adds no further row here.
    if (rowHasContent || !field.isEmpty()) endField();
    sheet->SelectCell(1, 1);
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Csv);
}
