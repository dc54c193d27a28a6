/*
 * Exercises the workbook layer end to end. WorkbookReader reads .xlsx, .xls, .ods and .csv files
 * into CWorkbook and CWorksheet. WorkbookWriter and XlsxPackagePatcher save them, and
 * CExcelApplication with ModExcelDisplay drive opening and saving through a ScriptedDesktop that
 * records boxes and file dialogs and hands out queued answers. Dump turns a sheet into comparable
 * text, and packages are built with libzip or by hand and compared part by part through
 * ZipPackage. Damaged, oversized and mutated files run in a forked child with a deadline and a
 * memory ceiling, so a crash or hang shows up as a failure and does not stop the test run.
 */
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "app/VbError.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/InstructionBookSample.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/WorkbookWriter.h"
#include "spreadsheet/XlsxPackagePatcher.h"
#include "spreadsheet/ZipPackage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <zip.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <random>

namespace {

// TRELVO_SHEET_DATA is a string literal placed before "/", so the folder and the separator join at
// compile time.
QString Fixture(const char* name) {
    return QStringLiteral(TRELVO_SHEET_DATA "/") + QString::fromUtf8(name);
}

// The filled cells of a sheet as "A1=value" lines, kind included.
QString Dump(const CWorksheet* sheet) {
    // Cells come in the order ForEachFilled gives, which the expected texts show is row by row,
    // left to right; a double 1.25 in A3 becomes "R3C1=n:1.25". n marks a double, b a bool and s
    // any other type, so error texts and undated text both show as s.
    QString out;
    sheet->ForEachFilled([&](int r, int c) {
        const QVariant v = sheet->Value(r, c);
        const char* kind = v.typeId() == QMetaType::Double ? "n" : v.typeId() == QMetaType::Bool ? "b" : "s";
        out += QStringLiteral("R%1C%2=%3:%4\n").arg(r).arg(c).arg(QLatin1String(kind), v.toString());
    });
    return out;
}

// The instruction fixture's first sheet: a three-column header, four rows below it, and C3 empty.
// Every reader, whatever the format, must give this same text.
const QString kInstructionTable = QStringLiteral("R1C1=s:X軸(mm)\nR1C2=s:Y軸(mm)\nR1C3=s:計測\n"
                                                 "R2C1=n:0\nR2C2=n:0\nR2C3=s:開始\n"
                                                 "R3C1=n:1.25\nR3C2=n:-2.5\n"
                                                 "R4C1=s:H\nR4C2=n:10\nR4C3=s:待機\n"
                                                 "R5C1=n:3\nR5C2=n:4.75\nR5C3=s:終了\n");

// Writes a zip package of the given parts.
QString MakeZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    // zip_source_buffer is given 0 for freeing, so libzip reads from `parts` until zip_close
    // writes the archive, and `parts` outlives that call. EXPECT is used rather than ASSERT, which
    // needs a function returning void.
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, data] : parts) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

struct FileCase {
    const char* file;
    const char* sheet; // "" : the first sheet, whatever its name
};

class ReadInstructionBook : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadInstructionBook, givesTheSameCellsAsEveryOtherKind) {
    ScriptedDesktop desktop;
    auto book = WorkbookReader::Read(Fixture(GetParam().file));
    // An empty sheet name takes the first sheet, as for the .csv, whose one sheet is named after
    // the file.
    const CWorksheet* sheet =
        *GetParam().sheet ? book->FindWorksheet(QString::fromUtf8(GetParam().sheet)) : book->Worksheet(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Dump(sheet), kInstructionTable);
    // The region around A1 spans rows 1 to 5 and columns 1 to 3, the filled block of
    // kInstructionTable.
    EXPECT_EQ(sheet->CurrentRegion(1, 1), (CRange{1, 1, 5, 3}));
    // A book just read has no unsaved changes.
    EXPECT_FALSE(book->IsDirty());
}

// The last argument names each instance by the fixture's suffix, so a failure reads as
// Kinds/ReadInstructionBook.givesTheSameCellsAsEveryOtherKind/xls.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadInstructionBook,
    ::testing::Values(FileCase{"instruction.xlsx", "座標指示"}, FileCase{"instruction.xls", "座標指示"},
                      FileCase{"instruction.ods", "座標指示"}, FileCase{"instruction.csv", ""}),
    [](const auto& info) { return QFileInfo(QString::fromUtf8(info.param.file)).suffix().toStdString(); });

// The .xlsx fixture keeps a formula as its text without "=", the active cell B3 as row 3 and
// column 2, and its first sheet as the active one.
TEST(ReadXlsx, keepsSheetsFormulasAndTheActiveCell) {
    auto book = WorkbookReader::Read(Fixture("instruction.xlsx"));
    ASSERT_EQ(book->WorksheetsCount(), 2);
    EXPECT_EQ(book->Worksheet(2)->Name(), QStringLiteral("メモ"));
    EXPECT_EQ(Dump(book->Worksheet(2)), QStringLiteral("R2C2=s:メモ\nR2C3=b:true\n"));
    const CWorksheet* sheet = book->Worksheet(1);
    EXPECT_EQ(sheet->Formula(5, 2), QStringLiteral("A5+1.75"));
    EXPECT_EQ(sheet->ActiveRow(), 3);
    EXPECT_EQ(sheet->ActiveColumn(), 2);
    EXPECT_EQ(book->ActiveSheet(), sheet);
}

// Only the application's open reports formula cells. The .xls holds two whose values the reader
// cannot give, and the 数式 sheet keeps only the plain value in A1. The second open, of an .xlsx,
// leaves the count of boxes at 1.
TEST(ReadXls, formulaCellsAreToldOnceWhenTheBookOpens) {
    ScriptedDesktop desktop;
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    CWorkbook* book = app->OpenWorkbook(Fixture("instruction.xls"));
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("数式のセルが 2 個")))
        << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(Dump(book->FindWorksheet(QStringLiteral("数式"))), QStringLiteral("R1C1=n:2\n"));
    app->CloseWorkbook(book, false);
    // A book without formulas says nothing.
    book = app->OpenWorkbook(Fixture("instruction.xlsx"));
    EXPECT_EQ(desktop.boxes.size(), 1);
    app->CloseWorkbook(book, false);
}

TEST(ReadCsv, utf8AndCp932AndQuotedFields) {
    TempDir dir;
    // The first record has a quoted field with a comma and doubled quotes, which gives a,"b". The
    // second has a line break inside one quoted field, a TRUE read as a bool, and " 1e3 " read as
    // 1000 despite its blanks. The loop reads the same bytes a second time behind a UTF-8 byte
    // order mark, which must not reach A1.
    const QByteArray utf8 = QStringLiteral("\"a,\"\"b\"\"\",座標\r\n\"行\n2\",TRUE, 1e3 \r\n").toUtf8();
    for (const QByteArray& bytes : {utf8, QByteArray("\xEF\xBB\xBF") + utf8}) {
        auto book = WorkbookReader::Read(dir.write(QStringLiteral("u.csv"), bytes));
        EXPECT_EQ(Dump(book->Worksheet(1)),
                  QStringLiteral("R1C1=s:a,\"b\"\nR1C2=s:座標\nR2C1=s:行\n2\nR2C2=b:true\nR2C3=n:1000\n"));
    }
    auto book = WorkbookReader::Read(Fixture("instruction.csv"));
    // A .csv has one sheet, named after the file without its suffix.
    EXPECT_EQ(book->Worksheet(1)->Name(), QStringLiteral("instruction"));
}

struct DamagedCase {
    const char* name;
    std::function<QString(const TempDir&)> make;
};

class DamagedBook : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBook, givesAClearErrorAndNoCrash) {
    TempDir dir;
    // Each damaged file must make the read throw VbError; returning any book counts as a failure.
    const QString path = GetParam().make(dir);
    try {
        WorkbookReader::Read(path);
        ADD_FAILURE() << "read without an error";
    } catch (const VbError& e) {
        // Either the format error or, for the missing file, the not-found error.
        EXPECT_TRUE(e.number() == VbError::InvalidFileFormat || e.number() == VbError::FileNotFound)
            << e.number() << " " << e.description().toStdString();
        // The file and a reason after it, in Japanese: never a library's bare code.
        EXPECT_TRUE(e.description().contains(QStringLiteral(" (") + path)) << e.description().toStdString();
        EXPECT_FALSE(e.description().contains(QStringLiteral(": xls: "))) << e.description().toStdString();
        EXPECT_FALSE(e.description().contains(QStringLiteral("bad_alloc"))) << e.description().toStdString();
    }
}

