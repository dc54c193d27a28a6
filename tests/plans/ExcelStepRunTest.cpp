// The instruction-book plan's run over test controllers: the commands of the command column
// (pauses, messages, waits short and counted down), a row without a first cell, a cancel in a
// pause, and the refusals of the start that keep every axis where it is.
#include "../app/SystemFixture.h"
#include "InstructionBook.h"
#include "motion/CWorkCoordinates.h"
#include "plans/CPlanExcelStep.h"
#include "plans/IExcelStepControl.h"
#include "plans/RunJournal.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/ModExcelDisplay.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

#include <sys/stat.h>

namespace {

// Waits are counted, not slept: the clock moves on by what was slept.
class ClockDesktop : public ScriptedDesktop {
public:
    quint32 clock = 0;
    std::function<void()> onSleep;
    void sleep(int ms) override {
        clock += static_cast<quint32>(ms);
        if (onSleep) onSleep();
    }
    quint32 tickCount() override { return clock; }
};

// Records what the run shows, and resumes every pause at once (or as `onPause` says).
class RecordingControl : public IExcelStepControl {
public:
    QStringList shown;
    std::function<void()> onPause;
    std::function<void(const QString&)> onStatus;
    bool flgReturn() const override { return mReturn; }
    void ShowMessage(const QString& m) override {
        shown << QStringLiteral("message ") + m;
        if (onPause)
            onPause();
        else
            mReturn = true;
    }
    void HideMessage() override {
        shown << QStringLiteral("hide");
        mReturn = false;
    }
    void ShowWaitTime(int t) override { shown << QStringLiteral("wait %1").arg(t); }
    void RefreshWaitTime(int t) override { shown << QStringLiteral("left %1").arg(t); }
    void ShowStatus(const QString& s) override {
        shown << QStringLiteral("status ") + s;
        if (onStatus) onStatus(s);
    }
    void ShowPositionAll() override {}

private:
    bool mReturn = false;
};

class ExcelStepRun : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        rz = addController();
        setEnabled(rz, true);
        plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
        ASSERT_NE(plan, nullptr);
        plan->SetDriveAxesFromRegistry();
        ASSERT_EQ(plan->AxesCount(), 2);
        book = baseDir.path() + QStringLiteral("/book.xlsx");
        plan->SetSijiFileName(book);
    }
    void TearDown() override {
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        SystemFixture::TearDown();
    }
    void write(const QList<QVariantList>& rows) {
        WriteInstructionBook(book, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("計測")}, rows);
    }

    ClockDesktop clock;
    CTestController* rz = nullptr;
    CPlanExcelStep* plan = nullptr;
    QString book;
};

TEST_F(ExcelStepRun, CommandCells_pauseShowMessagesAndWait) {
    struct Case {
        const char* cell;
        QStringList shown; // after the row's status
        quint32 waitedAtLeast;
    };
    const QString status = QStringLiteral("status 1 / 1 指示行");
    const Case cases[] = {
        {"STOP", {QStringLiteral("message 一時停止中"), QStringLiteral("hide")}, 0},
        {"msg(\"abc\")", {QStringLiteral("message ABC"), QStringLiteral("hide")}, 0},
        {"MSG(\"\")", {}, 0}, // seven characters: no message
        {"W2.5", {}, 2000},   // under three seconds: no count-down; 2.5 is 2 (halves to even)
        {"W3,STOP",
         {QStringLiteral("wait 3"), QStringLiteral("left 2"), QStringLiteral("left 1"),
          QStringLiteral("hide"), QStringLiteral("message 一時停止中"), QStringLiteral("hide")},
         3000},
        {"Wx,W0,W-2,XYZ,", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        write({{1.0, 2.0, QString::fromUtf8(c.cell)}});
        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        RecordingControl control;
        const quint32 before = clock.clock;
        ASSERT_TRUE(plan->ContinuousDrive(control));
        EXPECT_EQ(control.shown, QStringList{status} + c.shown);
        EXPECT_GE(clock.clock - before, c.waitedAtLeast);
        if (c.waitedAtLeast == 0) {
            EXPECT_LT(clock.clock - before, 1000u);
        }
        plan->Terminate();
    }
}

TEST_F(ExcelStepRun, RowWithoutFirstCell_isCountedAndRunsItsCommands_butMovesNothing) {
    write({{1.0, 2.0, QVariant()}, {QVariant(), 7.0, QStringLiteral("STOP")}, {3.0, QVariant(), QVariant()}});
    ASSERT_TRUE(plan->StartDrive());
    RecordingControl control;
    QList<QPair<qint32, qint32>> where;
    RecordingControl* c = &control;
    control.onPause = [&, c] {
        where << qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition());
        c->HideMessage();
        gCancelRequested = true; // 中止 in the pause
    };
    ASSERT_TRUE(plan->ContinuousDrive(control));
    EXPECT_EQ(where, (QList<QPair<qint32, qint32>>{{1, 2}})) << "the second row moved nothing";
    EXPECT_TRUE(control.shown.contains(QStringLiteral("status 2 / 3 指示行")));
    EXPECT_FALSE(control.shown.contains(QStringLiteral("status 3 / 3 指示行")))
        << "中止 stops at the next row";
    EXPECT_EQ(plan->CurrentPoint(), 2);
    gCancelRequested = false;
}

