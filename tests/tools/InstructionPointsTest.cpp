// The points of the instruction-file helper and the books it writes.
#include "InstructionPoints.h"
#include "ExcelHelperCli.h"
#include "InstructionBookMaker.h"
#include "TempDir.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/WorkbookReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <cmath>

using InstructionPoints::Point;

namespace {

// Flattens the points to (x, y) pairs so a whole run compares with one EXPECT_EQ; z, t and dims
// are dropped, so only the plane is checked here.
std::vector<std::pair<double, double>> xy(const std::vector<Point>& points) {
    std::vector<std::pair<double, double>> out;
    for (const Point& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

using XY = std::vector<std::pair<double, double>>;

} // namespace

// Each Raster lists X0, X1, PX, Y0, Y1, PY and the serpentine flag, in the order the --raster help
// text gives them. For example, {0, 2, 1, 0, 1, 1, true} makes three columns on two rows, and its
// second row runs 2, 1, 0 back.
TEST(InstructionPoints, Raster_countsOrderAndEnds) {
    struct Case {
        const char* what;
        InstructionPoints::Raster r;
        XY expected;
    };
    // The comparisons are exact on doubles, so the decimal-pitch case needs 0.1, 0.2 and 0.3
    // exactly; adding 0.1 three times gives 0.30000000000000004 and would fail it. The falling
    // case steps X 3, 2, 1 and Y 2, 0 with positive pitches.
    const Case cases[] = {
        {"serpentine runs every other row back",
         {0, 2, 1, 0, 1, 1, true},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {"row by row starts every row at x0",
         {0, 2, 1, 0, 1, 1, false},
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {"a pitch that does not divide the range ends on the end",
         {0, 2.5, 1, 0, 0, 1, true},
         {{0, 0}, {1, 0}, {2, 0}, {2.5, 0}}},
        {"a falling range steps down",
         {3, 1, 1, 2, 0, 2, false},
         {{3, 2}, {2, 2}, {1, 2}, {3, 0}, {2, 0}, {1, 0}}},
        {"decimal pitches give the numbers one writes",
         {0, 0.3, 0.1, 0, 0, 1, true},
         {{0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}}},
        {"an empty range is one column", {5, 5, 1, 0, 2, 1, true}, {{5, 0}, {5, 1}, {5, 2}}},
        {"a pitch larger than the range gives both ends", {0, 1, 4, 0, 0, 1, true}, {{0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> points;
        QString error;
        // ASSERT stops at the first case that is refused, so the cases after it are not tried.
        ASSERT_TRUE(InstructionPoints::MakeRaster(c.r, points, &error))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(xy(points), c.expected) << c.what;
    }
}

// Ten rows of ten: even rows run from 0 up and odd rows run back, so row 9 ends at x = 0, and
// index 19 is the end of row 1, which also runs back to (0, 1).
TEST(InstructionPoints, Raster_tenByTenSerpentineEndsWhereItsLastRowStarted) {
    std::vector<Point> points;
    ASSERT_TRUE(InstructionPoints::MakeRaster({0, 9, 1, 0, 9, 1, true}, points, nullptr));
    ASSERT_EQ(points.size(), 100u);
    // The single point is wrapped in a vector so xy can be reused.
    EXPECT_EQ(xy({points.back()}), (XY{{0, 9}}));
    EXPECT_EQ(xy({points[19]}), (XY{{0, 1}}));
}

// Each maker must return false, set exactly the message given and leave its output empty.
TEST(InstructionPoints, Shapes_refuseWhatCannotBeMade) {
    struct Case {
        const char* what;
        std::function<bool(std::vector<Point>&, QString*)> make;
        QString message;
    };
    const Case cases[] = {
        {"zero X pitch",
         [](auto& p, auto* e) {
             return InstructionPoints::MakeRaster({0, 1, 0, 0, 1, 1, true}, p, e);
         },
         QStringLiteral("X のピッチは 0 より大きい値を指定してください。")},
        {"negative Y pitch",
         [](auto& p, auto* e) {
             return InstructionPoints::MakeRaster({0, 1, 1, 0, 1, -1, true}, p, e);
         },
         QStringLiteral("Y のピッチは 0 より大きい値を指定してください。")},
        {"not a number",
         [](auto& p, auto* e) {
             return InstructionPoints::MakeRaster({NAN, 1, 1, 0, 1, 1, true}, p, e);
         },
         QStringLiteral("数値を指定してください。")},
        {"a raster past a sheet's rows",
         [](auto& p, auto* e) {
             // 0 to 2000 at pitch 1 on both axes is 2001 × 2001 = 4,004,001 points, well over the
             // limit the message states.
             return InstructionPoints::MakeRaster({0, 2000, 1, 0, 2000, 1, true}, p, e);
         },
         QStringLiteral("点数が多過ぎます。最大点数は 1,048,575 点です。")},
        {"a line of one point",
         [](auto& p, auto* e) { return InstructionPoints::MakeLine(0, 0, 1, 1, 1, p, e); },
         QStringLiteral("点数は 2 以上を指定してください。")},
        {"a circle of no radius",
         [](auto& p, auto* e) { return InstructionPoints::MakeCircle(0, 0, 0, 4, 0, 360, p, e); },
         QStringLiteral("半径は 0 より大きい値を指定してください。")},
        {"a sweep past a turn",
         [](auto& p, auto* e) { return InstructionPoints::MakeCircle(0, 0, 1, 4, 0, 400, p, e); },
         QStringLiteral("角度範囲は -360 ～ 360 (0 を除く) の値を指定してください。")},
        {"a list line that is no number",
         [](auto& p, auto* e) { return InstructionPoints::ParseList(QStringLiteral("1\t2\n3\tx\n"), p, e); },
         QStringLiteral("2 行目: 数値ではありません: x")},
        {"an empty list",
         [](auto& p, auto* e) { return InstructionPoints::ParseList(QStringLiteral("\n \n"), p, e); },
         QStringLiteral("座標がありません。")},
    };
    for (const Case& c : cases) {
        // Starting with one point lets the empty() check show that a refused call clears its
        // output rather than leaving it as it was.
        std::vector<Point> points{Point{}};
        QString error;
        EXPECT_FALSE(c.make(points, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(points.empty()) << c.what;
    }
}

TEST(InstructionPoints, LineCircleAndList_pointsAndEnds) {
    std::vector<Point> points;
    // Three points over a span of (10, -5) step by half of it, which gives (5, -2.5) in the
    // middle.
    ASSERT_TRUE(InstructionPoints::MakeLine(0, 0, 10, -5, 3, points, nullptr));
    EXPECT_EQ(xy(points), (XY{{0, 0}, {5, -2.5}, {10, -5}}));

    // A whole turn does not repeat its first point; an arc includes both ends.
    ASSERT_TRUE(InstructionPoints::MakeCircle(1, 1, 2, 4, 0, 360, points, nullptr));
    // Centre (1, 1) and radius 2 at 0, 90, 180 and 270 degrees; the exact comparison needs these
    // to come out without rounding residue.
    EXPECT_EQ(xy(points), (XY{{3, 1}, {1, 3}, {-1, 1}, {1, -1}}));
    ASSERT_TRUE(InstructionPoints::MakeCircle(0, 0, 1, 3, 90, -180, points, nullptr));
    // Starting at 90 degrees, the sweep of -180 over three points steps by -90 through 0 to -90,
    // so a negative sweep turns clockwise.
    EXPECT_EQ(xy(points), (XY{{0, 1}, {1, 0}, {0, -1}}));

    // Pasted from a spreadsheet (tabs) or typed (commas, blanks), with 2 to 4 numbers a line.
    ASSERT_TRUE(
        InstructionPoints::ParseList(QStringLiteral("1\t2\r\n\r\n3, 4, 5\n-6 7.5 8 9\n"), points, nullptr));
    // The blank "\r\n" line is skipped, so four lines give three points.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(xy(points), (XY{{1, 2}, {3, 4}, {-6, 7.5}}));
    // dims counts the numbers on the line, and the fourth number of "-6 7.5 8 9" goes to t.
    EXPECT_EQ(points[1].dims, 3);
    EXPECT_EQ(points[1].z, 5);
    EXPECT_EQ(points[2].t, 9);
}

TEST(InstructionBook, Fill_headingsPointsAndCommandsOfEveryKthRow) {
    std::vector<Point> points;
    // Five points along X at 0, 1, 2, 3 and 4.
    ASSERT_TRUE(InstructionPoints::MakeLine(0, 0, 4, 0, 5, points, nullptr));
    // By the checks below, this point has x 4, y 0, z 7, t 8 and dims 4.
    points[4] = Point{4, 0, 7, 8, 4}; // a point that brings its own third and fourth values
    InstructionBookMaker::Options o;
    o.axes = 4;
    o.z = 1.5;
    o.command = QStringLiteral("W1");
    // With every = 2 the command lands on the 2nd and 4th points, which are sheet rows 3 and 5 ((i
    // + 1) % 2 == 0 for i = 1 and 3).
    o.every = 2;
    std::unique_ptr<CWorkbook> book = InstructionBookMaker::MakeBook(points, o);
    ASSERT_EQ(book->WorksheetsCount(), 1);
    CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(sheet, nullptr);
    const QStringList headings{QStringLiteral("X軸(ｍｍ)"), QStringLiteral("Y軸(ｍｍ)"),
                               QStringLiteral("Z軸(ｍｍ)"), QStringLiteral("θ軸(deg)"),
                               QStringLiteral("計測")};
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(sheet->Value(1, c + 1).toString(), headings[c]);
    ASSERT_EQ(sheet->HeaderRanges().size(), 1u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sheet->Value(i + 2, 1).toDouble(), i);
        // Points without their own z take o.z and points without their own θ take 0; the last
        // point keeps its 7 and 8.
        EXPECT_EQ(sheet->Value(i + 2, 3).toDouble(), i == 4 ? 7 : 1.5);
        EXPECT_EQ(sheet->Value(i + 2, 4).toDouble(), i == 4 ? 8 : 0);
        EXPECT_EQ(sheet->Value(i + 2, 5).toString(), (i + 1) % 2 == 0 ? QStringLiteral("W1") : QString())
            << i;
    }
    // The region from A1 is the heading row plus five points by four axes plus the command column.
    const CRange region = sheet->CurrentRegion(1, 1);
    EXPECT_EQ(region.Rows(), 6);
    EXPECT_EQ(region.Columns(), 5);
}

TEST(InstructionBook, Check_refusesAxisCountsTheStepPlanDoesNotRun) {
    InstructionBookMaker::Options o;
    o.axes = 3;
    EXPECT_EQ(InstructionBookMaker::Check(o), QStringLiteral("軸数は 2 または 4 を指定してください。"));
    o.axes = 2;
    // A name of only a blank counts as missing; the message numbers the axes from 1, so names[1]
    // is the second.
    o.names[1] = QStringLiteral(" ");
    EXPECT_EQ(InstructionBookMaker::Check(o), QStringLiteral("2 番目の軸の名前を指定してください。"));
}

// The command line as a script uses it: the book it writes reads back with the shape the Excel
// step plan asks for.
TEST(ExcelHelperCommandLine, WritesBooksThatReadBackWithTheirShape) {
    TempDir dir;
    struct Case {
        QStringList args;
        int rows;    // points
        int columns; // axes + command column
        double lastX, lastY;
    };
    const Case cases[] = {
        {{"--raster", "0", "10", "2", "0", "2", "2"}, 12, 3, 0, 2}, // serpentine: the second row runs back
        {{"--raster", "0", "10", "2", "0", "4", "2", "--row-by-row", "--axes", "4"}, 18, 5, 10, 4},
        {{"--line", "-1", "0", "1", "0", "5", "--command", "STOP"}, 5, 3, 1, 0},
        {{"--circle", "0", "0", "2", "8"}, 8, 3, std::sqrt(2.0), -std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        const QString file = dir.path() + QStringLiteral("/book.xlsx");
        // Removing the previous case's book keeps a failed run from passing on an old file.
        QFile::remove(file);
        QProcess p;
        p.start(QStringLiteral(TRELVO_EXCELHELPER_PATH), c.args + QStringList{QStringLiteral("--out"), file});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << c.args.join(' ').toStdString()
                                   << p.readAllStandardError().toStdString();
        std::unique_ptr<CWorkbook> book = WorkbookReader::Read(file);
        CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
        ASSERT_NE(sheet, nullptr) << c.args.join(' ').toStdString();
        const CRange region = sheet->CurrentRegion(1, 1);
        // One more row than points for the heading row.
        EXPECT_EQ(region.Rows(), c.rows + 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(region.Columns(), c.columns) << c.args.join(' ').toStdString();
        // The command column is last and carries the 計測 heading.
        EXPECT_EQ(sheet->Value(1, c.columns).toString(), QStringLiteral("計測"));
        EXPECT_NEAR(sheet->Value(c.rows + 1, 1).toDouble(), c.lastX, 1e-9) << c.args.join(' ').toStdString();
        EXPECT_NEAR(sheet->Value(c.rows + 1, 2).toDouble(), c.lastY, 1e-9) << c.args.join(' ').toStdString();
    }
}

// --out names the kind of file: a .csv is comma-separated text that reads back cell for cell as
// the .xlsx of the same points (CP932 where it holds every text and reads back as written, else
// UTF-8 with its mark); a name of another kind is refused instead of getting an .xlsx package.
TEST(ExcelHelperCommandLine, OutWritesTheKindItsNameSays) {
    TempDir dir;
    // Returns -1 if the helper does not finish within 60 seconds; otherwise returns its exit code
    // and puts its standard error into err.
    auto make = [&](const QStringList& args, const QString& out, QString* err) {
        QProcess p;
        p.start(QStringLiteral(TRELVO_EXCELHELPER_PATH), args + QStringList{QStringLiteral("--out"), out});
        if (!p.waitForFinished(60000)) return -1;
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    struct Case {
        const char* name;
        QStringList args;
        QString file;
        QByteArray starts; // the first bytes of the CSV
        bool note;         // the sheet's name is not the one the plan looks for
    };
    const Case cases[] = {
        {"Japanese headings, a command with a comma and quotes",
         {"--raster", "0", "0.3", "0.1", "-1e-5", "0", "1e-5", "--axes", "4", "--names", "X軸,Y軸,Z軸,θ軸",
          "--command", "MSG \"a,b\"", "--every", "2"},
         QStringLiteral("座標指示.csv"), Cp932File("\"X軸(ｍｍ)\",\"Y軸(ｍｍ)\""), false},
        {"a unit CP932 has no place for", {"--line", "0", "0", "1", "2", "3", "--units", "µm,µm"},
         QStringLiteral("micro.csv"), QByteArray("\xEF\xBB\xBF\"X軸(µm)\""), true},
        {"an upper-case extension", {"--circle", "1", "1", "2", "5", "--names", "ｽﾃｰｼﾞX,ｽﾃｰｼﾞY"},
         QStringLiteral("circle.CSV"), Cp932File("\"ｽﾃｰｼﾞX(ｍｍ)\""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same arguments are written once as .xlsx and once under the case's CSV name, and the
        // two are then compared cell by cell.
        const QString xlsx = dir.file(QStringLiteral("same.xlsx")), csv = dir.file(c.file);
        QString err;
        ASSERT_EQ(make(c.args, xlsx, &err), 0) << err.toStdString();
        ASSERT_EQ(make(c.args, csv, &err), 0) << err.toStdString();
        // The note about the file name must appear exactly when the CSV's base name differs from
        // the sheet name; only the first case is named after that sheet.
        EXPECT_EQ(err.contains(QStringLiteral("ファイル名を 座標指示.csv にしてください")), c.note) << err.toStdString();
        const QByteArray bytes = dir.read(c.file);
        EXPECT_TRUE(bytes.startsWith(c.starts)) << bytes.left(40).toStdString();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const std::unique_ptr<CWorkbook> fromXlsx = WorkbookReader::Read(xlsx), fromCsv = WorkbookReader::Read(csv);
        ASSERT_EQ(fromCsv->WorksheetsCount(), 1);
        const CWorksheet* a = fromXlsx->FindWorksheet(QStringLiteral("座標指示"));
        // A CSV's one sheet is named after the file's base name, so it is fetched by position, not
        // by 座標指示.
        const CWorksheet* b = fromCsv->Worksheet(1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(b->Name(), QFileInfo(c.file).completeBaseName());
        ASSERT_EQ(b->LastRow(), a->LastRow());
        ASSERT_EQ(b->LastColumn(), a->LastColumn());
        for (int r = 1; r <= a->LastRow(); ++r)
            for (int col = 1; col <= a->LastColumn(); ++col) {
                // Comparing Type as well makes numbers read back from the CSV as numbers, not as
                // text.
                EXPECT_EQ(b->Type(r, col), a->Type(r, col)) << r << "," << col;
                EXPECT_EQ(b->Value(r, col), a->Value(r, col)) << r << "," << col;
            }
    }

    // Any other name: refused, nothing written.
    for (const QString& name : {QStringLiteral("book.ods"), QStringLiteral("book.txt"), QStringLiteral("book")}) {
        SCOPED_TRACE(name.toStdString());
        QString err;
        EXPECT_EQ(make({QStringLiteral("--line"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                        QStringLiteral("1"), QStringLiteral("3")},
                       dir.file(name), &err),
                  1);
        // Standard error must be exactly the message, then the path, then one newline.
        EXPECT_EQ(err, QStringLiteral("保存できるのは .xlsx (Excel ブック) と .csv (コンマ区切り) のファイルです: ") +
                           dir.file(name) + QLatin1Char('\n'));
        EXPECT_FALSE(QFile::exists(dir.file(name)));
    }
}

// Status 1 is for values the makers refuse or a book that cannot be saved; status 2 is for a wrong
// command line and also prints the usage text.
TEST(ExcelHelperCommandLine, ExitStatusSaysWhatWentWrong) {
    TempDir dir;
    const QString file = dir.path() + QStringLiteral("/book.xlsx");
    struct Case {
        QStringList args;
        int status;
        QString err;
    };
    const Case cases[] = {
        {{"--raster", "0", "10", "0", "0", "4", "2", "--out", file},
         1,
         "X のピッチは 0 より大きい値を指定してください。"},
        {{"--raster", "0", "10", "2", "--out", file}, 2, "--raster の引数の数が正しくありません。"},
        {{"--line", "0", "0", "1", "1", "5"}, 2, "--out で保存先を指定してください。"},
        {{"--circle", "0", "0", "1", "4", "--out", file, "--bogus"}, 2, "不明な引数です: --bogus"},
        {{"--line", "0", "0", "1", "1", "5", "--out", dir.path() + QStringLiteral("/no/such/folder/b.xlsx")},
         1,
         ""},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(QStringLiteral(TRELVO_EXCELHELPER_PATH), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.status) << c.args.join(' ').toStdString() << err.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        if (c.status == 2) {
            EXPECT_TRUE(err.contains(QStringLiteral("usage: ExcelHelper"))) << err.toStdString();
        }
        // No case may leave a book at `file`, even the ones that name it with --out.
        EXPECT_FALSE(QFile::exists(file)) << "nothing written for " << c.args.join(' ').toStdString();
    }
    // --help exits with 0 and prints the usage to standard output, unlike the status-2 errors,
    // which print to standard error.
    QProcess help;
    help.start(QStringLiteral(TRELVO_EXCELHELPER_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput())
                    .contains(QStringLiteral("--raster X0 X1 PX Y0 Y1 PY")));
}