// A fixture that cannot be opened gives an empty array.
QByteArray FixtureBytes(const char* name) {
    QFile f(Fixture(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps keepPercent of the bytes, rounded down: 99 of a 1,000-byte file keeps 990.
std::function<QString(const TempDir&)> Truncated(const char* fixture, int keepPercent) {
    return [=](const TempDir& dir) {
        const QByteArray bytes = FixtureBytes(fixture);
        return dir.write(QStringLiteral("cut.") + QFileInfo(QString::fromUtf8(fixture)).suffix(),
                         bytes.left(bytes.size() * keepPercent / 100));
    };
}

// The fixture with every 50th byte from `from` on inverted: damaged compressed data.
std::function<QString(const TempDir&)> Flipped(const char* fixture, int from) {
    // With `from` at 60, bytes 60, 110, 160 and so on are bit-inverted.
    return [=](const TempDir& dir) {
        QByteArray bytes = FixtureBytes(fixture);
        for (qsizetype i = from; i < bytes.size(); i += 50)
            bytes[i] = char(~bytes[i]);
        return dir.write(QStringLiteral("flip.") + QFileInfo(QString::fromUtf8(fixture)).suffix(), bytes);
    };
}

// The fixture package with one part replaced.
std::function<QString(const TempDir&)> WithPart(const std::string& part, const std::string& xml) {
    // The fixture's entries keep their order and the named part is dropped. Unless `xml` is empty,
    // the part is appended at the end with the new text; an empty `xml` gives a package without
    // it.
    return [=](const TempDir& dir) {
        ZipPackage original(Fixture("instruction.xlsx"));
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto& name : original.Entries())
            if (name != part) parts.emplace_back(name, original.Read(name));
        if (!xml.empty()) parts.emplace_back(part, xml);
        return MakeZip(dir.file(QStringLiteral("bad.xlsx")), parts);
    };
}

// Opens a worksheet and its sheetData; each case either closes them or leaves the text cut short.
const std::string kSheetHead =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";

// The cases are a missing file, an empty one, text, and a bare package header. They add cuts at
// several depths of each format and inverted bytes. The rest are packages whose parts are absent,
// cut, point outside the sheet or a short string table, or hold a number ParseNumber refuses. The
// last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedBook,
    ::testing::Values(
        DamagedCase{"missing", [](const TempDir& d) { return d.file(QStringLiteral("none.xlsx")); }},
        DamagedCase{"empty", [](const TempDir& d) { return d.write(QStringLiteral("e.xlsx"), {}); }},
        DamagedCase{"text_named_xlsx",
                    [](const TempDir& d) { return d.write(QStringLiteral("t.xlsx"), "hello"); }},
        DamagedCase{"zip_header_only",
                    [](const TempDir& d) { return d.write(QStringLiteral("z.xlsx"), "PK\x03\x04"); }},
        DamagedCase{"xlsx_cut_10", Truncated("instruction.xlsx", 10)},
        DamagedCase{"xlsx_cut_50", Truncated("instruction.xlsx", 50)},
        DamagedCase{"xlsx_cut_99", Truncated("instruction.xlsx", 99)},
        DamagedCase{"ods_cut_60", Truncated("instruction.ods", 60)},
        DamagedCase{"xls_cut_5", Truncated("instruction.xls", 5)},
        DamagedCase{"xls_cut_40", Truncated("instruction.xls", 40)},
        DamagedCase{"xlsx_bytes_flipped", Flipped("instruction.xlsx", 60)},
        DamagedCase{"xls_bytes_flipped", Flipped("instruction.xls", 8)},
        DamagedCase{"ole_header_then_garbage",
                    [](const TempDir& d) {
                        // The .xls header bytes the case is named after, then 600 filler bytes, so
                        // the file starts like an .xls and holds nothing readable after that.
                        return d.write(QStringLiteral("g.xls"),
                                       QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                           QByteArray(600, '\x7f'));
                    }},
        DamagedCase{"no_workbook_part", WithPart("xl/workbook.xml", "")},
        DamagedCase{"no_sheet_part", WithPart("xl/worksheets/sheet1.xml", "")},
        DamagedCase{"sheet_xml_cut",
                    WithPart("xl/worksheets/sheet1.xml", kSheetHead + "<row r=\"1\"><c r=\"A1\"><v>1")},
        DamagedCase{
            "shared_string_out_of_range",
            WithPart("xl/worksheets/sheet1.xml",
                     kSheetHead +
                         R"(<row r="1"><c r="A1" t="s"><v>99</v></c></row></sheetData></worksheet>)")},
        DamagedCase{
            "bad_number",
            WithPart("xl/worksheets/sheet1.xml",
                     kSheetHead + R"(<row r="1"><c r="A1"><v>1.2.3</v></c></row></sheetData></worksheet>)")},
        DamagedCase{
            "cell_outside_the_sheet",
            WithPart("xl/worksheets/sheet1.xml",
                     kSheetHead + R"(<row r="1"><c r="XFE1"><v>1</v></c></row></sheetData></worksheet>)")},
        DamagedCase{
            "row_outside_the_sheet",
            WithPart("xl/worksheets/sheet1.xml",
                     kSheetHead + R"(<row r="1048577"><c><v>1</v></c></row></sheetData></worksheet>)")},
        DamagedCase{"shared_strings_not_xml", WithPart("xl/sharedStrings.xml", "<sst><si><t>a</si>")}),
    [](const auto& info) { return std::string(info.param.name); });

// Every kind of cell a sheet part can hold, with the shared strings it points into: rich runs and
// phonetic readings, escapes and entities, cells and rows without a reference.
TEST(ReadXlsx, everyKindOfCell_keepsItsValueTextAndFormula) {
    TempDir dir;
    // Shared strings 0 to 4. Phonetic runs and phoneticPr are dropped from the text, and rich runs
    // join, with "始 " keeping its trailing blank. _x000A_ becomes a line feed and the entities &
    // and <. An empty <t/> gives an empty text.
    const std::string sst =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>X軸</t><rPh sb="0" eb="1"><t>エックス</t></rPh><phoneticPr fontId="1"/></si>)"
        R"(<si><r><t>開</t></r><r><rPr><b/></rPr><t xml:space="preserve">始 </t></r>)"
        R"(<rPh sb="0" eb="2"><t>カイシ</t></rPh></si>)"
        R"(<si><t>改_x000A_行&amp;&lt;</t></si><si><t/></si>)"
        // Alt+Enter as a line end written raw (CR LF, a lone CR): one line break, as XML reads it.
        "<si><t>見出し\r\n2行目\r3行目</t></si></sst>";
    // Row 3 has no reference, so its cells fill A3 to E3 in order. In row 6 the cell's own "b7"
    // wins over the row, and the next cell follows in C7. AB8, AAA8 and $AC$8 land in columns 28,
    // 703 (676 + 26 + 1) and 29, and "009" and "A009" mean row 9. The dimension A1:E7 does not
    // limit where cells may be. An empty C5 and a shared-string D5 without a value stay unfilled.
    const std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<dimension ref="A1:E7"/><sheetViews><sheetView><selection activeCell="C2" sqref="C2"/>)"
        R"(</sheetView></sheetViews><sheetData>)"
        R"(<row r="1"><c r="A1"><v>1e3</v></c><c r="B1"><v>-0.5</v></c>)"
        R"(<c r="C1"><v>12345678901234567890</v></c><c r="D1"><v>0.1</v></c>)"
        R"(<c r="E1" t="n"><v>2.5E-3</v></c></row>)"
        R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="b"><v>0</v></c>)"
        R"(<c r="C2" t="e"><v>#DIV/0!</v></c><c r="D2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
        R"(<c r="E2" t="inlineStr"><is><r><t>x</t></r><r><t>y&amp;z</t></r>)"
        R"(<rPh sb="0" eb="1"><t>ヨミ</t></rPh></is></c></row>)"
        R"(<row><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="str"><v>a_x000D_b</v></c>)"
        R"(<c><v>1&#46;5</v></c><c t="s"><v>3</v></c></row>)"
        R"(<row r="5"><c r="A5" t="b"><v>1</v></c><c r="B5"><f t="shared" ref="B5:B6" si="0">SUM(A1:B1)</f>)"
        R"(<v>999.5</v></c><c r="C5"/><c r="D5" t="s"/><c r="E5" t="d"><v>2026-12-13T00:00:00</v></c></row>)"
        R"(<row r="6"><c r="b7"><v>-7.25e+2</v></c><c><v>0000.0100</v></c></row>)"
        R"(<row r="8"><c r="AB8"><v>2</v></c><c r="AAA8"><v>1</v></c><c r="$AC$8"><v>3</v></c></row>)"
        R"(<row r="009"><c r="A009"><v>4</v></c><c r="B9"><v>5</v></c><c r="C9" t="s"><v>4</v></c>)"
        R"(<c r="D9" t="d"><v>2026-12-13T12:00:00</v></c><c r="E9" t="d"><v>06:00:00</v></c>)"
        R"(<c r="F9" t="d"><v>いつか</v></c></row>)"
        R"(</sheetData></worksheet>)";
    // Every part of the fixture but the two replaced, which are appended after the others.
    ZipPackage original(Fixture("instruction.xlsx"));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& name : original.Entries())
        if (name != "xl/worksheets/sheet1.xml" && name != "xl/sharedStrings.xml")
            parts.emplace_back(name, original.Read(name));
    parts.emplace_back("xl/worksheets/sheet1.xml", sheet);
    parts.emplace_back("xl/sharedStrings.xml", sst);
    auto book = WorkbookReader::Read(MakeZip(dir.file(QStringLiteral("kinds.xlsx")), parts));

    const CWorksheet* s = book->Worksheet(1);
    // An error cell keeps its text, and a str formula cell keeps its cached "ab". Inline runs join
    // to "xy&z", _x000D_ gives a CR, and the character reference in 1&#46;5 gives 1.5. t="d" cells
    // become serial numbers: a midnight date gives 46369, the same day at noon 46369.5, a bare
    // 06:00:00 gives 0.25, and text that is no date stays text.
    EXPECT_EQ(Dump(s).toStdString(),
              std::string("R1C1=n:1000\nR1C2=n:-0.5\nR1C3=n:12345678901234567000\nR1C4=n:0.1\n"
                          "R1C5=n:0.0025\n"
                          "R2C1=s:X軸\nR2C2=b:false\nR2C3=s:#DIV/0!\nR2C4=s:ab\nR2C5=s:xy&z\n"
                          "R3C1=s:開始 \nR3C2=s:改\n行&<\nR3C3=s:a\rb\nR3C4=n:1.5\nR3C5=s:\n"
                          "R5C1=b:true\nR5C2=n:999.5\nR5C5=n:46369\n"
                          "R7C2=n:-725\nR7C3=n:0.01\n"
                          "R8C28=n:2\nR8C29=n:3\nR8C703=n:1\nR9C1=n:4\nR9C2=n:5\n"
                          "R9C3=s:見出し\n2行目\n3行目\nR9C4=n:46369.5\nR9C5=n:0.25\nR9C6=s:いつか\n"));
    // The dump prints C1 through its text form; here the stored double itself must equal the
    // literal.
    EXPECT_EQ(s->Value(1, 3).toDouble(), 12345678901234567890.0);
    // The formula text comes back unescaped, with &amp; as &.
    EXPECT_EQ(s->Formula(2, 4), QStringLiteral("\"a\"&\"b\""));
    // The first cell of the shared formula keeps the formula its <f> holds.
    EXPECT_EQ(s->Formula(5, 2), QStringLiteral("SUM(A1:B1)"));
    EXPECT_TRUE(s->Formula(1, 1).isEmpty());
    EXPECT_EQ(s->ActiveRow(), 2);
    EXPECT_EQ(s->ActiveColumn(), 3);
    // The second sheet still reads from its own part.
    EXPECT_EQ(Dump(book->Worksheet(2)), QStringLiteral("R2C2=s:メモ\nR2C3=b:true\n"));
}

// A package whose parts are spelt in another case than its relationships name them, as some
// writers do: read, edited and saved, with the edit in the part as the package spells it.
TEST(ReadXlsx, partNamesInAnotherCase_readAndSaveThroughTheirRelationships) {
    TempDir dir;
    ZipPackage original(Fixture("instruction.xlsx"));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& name : original.Entries()) {
        std::string spelt = name;
        if (name == "xl/sharedStrings.xml") spelt = "xl/SharedStrings.xml";
        if (name == "xl/worksheets/sheet1.xml") spelt = "XL/Worksheets/Sheet1.xml";
        parts.emplace_back(spelt, original.Read(name));
    }
    const QString path = MakeZip(dir.file(QStringLiteral("case.xlsx")), parts);
    auto book = WorkbookReader::Read(path);
    EXPECT_EQ(Dump(book->Worksheet(1)), kInstructionTable);
    // C3 gets a text the book did not hold, so the save must add a shared string.
    book->Worksheet(1)->SetValue(3, 3, QStringLiteral("新しい文字列"));
    WorkbookWriter::Save(*book, path);
    ZipPackage saved(path);
    // The sheet part keeps the package's spelling, no lower-case twin is added, and the new string
    // lands in SharedStrings.xml as spelt.
    EXPECT_NE(std::find(saved.Entries().begin(), saved.Entries().end(), "XL/Worksheets/Sheet1.xml"),
              saved.Entries().end());
    EXPECT_EQ(std::find(saved.Entries().begin(), saved.Entries().end(), "xl/worksheets/sheet1.xml"),
              saved.Entries().end());
    EXPECT_NE(saved.Read("xl/SharedStrings.xml").find("新しい文字列"), std::string::npos);
    EXPECT_EQ(WorkbookReader::Read(path)->Worksheet(1)->Value(3, 3), QVariant(QStringLiteral("新しい文字列")));
}