// A move the axis could not make (the line went dead) ends the row move and the run with the
// axis's reason: the rows after it are not counted as driven.
TEST_F(ExcelStepRun, FailedMove_endsTheRowMoveAndTheRunWithTheAxissReason) {
    write({{1.0, 2.0, QVariant()}, {3.0, 4.0, QVariant()}});
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->MoveNext());
    rz->axis(2)->failAbsoluteMoves = true;
    RecordingControl control;
    EXPECT_FALSE(plan->ContinuousDrive(control));
    EXPECT_EQ(plan->ErrMsg(), QStringLiteral("[CPlanExcelStep_ContinuousDrive] 8020:回線が切断されました。"));
    EXPECT_TRUE(control.shown.isEmpty()) << control.shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rz->axis(1)->GetPosition(), 1);
    // The same on a row button, on a fresh line that fails again.
    rz->axis(2)->failAbsoluteMoves = false;
    rz->axis(2)->MoveA(0);
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->MoveNext());
    rz->axis(1)->failAbsoluteMoves = true;
    EXPECT_FALSE(plan->MoveNext());
    EXPECT_EQ(plan->ErrMsg(), QStringLiteral("[CPlanExcelStep_MoveNext] 8020:回線が切断されました。"));
    EXPECT_EQ(plan->CurrentPoint(), 2);
}

TEST_F(ExcelStepRun, Start_thatCannotReadAPosition_orHasAnUncomputedWorkSystem_isRefused_andNothingMoves) {
    write({{1.0, 2.0, QVariant()}});
    rz->axis(1)->MoveA(40);
    rz->axis(2)->failPositionQueriesAfter = 0;
    EXPECT_FALSE(plan->StartDrive());
    EXPECT_EQ(plan->ErrMsg(),
              QStringLiteral("[CTestAxis_GetPosition] 機器から現在位置を読み取れませんでした。"));
    EXPECT_EQ(plan->InstructionSheet(), nullptr);
    EXPECT_TRUE(plan->MoveNext()); // no sheet, no row: nothing to do
    EXPECT_EQ(rz->axis(1)->GetPosition(), 40);
    rz->axis(2)->failPositionQueriesAfter = -1;

    // One point taught of two: the points would pass through as stage points.
    plan->SetUseWorkCoord(true);
    plan->CoordTranslator()->SetPoint(CCoordinate2D{1, 1});
    EXPECT_FALSE(plan->StartDrive());
    EXPECT_EQ(plan->ErrMsg(),
              QStringLiteral("ワーク座標系の設定が完了していません。ワーク座標系を設定し直すか、"
                             "消去してから駆動を開始してください。"));
    EXPECT_EQ(rz->axis(1)->GetPosition(), 40);
}

} // namespace

// An empty axis cell in a row that is driven counts as 0: the axis goes to coordinate 0 instead
// of staying wherever the previous row left it.
TEST_F(ExcelStepRun, EmptyAxisCell_ofADrivenRow_drivesThatAxisToZero) {
    write({{1.0, 2.0, QVariant()}, {3.0, QVariant(), QVariant()}});
    ASSERT_TRUE(plan->StartDrive());
    plan->MoveNext();
    EXPECT_EQ(qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()), qMakePair(1, 2));
    plan->MoveNext();
    EXPECT_EQ(qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()), qMakePair(3, 0));
}

