// trelvo-cli "run" on an instruction book, against an RZ-80 played by trelvo-sim: every row in
// order, the pauses passed over with --no-pause or held until Enter, Ctrl+C at a pause, and the
// refusal of a book that does not fit the axes.
#include "InstructionBook.h"
#include "SimulatedCli.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/rz80/CRZ80.h"
#include "plans/CPlanExcelStep.h"
#include "plans/RunJournal.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <limits>

namespace {

const QStringList kHeadings = {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")};
const QList<QVariantList> kRows = {
    {1.0, 0.5, QVariant()},
    {2.0, 1.0, QStringLiteral("W1,STOP")},
    {3.0, 1.5, QStringLiteral("MSG(\"abc\")")},
    {4.0, 2.0, QVariant()},
    {5.0, 2.5, QVariant()},
};

class ExcelStepCli : public SimulatedCli {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startSimulator(QStringLiteral("50")));
        book = dir.filePath(QStringLiteral("座標指示.xlsx"));
        WriteInstructionBook(book, kHeadings, kRows);
        config = dir.filePath(QStringLiteral("step.kvt"));
        // The configuration: the RZ-80 on COM1 (a pulse is 0.001 mm) and the book's plan.
        ModSystem::SetAppPath(dir.path());
        gBasePath = dir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        for (int k = 1; k <= 2; ++k)
            rz->axis(k)->SetStepPerPulse(0.001);
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
        dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan())->SetSijiFileName(book);
        configure(rz);
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
        delete gSystem;
        gSystem = nullptr;
    }
    // What a case adds to the configuration before it is saved.
    virtual void configure(CRZ80*) {}
    // Reads the tool's output into `out` until it holds `text` or `deadline` passes.
    static void readUntil(QProcess& p, QString& out, const QString& text, const QDeadlineTimer& deadline) {
        while (!out.contains(text) && !deadline.hasExpired()) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
    }
    // The absolute moves the simulator took, in order.
    QStringList movesTaken() const { return commandsTaken(QStringLiteral("A:")); }
    static QStringList rowMoves(int rows) {
        QStringList moves;
        for (int r = 0; r < rows; ++r)
            moves << QStringLiteral("A:1+P%1").arg(qRound(kRows.at(r).at(0).toDouble() * 1000))
                  << QStringLiteral("A:2+P%1").arg(qRound(kRows.at(r).at(1).toDouble() * 1000));
        return moves;
    }

    QString book;
};

TEST_F(ExcelStepCli, RunNoPause_drivesEveryRowInOrder_printsProgressAndMessages) {
    QProcess p;
    start(p, {QStringLiteral("run --no-pause"), QStringLiteral("pos")});
    p.closeWriteChannel(); // nobody at the keyboard: --no-pause must not wait for one
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    const QString expected =
        QStringLiteral("1 / 5\n2 / 5\nmessage 一時停止中\n3 / 5\nmessage ABC\n4 / 5\n5 / 5\nran 5 rows\n");
    EXPECT_TRUE(out.contains(expected)) << out.toStdString();
    EXPECT_EQ(movesTaken(), rowMoves(5));
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->1 5000 "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->2 2500 "))) << out.toStdString();
}

TEST_F(ExcelStepCli, Run_holdsAPauseUntilEnter) {
    QProcess p;
    start(p, {QStringLiteral("run")});
    QString out;
    QDeadlineTimer deadline(60000);
    readUntil(p, out, QStringLiteral("message 一時停止中\n"), deadline);
    ASSERT_TRUE(out.contains(QStringLiteral("message 一時停止中\n"))) << out.toStdString();
    // Held: nothing after the second row until Enter.
    QThread::msleep(300);
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_FALSE(out.contains(QStringLiteral("3 / 5"))) << out.toStdString();
    EXPECT_EQ(movesTaken(), rowMoves(2));
    p.write("\n");
    // The MSG of the third row waits too; a second Enter ends it.
    readUntil(p, out, QStringLiteral("message ABC\n"), deadline);
    p.write("\n");
    ASSERT_TRUE(p.waitForFinished(60000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("ran 5 rows\n"))) << out.toStdString();
    EXPECT_EQ(movesTaken(), rowMoves(5));
}