// Books opened through app are closed in TearDown without saving. The loop always closes the first
// book until none is left, so no book stays open into the next test.
class SaveBook : public ::testing::Test {
protected:
    void TearDown() override {
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
    }
    // The copy is made readable and writable by its owner, so saves into it succeed whatever
    // permissions it got from the fixture.
    QString CopyOfFixture(const char* name) {
        const QString path = dir.file(QString::fromUtf8(name));
        QFile::copy(Fixture(name), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    ScriptedDesktop desktop;
    TempDir dir;
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
};

// A new book with the header row and its format, a double, a negative double, a text, a bool, and
// a far cell whose text needs XML escaping. It also has C2 as the active cell and a value on the
// book's second sheet.
TEST_F(SaveBook, NewBookWithSeveralSheets_roundTripsEveryValueAndTheHeaderFormat) {
    CWorkbook* book = app->AddWorkbook();
    CWorksheet* data = ModExcelDisplay::GetWorksheet(book, QStringLiteral("座標指示"));
    ModExcelDisplay::WriteHeaderRow(data, QStringList{QStringLiteral("X軸(mm)"), QStringLiteral("Y軸(mm)")},
                                    QStringLiteral("計測"));
    data->SetValue(2, 1, 0.1);
    data->SetValue(2, 2, -123456.789);
    data->SetValue(2, 3, QStringLiteral("HON"));
    data->SetValue(3, 1, true);
    data->SetValue(1000, 5, QStringLiteral("遠く <&> \"x\""));
    data->SelectCell(2, 3);
    book->Worksheet(2)->SetValue(1, 1, QStringLiteral("Sheet1 の値"));
    const QString path = dir.file(QStringLiteral("new.xlsx"));
    // On failure ErrMsg() says why.
    ASSERT_TRUE(app->SaveWorkbookAs(book, path)) << app->ErrMsg().toStdString();
    // A successful save clears the dirty flag.
    EXPECT_FALSE(book->IsDirty());

    auto back = WorkbookReader::Read(path);
    ASSERT_EQ(back->WorksheetsCount(), 2);
    EXPECT_EQ(back->Worksheet(1)->Name(), QStringLiteral("座標指示"));
    // The read-back dump must match the dump of the book in memory kind for kind, so 0.1 stays a
    // double and true stays a bool.
    EXPECT_EQ(Dump(back->Worksheet(1)), Dump(data));
    EXPECT_EQ(Dump(back->Worksheet(2)), Dump(book->Worksheet(2)));
    EXPECT_EQ(back->ActiveSheet()->Name(), QStringLiteral("座標指示"));
    EXPECT_EQ(back->ActiveSheet()->ActiveRow(), 2);
    EXPECT_EQ(back->ActiveSheet()->ActiveColumn(), 3);
    // The header format: centred, bottom, fill #FFCC99, thin borders.
    const std::string styles = ZipPackage(path).Read("xl/styles.xml");
    // FFFFCC99 is #FFCC99 with an opaque alpha byte in front, as styles.xml writes colours.
    EXPECT_NE(styles.find("FFFFCC99"), std::string::npos) << styles;
    EXPECT_NE(styles.find("horizontal=\"center\""), std::string::npos);
    EXPECT_NE(styles.find("style=\"thin\""), std::string::npos);
}

// The book is saved in place through the application, which patches the package. No box or dialog
// appears, and the other sheet and the shared parts stay untouched.
TEST_F(SaveBook, XlsxFromElsewhere_editedAndSaved_keepsEveryOtherPartAndAllSheets) {
    const QString path = CopyOfFixture("instruction.xlsx");
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    CWorksheet* sheet = book->Worksheet(1);
    sheet->SetValue(3, 3, QStringLiteral("新しい指示"));
    sheet->SetValue(6, 1, 7.5);
    sheet->SetValue(5, 2, 9.0);                    // overwrites the formula
    sheet->SetValue(1, 3, QStringLiteral("計測")); // the same text: the same shared string
    const QString expected = Dump(sheet);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_TRUE(desktop.dialogs.isEmpty());

    auto back = WorkbookReader::Read(path);
    EXPECT_EQ(Dump(back->Worksheet(1)), expected);
    EXPECT_EQ(Dump(back->Worksheet(2)), QStringLiteral("R2C2=s:メモ\nR2C3=b:true\n"));
    EXPECT_TRUE(back->Worksheet(1)->Formula(5, 2).isEmpty());

    ZipPackage before(Fixture("instruction.xlsx")), after(path);
    // Parts the edit does not concern must come back byte for byte.
    for (const char* same : {"xl/styles.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml"})
        EXPECT_EQ(before.Read(same), after.Read(same)) << same;
    // The calculation chain would name B5, which holds no formula now.
    EXPECT_FALSE(after.Has("xl/calcChain.xml"));
    EXPECT_EQ(after.Read("[Content_Types].xml").find("calcChain"), std::string::npos);
    EXPECT_EQ(after.Read("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    // Cells and rows keep their look; the shared strings keep their readings.
    const std::string sheetXml = after.Read("xl/worksheets/sheet1.xml");
    // A1 keeps style index 1, row 4 keeps its custom height, and the column widths stay. The
    // dimension grows to C6 for the new A6.
    EXPECT_NE(sheetXml.find("<c r=\"A1\" s=\"1\" t=\"s\">"), std::string::npos) << sheetXml;
    EXPECT_NE(sheetXml.find("<row r=\"4\" ht=\"18\" customHeight=\"1\">"), std::string::npos) << sheetXml;
    EXPECT_NE(sheetXml.find("<cols><col min=\"1\" max=\"3\" width=\"12.625\""), std::string::npos);
    EXPECT_NE(sheetXml.find("<dimension ref=\"A1:C6\"/>"), std::string::npos);
    const std::string sst = after.Read("xl/sharedStrings.xml");
    // The reading of 計測 survives the rewrite of the shared strings.
    EXPECT_NE(sst.find("<rPh sb=\"0\" eb=\"2\"><t>ケイソク</t></rPh>"), std::string::npos);
    // The new text became a shared string after the old ones; the untouched inline string of C4
    // stays as the file held it.
    EXPECT_NE(sst.find("uniqueCount=\"7\""), std::string::npos) << sst;
    EXPECT_NE(sheetXml.find("<c r=\"C4\" t=\"inlineStr\"><is><t>待機</t></is></c>"), std::string::npos) << sheetXml;
}

// WriteHeaderRow on the fixture's second sheet must add its fill, border and cell format to the
// package's styles. A second save must not add them twice.
TEST_F(SaveBook, XlsxFromElsewhere_headerRowWritten_getsTheHeaderFormatOnceInItsStyles) {
    const QString path = CopyOfFixture("instruction.xlsx");
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    ModExcelDisplay::WriteHeaderRow(book->Worksheet(2),
                                    QStringList{QStringLiteral("点"), QStringLiteral("X")}, QVariant());
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    // A later save with other changes adds no second copy of the format.
    book->Worksheet(2)->SetValue(5, 5, 1.0);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();

    ZipPackage after(path);
    const std::string styles = after.Read("xl/styles.xml");
    // After both saves there are four fills, two borders and three cell formats. Counting from 0,
    // the new format is therefore cell format 2, using fill 3 and border 1, the last of each. That
    // index 2 is the s="2" of A1 and B1.
    EXPECT_NE(styles.find("<fills count=\"4\">"), std::string::npos) << styles;
    EXPECT_NE(styles.find("<borders count=\"2\">"), std::string::npos) << styles;
    EXPECT_NE(styles.find("<cellXfs count=\"3\">"), std::string::npos) << styles;
    EXPECT_NE(styles.find("<fgColor rgb=\"FFFFCC99\"/>"), std::string::npos);
    EXPECT_NE(styles.find("fillId=\"3\" borderId=\"1\""), std::string::npos);
    EXPECT_NE(styles.find("<alignment horizontal=\"center\" vertical=\"bottom\"/>"), std::string::npos);
    const std::string sheet = after.Read("xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"2\" t=\"s\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"B1\" s=\"2\" t=\"s\">"), std::string::npos) << sheet;
    EXPECT_EQ(Dump(WorkbookReader::Read(path)->Worksheet(2)),
              QStringLiteral("R1C1=s:点\nR1C2=s:X\nR2C2=s:メモ\nR2C3=b:true\nR5C5=n:1\n"));
}

// Adding a sheet that holds one number leaves the package patchable. No question is asked, no
// original is kept under a _元 name, and the original parts stay as they were.
TEST_F(SaveBook, XlsxWithAnAddedSheet_savesWithoutAskingAndKeepsEveryPart) {
    const QString path = CopyOfFixture("instruction.xlsx");
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    ModExcelDisplay::GetWorksheet(book, QStringLiteral("結果"))->SetValue(1, 1, 1.0);
    // Only an added sheet here; the inserted-row test shows the case that turns this true.
    EXPECT_FALSE(WorkbookWriter::SaveLosesFormatting(*book));

    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("instruction_元.xlsx"))));
    auto back = WorkbookReader::Read(path);
    ASSERT_EQ(back->WorksheetsCount(), 3);
    EXPECT_EQ(Dump(back->FindWorksheet(QStringLiteral("座標指示"))), kInstructionTable);
    EXPECT_EQ(Dump(back->FindWorksheet(QStringLiteral("結果"))), QStringLiteral("R1C1=n:1\n"));
    ZipPackage before(Fixture("instruction.xlsx")), after(path);
    for (const char* same :
         {"xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml"})
        EXPECT_EQ(before.Read(same), after.Read(same)) << same;
    // Saved again, the new sheet is a part of the package like the others.
    book->FindWorksheet(QStringLiteral("結果"))->SetValue(2, 1, 2.0);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    EXPECT_EQ(Dump(WorkbookReader::Read(path)->FindWorksheet(QStringLiteral("結果"))),
              QStringLiteral("R1C1=n:1\nR2C1=n:2\n"));
}