// The preview of a book: every row checked without moving anything, what would fail listed with
// its sheet row and reason, the rows the run skips or carries out as commands left alone.
TEST_F(ExcelStepRun, Preview_listsTheRowsThatWouldFail_withTheirSheetRow_andMovesNothing) {
    for (int k = 1; k <= 2; ++k)
        rz->axis(k)->SetStepPerPulse(0.001);
    write({
        {1.0, 2.0, QVariant()},                                            // row 2
        {QStringLiteral("abc"), 1.0, QVariant()},                          // row 3: no number, no command
        {1.0005, 0.0, QVariant()},                                         // row 4: off the pulse grid
        {QStringLiteral("h"), QStringLiteral("RH"), QStringLiteral("W1")}, // row 5: known commands
        {QStringLiteral("R"), QStringLiteral("HON"), QVariant()},          // row 6
        {QVariant(), QStringLiteral("xyz"), QVariant()}, // row 7: skipped, as the run skips it
        {QStringLiteral("3"), QVariant(), QVariant()},   // row 8: a number as text, Y counts as 0
    });
    rz->axis(1)->MoveA(40);
    const RunPlanPoints points = plan->RunPoints(true);
    ASSERT_TRUE(points.planFailures.isEmpty()) << points.planFailures.join('\n').toStdString();
    ASSERT_EQ(points.steps.size(), 7u);
    EXPECT_EQ(points.steps[6].targets[0], 3.0);
    EXPECT_EQ(points.steps[6].targets[1], 0.0);
    const PreviewResult r = RunPreview::Check(points);
    QStringList listed;
    for (const PreviewFailure& f : r.failures)
        listed << QStringLiteral("%1 %2").arg(f.number).arg(f.reason);
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("3 X軸: 数値ではありません (abc)。"),
                           QStringLiteral(
                               "4 X軸: 1.0005mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。")}));
    EXPECT_EQ(r.points, 7);
    EXPECT_EQ(rz->axis(1)->GetPosition(), 40);
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 0)
        << "the book is read without a window";

    // In a work coordinate system the first two cells are work coordinates: a text other than RH
    // has the run's own message, numbers go through the system.
    plan->SetUseWorkCoord(true);
    plan->CoordTranslator()->SetPoint(CCoordinate2D{1, 1});
    plan->CoordTranslator()->SetPoint(CCoordinate2D{2, 2});
    ASSERT_TRUE(plan->CoordTranslator()->Calculate());
    write({{2.0, QStringLiteral("RH"), QVariant()}, {1.0, QStringLiteral("abc"), QVariant()}});
    const RunPlanPoints work = plan->RunPoints(false);
    ASSERT_EQ(work.steps.size(), 2u);
    const CCoordinate2D stage = plan->CoordTranslator()->GetStageCoordinate(CCoordinate2D{2, 0});
    EXPECT_EQ(work.steps[0].targets[0], stage.X);
    EXPECT_EQ(work.steps[0].targets[1], stage.Y);
    EXPECT_EQ(work.steps[1].passedOver,
              QStringList{QStringLiteral("ワーク座標系の中では使えない駆動命令です。: [B3] abc")});
    EXPECT_EQ(plan->RunChecks().decision, RunPreview::Verdict::Decision::Ask)
        << "the run passes over such a row: it goes on when the operator says so";
}

TEST_F(ExcelStepRun, Preview_ofAMissingBookSheetOrColumnCount_failsAsTheRunWould) {
    plan->SetSijiFileName(baseDir.path() + QStringLiteral("/none.xlsx"));
    EXPECT_EQ(plan->RunPoints(false).planFailures,
              QStringList{QStringLiteral("指示ファイルが見つかりません。\r\n") + plan->SijiFileName()});
    plan->SetSijiFileName(book);
    WriteInstructionBook(book, {QStringLiteral("X"), QStringLiteral("計測")}, {{1.0, QVariant()}});
    EXPECT_EQ(plan->RunPoints(false).planFailures,
              QStringList{QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                                         "適切な指示ファイルに変更してください。(座標列: 1 列、駆動軸: 2 軸)")});
    WriteInstructionBook(book, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("計測")},
                         {{1.0, 2.0, QVariant()}}, QStringLiteral("Sheet1"));
    EXPECT_EQ(plan->RunPoints(false).planFailures,
              QStringList{QStringLiteral("指定されたExcel指示ファイルには、座標指示が見つかりません。")});
}

// Worked by hand: S 1000, F 5000 pulses/s, ramp 100 ms, 0.001 mm a pulse. From 0, row 2 goes
// 10 mm (10000 pulses: 2 × 0.1 + 9400 / 5000 = 2.08 s), row 3 another 0.2 mm (200 pulses, a
// triangle: 0.1 s) and waits 2 s, row 4 stays (0 s) and stops for the operator. The run drives
// each cell of a row on its own, one axis after the other: six moves of 8 ms exchange each,
// 2.08 + 0.1 + 0.048 = 2.228 s moving, 2 s waiting.
TEST_F(ExcelStepRun, Preview_estimatesASmallBookWithTheIndexPlansSpeedModel) {
    for (int k = 1; k <= 2; ++k) {
        rz->axis(k)->SetStepPerPulse(0.001);
        rz->axis(k)->SetSpeedLevelData(5, 1000, 5000, 100);
    }
    write({{10.0, 0.0, QVariant()},
           {10.2, QVariant(), QStringLiteral("W2")},
           {10.2, 0.0, QStringLiteral("STOP")}});
    const PreviewResult r = RunPreview::Check(plan->RunPoints(true));
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(r.moves, 6);
    EXPECT_EQ(r.operatorStops, 1);
    EXPECT_NEAR(r.moveSeconds, 2.228, 1e-9);
    EXPECT_NEAR(r.waitSeconds, 2.0, 1e-9);
}

