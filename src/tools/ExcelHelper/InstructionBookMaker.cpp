/*
 * Turns a list of points and Options into a one-sheet book. Check validates the options, Fill
 * writes the heading row and one row per point, MakeBook wraps that sheet in a new book, and Save
 * chooses .xlsx or .csv by the file's suffix. For .csv only the first sheet is written, as
 * comma-separated text whose encoding CsvBytes chooses so that the spreadsheet layer reads the
 * same cells back.
 */
#include "InstructionBookMaker.h"

#include "app/AtomicFile.h"
#include "app/Cp932Codec.h"
#include "app/VbError.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/CsvReader.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookWriter.h"

#include <QFileInfo>
#include <QLocale>

namespace InstructionBookMaker {

QString Check(const Options& o) {
    if (o.axes != 2 && o.axes != 4) return QStringLiteral("軸数は 2 または 4 を指定してください。");
    // This size check comes before the loop below, which makes indexing names[k] there stay in
    // range.
    if (o.names.size() < o.axes || o.units.size() < o.axes)
        return QStringLiteral("各軸の名前と単位を指定してください。");
    // Only names must be non-blank; units only need to be present and may be blank.
    for (int k = 0; k < o.axes; ++k)
        if (o.names[k].trimmed().isEmpty())
            return QStringLiteral("%1 番目の軸の名前を指定してください。").arg(k + 1);
    // The interval matters only when there is a command; Fill relies on this, so its modulo never
    // divides by zero.
    if (!o.command.trimmed().isEmpty() && o.every < 1)
        return QStringLiteral("コマンドを書く間隔は 1 以上を指定してください。");
    return {};
}

QStringList AxisHeadings(const Options& o) {
    QStringList headings;
    // units.value gives an empty unit past the end of the list instead of failing.
    for (int k = 0; k < o.axes && k < o.names.size(); ++k)
        headings << o.names[k].trimmed() + QLatin1Char('(') + o.units.value(k).trimmed() + QLatin1Char(')');
    return headings;
}

void Fill(CWorksheet* sheet, const std::vector<InstructionPoints::Point>& points, const Options& o) {
    const QString problem = Check(o);
    // Fill checks again itself, so a caller that skips Check still gets a VbError before any cell
    // is written.
    if (!problem.isEmpty()) throw VbError(5, problem);
    ModExcelDisplay::WriteHeaderRow(sheet, AxisHeadings(o), QStringLiteral("計測"));
    const QString command = o.command.trimmed();
    int row = 2;
    for (size_t i = 0; i < points.size(); ++i, ++row) {
        const InstructionPoints::Point& p = points[i];
        sheet->SetValue(row, 1, p.x);
        sheet->SetValue(row, 2, p.y);
        if (o.axes == 4) {
            // A point's own third or fourth value is used when it has one, otherwise the option
            // value: a point with two values takes z and t from Options.
            sheet->SetValue(row, 3, p.dims >= 3 ? p.z : o.z);
            sheet->SetValue(row, 4, p.dims >= 4 ? p.t : o.t);
        }
        // The command column comes right after the axes (column 3 or 5); with every set to 3 it
        // lands on points 3, 6 and 9, which are rows 4, 7 and 10.
        if (!command.isEmpty() && (i + 1) % size_t(o.every) == 0) sheet->SetValue(row, o.axes + 1, command);
    }
    // Selects row 1, the heading, when there are no points.
    sheet->SelectCell(points.empty() ? 1 : 2, 1);
}

std::unique_ptr<CWorkbook> MakeBook(const std::vector<InstructionPoints::Point>& points, const Options& o) {
    auto book = std::make_unique<CWorkbook>();
    CWorksheet* sheet = book->AddWorksheet(kSheetName);
    Fill(sheet, points, o);
    return book;
}

QByteArray CsvBytes(const CWorksheet& sheet) {
    QString text;
    // Every row is written out to the last used column, so all rows have the same number of
    // commas.
    const int rows = sheet.LastRow(), columns = sheet.LastColumn();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            if (c > 1) text += QLatin1Char(',');
            const QVariant v = sheet.Value(r, c);
            switch (sheet.Type(r, c)) {
            case CWorksheet::CellType::Empty: break;
            case CWorksheet::CellType::Number:
                // The C locale always writes a point as the decimal separator, and the shortest
                // form reads back as the same double, e.g. 0.1 as "0.1".
                text += QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
                break;
            case CWorksheet::CellType::Boolean:
                text += v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                break;
            case CWorksheet::CellType::Text:
                // Quoted, so that a text never reads back as a number or a truth value.
                text += QLatin1Char('"') + v.toString().replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                        QLatin1Char('"');
                break;
            }
        }
        text += QStringLiteral("\r\n");
    }
    QByteArray bytes;
    // CP932 is used only if it encodes the whole text and decoding those bytes gives the same text
    // back; otherwise the text goes out as UTF-8 with a byte-order mark.
    if (Cp932Codec::encode(text, &bytes) && CsvReader::Decode(bytes) == text) return bytes;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString CsvSheetNote(const QString& path) {
    // completeBaseName drops only the last suffix: "a.b.csv" gives the sheet name "a.b".
    const QString sheet = QFileInfo(path).completeBaseName();
    if (sheet == kSheetName) return {};
    return QStringLiteral("CSV ファイルのシート名はファイル名 (%1) になります。Excelポジション・ステップ実行で"
                          "使うには、ファイル名を %2.csv にしてください。")
        .arg(sheet, kSheetName);
}

void Save(const std::vector<InstructionPoints::Point>& points, const Options& o, const QString& path) {
    // The suffix is compared in lower case, so "OUT.CSV" counts as csv.
    const QString kind = QFileInfo(path).suffix().toLower();
    if (kind != QLatin1String("xlsx") && kind != QLatin1String("csv"))
        throw VbError(VbError::InvalidCall,
                      QStringLiteral("保存できるのは .xlsx (Excel ブック) と .csv (コンマ区切り) のファイルです: ") + path);
    // The book is built before any file is touched, so options that Fill rejects leave the target
    // as it was.
    std::unique_ptr<CWorkbook> book = MakeBook(points, o);
    if (kind == QLatin1String("csv"))
        AtomicFile::write(path, CsvBytes(*book->Worksheet(1)));
    else
        WorkbookWriter::Save(*book, path);
}

} // namespace InstructionBookMaker