TEST_F(ExcelStepCli, CtrlCAtAPause_endsTheRunThere_andLeavesTheAxesWhereTheyStand) {
    QProcess p;
    start(p, {QStringLiteral("run"), QStringLiteral("pos")});
    QString out;
    QDeadlineTimer deadline(60000);
    readUntil(p, out, QStringLiteral("message 一時停止中\n"), deadline);
    ASSERT_TRUE(out.contains(QStringLiteral("message 一時停止中\n"))) << out.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("実行を中止しました (2 / 5 指示行)。軸は止まった位置のままです。")))
        << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("3 / 5"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("pos "))) << "the commands after it do not run";
    EXPECT_EQ(movesTaken(), rowMoves(2)) << "no further row, and no way back to the start";
}

TEST_F(ExcelStepCli, BookWithAnotherColumnCount_isRefusedWithItsMessage) {
    WriteInstructionBook(book, kHeadings + QStringList{QStringLiteral("備考")},
                         {{1.0, 2.0, QVariant(), QStringLiteral("x")}});
    QProcess p;
    start(p, {QStringLiteral("run --no-pause")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                             "適切な指示ファイルに変更してください。(座標列: 3 列、駆動軸: 2 軸)\n"));
    EXPECT_TRUE(movesTaken().isEmpty());
}

// The X axis on a stage whose travel the catalogue knows: -50 to 150 mm.
class ExcelStepCliTravel : public ExcelStepCli {
protected:
    void configure(CRZ80* rz) override {
        QFile stages(dir.filePath(QStringLiteral("Stage.ini")));
        ASSERT_TRUE(stages.open(QIODevice::WriteOnly));
        stages.write("\"Class\",\"CRZ80\"\r\n\"StageID\",\"T1\"\r\n\"TravelMin\",-50\r\n\"TravelMax\",150\r\n"
                     "\"ClassEnd\",\"\"\r\n");
        stages.close();
        rz->axis(1)->SetStageID(QStringLiteral("T1"));
        rz->axis(1)->SetStepPerPulse(0.001);
    }
    int finish(QProcess& p, QString* out) {
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
};

TEST_F(ExcelStepCliTravel, RunDryRun_listsEveryRowThatWouldFail_withItsRowAndReason_andMovesNothing) {
    WriteInstructionBook(book, kHeadings,
                         {
                             {1.0, 0.5, QStringLiteral("W2")},         // row 2
                             {QStringLiteral("1,5"), 0.5, QVariant()}, // row 3: text in a coordinate cell
                             {1.0005, 0.5, QVariant()},                // row 4: off the pulse grid
                             {200.0, 0.5, QVariant()},                 // row 5: beyond the travel
                             {-50.0, QStringLiteral("H"), QStringLiteral("STOP")}, // row 6: fine
                         });
    QProcess p;
    start(p, {QStringLiteral("run --dry-run")});
    QString out;
    EXPECT_EQ(finish(p, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("preview plan CPlanExcelStep\npreview points 5\n")))
        << out.toStdString();
    QStringList failures;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("fail "))) failures << line;
    EXPECT_EQ(
        failures,
        (QStringList{QStringLiteral("fail row 3 X軸: 数値ではありません (1,5)。"),
                     QStringLiteral(
                         "fail row 4 X軸: 1.0005μm は1パルスあたりの移動量 0.001μm の整数倍ではありません。"),
                     QStringLiteral("fail row 5 X軸: 200μm は移動範囲 (-50～150μm) の外です。")}))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("run: 実行できない行が 3 件あります。"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("note オペレータの操作を待つ行が 1 行あります")))
        << out.toStdString();
    EXPECT_TRUE(movesTaken().isEmpty());

    // A sound book: exit status 0, the estimate with the wait, and still nothing moved; preview
    // says the same.
    WriteInstructionBook(book, kHeadings, kRows);
    QProcess dry, preview;
    start(dry, {QStringLiteral("run --dry-run")});
    QString dryOut, previewOut;
    EXPECT_EQ(finish(dry, &dryOut), 0) << dryOut.toStdString();
    EXPECT_FALSE(dryOut.contains(QStringLiteral("fail "))) << dryOut.toStdString();
    EXPECT_TRUE(dryOut.contains(QStringLiteral("estimate waits 1.0\n"))) << dryOut.toStdString();
    start(preview, {QStringLiteral("preview")});
    EXPECT_EQ(finish(preview, &previewOut), 0) << previewOut.toStdString();
    EXPECT_EQ(previewOut, dryOut);
    EXPECT_TRUE(movesTaken().isEmpty());
}