// The preview of the book open in the workbook window takes it as it stands, unsaved edits and all.
TEST_F(ExcelStepRun, Preview_ofAnOpenBook_takesItsUnsavedEdits) {
    write({{1.0, 2.0, QVariant()}});
    CWorkbook* open = ModExcelDisplay::OpenExcelBook(ModExcelDisplay::GetExcelApplication(), book);
    open->FindWorksheet(CPlanExcelStep::kSheetName)->SetValue(2, 1, QStringLiteral("zz"));
    const PreviewResult r = RunPreview::Check(plan->RunPoints(false));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].reason, QStringLiteral("X軸: 数値ではありません (zz)。"));
}

// A continuous run cancelled in row 2's pause keeps the journal of row 1; the next run of the
// same rows asks whether to go on: Yes goes on with row 2, No starts from row 1 and drops it.
TEST_F(ExcelStepRun, InterruptedRun_nextRunAsks_yesGoesOnWithTheNextRow_noStartsFromTheFirst) {
    write({{1.0, 1.0, QVariant()}, {2.0, 2.0, QStringLiteral("STOP")}, {3.0, 3.0, QVariant()}});
    const QString config = baseDir.path() + QStringLiteral("/plan.kvt");
    ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    const QString journal = config + QStringLiteral(".journal");
    auto interrupted = [&] {
        RecordingControl control;
        control.onPause = [] { gCancelRequested = true; };
        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        ASSERT_TRUE(plan->ContinuousDrive(control, CPlanExcelStep::Resume::Ask));
        plan->Terminate();
        RunJournal::Entry e;
        ASSERT_TRUE(RunJournal::Read(journal, &e));
        EXPECT_EQ(e.done, 1) << "row 2's commands were cut short: it is not finished";
    };
    auto statuses = [](const RecordingControl& c) {
        QStringList s;
        for (const QString& line : c.shown)
            if (line.startsWith(QStringLiteral("status "))) s << line;
        return s;
    };
    ASSERT_NO_FATAL_FAILURE(interrupted());

    clock.answers.enqueue(IDesktop::Answer::Yes);
    RecordingControl control;
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->ContinuousDrive(control, CPlanExcelStep::Resume::Ask));
    plan->Terminate();
    ASSERT_EQ(clock.boxes.size(), 1);
    EXPECT_EQ(clock.boxes[0].text, QStringLiteral("前回の実行は 1 点目で中断されました。2 点目から再開しますか？"));
    EXPECT_EQ(plan->ResumedFrom(), 2);
    EXPECT_EQ(statuses(control),
              (QStringList{QStringLiteral("status 2 / 3 指示行"), QStringLiteral("status 3 / 3 指示行")}));
    EXPECT_FALSE(QFile::exists(journal)) << "a completed run leaves no journal";

    ASSERT_NO_FATAL_FAILURE(interrupted());
    clock.answers.enqueue(IDesktop::Answer::No);
    RecordingControl fromStart;
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->ContinuousDrive(fromStart, CPlanExcelStep::Resume::Ask));
    plan->Terminate();
    EXPECT_EQ(clock.boxes.size(), 2);
    EXPECT_EQ(plan->ResumedFrom(), 0);
    EXPECT_EQ(statuses(fromStart).value(0), QStringLiteral("status 1 / 3 指示行"));
    EXPECT_FALSE(QFile::exists(journal));

    // Another book's rows are not this run: the operator is told so, and the run starts from
    // row 1 only on Yes.
    ASSERT_NO_FATAL_FAILURE(interrupted());
    write({{1.0, 1.0, QVariant()}, {2.5, 2.0, QStringLiteral("STOP")}, {3.0, 3.0, QVariant()}});
    clock.answers.enqueue(IDesktop::Answer::Yes);
    RecordingControl changed;
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->ContinuousDrive(changed, CPlanExcelStep::Resume::Ask));
    ASSERT_EQ(clock.boxes.size(), 3);
    EXPECT_EQ(clock.boxes[2].text, QStringLiteral("前回の実行を再開できません。再開用の記録は、今の設定とは別の点の実行のもの"
                                                  "です（計画か指示ファイルが変わっています）。\r\n\r\n最初の点から実行し直しますか？"));
    EXPECT_EQ(statuses(changed).value(0), QStringLiteral("status 1 / 3 指示行"));
}