// A book with a chart, a drawing and a defined name: a sheet added before the others and the
// chart's sheet renamed. Every part but the sheet list's own is copied; the chart, the defined
// name and the formulas follow the renamed sheet; the new sheet has its part, relationship and
// content type; the active view still shows the sheet it showed.
TEST_F(SaveBook, XlsxWithAChart_sheetAddedAndRenamed_keepsTheChartDrawingsAndNames) {
    const QString path = dir.file(QStringLiteral("chart.xlsx"));
    // A book from libxlsxwriter with a chart on a drawing and a defined name.
    QFile::copy(Fixture("corpus/xlsxwriter_chart.xlsx"), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    book->FindWorksheet(QStringLiteral("座標指示"))->SetName(QStringLiteral("指示 2"));
    // AddWorksheet puts the new sheet first, before the active one, as the assertion below checks.
    CWorksheet* added = book->AddWorksheet(QStringLiteral("結果")); // before the active, the first
    added->SetValue(1, 1, QStringLiteral("済"));
    ASSERT_EQ(book->Worksheet(1), added);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    EXPECT_TRUE(desktop.boxes.isEmpty());

    ZipPackage before(Fixture("corpus/xlsxwriter_chart.xlsx")), after(path);
    // Only the sheet list, its relationships, the content types and the chart that names the
    // renamed sheet may change. Every other part must compare byte for byte, and exactly one part,
    // the new sheet's, is added.
    const std::set<std::string> rewritten = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                             "[Content_Types].xml", "xl/charts/chart1.xml"};
    for (const std::string& part : before.Entries()) {
        if (!rewritten.count(part)) {
            EXPECT_EQ(after.Read(part), before.Read(part)) << part;
        }
    }
    EXPECT_EQ(after.Entries().size(), before.Entries().size() + 1);

    std::string chart = after.Read("xl/charts/chart1.xml");
    // The new name has a blank, so references to it are quoted.
    EXPECT_NE(chart.find("<c:f>'指示 2'!$A$2:$A$5</c:f>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("<c:f>'指示 2'!$B$1</c:f>"), std::string::npos) << chart;
    EXPECT_EQ(chart.find("座標指示"), std::string::npos) << chart;
    const std::string workbook = after.Read("xl/workbook.xml");
    // The new sheet comes first with sheetId 3, one past the highest of 1 and 2; the old sheets
    // keep their ids and rId1.
    EXPECT_NE(workbook.find("<sheets><sheet name=\"結果\" sheetId=\"3\" r:id=\"rId"), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("<sheet name=\"指示 2\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"メモ\" sheetId=\"2\""),
              std::string::npos)
        << workbook;
    EXPECT_NE(workbook.find("<definedName name=\"点列\">'指示 2'!$A$2:$B$5</definedName>"), std::string::npos)
        << workbook;
    // The new sheet3.xml is declared in the content types and reached from the workbook's
    // relationships.
    EXPECT_NE(after.Read("[Content_Types].xml").find("<Override PartName=\"/xl/worksheets/sheet3.xml\""),
              std::string::npos);
    EXPECT_NE(after.Read("xl/_rels/workbook.xml.rels").find("Target=\"worksheets/sheet3.xml\"/>"), std::string::npos);

    // Read back, the order is the new sheet, the renamed one with its formula in C3, then メモ.
    auto back = WorkbookReader::Read(path);
    ASSERT_EQ(back->WorksheetsCount(), 3);
    EXPECT_EQ(back->Worksheet(1)->Name(), QStringLiteral("結果"));
    EXPECT_EQ(Dump(back->Worksheet(1)), QStringLiteral("R1C1=s:済\n"));
    EXPECT_EQ(back->Worksheet(2)->Name(), QStringLiteral("指示 2"));
    EXPECT_EQ(back->Worksheet(2)->Formula(3, 3), QStringLiteral("A3+B3"));
    EXPECT_EQ(back->Worksheet(3)->Name(), QStringLiteral("メモ"));
}

// The formatting the package keeps per row would land on the wrong rows once rows moved: such a
// save is a save anew, asked first, with the original kept.
TEST_F(SaveBook, XlsxWithARowInserted_asksBeforeLosingFormattingAndKeepsTheOriginal) {
    const QString path = CopyOfFixture("instruction.xlsx");
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(WorkbookWriter::SaveLosesFormatting(*book));
    // Row 2 opens up, so the old A2 value 0 moves to A3 and the last row becomes 6.
    sheet->InsertRows(2);
    sheet->SetValue(2, 1, 9.0);
    // Moved rows would put the package's per-row formatting on the wrong rows, so the writer
    // reports that a save would lose it.
    EXPECT_TRUE(WorkbookWriter::SaveLosesFormatting(*book));

    // The queued Yes answers the one box the save shows before saving anew.
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    ASSERT_EQ(desktop.boxes.size(), 1);
    // The original package is kept beside the book, byte for byte, as instruction_元.xlsx.
    EXPECT_EQ(FixtureBytes("instruction.xlsx"), dir.read(dir.file(QStringLiteral("instruction_元.xlsx"))));
    auto back = WorkbookReader::Read(path);
    const CWorksheet* read = back->FindWorksheet(QStringLiteral("座標指示"));
    EXPECT_EQ(read->Value(2, 1), QVariant(9.0));
    EXPECT_EQ(read->Value(3, 1), QVariant(0.0)); // the first instruction row, moved down
    EXPECT_EQ(read->LastRow(), 6);
    // Saved, the book is one package again: the next save patches it without asking.
    EXPECT_FALSE(WorkbookWriter::SaveLosesFormatting(*book));
}

// The sample instruction book under data/ is what the project's own writer makes of the sample
// table: the Excel step plan's sheet, header row and columns.
TEST(SampleBook, holdsTheSampleInstructionTable) {
    // Reads the sample book from the data folder three levels above the fixture folder. It is
    // compared with what InstructionBookSample::Fill puts into an empty sheet: the same dump and a
    // region of 7 rows by 3 columns.
    auto book = WorkbookReader::Read(QStringLiteral(TRELVO_SHEET_DATA "/../../../data/books/座標指示.xlsx"));
    const CWorksheet* read = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(read, nullptr);
    CWorkbook expected;
    CWorksheet* sample = expected.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    InstructionBookSample::Fill(sample);
    EXPECT_EQ(Dump(read), Dump(sample));
    EXPECT_EQ(read->CurrentRegion(1, 1), (CRange{1, 1, 7, 3}));
    EXPECT_EQ(read->Value(1, 3), QVariant(QStringLiteral("計測")));
}

TEST_F(SaveBook, BookFromAnotherKind_overwriteAsksForAnXlsxName) {
    // All three fixtures share the base name, so each iteration targets the same instruction.xlsx.
    // Removing it at the end keeps the next iteration from finding it already there.
    for (const char* fixture : {"instruction.csv", "instruction.ods", "instruction.xls"}) {
        desktop.dialogs.clear();
        desktop.boxes.clear();
        const QString path = CopyOfFixture(fixture);
        const QByteArray original = dir.read(path);
        CWorkbook* book = app->OpenWorkbook(path);
        book->FindWorksheet(book->Worksheet(1)->Name())->SetValue(3, 3, QStringLiteral("追加"));
        // Cancelled: nothing written, the book stays dirty.
        EXPECT_FALSE(app->SaveWorkbook(book));
        ASSERT_EQ(desktop.dialogs.size(), 1) << fixture;
        // The dialog proposes the book's base name with .xlsx, in the book's own folder.
        EXPECT_EQ(desktop.dialogs[0].fileName, QFileInfo(path).completeBaseName() + QStringLiteral(".xlsx"));
        EXPECT_EQ(desktop.dialogs[0].initDir, dir.path());
        EXPECT_TRUE(book->IsDirty());
        EXPECT_EQ(dir.read(path), original);

        const QString target = dir.file(QFileInfo(path).completeBaseName() + QStringLiteral(".xlsx"));
        // With the .xlsx name as the answer, the save writes there and leaves the source file as
        // it was, and the book takes the new name.
        desktop.fileAnswers.enqueue(target);
        ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
        EXPECT_EQ(dir.read(path), original) << fixture;
        EXPECT_EQ(book->FullName(), target);
        auto back = WorkbookReader::Read(target);
        EXPECT_EQ(back->Worksheet(1)->Value(3, 3).toString(), QStringLiteral("追加"));
        // Every sheet the book holds reaches the new file.
        EXPECT_EQ(back->WorksheetsCount(), book->WorksheetsCount());
        app->CloseWorkbook(book, false);
        QFile::remove(target);
    }
}

TEST_F(SaveBook, NameOfAnotherKindAnswered_getsTheXlsxExtension) {
    const QString path = CopyOfFixture("instruction.csv");
    const QByteArray original = dir.read(path);
    CWorkbook* book = app->OpenWorkbook(path);
    book->Worksheet(1)->SetValue(1, 1, 1.0);
    // The answer names the .csv itself. The save appends .xlsx to make instruction.csv.xlsx, so
    // the source is not overwritten in another format.
    desktop.fileAnswers.enqueue(path);
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();
    EXPECT_EQ(dir.read(path), original);
    EXPECT_EQ(book->FullName(), path + QStringLiteral(".xlsx"));
    EXPECT_EQ(WorkbookReader::Read(path + QStringLiteral(".xlsx"))->Worksheet(1)->Value(1, 1), QVariant(1.0));
}

TEST_F(SaveBook, FailedSave_leavesTheOldFileAndTheBookDirty) {
    const QString path = CopyOfFixture("instruction.xlsx");
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, path);
    book->Worksheet(1)->SetValue(1, 1, 2.0);
    // The folder does not exist, so the save fails.
    EXPECT_FALSE(app->SaveWorkbookAs(book, dir.file(QStringLiteral("no/such/folder/x.xlsx"))));
    EXPECT_TRUE(app->ErrMsg().startsWith(QStringLiteral("[CExcelApplication_SaveWorkbook] ")))
        << app->ErrMsg().toStdString();
    EXPECT_TRUE(book->IsDirty());
    EXPECT_EQ(book->FullName(), path);
    // After the failed save the folder holds only the book it started from, and the book keeps its
    // name and its unsaved changes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("instruction.xlsx")});
}

TEST_F(SaveBook, ThroughASymbolicLink_writesTheBookItPointsToAndKeepsTheLink) {
    // The book lives in another folder; the operator opens it through a link (and a link to
    // that link, relative), as shared set-ups do.
    QDir(dir.path()).mkdir(QStringLiteral("books"));
    // The book sits in books/, with link.xlsx pointing to it and link2.xlsx pointing to link.xlsx;
    // both targets are relative to the link's own folder.
    const QString target = dir.file(QStringLiteral("books/instruction.xlsx"));
    QFile::copy(Fixture("instruction.xlsx"), target);
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString link = dir.file(QStringLiteral("link.xlsx")), link2 = dir.file(QStringLiteral("link2.xlsx"));
    ASSERT_EQ(symlink("books/instruction.xlsx", QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(symlink("link.xlsx", QFile::encodeName(link2).constData()), 0);

    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, link2);
    ASSERT_NE(book, nullptr) << app->ErrMsg().toStdString();
    book->Worksheet(1)->SetValue(2, 1, 42.0);
    // The save follows link2 to link and on to books/instruction.xlsx, and writes the file at the
    // end of the chain.
    ASSERT_TRUE(app->SaveWorkbook(book)) << app->ErrMsg().toStdString();

    // Both links remain links; QFile::symLinkTarget gives link2's target as the absolute path of
    // link.xlsx.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(link2).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(link2), link);
    EXPECT_EQ(WorkbookReader::Read(target)->Worksheet(1)->Value(2, 1), QVariant(42.0));
    // Nothing left beside the links, and the book keeps the name it was opened by.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System),
              (QStringList{QStringLiteral("link.xlsx"), QStringLiteral("link2.xlsx")}));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("books"))).entryList(QDir::Files),
              QStringList{QStringLiteral("instruction.xlsx")});
    EXPECT_EQ(book->FullName(), link2);

    // A link to where no file is yet gets the new book there.
    const QString dangling = dir.file(QStringLiteral("new.xlsx"));
    // books/new.xlsx does not exist yet, so this link dangles.
    ASSERT_EQ(symlink("books/new.xlsx", QFile::encodeName(dangling).constData()), 0);
    ASSERT_TRUE(app->SaveWorkbookAs(book, dangling)) << app->ErrMsg().toStdString();
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(WorkbookReader::Read(dir.file(QStringLiteral("books/new.xlsx")))->Worksheet(1)->Value(2, 1),
              QVariant(42.0));

    // A loop of links is refused with the name the operator gave.
    const QString loop = dir.file(QStringLiteral("loop.xlsx"));
    // The link points to itself, so following it never ends; the save refuses and names loop.xlsx.
    ASSERT_EQ(symlink("loop.xlsx", QFile::encodeName(loop).constData()), 0);
    EXPECT_FALSE(app->SaveWorkbookAs(book, loop));
    EXPECT_NE(app->ErrMsg().indexOf(loop + QStringLiteral(" に保存できません。シンボリックリンク")), -1)
        << app->ErrMsg().toStdString();
}

// The .xls fixture with one record changed: `at` is a record's offset in the file.
QString XlsWithRecord(const TempDir& dir, const char* name, qsizetype at, const QByteArray& record) {
    QByteArray bytes = FixtureBytes("instruction.xls");
    bytes.replace(at, record.size(), record);
    return dir.write(QString::fromUtf8(name), bytes);
}

// Writes each value as two bytes, low byte first: 518 gives 0x06 then 0x02.
QByteArray U16s(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return out;
}