// A run of 20 rows killed while it holds at row 8 (row 7 the last finished one): `run --resume`
// goes on at row 8 and ends the journal; the rows before it are not driven again.
class ExcelStepCliKilled : public ExcelStepCli {
protected:
    static QList<QVariantList> rows() {
        QList<QVariantList> r;
        for (int i = 1; i <= 20; ++i)
            r << QVariantList{i * 0.1, i * 0.05, i == 8 ? QVariant(QStringLiteral("STOP")) : QVariant()};
        return r;
    }
    static QStringList movesOf(int from, int to) {
        QStringList moves;
        for (int i = from; i <= to; ++i)
            moves << QStringLiteral("A:1+P%1").arg(i * 100) << QStringLiteral("A:2+P%1").arg(i * 50);
        return moves;
    }
    qint32 journalDone() const {
        RunJournal::Entry e;
        return RunJournal::Read(config + QStringLiteral(".journal"), &e) ? e.done : -1;
    }
    // Reads standard output until it holds `text`.
    static bool readUntil(QProcess& p, QString* out, const QString& text) {
        return waitFor(
                   [&] {
                       p.waitForReadyRead(50);
                       *out += QString::fromUtf8(p.readAllStandardOutput());
                       return out->contains(text) || p.state() == QProcess::NotRunning;
                   },
                   120000) &&
               out->contains(text);
    }
};