namespace {

// A run of four rows cancelled in row 2's pause, with its configuration saved so that it keeps a
// journal.
class ExcelStepResume : public ExcelStepRun {
protected:
    void SetUp() override {
        ExcelStepRun::SetUp();
        write({{1.0, 1.0, QVariant()}, {2.0, 3.0, QStringLiteral("STOP")}, {3.0, 5.0, QVariant()}, {4.0, 7.0, QVariant()}});
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    void TearDown() override {
        gCancelRequested = false;
        ExcelStepRun::TearDown();
    }
    // Runs the book from its first row; `onPause` decides at each pause (cancels by default).
    void interrupted(std::function<void(RecordingControl&)> onPause = {}) {
        RecordingControl control;
        control.onPause = [&] {
            if (onPause)
                onPause(control);
            else
                gCancelRequested = true;
        };
        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        ASSERT_TRUE(plan->ContinuousDrive(control, CPlanExcelStep::Resume::FromStart)) << plan->ErrMsg().toStdString();
        plan->Terminate();
        gCancelRequested = false;
    }
    QPair<qint32, qint32> where() const { return qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()); }
    // Continue refuses with a reason holding `why`, before any row is driven.
    void expectRefused(const QString& why, const char* label) {
        const auto before = where();
        RecordingControl control;
        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        EXPECT_FALSE(plan->ContinuousDrive(control, CPlanExcelStep::Resume::Continue)) << label;
        plan->Terminate();
        EXPECT_TRUE(plan->ErrMsg().startsWith(
            QStringLiteral("[CPlanExcelStep_ContinuousDrive] 前回の実行を再開できません。")))
            << label << ": " << plan->ErrMsg().toStdString();
        EXPECT_TRUE(plan->ErrMsg().contains(why)) << label << ": " << plan->ErrMsg().toStdString();
        EXPECT_TRUE(control.shown.isEmpty()) << label << ": no row driven";
        EXPECT_EQ(where(), before) << label;
        EXPECT_EQ(plan->ResumedFrom(), 0) << label;
    }

    const QString config = baseDir.path() + QStringLiteral("/plan.kvt");
    const QString journal = config + QStringLiteral(".journal");
};

// The clock runs on an hour at every look: a wait of weeks passes in a few thousand looks. It
// starts just short of the tick's wrap, as a machine up for 49 days has it.
class HoursDesktop : public ScriptedDesktop {
public:
    quint32 tick = 0xFFFF0000u;
    qint64 passedMs = 0;
    void sleep(int) override {}
    quint32 tickCount() override {
        tick += kHour;
        passedMs += kHour;
        return tick;
    }
    static constexpr quint32 kHour = 3600000u;
};

} // namespace

// The journal holds the axes on the row whose pause cut the run off (that row not finished);
// a journal that does not check out, or axes no longer there, refuse --resume's Continue before
// any row; the journal as it was goes on at row 2.
TEST_F(ExcelStepResume, Continue_refusesAJournalThatDoesNotCheckOut_orAxesElsewhere) {
    ASSERT_NO_FATAL_FAILURE(interrupted());
    RunJournal::Entry e;
    ASSERT_TRUE(RunJournal::Read(journal, &e));
    EXPECT_EQ(e.done, 1);
    EXPECT_EQ(e.total, 4);
    EXPECT_TRUE(e.origin.empty());
    const auto row2 = where();
    EXPECT_EQ(e.at, (std::vector<qint32>{row2.first, row2.second}));
    EXPECT_EQ(e.to, e.at);
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray real = f.readAll();
    f.close();
    auto put = [&](const QByteArray& bytes) {
        RunJournal::Remove(journal);
        QFile out(journal);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };

    ASSERT_NO_FATAL_FAILURE(put(real.left(real.size() - 5)));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("の最後に検査値 (sha256) の行がありません"), "cut"));
    RunJournal::Entry all = e;
    all.done = 4;
    ASSERT_NO_FATAL_FAILURE(put(RunJournal::Format(all)));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("前回の実行はすべての点 (4 点) を終えています。"), "done=total"));
    RunJournal::Entry other = e;
    other.origin = {0, 0};
    ASSERT_NO_FATAL_FAILURE(put(RunJournal::Format(other)));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("この計画にはない点の基準位置 (origin) があります。"), "origin"));
    RunJournal::Remove(journal);
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("は通常のファイルではありません (FIFO)。"), "FIFO"));

    // The controller's counts reset, as by a power cut: not where the run left the axes.
    ASSERT_NO_FATAL_FAILURE(put(real));
    rz->axis(2)->ResetPosition();
    ASSERT_NO_FATAL_FAILURE(expectRefused(
        rz->axis(2)->Name() + QStringLiteral("の位置 (0 パルス) が、前回の実行が軸を残した位置 (%1 パルス) と違います。").arg(row2.second),
        "counts reset"));
    EXPECT_TRUE(QFile::exists(journal));

    rz->axis(2)->MoveA(row2.second);
    RecordingControl control;
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->ContinuousDrive(control, CPlanExcelStep::Resume::Continue)) << plan->ErrMsg().toStdString();
    plan->Terminate();
    EXPECT_EQ(plan->ResumedFrom(), 2);
    EXPECT_EQ(control.shown.value(0), QStringLiteral("status 2 / 4 指示行"));
    EXPECT_FALSE(QFile::exists(journal));
}

