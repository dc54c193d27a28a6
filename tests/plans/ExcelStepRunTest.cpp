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

namespace {

// Waits are counted, not slept: the clock moves on by what was slept.
class ClockDesktop : public ScriptedDesktop {
public:
    quint32 clock = 0;
    void sleep(int ms) override { clock += static_cast<quint32>(ms); }
    quint32 tickCount() override { return clock; }
};

// Records what the run shows, and resumes every pause at once (or as `onPause` says).
class RecordingControl : public IExcelStepControl {
public:
    QStringList shown;
    std::function<void()> onPause;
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
    void ShowStatus(const QString& s) override { shown << QStringLiteral("status ") + s; }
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
    EXPECT_EQ(work.steps[1].failures,
              QStringList{QStringLiteral("ワーク座標系の中では使えない駆動命令です。: [B3] abc")});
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
// triangle: 0.1 s) and waits 2 s, row 4 stays (0 s) and stops for the operator. Each of the
// three moves costs 8 ms of exchange: 2.08 + 0.1 + 0.024 = 2.204 s moving, 2 s waiting.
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
    EXPECT_EQ(r.moves, 3);
    EXPECT_EQ(r.operatorStops, 1);
    EXPECT_NEAR(r.moveSeconds, 2.204, 1e-9);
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

    // Another book's rows are not this run: no question.
    ASSERT_NO_FATAL_FAILURE(interrupted());
    write({{1.0, 1.0, QVariant()}, {2.5, 2.0, QStringLiteral("STOP")}, {3.0, 3.0, QVariant()}});
    RecordingControl changed;
    ASSERT_TRUE(plan->StartDrive());
    ASSERT_TRUE(plan->ContinuousDrive(changed, CPlanExcelStep::Resume::Ask));
    EXPECT_EQ(clock.boxes.size(), 2);
    EXPECT_EQ(statuses(changed).value(0), QStringLiteral("status 1 / 3 指示行"));
}
