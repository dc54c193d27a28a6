#include "CliSheetCommands.h"

#include "CCliSession.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "plans/CPlanManual.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/OoxmlParts.h"
#include "spreadsheet/WorkbookReader.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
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

// teach AXISID... --book FILE: the current positions of the axes as one row appended to the sheet
// "座標指示" of the book (made, with its headings, when missing), saved through the workbook
// layer: a book read from an .xlsx keeps its other sheets. Every position is read before the book
// is touched, so a failed query leaves the book as it was.
bool Teach(CCliSession& s, const QStringList& a) {
    QStringList ids;
    QString file;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) == QLatin1String("--book")) {
            if (i + 1 >= a.size() || !file.isEmpty())
                return s.fail(QStringLiteral("使い方: teach AXISID... --book FILE"));
            file = a.at(++i);
        } else {
            ids << a.at(i);
        }
    }
    if (ids.isEmpty() || file.isEmpty()) return s.fail(QStringLiteral("使い方: teach AXISID... --book FILE"));
    if (!file.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return s.fail(QStringLiteral("teach: 保存できるのは .xlsx のブックです: ") + file);
    const QString path = QDir::current().absoluteFilePath(file);

    QStringList headings;
    QList<double> values;
    for (const QString& id : ids) {
        if (ids.count(id) > 1) return s.fail(QStringLiteral("teach: 同じ軸が2回指定されています: ") + id);
        IAxis* axis = gDevices->GetAxisObject(id);
        if (!axis) return s.fail(QStringLiteral("teach: 軸がありません: ") + id);
        qint32 pulses = 0;
        if (!axis->QueryPosition(pulses))
            return s.fail(
                QStringLiteral("teach: %1 の現在位置を読み取れませんでした。記録していません。\n").arg(id) +
                axis->ErrMsg());
        headings << axis->Name() + QLatin1Char('(') + axis->Unit() + QLatin1Char(')');
        values << pulses * axis->StepPerPulse();
    }
    const QString sheetName = QString::fromUtf8(CPlanManual::kSheetName);
    const QString command = QString::fromUtf8(CPlanManual::kCommandHeading);

    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    CWorkbook* book = nullptr;
    try {
        book = QFileInfo::exists(path) ? app->OpenWorkbook(path) : app->AddWorkbook();
    } catch (const VbError& e) {
        return s.fail(QStringLiteral("teach: ") + e.description());
    }
    const auto closeBook = qScopeGuard([app, book] { app->CloseWorkbook(book, false); });
    CWorksheet* sheet = book->FindWorksheet(sheetName);
    if (!sheet && book->FullName().isEmpty()) {
        // A new book holds the teaching sheet alone.
        sheet = book->Worksheet(1);
        sheet->SetName(sheetName);
    } else if (!sheet) {
        sheet = ModExcelDisplay::GetWorksheet(book, sheetName);
    }
    // The headings: written on an empty first row; others are not overwritten, as the rows
    // under them belong to other axes.
    const QStringList expected = headings + QStringList{command};
    bool empty = true, same = true;
    for (int c = 1; c <= int(expected.size()); ++c) {
        const QVariant v = sheet->Value(1, c);
        if (v.isValid()) empty = false;
        if (v.toString() != expected.at(c - 1)) same = false;
    }
    if (empty)
        ModExcelDisplay::WriteHeaderRow(sheet, headings, command);
    else if (!same)
        return s.fail(QStringLiteral("teach: シート「%1」の見出しが指定の軸と合いません: ").arg(sheetName) +
                      path);
    const int row = sheet->CurrentRegion(1, 1).LastRow() + 1;
    for (int k = 0; k < int(values.size()); ++k)
        sheet->SetValue(row, k + 1, values.at(k));
    sheet->SelectCell(row + 1, 1);

    // A book whose package can no longer be patched is written anew: the original is kept beside
    // it, as the workbook window does when the operator agrees.
    class YesDesktop : public ConsoleDesktop {
    public:
        Answer messageBox(const QString& text, Buttons buttons, Icon icon) override {
            return buttons == Buttons::YesNo ? Answer::Yes : ConsoleDesktop::messageBox(text, buttons, icon);
        }
    } yes;
    IDesktop* previous = InstallDesktop(&yes);
    const bool saved = app->SaveWorkbookAs(book, path);
    InstallDesktop(previous);
    if (!saved)
        return s.fail(QStringLiteral("teach: 保存できませんでした: ") + path + QLatin1Char('\n') +
                      app->ErrMsg());
    s.out() << "teach " << path << " row " << row;
    for (double v : values)
        s.out() << ' ' << VbConvert::FormatNumber(v);
    s.out() << '\n';
    return true;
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
    s->addCommand(QStringLiteral("teach"), [s](const QStringList& a) { return Teach(*s, a); });
}