// Where the axes stand cannot be read after a row: the journal is not written with a position
// nobody read (it keeps the last one read), the run goes on and says why; a resume then finds
// the axes elsewhere and refuses.
TEST_F(ExcelStepResume, APositionThatCannotBeRead_isNeverJournaled) {
    write({{1.0, 1.0, QVariant()}, {2.0, 3.0, QStringLiteral("W1")}, {3.0, 5.0, QVariant()}, {4.0, 7.0, QStringLiteral("STOP")}});
    // Unreadable from row 2's wait on: rows 3 and 4 are driven, their positions not read.
    clock.onSleep = [this] { rz->axis(1)->failPositionQueriesAfter = 0; };
    ASSERT_NO_FATAL_FAILURE(interrupted());
    clock.onSleep = nullptr;
    EXPECT_TRUE(plan->JournalProblem().startsWith(QStringLiteral(
        "[CPlanExcelStep_ContinuousDrive] 軸の位置が読めないため、再開用の記録を更新できませんでした: [CTestAxis_GetPosition] ")))
        << plan->JournalProblem().toStdString();
    RunJournal::Entry e;
    ASSERT_TRUE(RunJournal::Read(journal, &e));
    EXPECT_EQ(e.done, 2) << "row 2 is the last one whose position was read";
    EXPECT_NE(e.at, (std::vector<qint32>{rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()}));

    rz->axis(1)->failPositionQueriesAfter = -1;
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("前回の実行が軸を残した位置"), "row 4's axes"));
}