TEST(ReadXls, damagedOrUnreadable_isToldApartAndNeverReachesTheApplication) {
    TempDir dir;
    // In the fixture (xlwt's BIFF8): a LABELSST cell record at 1837 and an RK one at 2011 (14
    // bytes each with their headers), the CODEPAGE record at 664.
    struct Case {
        const char* name;
        QString path;
        QString reason; // after "(file: "
    };
    // Each patch is exactly as long as the record it overwrites: seven 16-bit values (14 bytes)
    // for the cell records, and three (6 bytes) for CODEPAGE.
    const Case cases[] = {
        // A BLANK cell whose length says 518: the records after it are read out of step.
        {"blank_518", XlsWithRecord(dir, "blank.xls", 2011, U16s({0x0201, 518, 2, 2, 0, 0x00E2, 0})),
         QStringLiteral("ファイルが壊れています: ストリームの 1499 バイト目のセルのレコード BLANK の長さが 518 バイトです "
                        "(正しくは 6 バイト)")},
        // A MULBLANK record (of variable length, which the structure check leaves to the library)
        // swallowing the records after it: freexl 1.0.6 dies of SIGSEGV on it, in its own process.
        {"library_crash", XlsWithRecord(dir, "crash.xls", 1837, U16s({0x00BE, 319, 0, 0, 17, 0x00E2, 0})),
         QStringLiteral("xls を読むライブラリー (freexl) がこのブックを読めませんでした: 異常終了しました (")},
        // A well-formed book in a code page the library does not know.
        {"unknown_code_page", XlsWithRecord(dir, "codepage.xls", 664, U16s({0x0042, 2, 0x7FFF})),
         QStringLiteral("xls を読むライブラリー (freexl) がこのブックを読めませんでした: 理由を示さずに")},
    };
    // Each file must fail with the format error and a description of the form "message (path:
    // reason". The three reasons tell apart a record the structure check finds wrong, the library
    // ending abnormally in its own process, and the library refusing without saying why.
    for (const Case& c : cases) {
        try {
            WorkbookReader::Read(c.path);
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::InvalidFileFormat) << c.name;
            EXPECT_TRUE(e.description().startsWith(
                QStringLiteral("ファイル形式が不正です。 (%1: %2").arg(c.path, c.reason)))
                << c.name << ": " << e.description().toStdString();
        }
    }
    // The fixture itself still reads.
    EXPECT_EQ(Dump(WorkbookReader::Read(Fixture("instruction.xls"))->Worksheet(1)), kInstructionTable);
}

// The <c> elements of a sheet part by reference, as they stand in the part.
std::map<std::string, std::string> CellElements(const std::string& xml) {
    std::map<std::string, std::string> out;
    for (size_t at = xml.find("<c r=\""); at != std::string::npos; at = xml.find("<c r=\"", at)) {
        const size_t q = xml.find('"', at + 6), gt = xml.find('>', at);
        const size_t end = xml[gt - 1] == '/' ? gt + 1 : xml.find("</c>", at) + 4;
        out[xml.substr(at + 6, q - at - 6)] = xml.substr(at, end - at);
        at = end;
    }
    return out;
}

// The copy takes the file name without its corpus/ folder.
QString CopyOfCorpus(const TempDir& dir, const char* name) {
    const QString path = dir.file(QFileInfo(QString::fromUtf8(name)).fileName());
    QFile::copy(Fixture(name), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// A save of a book with shared formulas (filled down, one group with anchored references), a
// formula never calculated and error cells: the edited cells are written anew, every other cell
// stays as the file held it; a group whose first cell was overwritten keeps its formulas, each
// written out in its own cell.
TEST(SaveXlsx, sharedFormulasFormulaOnlyCellsAndErrors_keptAsTheFileHeldThem) {
    struct Case {
        const char* name;
        int row, column;
        QVariant value;
        std::map<std::string, std::string> changed; // ref -> the element now ("" : gone)
    };
    // Writing into a group cell that is not its first replaces only that cell. Overwriting C2, the
    // group's first cell, writes C3 to C5 each as its own formula shifted from C2's, with its
    // cached value. Emptying F2 removes its element and gives F3 and F4 their own formulas, with
    // the $ parts fixed. E3's error is replaced by an inline string.
    const Case cases[] = {
        {"other_cell", 5, 1, 5.0, {{"A5", R"(<c r="A5"><v>5</v></c>)"}}},
        {"cell_of_a_group", 4, 3, 0.0, {{"C4", R"(<c r="C4"><v>0</v></c>)"}}},
        {"first_cell_of_a_group",
         2,
         3,
         100.0,
         {{"C2", R"(<c r="C2"><v>100</v></c>)"},
          {"C3", R"(<c r="C3"><f>A3+B3</f><v>22</v></c>)"},
          {"C4", R"(<c r="C4"><f>A4+B4</f><v>33</v></c>)"},
          {"C5", R"(<c r="C5"><f>A5+B5</f><v>44</v></c>)"}}},
        {"first_cell_of_an_anchored_group_emptied",
         2,
         6,
         QVariant(),
         {{"F2", ""},
          {"F3", R"(<c r="F3"><f>$A$2*B3+SUM(A$2:A3)</f><v>23</v></c>)"},
          {"F4", R"(<c r="F4"><f>$A$2*B4+SUM(A$2:A4)</f><v>36</v></c>)"}}},
        {"error_cell_overwritten", 3, 5, QStringLiteral("x"), {{"E3", R"(<c r="E3" t="inlineStr"><is><t xml:space="preserve">x</t></is></c>)"}}},
    };
    const std::string part = "xl/worksheets/sheet1.xml";
    const std::map<std::string, std::string> before =
        CellElements(ZipPackage(Fixture("corpus/minimal_zipfile.xlsx")).Read(part));
    // The fixture's sheet holds 21 cell elements.
    ASSERT_EQ(before.size(), 21u);
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = CopyOfCorpus(dir, "corpus/minimal_zipfile.xlsx");
        auto book = WorkbookReader::Read(path);
        book->Worksheet(1)->SetValue(c.row, c.column, c.value);
        WorkbookWriter::Save(*book, path);

        const std::map<std::string, std::string> after = CellElements(ZipPackage(path).Read(part));
        // Every element the fixture held must be unchanged unless the case lists it, where ""
        // means the element is gone.
        for (const auto& [ref, element] : before) {
            const auto changed = c.changed.find(ref);
            const std::string expected = changed == c.changed.end() ? element : changed->second;
            const auto found = after.find(ref);
            EXPECT_EQ(found == after.end() ? std::string() : found->second, expected) << c.name << ": " << ref;
        }
        // The save must add no cell the fixture lacked.
        for (const auto& [ref, element] : after)
            EXPECT_TRUE(before.count(ref)) << c.name << ": a new cell " << element;

        // Read back, the formulas and values are where they were.
        auto back = WorkbookReader::Read(path);
        const CWorksheet* s = back->Worksheet(1);
        // Values are not recalculated: C5 keeps 44 even in the case that sets A5 to 5.
        EXPECT_EQ(s->Formula(2, 4), QStringLiteral("SUM(A2:B5)")) << c.name;
        EXPECT_EQ(s->Value(2, 5), QVariant(QStringLiteral("#N/A"))) << c.name;
        EXPECT_EQ(s->Value(5, 3), QVariant(44.0)) << c.name;
        // The edited cell reads back as it was set, as an empty QVariant for the emptied F2.
        EXPECT_EQ(s->Value(c.row, c.column), c.value) << c.name;
    }
}

// A book libxlsxwriter wrote (formulas with their results, a boolean, a date, a chart on a
// drawing, a defined name, a second sheet), one cell edited and saved: every other part is
// byte for byte what it was, and so is the sheet around the edited cell.
TEST(SaveXlsx, bookWithAChartFromLibxlsxwriter_editedCell_everythingElseUnchanged) {
    TempDir dir;
    const QString path = CopyOfCorpus(dir, "corpus/xlsxwriter_chart.xlsx");
    auto book = WorkbookReader::Read(path);
    book->Worksheet(1)->SetValue(3, 2, -3.5);
    WorkbookWriter::Save(*book, path);

    ZipPackage before(Fixture("corpus/xlsxwriter_chart.xlsx")), after(path);
    // The entries must be the same and in the same order.
    EXPECT_EQ(after.Entries(), before.Entries());
    for (const std::string& part : before.Entries()) {
        if (part != "xl/worksheets/sheet1.xml") {
            EXPECT_EQ(after.Read(part), before.Read(part)) << part;
        }
    }
    const std::string was = before.Read("xl/worksheets/sheet1.xml"), now = after.Read("xl/worksheets/sheet1.xml");
    // The sheet part matches up to <sheetData> and from </sheetData> on; inside it only B3
    // changed, written as a plain value.
    EXPECT_EQ(now.substr(0, now.find("<sheetData>")), was.substr(0, was.find("<sheetData>")));
    EXPECT_EQ(now.substr(now.find("</sheetData>")), was.substr(was.find("</sheetData>")));
    auto cellsWere = CellElements(was);
    cellsWere["B3"] = R"(<c r="B3"><v>-3.5</v></c>)";
    EXPECT_EQ(CellElements(now), cellsWere);
    auto back = WorkbookReader::Read(path);
    // The formula in C3 that uses B3 keeps its text.
    EXPECT_EQ(back->Worksheet(1)->Formula(3, 3), QStringLiteral("A3+B3"));
    EXPECT_EQ(back->Worksheet(1)->Value(3, 2), QVariant(-3.5));
}

// A renamed sheet named in other sheets' formulas, in a defined name of another sheet's scope,
// in a text that only looks like a reference and beside a sheet whose name ends like it; a sheet
// added before it moves the sheet-scoped name's index with its sheet.
TEST(SaveXlsx, sheetRenamedAndOneAddedBeforeIt_formulasAndScopedNamesFollow) {
    TempDir dir;
    const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string other =
        "<worksheet " + ns + "><sheetData><row r=\"1\">"
        R"(<c r="A1"><f>Data!A2*2</f><v>2</v></c><c r="B1"><f>'Data'!A3+MyData!A1</f><v>3</v></c>)"
        R"(<c r="C1" t="str"><f>"Data!A1"&amp;Data!A1</f><v>x</v></c></row></sheetData></worksheet>)";
    // Three sheets: Data (sheetId 1, rId1), Other (sheetId 4) and MyData (sheetId 2). The defined
    // name pts has localSheetId 1, counted from 0, so it belongs to Other while it refers to Data.
    // Other's cells name Data bare and quoted, name MyData, and hold "Data!A1" as text in quotes.
    const QString path = MakeZip(
        dir.file(QStringLiteral("rename.xlsx")),
        {{"[Content_Types].xml",
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
         {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                         R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
         {"xl/workbook.xml",
          "<workbook " + ns + R"(><bookViews><workbookView activeTab="1"/></bookViews><sheets>)"
          R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="4" r:id="rId2"/>)"
          R"(<sheet name="MyData" sheetId="2" r:id="rId3"/></sheets><definedNames>)"
          R"(<definedName name="pts" localSheetId="1">Data!$A$1:$A$3</definedName></definedNames></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet1.xml"/>)"
          R"(<Relationship Id="rId2" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet2.xml"/>)"
          R"(<Relationship Id="rId3" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet3.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml", "<worksheet " + ns + R"(><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>)"},
         {"xl/worksheets/sheet2.xml", other},
         {"xl/worksheets/sheet3.xml", "<worksheet " + ns + "><sheetData/></worksheet>"}});
    auto book = WorkbookReader::Read(path);
    // Data becomes "座標 1", which formulas must quote because of its blank.
    book->FindWorksheet(QStringLiteral("Data"))->SetName(QStringLiteral("座標 1"));
    book->SetActiveSheet(book->Worksheet(1));
    // New goes before the first sheet, which moves Other from index 1 to index 2.
    book->AddWorksheet(QStringLiteral("New")); // before the first
    WorkbookWriter::Save(*book, path);

    ZipPackage saved(path);
    const std::map<std::string, std::string> cells = CellElements(saved.Read("xl/worksheets/sheet2.xml"));
    // Both the bare and the quoted Data become quoted. MyData, which only ends like Data, and the
    // text in quotes stay as they were.
    EXPECT_EQ(cells.at("A1"), R"(<c r="A1"><f>'座標 1'!A2*2</f><v>2</v></c>)");
    EXPECT_EQ(cells.at("B1"), R"(<c r="B1"><f>'座標 1'!A3+MyData!A1</f><v>3</v></c>)");
    EXPECT_EQ(cells.at("C1"), R"(<c r="C1" t="str"><f>"Data!A1"&amp;'座標 1'!A1</f><v>x</v></c>)");
    const std::string workbook = saved.Read("xl/workbook.xml");
    // The scoped name's index follows Other to 2.
    EXPECT_NE(workbook.find(R"(<definedName name="pts" localSheetId="2">'座標 1'!$A$1:$A$3</definedName>)"),
              std::string::npos)
        << workbook;
    EXPECT_NE(workbook.find(R"(<workbookView activeTab="2"/>)"), std::string::npos) << workbook;
    // New gets sheetId 5, one past the highest id 4, and rId4, the next relationship id.
    EXPECT_NE(workbook.find(R"(<sheets><sheet name="New" sheetId="5" r:id="rId4"/><sheet name="座標 1" sheetId="1")"),
              std::string::npos)
        << workbook;
    auto back = WorkbookReader::Read(path);
    ASSERT_EQ(back->WorksheetsCount(), 4);
    EXPECT_EQ(back->Worksheet(1)->Name(), QStringLiteral("New"));
    EXPECT_EQ(back->Worksheet(2)->Name(), QStringLiteral("座標 1"));
    // Other is now the third sheet, and its formula reads back with the new name.
    EXPECT_EQ(back->Worksheet(3)->Formula(1, 1), QStringLiteral("'座標 1'!A2*2"));
}

