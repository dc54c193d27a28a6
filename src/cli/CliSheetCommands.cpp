#include "CliSheetCommands.h"

#include "CCliSession.h"
#include "app/VbError.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/OoxmlParts.h"
#include "spreadsheet/WorkbookReader.h"

#include <QDir>
#include <QTextStream>

#include <charconv>

namespace {

// A cell as the spreadsheet shows it in general format, on one line: numbers in their shortest
// exact form, booleans TRUE / FALSE, line breaks and tabs in texts as \n, \r and \t.
QString CellText(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, v.toDouble());
        return QString::fromLatin1(buf, res.ptr - buf);
    }
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    QString text = v.toString();
    text.replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\r"))
        .replace(u'\t', QLatin1String("\\t"));
    return text;
}

// The book and its sheet, or the reason on err.
std::unique_ptr<CWorkbook> ReadBook(const QString& command, const QString& file, QString* error) {
    try {
        return WorkbookReader::Read(QDir::current().absoluteFilePath(file));
    } catch (const VbError& e) {
        *error = command + QStringLiteral(": ") + e.description();
    }
    return nullptr;
}

} // namespace

void AddSheetCommands(CCliSession& session) {
    CCliSession* s = &session;
    s->addCommand(QStringLiteral("sheet"), [s](const QStringList& a) {
        if (a.size() != 1 && a.size() != 2)
            return s->fail(QStringLiteral("sheet: ファイル名と、必要ならシート名を指定してください。"));
        QString error;
        const auto book = ReadBook(QStringLiteral("sheet"), a.at(0), &error);
        if (!book) return s->fail(error);
        const CWorksheet* sheet = a.size() == 2 ? book->FindWorksheet(a.at(1)) : book->Worksheet(1);
        if (!sheet) return s->fail(QStringLiteral("sheet: シートがありません: ") + a.at(1));
        sheet->ForEachFilled([&](int r, int c) {
            s->out() << OoxmlParts::CellRefName(r, c) << '\t' << CellText(sheet->Value(r, c)) << '\n';
        });
        return true;
    });
    s->addCommand(QStringLiteral("region"), [s](const QStringList& a) {
        if (a.size() != 2) return s->fail(QStringLiteral("region: ファイル名とシート名を指定してください。"));
        QString error;
        const auto book = ReadBook(QStringLiteral("region"), a.at(0), &error);
        if (!book) return s->fail(error);
        const CWorksheet* sheet = book->FindWorksheet(a.at(1));
        if (!sheet) return s->fail(QStringLiteral("region: シートがありません: ") + a.at(1));
        const CRange region = sheet->CurrentRegion(1, 1);
        s->out() << "rows " << region.Rows() << '\n' << "columns " << region.Columns() << '\n';
        return true;
    });
}
