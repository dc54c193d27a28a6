// trelvo-cli's teach against an RZ-80 and an RZ-40 played by trelvo-sim: a script drives the
// axes and records each point as a row of the sheet "座標指示", in a book whose other sheets stay.
#include "ScriptedDesktop.h"
#include "serial/CSimulatorProcess.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Every test looks the teaching sheet up by this one name, so the sheet found after a run is the
// sheet that teach wrote.
const QString kSheet = QStringLiteral("座標指示");

// Each test gets a new temporary directory, two simulators and a saved configuration. Every cli
// call starts a new trelvo-cli process, so nothing carries over between calls, such as being
// connected; that is why each command list opens with "connect".
class TeachCommand : public ::testing::Test {
protected:
    struct Result {
        int exitCode = -1;
        QString out, err;
    };
    // The loop starts COM1 as an RZ-80 and COM2 as an RZ-40. Each simulator's link lives inside
    // the temporary directory, so parallel runs never share a device path.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (int com : {1, 2}) {
            CSimulatorProcess& sim = com == 1 ? sim80 : sim40;
            ASSERT_TRUE(sim.Start(com == 1 ? QStringLiteral("rz80") : QStringLiteral("rz40"),
                                  dir.filePath(QStringLiteral("ttySIM%1").arg(com)),
                                  {QStringLiteral("--time-scale"), QStringLiteral("50")}, 20000,
                                  QStringLiteral(TRELVO_SIM_PATH)))
                << sim.error().toStdString();
        }
        config = dir.filePath(QStringLiteral("teach.kvt"));
        const Result r = cli(
            {QStringLiteral("add CRZ80 1"), QStringLiteral("add CRZ40 2"), QStringLiteral("save ") + config});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    void TearDown() override {
        sim80.Stop();
        sim40.Stop();
    }
    // Runs trelvo-cli with the two simulator links mapped to COM1 and COM2. Returns its exit code,
    // stdout and stderr.
    Result cli(const QStringList& commands) const {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QStringList args{QStringLiteral("--app-dir"),  dir.path(),
                         QStringLiteral("--base-dir"), dir.path(),
                         QStringLiteral("--port"),     QStringLiteral("COM1=") + sim80.LinkPath(),
                         QStringLiteral("--port"),     QStringLiteral("COM2=") + sim40.LinkPath()};
        if (QFileInfo::exists(config)) args << QStringLiteral("--config") << config;
        p.start(QStringLiteral(TRELVO_CLI_PATH), args + commands);
        Result r;
        // After 60 s the process is killed and r keeps exitCode -1, so the callers' exit-code
        // assertions fail as well.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "trelvo-cli did not finish";
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // Returns an empty array when the file cannot be opened. A missing book and an empty book
    // therefore compare equal.
    QByteArray bytes(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim80, sim40;
    QString config;
};

// Row 2 already holds a point, so the two teach runs must land in rows 3 and 4. The notes sheet
// must come through the rewrite unchanged.
TEST_F(TeachCommand, ScriptDrivesAndTeaches_rowsAppendedUnderTheHeadings_otherSheetsKept) {
    // A book of the site: a sheet of notes, and a teaching sheet with its headings and one point.
    const QString book = dir.filePath(QStringLiteral("points.xlsx"));
    {
        CWorkbook b;
        b.AppendLoadedWorksheet(QStringLiteral("メモ"))->SetValue(1, 1, QStringLiteral("治具A"));
        CWorksheet* s = b.AppendLoadedWorksheet(kSheet);
        s->SetValue(1, 1, QStringLiteral("X軸(μm)"));
        s->SetValue(1, 2, QStringLiteral("X軸(μm)"));
        s->SetValue(1, 3, QStringLiteral("計測"));
        s->SetValue(2, 1, 9.0);
        s->SetValue(2, 2, 8.0);
        s->SetValue(2, 3, QStringLiteral("STOP"));
        WorkbookWriter::Save(b, book);
    }
    // One process runs both teach commands. The first records (1500, -250) and the second records
    // (0, 4000). The "row 3" and "row 4" checks on stdout tie each teach to its row.
    Result r =
        cli({QStringLiteral("connect"), QStringLiteral("movea Dev1->1 1500"),
             QStringLiteral("movea Dev2->1 -250"), QStringLiteral("teach Dev1->1 Dev2->1 --book points.xlsx"),
             QStringLiteral("movea Dev1->1 0"), QStringLiteral("movea Dev2->1 4000"),
             QStringLiteral("teach Dev1->1 Dev2->1 --book points.xlsx")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" row 3 ")) && r.out.contains(QStringLiteral(" row 4 ")))
        << r.out.toStdString();

    const auto saved = WorkbookReader::Read(book);
    ASSERT_NE(saved->FindWorksheet(QStringLiteral("メモ")), nullptr);
    EXPECT_EQ(saved->FindWorksheet(QStringLiteral("メモ"))->Value(1, 1).toString(), QStringLiteral("治具A"));
    const CWorksheet* s = saved->FindWorksheet(kSheet);
    ASSERT_NE(s, nullptr);
    // A region of rows 1 to 4 and columns 1 to 3 shows that the rows were appended with no gap and
    // nothing after them.
    EXPECT_EQ(s->CurrentRegion(1, 1), (CRange{1, 1, 4, 3}));
    EXPECT_EQ(s->Value(2, 1), QVariant(9.0)) << "the earlier point stays";
    EXPECT_EQ(s->Value(2, 3).toString(), QStringLiteral("STOP"));
    // Positions in the axes' units (without a stage an axis counts in µm, one a pulse).
    const double step = 1;
    EXPECT_DOUBLE_EQ(s->Value(3, 1).toDouble(), 1500 * step);
    EXPECT_DOUBLE_EQ(s->Value(3, 2).toDouble(), -250 * step);
    EXPECT_DOUBLE_EQ(s->Value(4, 1).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(s->Value(4, 2).toDouble(), 4000 * step);
    // Teach writes only the axis columns. The measurement column of a new row stays empty.
    EXPECT_FALSE(s->Value(3, 3).isValid());
}

TEST_F(TeachCommand, NewBook_getsTheSheetWithHeadings_andTheFirstPointInRow2) {
    // "movea Dev1 1000 2000" sends axis 1 to 1000 and axis 2 to 2000. The teach lists Dev1->2
    // first, so column 1 gets the Y heading and 2000, and column 2 gets X and 1000.
    const Result r = cli({QStringLiteral("connect"), QStringLiteral("movea Dev1 1000 2000"),
                          QStringLiteral("teach Dev1->2 Dev1->1 --book neu.xlsx")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto saved = WorkbookReader::Read(dir.filePath(QStringLiteral("neu.xlsx")));
    ASSERT_EQ(saved->WorksheetsCount(), 1);
    const CWorksheet* s = saved->Worksheet(1);
    EXPECT_EQ(s->Name(), kSheet);
    EXPECT_EQ(s->Value(1, 1).toString(), QStringLiteral("Y軸(μm)"));
    EXPECT_EQ(s->Value(1, 2).toString(), QStringLiteral("X軸(μm)"));
    EXPECT_EQ(s->Value(1, 3).toString(), QStringLiteral("計測"));
    EXPECT_DOUBLE_EQ(s->Value(2, 1).toDouble(), 2000.0);
    EXPECT_DOUBLE_EQ(s->Value(2, 2).toDouble(), 1000.0);
    EXPECT_EQ(s->CurrentRegion(1, 1), (CRange{1, 1, 2, 3}));
}

TEST_F(TeachCommand, NothingRecordable_exits1_withTheReason_andLeavesTheBookAlone) {
    // This run creates kept.xlsx with a Dev1->1 heading. Its bytes become the reference that each
    // failing case below must leave untouched.
    ASSERT_EQ(cli({QStringLiteral("connect"), QStringLiteral("teach Dev1->1 --book kept.xlsx")}).exitCode, 0);
    const QString book = dir.filePath(QStringLiteral("kept.xlsx"));
    const QByteArray before = bytes(book);
    ASSERT_FALSE(before.isEmpty());
    struct Case {
        const char* name;
        QStringList commands;
        QString message;
    };
    // The messages are matched with contains. In the heading mismatch case, whatever follows ": "
    // is left unchecked.
    const Case cases[] = {
        {"unknown axis",
         {QStringLiteral("connect"), QStringLiteral("teach Dev1->1 Dev7->1 --book kept.xlsx")},
         QStringLiteral("teach: 軸がありません: Dev7->1")},
        {"position not readable (not connected)",
         {QStringLiteral("teach Dev1->1 --book kept.xlsx")},
         QStringLiteral("teach: Dev1->1 の現在位置を読み取れませんでした。記録していません。")},
        {"other axes than the headings'",
         {QStringLiteral("connect"), QStringLiteral("teach Dev2->2 --book kept.xlsx")},
         QStringLiteral("teach: シート「座標指示」の見出しが指定の軸と合いません: ")},
        {"no book named",
         {QStringLiteral("connect"), QStringLiteral("teach Dev1->1")},
         QStringLiteral("使い方: teach AXISID... --book FILE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = cli(c.commands);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // Comparing bytes shows that a refused teach did not even rewrite the file.
        EXPECT_EQ(bytes(book), before);
    }
    // A book that cannot be written (its folder is not there): the save fails and says so.
    const Result r = cli({QStringLiteral("connect"), QStringLiteral("teach Dev1->1 --book ない/kept.xlsx")});
    // The save failure also ends with exit code 1, and its reason goes to stderr.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("teach: 保存できませんでした: "))) << r.err.toStdString();
}

} // namespace