// ---- Packages as other writers make them ----

quint32 Crc32(const std::string& data) {
    // A bitwise CRC-32 as zip uses it: start at all ones, shift each byte in bit by bit, and
    // invert at the end. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
    // so the polynomial is XORed in without a branch.
    quint32 crc = 0xFFFFFFFFu;
    for (const unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip package in the zip64 form throughout, as streaming writers make it whatever the size:
// each entry's sizes and offset in zip64 extra fields, the 32-bit fields all ones, the zip64
// end of the central directory and its locator before the classic end record.
QString Zip64Package(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    // out holds the local headers with their data; central holds the central directory entries,
    // which are appended after the last entry.
    std::string out, central;
    // u16, u32 and u64 append values little-endian, each built from two halves of the next smaller
    // size.
    const auto u16 = [](std::string& s, quint64 v) { s.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); };
    const auto u32 = [&](std::string& s, quint64 v) { u16(s, v & 0xFFFF), u16(s, (v >> 16) & 0xFFFF); };
    const auto u64 = [&](std::string& s, quint64 v) { u32(s, v & 0xFFFFFFFFu), u32(s, v >> 32); };
    for (const auto& [name, data] : parts) {
        // Each entry's offset is where its local header starts, and it is recorded later in the
        // entry's central record.
        const quint64 offset = out.size();
        const quint32 crc = Crc32(data);
        std::string local;
        // Flags and method are zero, so the data is stored as is and both sizes are the data's
        // length.
        u32(local, 0x04034b50), u16(local, 45), u16(local, 0), u16(local, 0), u32(local, 0), u32(local, crc);
        // The extra field length of 20 is its 4-byte header plus two 8-byte sizes.
        u32(local, 0xFFFFFFFFu), u32(local, 0xFFFFFFFFu), u16(local, name.size()), u16(local, 20);
        local += name;
        u16(local, 1), u16(local, 16), u64(local, data.size()), u64(local, data.size());
        out += local + data;
        u32(central, 0x02014b50), u16(central, 45), u16(central, 45), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, crc), u32(central, 0xFFFFFFFFu), u32(central, 0xFFFFFFFFu);
        // In the central entry the extra field is 28 long: its 4-byte header plus three 8-byte
        // values, the two sizes and the local header's offset.
        u16(central, name.size()), u16(central, 28), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, 0xFFFFFFFFu);
        central += name;
        u16(central, 1), u16(central, 24), u64(central, data.size()), u64(central, data.size()), u64(central, offset);
    }
    const quint64 centralAt = out.size(), zip64EndAt = centralAt + central.size();
    out += central;
    // The zip64 end record's size field, 44, counts the fields after it: 2 + 2 + 4 + 4 + 8 + 8 + 8
    // + 8 bytes.
    u32(out, 0x06064b50), u64(out, 44), u16(out, 45), u16(out, 45), u32(out, 0), u32(out, 0);
    u64(out, parts.size()), u64(out, parts.size()), u64(out, central.size()), u64(out, centralAt);
    // The locator gives the offset of the zip64 end record.
    u32(out, 0x07064b50), u32(out, 0), u64(out, zip64EndAt), u32(out, 1);
    // The classic end record has its counts, directory size and offset all set to ones, so a
    // reader must take them from the zip64 record.
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, 0xFFFF), u16(out, 0xFFFF);
    u32(out, 0xFFFFFFFFu), u32(out, 0xFFFFFFFFu), u16(out, 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out.data(), qint64(out.size()));
    return path;
}

TEST(ReadXlsx, zip64Package_readsEditsAndSaves) {
    TempDir dir;
    ZipPackage original(Fixture("instruction.xlsx"));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& name : original.Entries())
        parts.emplace_back(name, original.Read(name));
    const QString path = Zip64Package(dir.file(QStringLiteral("zip64.xlsx")), parts);
    auto book = WorkbookReader::Read(path);
    EXPECT_EQ(Dump(book->FindWorksheet(QStringLiteral("座標指示"))), kInstructionTable);
    book->Worksheet(1)->SetValue(3, 3, QStringLiteral("追加"));
    // Saved over the zip64 file, the book reads back with the edit, and sheet2.xml, which the edit
    // did not touch, is byte for byte the fixture's.
    WorkbookWriter::Save(*book, path);
    EXPECT_EQ(WorkbookReader::Read(path)->Worksheet(1)->Value(3, 3), QVariant(QStringLiteral("追加")));
    EXPECT_EQ(ZipPackage(path).Read("xl/worksheets/sheet2.xml"), original.Read("xl/worksheets/sheet2.xml"));
}

