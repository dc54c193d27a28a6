/*
 * Runs trelvo-cli's sheet and region commands through CliFixture on fixture copies in the working
 * folder. It checks each run's standard output, standard error and exit code. Commands in one run
 * share one output, and a failing command ends the run.
 */
#include "CliFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

// trelvo-cli's workbook commands, run as a script runs them.
class SheetCli : public CliFixture {
protected:
    // A fixture copied into the working folder, so that commands name it relatively.
    void copy(const char* name) const {
        QFile::copy(QStringLiteral(TRELVO_SHEET_DATA "/") + QString::fromUtf8(name),
                    work.file(QString::fromUtf8(name)));
    }
};

TEST_F(SheetCli, Sheet_printsTheFilledCellsOfTheFirstOrTheNamedSheet) {
    copy("instruction.xlsx");
    const Result r =
        run({QStringLiteral("sheet instruction.xlsx"), QStringLiteral("sheet instruction.xlsx メモ")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // One line per filled cell, reference and value separated by a tab. The first command prints
    // the first sheet and the second prints the メモ sheet, so B2 and C2 appear twice with different
    // values.
    EXPECT_EQ(r.out, QStringLiteral("A1\tX軸(mm)\nB1\tY軸(mm)\nC1\t計測\n"
                                    "A2\t0\nB2\t0\nC2\t開始\n"
                                    "A3\t1.25\nB3\t-2.5\n"
                                    "A4\tH\nB4\t10\nC4\t待機\n"
                                    "A5\t3\nB5\t4.75\nC5\t終了\n"
                                    "B2\tメモ\nC2\tTRUE\n"));
}

TEST_F(SheetCli, Region_printsRowsAndColumnsAroundA1) {
    copy("instruction.ods");
    const Result r = run({QStringLiteral("region instruction.ods 座標指示")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The filled block A1:C5 gives 5 rows and 3 columns.
    EXPECT_EQ(r.out, QStringLiteral("rows 5\ncolumns 3\n"));
}

TEST_F(SheetCli, Failures_sayWhyAndStopTheRun) {
    copy("instruction.csv");
    // The file starts like a zip package but holds nothing readable, so it fails on its format
    // rather than as a missing file.
    work.write(QStringLiteral("broken.xlsx"), "PK\x03\x04garbage");
    struct Case {
        QString command;
        QString errStart;
    };
    for (const Case& c :
         {Case{QStringLiteral("sheet missing.xlsx"), QStringLiteral("sheet: ファイルが見つかりません。")},
          Case{QStringLiteral("sheet broken.xlsx"), QStringLiteral("sheet: ファイル形式が不正です。")},
          Case{QStringLiteral("region instruction.csv 座標指示"),
               QStringLiteral("region: シートがありません: 座標指示")},
          Case{QStringLiteral("region instruction.csv"), QStringLiteral("region: ファイル名とシート名を")}}) {
        // Each failing command is followed by a valid one; the empty output shows the valid one
        // never ran.
        const Result r = run({c.command, QStringLiteral("sheet instruction.csv")});
        EXPECT_EQ(r.exitCode, 1) << c.command.toStdString();
        EXPECT_EQ(r.out, QString()) << c.command.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.errStart)) << r.err.toStdString();
    }
}

} // namespace