TEST_F(ExcelStepCliKilled, KilledAfterRow7_runResumeGoesOnAtRow8) {
    WriteInstructionBook(book, kHeadings, rows());
    {
        QProcess p;
        start(p, {QStringLiteral("run")});
        QString out;
        ASSERT_TRUE(readUntil(p, &out, QStringLiteral("8 / 20\nmessage 一時停止中\n"))) << out.toStdString();
        ASSERT_TRUE(waitFor([&] { return journalDone() == 7; }, 60000)) << journalDone();
        p.kill(); // SIGKILL: no chance to clean up
        p.waitForFinished(30000);
    }
    ASSERT_EQ(journalDone(), 7);
    const qsizetype before = movesTaken().size();
    ASSERT_EQ(movesTaken(), movesOf(1, 8));

    QProcess p;
    start(p, {QStringLiteral("run --resume")});
    QString out;
    ASSERT_TRUE(readUntil(p, &out, QStringLiteral("message 一時停止中\n"))) << out.toStdString();
    p.write("\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    const qsizetype firstRow = out.indexOf(QStringLiteral(" / 20\n"));
    EXPECT_EQ(out.mid(firstRow - 1, 7), QStringLiteral("8 / 20\n")) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("\n7 / 20\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("resumed from row 8\nran 20 rows\n"))) << out.toStdString();
    EXPECT_EQ(movesTaken().mid(before), movesOf(8, 20));
    EXPECT_FALSE(QFile::exists(config + QStringLiteral(".journal"))) << "a completed run leaves no journal";
}

} // namespace

namespace {

// The controller gives up waiting for a move after 1 s (a move it cannot finish in time is
// stopped with "L:W" and fails).
class ExcelStepCliFailingRow : public ExcelStepCli {
protected:
    void configure(CRZ80* rz) override { rz->SetStopTimeOut(1); }
    // Row 2 goes 100 m: far more than the controller waits for.
    static QList<QVariantList> rows() {
        return {{1.0, 0.5, QVariant()}, {100000.0, 1.0, QVariant()}, {3.0, 1.5, QVariant()}};
    }
    qint32 journalDone() const {
        RunJournal::Entry e;
        return RunJournal::Read(config + QStringLiteral(".journal"), &e) ? e.done : -1;
    }
    void expectStoppedAtRow2(const QString& err) const {
        EXPECT_TRUE(err.contains(QStringLiteral("run: 2 / 3 指示行 (シートの 3 行目) で止まりました。\n"
                                                "[CPlanExcelStep_ContinuousDrive] ")))
            << err.toStdString();
        EXPECT_EQ(journalDone(), 1) << "row 2 is not finished: a resume starts with it";
    }
};

} // namespace

// The second row's move fails: the run ends there with exit status 1, naming the row and the
// axis's reason; nothing after it is driven (the simulator's log).
TEST_F(ExcelStepCliFailingRow, StopTimeOutInRow2_exits1NamingTheRowAndTheReason_andDrivesNoFurther) {
    WriteInstructionBook(book, kHeadings, rows());
    QProcess p;
    start(p, {QStringLiteral("run --no-pause"), QStringLiteral("pos")});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("1 / 3\n"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("2 / 3"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("ran "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("pos "))) << "the commands after it do not run";
    expectStoppedAtRow2(err);
    EXPECT_TRUE(err.contains(QStringLiteral("停止待ちの時間（1秒）内に準備可の応答がありませんでした。"))) << err.toStdString();
    EXPECT_EQ(movesTaken(), (QStringList{QStringLiteral("A:1+P1000"), QStringLiteral("A:2+P500"),
                                         QStringLiteral("A:1+P100000000")}));
}

// The controller killed in the middle of row 2's move: the same.
TEST_F(ExcelStepCliFailingRow, ControllerKilledInRow2_exits1NamingTheRow_andKeepsTheJournal) {
    WriteInstructionBook(book, kHeadings, rows());
    QProcess p;
    start(p, {QStringLiteral("run --no-pause")});
    p.closeWriteChannel();
    ASSERT_TRUE(waitFor([&] { return movesTaken().contains(QStringLiteral("A:1+P100000000")); }, 60000));
    ::kill(static_cast<pid_t>(sim.ProcessId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    expectStoppedAtRow2(err);
}

// Rows beyond the stage's travel run only with --force; rows that cannot run (a cell "nan"), not
// even with it. Nothing moves for a refusal.
TEST_F(ExcelStepCliTravel, RowsBeyondTheTravel_runOnlyWithForce_andWhatCannotRunNever) {
    WriteInstructionBook(book, kHeadings, {{1.0, 0.5, QVariant()}, {200.0, 0.5, QVariant()}});
    QProcess refused;
    start(refused, {QStringLiteral("run --no-pause")});
    QString out;
    EXPECT_EQ(finish(refused, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("run: 行 3: X軸: 200μm は移動範囲 (-50～150μm) の外です。\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--force"))) << out.toStdString();
    EXPECT_TRUE(movesTaken().isEmpty());

    QProcess forced;
    start(forced, {QStringLiteral("run --no-pause --force")});
    EXPECT_EQ(finish(forced, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("ran 2 rows\n"))) << out.toStdString();
    EXPECT_EQ(movesTaken().size(), 4);

    // A "nan" that the file keeps as a number.
    WriteInstructionBook(book, kHeadings,
                         {{1.0, 0.5, QVariant()}, {std::numeric_limits<double>::quiet_NaN(), 0.5, QVariant()}});
    QProcess nan;
    const qsizetype before = movesTaken().size();
    start(nan, {QStringLiteral("run --no-pause --force")});
    EXPECT_EQ(finish(nan, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("run: 行 3: X軸: 数値ではありません (nan)。"))) << out.toStdString();
    EXPECT_EQ(movesTaken().size(), before);
}