// .xls values the library does not give: formulas' saved results (xlwt saves none; the fixture's
// two FORMULA records at 2437 and 2492 get one; a text result follows its FORMULA in a STRING), BOOLERR booleans and errors (the three LABELSST
// records of the header at 1837 become two BOOLERR and a NUMBER of the same length).
TEST(ReadXls, formulaResultsBooleansAndErrors_readAsWhatTheyAre) {
    // Builds the eight raw bytes that overwrite a FORMULA record's result, 10 bytes into the
    // record.
    const auto formulaResult = [](std::initializer_list<int> bytes) {
        QByteArray b;
        for (int v : bytes)
            b.append(char(v));
        return b;
    };
    // 6.0 as its eight bytes, in the machine's own order.
    QByteArray six(8, 0);
    const double d = 6.0;
    std::memcpy(six.data(), &d, 8);
    // The STRING record's length, 16, counts the 2-byte text length 13, one zero byte, and the 13
    // characters of "formula text!".
    const QByteArray string = U16s({0x0207, 16, 13}) + QByteArray(1, 0) + QByteArray("formula text!");
    // Two records of 4 + 6 + 2 = 12 bytes and one of 4 + 6 + 8 = 18 bytes make 42, the length of
    // the three 14-byte records they overwrite.
    QByteArray header = U16s({0x0205, 8, 0, 0, 0x11}) + QByteArray("\x01\x00", 2) +
                        U16s({0x0205, 8, 0, 1, 0x11}) + QByteArray("\x2A\x01", 2) +
                        U16s({0x0203, 14, 0, 2, 0x11});
    const double half = 1.5;
    header += QByteArray(reinterpret_cast<const char*>(&half), 8);
    struct Case {
        const char* name;
        std::vector<std::pair<qsizetype, QByteArray>> patches;
        const char* sheet;
        QString expected;
    };
    // In formula_numbers both formula cells read 6, the patched result, while A1 keeps its plain
    // 2.
    const Case cases[] = {
        {"formula_numbers", {{2437 + 10, six}, {2492 + 10, six}}, "数式", QStringLiteral("R1C1=n:2\nR1C2=n:6\nR2C2=n:6\n")},
        {"formula_boolean_and_error",
         {{2437 + 10, formulaResult({1, 0, 1, 0, 0, 0, 0xFF, 0xFF})},
          {2492 + 10, formulaResult({2, 0, 0x07, 0, 0, 0, 0xFF, 0xFF})}},
         "数式",
         QStringLiteral("R1C1=n:2\nR1C2=b:true\nR2C2=s:#DIV/0!\n")},
        // The ROW record after the first FORMULA (at 2472, as long) becomes the STRING record
        // its text result needs.
        {"formula_text", {{2437 + 10, formulaResult({0, 0, 0, 0, 0, 0, 0xFF, 0xFF})}, {2472, string}}, "数式",
         QStringLiteral("R1C1=n:2\nR1C2=s:formula text!\n")},
        {"boolerr_cells", {{1837, header}}, "座標指示",
         QStringLiteral("R1C1=b:true\nR1C2=s:#N/A\nR1C3=n:1.5\n")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        QByteArray bytes = FixtureBytes("instruction.xls");
        for (const auto& [at, record] : c.patches)
            bytes.replace(at, record.size(), record);
        auto book = WorkbookReader::Read(dir.write(QStringLiteral("values.xls"), bytes));
        const CWorksheet* sheet = book->FindWorksheet(QString::fromUtf8(c.sheet));
        ASSERT_NE(sheet, nullptr) << c.name;
        // startsWith is used because the rest of the sheet follows the patched cells.
        EXPECT_TRUE(Dump(sheet).startsWith(c.expected)) << c.name << ":\n" << Dump(sheet).toStdString();
    }
}

// ---- Books from other writers: each reads with the cells its writer put there ----

TEST(ReadCorpus, booksFromOtherWriters_readTheirCells) {
    // Serial numbers of 2022-06-15 and of 13:24:56.
    const double day = 44727, time = (13 * 3600 + 24 * 60 + 56) / 86400.0;
    // 13 × 3600 + 24 × 60 + 56 = 48296 seconds of the day's 86400. The expected texts build such
    // values with QVariant(...).toString(), the conversion Dump uses, so they match its printed
    // form exactly.
    struct Case {
        const char* file;
        const char* sheet;
        QString expected;
    };
    const Case cases[] = {
        {"corpus/xlsxwriter_chart.xlsx", "座標指示",
         QStringLiteral("R1C1=s:X軸(mm)\nR1C2=s:Y軸(mm)\nR1C3=s:和\nR1C4=s:済\nR1C5=s:日時\n"
                        "R2C1=n:0\nR2C2=n:0\nR2C3=n:0\nR2C4=b:true\nR2C5=n:%1\n"
                        "R3C1=n:1.25\nR3C2=n:-2.5\nR3C3=n:-1.25\nR4C1=n:2.5\nR4C2=n:10\nR4C3=n:12.5\n"
                        "R5C1=n:3\nR5C2=n:4.75\nR5C3=n:7.75\n")
             .arg(QVariant(day + time).toString())},
        {"corpus/xlsxwriter_chart.xlsx", "メモ", QStringLiteral("R2C2=s:メモ\n")},
        {"corpus/minimal_zipfile.xlsx", "Data",
         QStringLiteral("R1C1=s:X\nR1C2=s:Y\nR1C3=s:X+Y\nR2C1=n:1\nR2C2=n:10\nR2C3=n:11\nR2C5=s:#N/A\nR2C6=n:11\n"
                        "R3C1=n:2\nR3C2=n:20\nR3C3=n:22\nR3C5=s:#DIV/0!\nR3C6=n:23\n"
                        "R4C1=n:3\nR4C2=n:30\nR4C3=n:33\nR4C6=n:36\nR5C1=n:4\nR5C2=n:40\nR5C3=n:44\n")},
        {"corpus/dates.ods", "日時",
         QStringLiteral("R1C1=n:%1\nR1C2=n:%2\nR1C3=n:%3\nR2C1=b:false\nR2C2=n:0.125\nR2C3=s:二行の\n指示\nR2C4=n:%4\n")
             .arg(QVariant(day).toString(), QVariant(time).toString(), QVariant(day + time).toString(),
                  QVariant(1.5 + 0.5 / 86400).toString())},
        {"instruction.xls", "座標指示", kInstructionTable}, // python3-xlwt
    };
    for (const Case& c : cases) {
        auto book = WorkbookReader::Read(Fixture(c.file));
        const CWorksheet* sheet = book->FindWorksheet(QString::fromUtf8(c.sheet));
        ASSERT_NE(sheet, nullptr) << c.file << " " << c.sheet;
        EXPECT_EQ(Dump(sheet), c.expected) << c.file << " " << c.sheet;
    }
    // The minimal book's formulas in D2 and C2 keep their text.
    auto minimal = WorkbookReader::Read(Fixture("corpus/minimal_zipfile.xlsx"));
    EXPECT_EQ(minimal->Worksheet(1)->Formula(2, 4), QStringLiteral("SUM(A2:B5)"));
    EXPECT_EQ(minimal->Worksheet(1)->Formula(2, 3), QStringLiteral("A2+B2"));
}

// ---- Files whose cost is not bounded by their content: far cells, repeat counts, zip bombs ----

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 6; // the sanitizer tree: its shadow memory and quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang signals the sanitizer through __has_feature rather than through __SANITIZE_ADDRESS__.
constexpr int kSlowdown = 6;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

struct ChildOutcome {
    bool finished = false; // within the deadline
    int status = 0;        // of waitpid
    long peakKB = 0;       // the child's peak resident memory (wait4)
    double seconds = 0;
    std::string report;    // what the child wrote
};

// Runs `work` in a forked child with a deadline, as a file the application opens could take
// this process down; the child writes its report to `fd` and ends with _exit.
ChildOutcome RunInChild(const std::function<std::string()>& work, int deadlineSeconds) {
    // The child reports through a pipe. The parent reads until end of file or the deadline, reaps
    // the child, and kills it if it is still running.
    ChildOutcome out;
    int pipeFd[2];
    // O_CLOEXEC keeps the pipe out of any program the child might start.
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return out;
    }
    // Timed from before the fork, so seconds include starting the child.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // In the child, errors from work become the report rather than leaving the child. A refusal
    // reads "refused <number> <description>", and any other standard exception reads "exception
    // <what>".
    if (pid == 0) {
        close(pipeFd[0]);
        std::string report;
        try {
            report = work();
        } catch (const VbError& e) {
            report = "refused " + std::to_string(e.number()) + " " + e.description().toStdString();
        } catch (const std::exception& e) {
            report = std::string("exception ") + e.what();
        }
        // A short write is continued; a failed write ends the report.
        for (size_t done = 0; done < report.size();) {
            const ssize_t n = write(pipeFd[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // _exit skips destructors, atexit handlers and stdio flushing, so the child runs none of
        // the test framework's teardown it inherited.
        _exit(0);
    }
    // The parent closes its copy of the write end, so read() returns 0 once the child has exited.
    close(pipeFd[1]);
    const auto deadline = start + std::chrono::seconds(deadlineSeconds);
    char buf[4096];
    // A poll that times out or is interrupted loops back, where the time left decides whether to
    // go on.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipeFd[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        const ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break; // the child is done
        out.report.append(buf, size_t(n));
    }
    close(pipeFd[0]);
    rusage usage{};
    pid_t done = 0;
    // Reaps the child without blocking, checking every 5 ms, until the deadline; past it, wait4 is
    // still tried once.
    while ((done = wait4(pid, &out.status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(5000);
    // A child still running at the deadline is killed and reaped, and finished stays false.
    if (done == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &out.status, 0, &usage);
    } else {
        out.finished = true;
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_maxrss is in kilobytes on Linux.
    out.peakKB = usage.ru_maxrss;
    return out;
}

// Opens the book and does what the plans and a save do with it: every filled cell, the current
// region around A1 and around the last filled cell, and for an .xlsx a save after one edit (by
// the package writer alone with `packageOnly`: no staging folder, no flush to the disk).
std::string OpenAndUse(const QString& path, const QString& savedAs, bool packageOnly = false) {
    std::unique_ptr<CWorkbook> book = WorkbookReader::Read(path);
    size_t filled = 0;
    for (int i = 1; i <= book->WorksheetsCount(); ++i) {
        const CWorksheet* sheet = book->Worksheet(i);
        // A sheet with no filled cells leaves both at 1, so both regions are taken around A1.
        int lastR = 1, lastC = 1;
        sheet->ForEachFilled([&](int r, int c) {
            ++filled;
            lastR = r;
            lastC = c;
        });
        // The results are unused: only their cost counts.
        sheet->CurrentRegion(1, 1);
        sheet->CurrentRegion(lastR, lastC);
    }
    // Only an .xlsx can be saved by patching, so only an .xlsx is edited and saved.
    if (book->SourceKind() == CWorkbook::Source::Xlsx) {
        book->Worksheet(1)->SetValue(1, 1, 7.0);
        if (packageOnly)
            XlsxPackagePatcher::Write(*book, savedAs);
        else
            WorkbookWriter::Save(*book, savedAs);
    }
    // The count covers every sheet. For far.xlsx, A1 and XFD1048576 plus the two cells of the
    // fixture's second sheet give "opened 4".
    return "opened " + std::to_string(filled);
}

// An .xlsx: the instruction fixture with its first sheet replaced by `sheetData` rows.
QString XlsxWithSheet(const TempDir& dir, const char* name, const std::string& rows,
                      const std::string& dimension = "") {
    // Copies every part of the fixture but sheet1.xml, which is rebuilt from `rows`, with a
    // dimension element only when one is given.
    ZipPackage original(Fixture("instruction.xlsx"));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& part : original.Entries())
        if (part != "xl/worksheets/sheet1.xml") parts.emplace_back(part, original.Read(part));
    parts.emplace_back("xl/worksheets/sheet1.xml",
                       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                           (dimension.empty() ? std::string() : "<dimension ref=\"" + dimension + "\"/>") +
                           "<sheetData>" + rows + "</sheetData></worksheet>");
    return MakeZip(dir.file(QString::fromUtf8(name)), parts);
}

// A package of only a mimetype and content.xml, with one table named 座標指示 holding `rows`.
QString OdsWithTable(const TempDir& dir, const char* name, const std::string& rows) {
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
        R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
        R"(<table:table table:name="座標指示">)" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    return MakeZip(dir.file(QString::fromUtf8(name)),
                   {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// Bijective base 26: 28 gives (27 % 26) = 1, which is 'B', then c = 27 / 26 = 1 gives 'A', so the
// result is "AB"; 16384 gives "XFD".
std::string ColumnName(int c) {
    std::string s;
    for (; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

struct HostileCase {
    const char* name;
    std::function<QString(const TempDir&)> make;
    const char* expect; // "opened N" or the start of the refusal's reason after the file
};

class HostileBook : public ::testing::TestWithParam<HostileCase> {};

// Each case must finish within 10 s and 256 MiB, both scaled by kSlowdown, whether the book opens
// or is refused.
TEST_P(HostileBook, opensOrIsRefusedWithin10sAnd256MB) {
    TempDir dir;
    const QString path = GetParam().make(dir);
    // Small on disk; the .csv past the cell limit needs two bytes a cell.
    ASSERT_LT(QFileInfo(path).size(), 10 << 20) << "the case should be small on disk";
    const ChildOutcome o =
        RunInChild([&] { return OpenAndUse(path, dir.file(QStringLiteral("saved.xlsx"))); }, 10 * kSlowdown);
    RecordProperty("peak_kb", std::to_string(o.peakKB));
    RecordProperty("seconds", std::to_string(o.seconds));
    ASSERT_TRUE(o.finished) << "still running after " << o.seconds << " s";
    ASSERT_TRUE(WIFEXITED(o.status)) << "the child died of signal " << WTERMSIG(o.status);
    // 256 × 1024 kilobytes is 256 MiB, in the unit ru_maxrss gives.
    EXPECT_LT(o.peakKB, 256L * 1024 * kSlowdown) << o.report;
    const std::string expect = GetParam().expect;
    if (expect.rfind("opened", 0) == 0) {
        // An "opened N" case must open and count exactly N filled cells.
        EXPECT_EQ(o.report, expect);
    } else {
        // The refusal names the file, then says why.
        const std::string lead = "refused 321 ";
        // RunInChild reports a VbError as "refused <number> ", and every refusal here must carry
        // 321.
        EXPECT_EQ(o.report.rfind(lead, 0), 0u) << o.report;
        // After the number comes the description, which holds the path, ": " and the reason the
        // case expects.
        EXPECT_NE(o.report.find(path.toStdString() + ": " + expect), std::string::npos) << o.report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileBook,
    ::testing::Values(
        HostileCase{"xlsx_value_at_XFD1048576_with_a_full_sheet_dimension",
                    [](const TempDir& d) {
                        return XlsxWithSheet(d, "far.xlsx",
                                             R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                             R"(<row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)",
                                             "A1:XFD1048576");
                    },
                    "opened 4"}, // and the fixture's second sheet
        HostileCase{"xlsx_last_row_filled_in_every_column",
                    [](const TempDir& d) {
                        // Row 1048576 holds every column from A to XFD, 16384 cells; the fixture's
                        // second sheet adds two more, making 16386.
                        std::string row = R"(<row r="1048576">)";
                        for (int c = 1; c <= 16384; ++c)
                            row += "<c r=\"" + ColumnName(c) + "1048576\"><v>" + std::to_string(c) + "</v></c>";
                        return XlsxWithSheet(d, "lastrow.xlsx", row + "</row>", "A1:XFD1048576");
                    },
                    "opened 16386"},
        HostileCase{"ods_a_million_repeated_rows",
                    [](const TempDir& d) {
                        // 1,000,000 repeated rows of one filled cell each.
                        return OdsWithTable(
                            d, "rows.ods",
                            R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell )"
                            R"(office:value-type="float" office:value="1"/></table:table-row>)");
                    },
                    "opened 1000000"},
        HostileCase{"ods_empty_rows_and_columns_repeated_to_the_end",
                    [](const TempDir& d) {
                        // 1048575 empty rows, then a row of 16383 empty cells and one value, so
                        // only XFD1048576 is filled.
                        return OdsWithTable(
                            d, "empty.ods",
                            R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell )"
                            R"(table:number-columns-repeated="16384"/></table:table-row><table:table-row>)"
                            R"(<table:table-cell table:number-columns-repeated="16383"/><table:table-cell )"
                            R"(office:value-type="float" office:value="3"/></table:table-row>)");
                    },
                    "opened 1"},
        HostileCase{"ods_repeat_counts_of_999999999_by_999999999",
                    [](const TempDir& d) {
                        // Both counts of 999999999 are refused; the message gives them cut to the
                        // sheet's 16,384 columns and 1,048,576 rows.
                        return OdsWithTable(
                            d, "bomb.ods",
                            R"(<table:table-row table:number-rows-repeated="999999999"><table:table-cell )"
                            R"(table:number-columns-repeated="999999999" office:value-type="string">)"
                            R"(<text:p>x<text:s text:c="999999999"/></text:p></table:table-cell></table:table-row>)");
                    },
                    "シート「座標指示」の 1 行目から 16,384 個のセルが 1,048,576 行繰り返されています"},
        HostileCase{"ods_text_spaces_repeated",
                    [](const TempDir& d) {
                        // 20,000 space elements of 1,000 each put 20,000,000 blanks into one cell,
                        // which still opens within the limits.
                        std::string spaces;
                        for (int i = 0; i < 20000; ++i)
                            spaces += R"(<text:s text:c="1000"/>)";
                        return OdsWithTable(d, "spaces.ods",
                                            R"(<table:table-row><table:table-cell office:value-type="string">)"
                                            R"(<text:p>)" +
                                                spaces + "</text:p></table:table-cell></table:table-row>");
                    },
                    "opened 1"},
        HostileCase{"csv_last_row_1048576",
                    [](const TempDir& d) {
                        // "1,2", then 1048574 empty lines, then a last line place that line in row
                        // 1 + 1048574 + 1 = 1048576; its two values and row 1's two make 4.
                        return d.write(QStringLiteral("far.csv"),
                                       "1,2\n" + QByteArray(1048574, '\n') + "3,,,,,,,,,,,,,,,,,,,,,,,,,,,4\n");
                    },
                    "opened 4"},
        HostileCase{"xlsx_sheet_part_expanding_past_the_limit",
                    [](const TempDir& d) {
                        // 65 << 20 = 68,157,440 blanks plus the wrapper's tags go past the
                        // part-size limit. The message gives the part's expanded size, which
                        // therefore starts with 68,157,5.
                        return XlsxWithSheet(d, "bomb.xlsx", std::string(65u << 20, ' '));
                    },
                    "部品 xl/worksheets/sheet1.xml は展開すると 68,157,5"},
        HostileCase{"xlsx_sheet_part_compressed_a_thousandfold",
                    [](const TempDir& d) {
                        // The case's name gives the compression ratio of 8 MiB of blanks; the
                        // expected text stops after the part name and leaves the figures open.
                        return XlsxWithSheet(d, "ratio.xlsx", std::string(8u << 20, ' '));
                    },
                    "部品 xl/worksheets/sheet1.xml は "},
        HostileCase{"ods_cells_past_the_limit",
                    [](const TempDir& d) {
                        // 300,000 rows × 20 cells = 6,000,000, past the 4,000,000-cell limit the
                        // message states.
                        return OdsWithTable(
                            d, "many.ods",
                            R"(<table:table-row table:number-rows-repeated="300000"><table:table-cell )"
                            R"(table:number-columns-repeated="20" office:value-type="float" office:value="1"/>)"
                            R"(</table:table-row>)");
                    },
                    "シート「座標指示」の 1 行目から 20 個のセルが 300,000 行繰り返されています (計 6,000,000 個、上限 4,000,000 個)"},
        HostileCase{"csv_cells_past_the_limit",
                    [](const TempDir& d) {
                        // Each row has 1001 cells (1000 "1," and a final "1"), and 4100 rows make
                        // 4,104,100 cells, past the limit. At 2,002 bytes a row the file stays
                        // near 8.2 MB.
                        QByteArray row;
                        for (int c = 0; c < 1000; ++c)
                            row += "1,";
                        row += "1\n";
                        return d.write(QStringLiteral("many.csv"), row.repeated(4100));
                    },
                    "セルが多すぎます (上限 4,000,000 個)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Fuzzing: mutations of real books through the readers and a save ----

// One to four edits of the kind that break parsers: a byte changed, set to a delimiter or a
// boundary value, a piece dropped, doubled or copied elsewhere.
std::string Mutated(std::string data, std::mt19937& rng) {
    // Between one and four edits; an empty input comes back unchanged.
    if (data.empty()) return data;
    // pick(n) gives 0 to n − 1, and 0 when n is 0.
    const auto pick = [&](size_t n) { return size_t(rng() % std::max<size_t>(n, 1)); };
    static const char kBytes[] = {'\0', '\xFF', '\x7F', '\x80', '<', '>', '"', '&', '/', '9', ':', '-', 'e'};
    for (int edits = 1 + int(rng() % 4); edits > 0 && !data.empty(); --edits) {
        // length is 1 to 64 but never runs past the end, so it is at most data.size() − at.
        const size_t at = pick(data.size()), length = 1 + pick(std::min<size_t>(64, data.size() - at));
        switch (rng() % 6) {
        case 0:
            // Flips one random bit.
            data[at] = char(data[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            data[at] = kBytes[pick(sizeof kBytes)];
            break;
        case 2:
            data.erase(at, length);
            break;
        case 3:
            // Case 3 doubles the piece in place; case 4 copies it to a random spot.
            data.insert(at, data.substr(at, length));
            break;
        case 4:
            data.insert(pick(data.size()), data.substr(at, length));
            break;
        default: // a number made large: counts, lengths, offsets
            // Sets up to four bytes to 0xFF or '9', which turns a binary or decimal number into a
            // large one.
            for (size_t i = at; i < std::min(data.size(), at + 4); ++i)
                data[i] = char(rng() % 2 ? '\xFF' : '9');
            break;
        }
    }
    return data;
}

// A mutant of a seed: a zip package mostly with one part changed and packed again (a flipped
// byte of compressed data only fails its checksum), else the file's bytes themselves.
void WriteMutant(const QString& seed, const QString& path, std::mt19937& rng) {
    QFile in(seed);
    in.open(QIODevice::ReadOnly);
    const QByteArray raw = in.readAll();
    std::string bytes(raw.constData(), size_t(raw.size()));
    // "PK" marks a zip package; the .xls and .csv seeds always take the raw branch.
    const bool zip = raw.startsWith("PK");
    // A zip seed has its raw bytes mutated one time in four. Otherwise one part is mutated and the
    // package rebuilt, so its checksums match and the reader meets the damage inside the part.
    if (!zip || rng() % 4 == 0) {
        bytes = Mutated(bytes, rng);
    } else {
        ZipPackage package(seed);
        std::vector<std::pair<std::string, std::string>> parts;
        for (const std::string& name : package.Entries())
            parts.emplace_back(name, package.Read(name));
        std::string& victim = parts[rng() % parts.size()].second;
        victim = Mutated(victim, rng);
        int err = 0;
        // `parts` outlives zip_close, which reads the buffers; the return below skips the raw
        // write.
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [name, data] : parts)
            zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
        zip_close(z);
        return;
    }
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes.data(), qint64(bytes.size()));
}

TEST(FuzzBooks, mutationsOfRealBooks_openOrAreRefusedWithoutCrashOrHang) {
    const char* seeds[] = {"instruction.xlsx", "instruction.ods", "instruction.xls", "instruction.csv",
                           "corpus/xlsxwriter_chart.xlsx", "corpus/minimal_zipfile.xlsx", "corpus/dates.ods"};
    // Per seed, a few tenths of a second (the sanitizer tree runs fewer, as slowly).
    const int kMutants = kSlowdown > 1 ? 12 : 30;
    // Each seed gets its own child and a single deadline for all of its mutants.
    for (size_t k = 0; k < std::size(seeds); ++k) {
        const char* seedName = seeds[k];
        TempDir dir;
        const QString seed = Fixture(seedName);
        const QString mutant = dir.file(QStringLiteral("mutant.") + QFileInfo(seed).suffix());
        const QString progress = dir.file(QStringLiteral("progress"));
        const ChildOutcome o = RunInChild(
            [&] {
                int opened = 0;
                for (int i = 0; i < kMutants; ++i) {
                    // Mutant i of seed k seeds its generator with k × 100003 + i, so any mutant
                    // can be made again from those two numbers.
                    std::mt19937 rng(std::uint32_t(k * 100003 + size_t(i)));
                    WriteMutant(seed, mutant, rng);
                    dir.write(QStringLiteral("progress"), QByteArray::number(i)); // names a crash's mutant
                    try {
                        // packageOnly: the .xlsx mutants are saved through the package writer
                        // alone.
                        OpenAndUse(mutant, dir.file(QStringLiteral("saved.xlsx")), true);
                        ++opened;
                    } catch (const VbError&) {
                    } catch (const std::exception&) {
                    }
                }
                return "done " + std::to_string(opened);
            },
            10 * kSlowdown);
        // After a crash or a timeout, the progress file names the mutant that was being opened.
        const std::string at = "after mutant " + dir.read(progress).toStdString() + " of " + seedName;
        ASSERT_TRUE(o.finished) << "still running " << at;
        ASSERT_TRUE(WIFEXITED(o.status)) << "the child died of signal " << WTERMSIG(o.status) << " " << at;
        EXPECT_EQ(o.report.rfind("done ", 0), 0u) << o.report << " " << at;
        EXPECT_LT(o.peakKB, 256L * 1024 * kSlowdown) << seedName;
        RecordProperty("seed_" + std::to_string(k), o.report + " in " + std::to_string(o.seconds) + " s");
    }
}

// A save whose staging folder cannot be made or written names the book and the folder, and the
// reason, not a bare "invalid path".
TEST(SaveStaging, failureInTheStagingFolder_namesTheBookAndTheFolder) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("instruction.xlsx"));
    QFile::copy(Fixture("instruction.xlsx"), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    struct Case {
        const char* name;
        std::function<void()> spoil; // run in the child before the save
        QString folder, reasonStart;
    };
    // spoil runs only in the child, so TMPDIR and the file-size limit never reach this process.
    // QDir::tempPath() in the second case is therefore this process's own.
    const Case cases[] = {
        // Where no folder can be made, even by root.
        {"no_staging_folder", [] { qputenv("TMPDIR", "/proc"); }, QStringLiteral("/proc"),
         QStringLiteral("に作業用のフォルダーを作れません (")},
        // A full disk, as the file-size limit plays it.
        {"write_fails",
         [] {
             // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of
             // killing the child; the soft limit is set to 1,000 bytes.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit rl{};
             ::getrlimit(RLIMIT_FSIZE, &rl);
             rl.rlim_cur = 1000;
             ::setrlimit(RLIMIT_FSIZE, &rl);
         },
         QDir::tempPath(), QStringLiteral("に新しいブックを書けませんでした (")},
    };
    for (const Case& c : cases) {
        const ChildOutcome o = RunInChild(
            [&] {
                std::unique_ptr<CWorkbook> book = WorkbookReader::Read(path);
                book->Worksheet(1)->SetValue(2, 1, 5.0);
                c.spoil();
                WorkbookWriter::Save(*book, path);
                return std::string("saved");
            },
            10 * kSlowdown);
        // The child must end on its own, with the failed save reported by RunInChild as a refusal.
        ASSERT_TRUE(o.finished && WIFEXITED(o.status)) << c.name;
        const QString report = QString::fromStdString(o.report);
        // The report names the book, the temporary folder and the reason, never only the generic
        // invalid-path text.
        EXPECT_TRUE(report.contains(path + QStringLiteral(" を保存できません。一時フォルダー ") + c.folder))
            << c.name << ": " << o.report;
        EXPECT_TRUE(report.contains(c.reasonStart)) << c.name << ": " << o.report;
        EXPECT_FALSE(report.contains(QStringLiteral("パス名が無効です"))) << c.name << ": " << o.report;
        // The book on disk still holds 0 in A2: the failed save left it as it was.
        EXPECT_EQ(WorkbookReader::Read(path)->Worksheet(1)->Value(2, 1), QVariant(0.0)) << c.name;
    }
}

} // namespace