// Every row move whose axis cannot move gives false with the axis's reason and names the row it
// stopped at; the rows after it are not driven.
TEST_F(ExcelStepRun, RowMoves_whoseMoveFails_giveFalseWithTheAxissReason_andTheRow) {
    write({{1.0, 2.0, QVariant()}, {3.0, 4.0, QVariant()}, {5.0, 6.0, QVariant()}});
    const struct Case {
        const char* operation;
        int rowsBefore; // MoveNext presses before the failing move
        std::function<bool(CPlanExcelStep&)> move;
        qint32 failedRow;
    } cases[] = {
        {"MoveFirst", 2, [](CPlanExcelStep& p) { return p.MoveFirst(); }, 1},
        {"MoveNext", 1, [](CPlanExcelStep& p) { return p.MoveNext(); }, 2},
        {"MovePrevious", 3, [](CPlanExcelStep& p) { return p.MovePrevious(); }, 2},
        {"MoveToActiveRow", 0,
         [](CPlanExcelStep& p) {
             p.InstructionSheet()->SelectCell(4, 1);
             return p.MoveToActiveRow();
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        for (int i = 0; i < c.rowsBefore; ++i)
            ASSERT_TRUE(plan->MoveNext());
        const qint32 x = rz->axis(1)->GetPosition();
        rz->axis(1)->failAbsoluteMoves = true;
        EXPECT_FALSE(c.move(*plan));
        rz->axis(1)->failAbsoluteMoves = false;
        EXPECT_EQ(plan->ErrMsg(),
                  QStringLiteral("[CPlanExcelStep_%1] 8020:回線が切断されました。").arg(QLatin1String(c.operation)));
        EXPECT_EQ(plan->FailedRow(), c.failedRow);
        EXPECT_EQ(rz->axis(1)->GetPosition(), x);
        // A move that went through clears it.
        ASSERT_TRUE(plan->MoveFirst());
        EXPECT_EQ(plan->FailedRow(), 0);
        plan->Terminate();
    }
}

// A continuous run whose second row cannot be driven ends there: the row is named, it is not
// counted as finished in the journal, and no later row is driven.
TEST_F(ExcelStepRun, ContinuousRun_endsAtTheRowThatFailed_keepsTheJournal_andDrivesNoFurther) {
    write({{1.0, 1.0, QVariant()}, {2.0, 2.0, QVariant()}, {3.0, 3.0, QVariant()}});
    const QString config = baseDir.path() + QStringLiteral("/plan.kvt");
    ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    ASSERT_TRUE(plan->StartDrive());
    RecordingControl control;
    control.onStatus = [&](const QString& s) {
        if (s.startsWith(QStringLiteral("1 / 3"))) rz->axis(2)->failAbsoluteMoves = true;
    };
    EXPECT_FALSE(plan->ContinuousDrive(control));
    rz->axis(2)->failAbsoluteMoves = false;
    EXPECT_EQ(plan->ErrMsg(), QStringLiteral("[CPlanExcelStep_ContinuousDrive] 8020:回線が切断されました。"));
    EXPECT_EQ(plan->FailedRow(), 2);
    EXPECT_EQ(qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()), qMakePair(2, 1))
        << "X of row 2 went, its Y failed, row 3 never came";
    EXPECT_FALSE(control.shown.contains(QStringLiteral("status 2 / 3 指示行")));
    RunJournal::Entry e;
    ASSERT_TRUE(RunJournal::Read(config + QStringLiteral(".journal"), &e)) << "kept for a resume";
    EXPECT_EQ(e.done, 1);
}

// "nan" and "inf" that a file holds as numbers: the run fails the row naming the cell (before
// any axis of the row moves), as the preview calls them no number; the checks refuse the book.
TEST_F(ExcelStepRun, NanOrInfinityInAnAxisCell_failsTheRowNamingTheCell_andTheChecksRefuseTheBook) {
    book = baseDir.path() + QStringLiteral("/座標指示.csv");
    plan->SetSijiFileName(book);
    const struct Case {
        const char* row3;
        bool workCoordinates;
        const char* cell;
    } cases[] = {
        {"nan,3,", false, "[A3] nan"},
        {"4,inf,", false, "[B3] inf"},
        {"-inf,3,W1", true, "[A3] -inf"},
        {"5,NaN,", true, "[B3] nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row3);
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("X,Y,計測\r\n1,2,\r\n") + c.row3 + "\r\n7,8,\r\n");
        f.close();
        plan->SetUseWorkCoord(c.workCoordinates);
        if (c.workCoordinates) {
            // The identity: work points are stage points.
            plan->CoordTranslator()->SetPoint(CCoordinate2D{0, 0});
            plan->CoordTranslator()->SetPoint(CCoordinate2D{1, 0});
            ASSERT_TRUE(plan->CoordTranslator()->Calculate());
        }
        const RunPreview::Verdict checks = plan->RunChecks();
        EXPECT_EQ(checks.decision, RunPreview::Verdict::Decision::Refuse);
        ASSERT_EQ(checks.reasons.size(), 1);
        EXPECT_TRUE(checks.reasons[0].startsWith(QStringLiteral("行 3: "))) << checks.reasons[0].toStdString();

        ASSERT_TRUE(plan->StartDrive()) << plan->ErrMsg().toStdString();
        RecordingControl control;
        EXPECT_FALSE(plan->ContinuousDrive(control));
        EXPECT_EQ(plan->ErrMsg(), QStringLiteral("[CPlanExcelStep_ContinuousDrive] 13:座標の値が数値ではありません。: ") +
                                      QString::fromUtf8(c.cell));
        EXPECT_EQ(plan->FailedRow(), 2);
        EXPECT_EQ(qMakePair(rz->axis(1)->GetPosition(), rz->axis(2)->GetPosition()), qMakePair(1, 2));
        plan->Terminate();
    }
}

// A W wait of more than 2^31 ms waits that long (it wrapped to a moment before); one beyond what
// the run can count is refused by the checks and fails the row, naming the cell.
TEST_F(ExcelStepRun, LongWait_waitsItsFullLength_andOneBeyondTheCountIsRefused) {
    write({{1.0, 2.0, QStringLiteral("W4294968")}});
    const RunPreview::Verdict checks = plan->RunChecks();
    EXPECT_EQ(checks.decision, RunPreview::Verdict::Decision::Go) << checks.Message().toStdString();
    EXPECT_NEAR(checks.result.waitSeconds, 4294968.0, 1e-6);
    {
        HoursDesktop hours;
        ASSERT_TRUE(plan->StartDrive());
        RecordingControl control;
        ASSERT_TRUE(plan->ContinuousDrive(control)) << plan->ErrMsg().toStdString();
        EXPECT_GE(hours.passedMs, 4294968000LL);
        EXPECT_LT(hours.passedMs, 4294968000LL + 3 * HoursDesktop::kHour);
        EXPECT_TRUE(control.shown.contains(QStringLiteral("wait 4294968"))) << control.shown.join('|').toStdString();
        plan->Terminate();
    }

    write({{1.0, 2.0, QStringLiteral("W2147483648")}});
    const RunPreview::Verdict beyond = plan->RunChecks();
    EXPECT_EQ(beyond.decision, RunPreview::Verdict::Decision::Refuse);
    EXPECT_EQ(beyond.reasons,
              QStringList{QStringLiteral("行 2: 待ち時間が長過ぎます (最大 2,147,483,647 秒)。: [C2] W2147483648")});
    ASSERT_TRUE(plan->StartDrive());
    RecordingControl control;
    EXPECT_FALSE(plan->ContinuousDrive(control));
    EXPECT_EQ(plan->ErrMsg(), QStringLiteral("[CPlanExcelStep_ContinuousDrive] 6:待ち時間が長過ぎます (最大 "
                                             "2,147,483,647 秒)。: [C2] W2147483648"));
}

// The preview takes the run as the run goes: the commands of rows that move nothing (an empty
// first cell, a work-coordinate row the run refuses) are carried out, so they count; its wait
// time is the time the run waits.
TEST_F(ExcelStepRun, Preview_countsTheCommandsOfRowsThatMoveNothing_asTheRunCarriesThemOut) {
    plan->SetUseWorkCoord(true);
    plan->CoordTranslator()->SetPoint(CCoordinate2D{0, 0});
    plan->CoordTranslator()->SetPoint(CCoordinate2D{1, 0});
    ASSERT_TRUE(plan->CoordTranslator()->Calculate());
    write({{1.0, 2.0, QStringLiteral("W1")},
           {QVariant(), 5.0, QStringLiteral("W2")},
           {QStringLiteral("H"), 5.0, QStringLiteral("W4")},
           {3.0, 4.0, QVariant()}});
    const PreviewResult r = RunPreview::Check(plan->RunPoints(false));
    EXPECT_NEAR(r.waitSeconds, 7.0, 1e-9);
    ASSERT_EQ(r.failures.size(), 1u) << "the work-coordinate row";

    ASSERT_TRUE(plan->StartDrive());
    RecordingControl control;
    const quint32 before = clock.clock;
    ASSERT_TRUE(plan->ContinuousDrive(control)) << plan->ErrMsg().toStdString();
    const double waited = (clock.clock - before) / 1000.0;
    EXPECT_GE(waited, r.waitSeconds);
    EXPECT_LT(waited, r.waitSeconds * 1.01) << "the run waited what the preview said";
}

// Through a turned work coordinate system the points fall between pulses: the run drives the
// nearest pulse, so the preview does not call them wrong. The path goes round the corner, one
// axis after the other, as the run drives the cells of a row.
TEST_F(ExcelStepRun, Preview_ofATurnedSystem_takesTheRoundedPoints_andDrawsTheAxesOneAfterTheOther) {
    for (int k = 1; k <= 2; ++k)
        rz->axis(k)->SetStepPerPulse(0.001);
    write({{1.0, 0.0, QVariant()}, {2.0, 3.0, QVariant()}});
    const PreviewResult plain = RunPreview::Check(plan->RunPoints(false));
    EXPECT_TRUE(plain.failures.empty());
    // From the start (unknown: no corner before the first X) X to 1, Y to 0; X to 2, Y to 3.
    ASSERT_EQ(plain.route.size(), 5u);
    EXPECT_EQ(plain.route[3], (std::vector<double>{2.0, 0.0})) << "X first, Y still where it was";
    EXPECT_EQ(plain.route[4], (std::vector<double>{2.0, 3.0}));

    plan->SetUseWorkCoord(true);
    plan->CoordTranslator()->SetPoint(CCoordinate2D{0, 0});
    plan->CoordTranslator()->SetPoint(CCoordinate2D{1, 1}); // 45°
    ASSERT_TRUE(plan->CoordTranslator()->Calculate());
    const RunPlanPoints turned = plan->RunPoints(false);
    ASSERT_TRUE(turned.steps[0].targets[0].has_value());
    EXPECT_NEAR(*turned.steps[0].targets[0], std::sqrt(0.5), 1e-9) << "between pulses";
    EXPECT_TRUE(RunPreview::Check(turned).failures.empty());
}

// Command pieces the run passes over without doing anything are listed as warnings; they keep
// nothing from running.
TEST_F(ExcelStepRun, Preview_listsCommandsThatDoNothing_asWarnings) {
    write({{1.0, 2.0, QStringLiteral("WAIT5,STOP,W1")},
           {1.0, 2.0, QStringLiteral("MSG(abc), STOP")},
           {1.0, 2.0, QStringLiteral("MSG(\"\"),msg(\"ok\"),W0,")}});
    const RunPreview::Verdict v = plan->RunChecks();
    EXPECT_EQ(v.decision, RunPreview::Verdict::Decision::Go);
    EXPECT_EQ(v.warnings, (QStringList{
                              QStringLiteral("行 2: 「WAIT5」は命令として読めないため、実行時に何もしません。"),
                              QStringLiteral("行 3: 「MSG(abc)」は MSG(\"文字列\") の形ではありません。"),
                              QStringLiteral("行 3: 「 STOP」は命令として読めないため、実行時に何もしません。"),
                              QStringLiteral("行 4: 「MSG(\"\")」には表示する文字列がないため、実行時に何もしません。"),
                          }));
    EXPECT_NEAR(v.result.waitSeconds, 1.0, 1e-9);
}
