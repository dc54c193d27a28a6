// The index position plan's run over test controllers: the raster order, the counts and the
// progress, the pauses, a cancel in a pause, the return to the start, and a failing move.
#include "../app/SystemFixture.h"
#include "ScriptedComPort.h"
#include "app/VbError.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "plans/CPlanXY.h"
#include "plans/RunJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include "serial/CComPorts.h"

#include "app/Termination.h"
#include "motion/StopAll.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Pauses are counted, not slept; the clock moves on by what was slept. The wait window notes
// where the axes stand at each point it counts.
class RunDesktop : public ScriptedDesktop {
public:
    std::function<QPair<qint32, qint32>()> where;
    std::function<void()> duringPause;
    QList<QPair<qint32, qint32>> points;
    QList<int> pauses;
    quint32 clock = 0;

    void sleep(int ms) override {
        pauses << ms;
        clock += static_cast<quint32>(ms);
        if (duringPause) duringPause();
    }
    quint32 tickCount() override { return clock; }
    std::unique_ptr<IWaitWindow> showWaitWindow() override {
        class Window : public IWaitWindow {
        public:
            Window(RunDesktop* d, std::unique_ptr<IWaitWindow> inner) : mDesktop(d), mInner(std::move(inner)) {}
            void setStatus(const QString& text) override {
                mInner->setStatus(text);
                if (mDesktop->where) mDesktop->points << mDesktop->where();
            }
            void setProgressRange(int a, int b) override { mInner->setProgressRange(a, b); }
            void setProgress(int v) override { mInner->setProgress(v); }

        private:
            RunDesktop* mDesktop;
            std::unique_ptr<IWaitWindow> mInner;
        };
        return std::make_unique<Window>(this, ScriptedDesktop::showWaitWindow());
    }
};

class PlanXYRun : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        x = addController();
        y = addController();
        // X on the first controller's axis 1, Y on the second's; 0.5 units per pulse.
        x->axis(1)->SetStepPerPulse(0.5);
        y->axis(2)->SetStepPerPulse(0.5);
        x->axis(1)->MoveA(100);
        y->axis(2)->MoveA(-40);
        run.where = [this] { return qMakePair(x->axis(1)->GetPosition(), y->axis(2)->GetPosition()); };
        plan.SetAxis(0, x->axis(1));
        plan.SetPitch(0, 2);
        plan.SetRange(0, 10);
        plan.SetAxis(1, y->axis(2));
        plan.SetPitch(1, 2);
        plan.SetRange(1, 4);
    }

    CTestController* x = nullptr;
    CTestController* y = nullptr;
    RunDesktop run;
    CPlanXY plan;
};

TEST_F(PlanXYRun, TwoAxes_visitTheGridRowByRow_andReturnToTheStart) {
    plan.SetOffset(0, 3);  // 6 pulses
    plan.SetOffset(1, -1); // -2 pulses
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_EQ(plan.AxesCount(), 2);

    // 6 columns (range 10, pitch 2: 4 pulses each) by 3 rows, from the offset position.
    QList<QPair<qint32, qint32>> expected;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 6; ++column) expected << qMakePair(106 + 4 * column, -42 + 4 * row);
    EXPECT_EQ(run.points, expected);

    ASSERT_EQ(run.waitWindows.size(), 1);
    const auto& w = *run.waitWindows.first();
    EXPECT_FALSE(w.open) << "the wait window closes with the run";
    EXPECT_EQ(w.maximum, 18);
    EXPECT_EQ(w.value, 18);
    EXPECT_EQ(w.statuses.first(), QStringLiteral("1 / 18 指示行"));
    EXPECT_EQ(w.statuses.last(), QStringLiteral("18 / 18 指示行"));
    // Back where the run started, before the offsets.
    EXPECT_EQ(x->axis(1)->GetPosition(), 100);
    EXPECT_EQ(y->axis(2)->GetPosition(), -40);
    // The drive speed of the run: level 5.
    EXPECT_EQ(x->axis(1)->GetSpeedLevel(), 5);
    EXPECT_EQ(y->axis(2)->GetSpeedLevel(), 5);
    EXPECT_TRUE(run.pauses.isEmpty());
}

TEST_F(PlanXYRun, OneAxis_oneRow_andARangeOfOnePitchGivesTwoPoints) {
    plan.SetAxis(1, nullptr);
    plan.SetRange(0, 2);
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_EQ(plan.AxesCount(), 1);
    EXPECT_EQ(run.points, (QList<QPair<qint32, qint32>>{{100, -40}, {104, -40}}));
    EXPECT_EQ(x->axis(1)->GetPosition(), 100);
}

TEST_F(PlanXYRun, StepStop_pausesBeforeEveryPointButTheFirst) {
    plan.SetStepStop(true);
    plan.SetStepStopWait(200);
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    // 200 ms before every point but the first, rows' first points included, rested in two pieces
    // so that a stop pressed meanwhile is seen within the refresh period.
    EXPECT_EQ(run.pauses, QList<int>(34, 100));
}

TEST_F(PlanXYRun, CancelInALongPause_endsThePauseCountsThatPoint_andReturnsToTheStart) {
    plan.SetStepStop(true);
    plan.SetStepStopWait(10000);
    int pausesBeforeCancel = 0;
    run.duringPause = [&] {
        // During the pause before the third point.
        if (run.points.size() == 2 && ++pausesBeforeCancel == 3) gCancelRequested = true;
    };
    ASSERT_TRUE(plan.Measure()) << "a cancel is no failure";
    EXPECT_EQ(run.points.size(), 3) << "the point after the cancelled pause is still counted";
    EXPECT_LT(run.clock, 10000u + 10000u + 100u) << "the pause ended at once";
    EXPECT_EQ(run.waitWindows.first()->statuses.last(), QStringLiteral("3 / 18 指示行"));
    EXPECT_EQ(x->axis(1)->GetPosition(), 100);
    EXPECT_EQ(y->axis(2)->GetPosition(), -40);
}

// A stop signal in a long pause ends the pause and the run at once, as a cancel would, but the
// axes are not driven back: the process is about to end, and its shutdown stops them.
TEST_F(PlanXYRun, StopSignalInALongPause_endsTheRunWithoutDrivingBack) {
    plan.SetStepStop(true);
    plan.SetStepStopWait(10000);
    int pausesBeforeSignal = 0;
    run.duringPause = [&] {
        if (run.points.size() == 2 && ++pausesBeforeSignal == 3) Termination::Request(SIGTERM);
    };
    EXPECT_FALSE(plan.Measure());
    Termination::Reset();
    EXPECT_EQ(plan.ErrMsg(), QStringLiteral("[CPlanXY_Measure] 終了の要求により計測を中断しました。"));
    EXPECT_LT(run.clock, 10000u + 10000u + 100u) << "the pause ended at once";
    EXPECT_EQ(run.points.size(), 3);
    EXPECT_EQ(x->axis(1)->GetPosition(), 108) << "left where the run stood";
    EXPECT_EQ(y->axis(2)->GetPosition(), -40);
}

TEST_F(PlanXYRun, ATestControllerNamedLikeAnRz80_givesNoOutput) {
    // Only a real RZ-80 gives trigger pulses: nothing else is asked of this one.
    auto* named = addController(QStringLiteral("CRZ80"));
    plan.SetAxis(0, named->axis(1));
    plan.SetAxis(1, nullptr);
    plan.SetTriggerOUT1Type(1);
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_EQ(run.points.size(), 6);
    EXPECT_TRUE(run.pauses.isEmpty()) << "no wait after a trigger that was never given";
}

// A position query that fails is no position: the run ends with the query's reason, before
// anything moves when it is the start position, and never drives an axis to 0 for it.
TEST_F(PlanXYRun, AFailedPositionQuery_endsTheRunWithItsReason_andNoAxisGoesToZero) {
    const QString reason = QStringLiteral("[CTestAxis_GetPosition] 機器から現在位置を読み取れませんでした。");
    const struct {
        const char* what;
        int slot;
        int queriesBefore; // queries of that axis that still answer
        QPair<qint32, qint32> endsAt;
        bool windowShown;
    } cases[] = {
        {"start of X", 0, 0, {100, -40}, false},
        {"start of Y", 1, 0, {100, -40}, false},
        {"row start of X, after the offsets", 0, 1, {106, -42}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x->axis(1)->MoveA(100);
        y->axis(2)->MoveA(-40);
        run.points.clear();
        run.waitWindows.clear();
        plan.SetOffset(0, 3);  // 6 pulses
        plan.SetOffset(1, -1); // -2 pulses
        CTestAxis* failing = c.slot == 0 ? x->axis(1) : y->axis(2);
        failing->failPositionQueriesAfter = c.queriesBefore;
        EXPECT_FALSE(plan.Measure());
        failing->failPositionQueriesAfter = -1;
        EXPECT_TRUE(plan.ErrMsg().startsWith(QStringLiteral("[CPlanXY_Measure] "))) << plan.ErrMsg().toStdString();
        EXPECT_TRUE(plan.ErrMsg().endsWith(reason)) << plan.ErrMsg().toStdString();
        EXPECT_TRUE(run.points.isEmpty());
        EXPECT_EQ(run.where(), c.endsAt);
        EXPECT_EQ(run.waitWindows.size(), c.windowShown ? 1 : 0);
        if (c.windowShown) {
            EXPECT_FALSE(run.waitWindows.first()->open);
        }
    }
}

// On an RZ-80 whose trigger-width query gives no width, the run ends with the query's reason
// before anything moves, rather than taking 0 for the width to put back afterwards.
TEST_F(PlanXYRun, ATriggerWidthQueryThatFails_endsTheRunBeforeAnythingMoves) {
    CComPorts ports;
    auto* port = new ScriptedComPort(0);
    ports.ReplacePort(0, port);
    gComPorts = &ports;
    port->replies["!:"] = "R\r\n";
    port->replies["F:MU"] = QStringList(CRZ80::MEMSWCount, QStringLiteral("0")).join(QLatin1Char(',')).toLatin1() + '\x1A';
    port->replies["Q:"] = "       100,       -40,0000R\r\n";
    port->replies["F:M7U"] = "??\x1A";
    auto owned = std::make_unique<CRZ80>();
    CRZ80* rz = owned.get();
    gDevices->AddDevice(std::move(owned));
    ASSERT_TRUE(rz->ConnectTest()) << rz->ErrMsg().toStdString();
    port->clearWrites();

    plan.SetAxis(0, rz->axis(1));
    plan.SetAxis(1, nullptr);
    plan.SetOffset(0, 3);
    plan.SetTriggerOUT1Type(1);
    EXPECT_FALSE(plan.Measure());
    EXPECT_EQ(plan.ErrMsg(), QStringLiteral("[CPlanXY_Measure] 13:") + VbError::standardDescription(VbError::TypeMismatch));
    for (const QString& w : port->writtenTexts())
        EXPECT_FALSE(w.startsWith(QLatin1String("M:")) || w.startsWith(QLatin1String("A:")) || w.startsWith(QLatin1String("G:")) ||
                     w.startsWith(QLatin1String("F:M7D")))
            << "sent " << w.toStdString();
    // The controller goes before its port slot.
    gSystem->Initiate();
    gComPorts = nullptr;
}

TEST_F(PlanXYRun, AFailingMove_endsTheRunWithItsReason_andLeavesTheAxes) {
    plan.SetAxis(1, nullptr);
    x->axis(1)->failMovesAfter = 2;
    EXPECT_FALSE(plan.Measure());
    EXPECT_EQ(plan.ErrMsg(), QStringLiteral("[CPlanXY_Measure] 8020:回線が切断されました。"));
    EXPECT_EQ(run.points.size(), 3);
    EXPECT_FALSE(run.waitWindows.first()->open);
    EXPECT_EQ(x->axis(1)->GetPosition(), 108) << "not moved back after an error";

    // Without an axis in slot 0 there is nothing to run.
    CPlanXY empty;
    EXPECT_FALSE(empty.Measure());
    EXPECT_TRUE(empty.ErrMsg().startsWith(QStringLiteral("[CPlanXY_Measure] 91:"))) << empty.ErrMsg().toStdString();
}

} // namespace

namespace {

// A run of the plan whose configuration has a file, so that it keeps a journal beside it.
class PlanXYResume : public PlanXYRun {
protected:
    void SetUp() override {
        PlanXYRun::SetUp();
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    // Runs the plan until `points` points are counted, then cancels it (a pause lets the cancel in).
    void interruptAfter(int points) {
        plan.SetStepStop(true);
        plan.SetStepStopWait(1000);
        run.duringPause = [this, points] {
            if (run.points.size() == points) gCancelRequested = true;
        };
        ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
        run.duringPause = nullptr;
        plan.SetStepStop(false);
        run.points.clear();
        run.waitWindows.clear();
        gCancelRequested = false;
    }
    RunJournal::Entry journal() const {
        RunJournal::Entry e;
        EXPECT_TRUE(RunJournal::Read(journalPath, &e));
        return e;
    }

    const QString config = baseDir.file(QStringLiteral("plan.kvt"));
    const QString journalPath = config + QStringLiteral(".journal");
};

QList<QPair<qint32, qint32>> gridFrom(int firstPoint) {
    QList<QPair<qint32, qint32>> points;
    for (int p = firstPoint; p < 18; ++p) points << qMakePair(100 + 4 * (p % 6), -40 + 4 * (p / 6));
    return points;
}

} // namespace

TEST_F(PlanXYResume, ACancelledRunKeepsItsJournal_aCompletedOneRemovesIt) {
    interruptAfter(4);
    const RunJournal::Entry e = journal();
    EXPECT_EQ(e.planClass, QStringLiteral("CPlanXY"));
    EXPECT_EQ(e.done, 5) << "the point after the cancelled pause is counted";
    EXPECT_EQ(e.total, 18);
    EXPECT_EQ(e.start, (std::vector<qint32>{100, -40}));
    EXPECT_EQ(e.origin, (std::vector<qint32>{100, -40}));

    // Run again from the start, as a script does without --resume: nobody is asked.
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_TRUE(run.boxes.isEmpty());
    EXPECT_EQ(run.points, gridFrom(0));
    EXPECT_FALSE(QFile::exists(journalPath)) << "a completed run leaves nothing to resume";
}

TEST_F(PlanXYResume, Accepted_goesOnAfterTheLastFinishedPoint_andReturnsToTheFirstRunsStart) {
    interruptAfter(6);
    ASSERT_EQ(journal().done, 7);
    // The cancelled run went back to its start; the resumed run goes to point 8 by itself.
    run.answers.enqueue(IDesktop::Answer::Yes);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Ask)) << plan.ErrMsg().toStdString();
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_EQ(run.boxes[0].text, QStringLiteral("前回の実行は 7 点目で中断されました。8 点目から再開しますか？"));
    EXPECT_EQ(run.boxes[0].buttons, IDesktop::Buttons::YesNo);
    EXPECT_EQ(plan.ResumedFrom(), 8);
    EXPECT_EQ(run.points, gridFrom(7));
    EXPECT_EQ(run.waitWindows.first()->statuses.first(), QStringLiteral("8 / 18 指示行"));
    EXPECT_EQ(run.waitWindows.first()->statuses.last(), QStringLiteral("18 / 18 指示行"));
    EXPECT_EQ(x->axis(1)->GetPosition(), 100) << "back where the interrupted run began";
    EXPECT_EQ(y->axis(2)->GetPosition(), -40);
    EXPECT_FALSE(QFile::exists(journalPath));
}

TEST_F(PlanXYResume, Declined_startsFromTheFirstPoint_andDropsTheJournal) {
    interruptAfter(6);
    run.answers.enqueue(IDesktop::Answer::No);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Ask)) << plan.ErrMsg().toStdString();
    EXPECT_EQ(run.boxes.size(), 1);
    EXPECT_EQ(plan.ResumedFrom(), 0);
    EXPECT_EQ(run.points, gridFrom(0));
    EXPECT_FALSE(QFile::exists(journalPath));
}

TEST_F(PlanXYResume, OtherPoints_areNotResumed_continueIsRefused_fromStartRunsThem) {
    interruptAfter(6);
    plan.SetPitch(0, 1); // the same plan with other points
    plan.SetRange(0, 5);
    EXPECT_FALSE(plan.Measure(CPlanXY::Resume::Continue));
    EXPECT_EQ(plan.ErrMsg(), QStringLiteral("[CPlanXY_Measure] 前回の実行を再開できません。再開用の記録は、今の設定とは"
                                            "別の点の実行のものです（計画か指示ファイルが変わっています）。"));
    EXPECT_TRUE(run.points.isEmpty());
    EXPECT_TRUE(QFile::exists(journalPath)) << "kept for whoever reads the reason";

    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::FromStart)) << plan.ErrMsg().toStdString();
    EXPECT_TRUE(run.boxes.isEmpty());
    EXPECT_EQ(plan.ResumedFrom(), 0);
    EXPECT_EQ(run.points.size(), 18);
    EXPECT_EQ(run.points.first(), qMakePair(100, -40));
}

TEST_F(PlanXYResume, Continue_goesOnWithoutAQuestion) {
    interruptAfter(10);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Continue)) << plan.ErrMsg().toStdString();
    EXPECT_TRUE(run.boxes.isEmpty());
    EXPECT_EQ(plan.ResumedFrom(), 12);
    EXPECT_EQ(run.points, gridFrom(11));
}

namespace {

// A journal's lines without its checksum line, and the same lines signed again: an edit that a
// checksum alone would not catch.
QByteArray bodyOf(const QByteArray& journal) { return journal.left(journal.lastIndexOf("sha256=")); }
QByteArray signedAgain(const QByteArray& body) {
    return body + "sha256=" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n';
}
QByteArray withLine(QByteArray body, const QByteArray& key, const QByteArray& line) {
    const qsizetype at = body.indexOf('\n' + key + '=') + 1;
    if (at <= 0) return body + line + '\n';
    const qsizetype end = body.indexOf('\n', at);
    return body.replace(at, end - at, line);
}

// The resume refused before anything moves: every motion would fail the run with another
// reason, and the axes stay where they are.
class PlanXYDamagedJournal : public PlanXYResume {
protected:
    void SetUp() override {
        PlanXYResume::SetUp();
        ASSERT_NO_FATAL_FAILURE(interruptAfter(6));
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        real = f.readAll();
        ASSERT_EQ(real.count('\n'), 10) << real.toStdString();
        for (CTestAxis* a : {x->axis(1), y->axis(2)}) {
            a->failMovesAfter = 0;
            a->failAbsoluteMoves = true;
        }
    }
    void put(const QByteArray& bytes) {
        RunJournal::Remove(journalPath);
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Measure(Continue) refuses with a reason that holds `why`, and nothing moves.
    void expectRefused(const QString& why, const std::string& label) {
        EXPECT_FALSE(plan.Measure(CPlanXY::Resume::Continue)) << label;
        EXPECT_TRUE(plan.ErrMsg().startsWith(QStringLiteral("[CPlanXY_Measure] 前回の実行を再開できません。")))
            << label << ": " << plan.ErrMsg().toStdString();
        EXPECT_TRUE(plan.ErrMsg().contains(why)) << label << ": " << plan.ErrMsg().toStdString();
        EXPECT_TRUE(run.points.isEmpty()) << label;
        EXPECT_TRUE(run.waitWindows.isEmpty()) << label;
        EXPECT_EQ(plan.ResumedFrom(), 0) << label;
        EXPECT_EQ(x->axis(1)->GetPosition(), 100) << label;
        EXPECT_EQ(y->axis(2)->GetPosition(), -40) << label;
    }

    QByteArray real;
};

} // namespace

// Every cut of a real journal, at each byte: none is whole, none resumes.
TEST_F(PlanXYDamagedJournal, EveryTruncation_isRefusedWithItsReason) {
    for (qsizetype n = 0; n < real.size(); ++n) {
        ASSERT_NO_FATAL_FAILURE(put(real.left(n)));
        const QString why = n == 0 ? QStringLiteral("が空です。") : QStringLiteral("（途中で切れているか、書き換えられています）");
        ASSERT_NO_FATAL_FAILURE(expectRefused(why, "cut at " + std::to_string(n) + ": " + real.left(n).toStdString()));
    }
    // The whole journal still resumes (the moves work again).
    for (CTestAxis* a : {x->axis(1), y->axis(2)}) {
        a->failMovesAfter = -1;
        a->failAbsoluteMoves = false;
    }
    ASSERT_NO_FATAL_FAILURE(put(real));
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Continue)) << plan.ErrMsg().toStdString();
    EXPECT_EQ(plan.ResumedFrom(), 8);
    EXPECT_EQ(run.points, gridFrom(7));
}

TEST_F(PlanXYDamagedJournal, EditedValues_areRefusedWithTheirReason) {
    const QByteArray body = bodyOf(real);
    ASSERT_TRUE(body.contains("\ndone=7\ntotal=18\nstart=100,-40\norigin=100,-40\n")) << body.toStdString();
    // What the previous version wrote: no format line, no positions, no checksum.
    QByteArray previous = body.mid(body.indexOf("plan="));
    previous = previous.left(previous.indexOf("at="));
    QByteArray noTo = body;
    noTo.remove(noTo.indexOf("to="), noTo.size() - noTo.indexOf("to="));
    const struct {
        const char* label;
        QByteArray bytes;
        QString why;
    } cases[] = {
        {"origin digit, not signed again", withLine(body, "origin", "origin=100,-49") + real.mid(body.size()),
         QStringLiteral("の検査値が内容と合いません")},
        {"origin digit", signedAgain(withLine(body, "origin", "origin=100,-49")),
         QStringLiteral("の点の基準位置 (origin=-49) が、開始位置 (start=-40) とオフセット (0 パルス) に合いません。")},
        {"start far off", signedAgain(withLine(body, "start", "start=99999999,-40")),
         QStringLiteral("の点の基準位置 (origin=100) が、開始位置 (start=99999999)")},
        {"origin and start at the 32-bit end", signedAgain(withLine(withLine(body, "origin", "origin=2147483647,-40"), "start", "start=2147483647,-40")),
         QStringLiteral("の点が、32 ビットのパルス数の範囲を超えます。")},
        {"origin past 32 bits", signedAgain(withLine(body, "origin", "origin=2147483648,-40")),
         QStringLiteral("の 7 行目が読めません: origin=2147483648,-40")},
        {"done=0", signedAgain(withLine(body, "done", "done=0")), QStringLiteral("まだ 1 点も終えていません。")},
        {"done=total", signedAgain(withLine(body, "done", "done=18")),
         QStringLiteral("前回の実行はすべての点 (18 点) を終えています。")},
        {"done>total", signedAgain(withLine(body, "done", "done=25")), QStringLiteral("点の数が合いません (done=25, total=18)。")},
        {"done negative", signedAgain(withLine(body, "done", "done=-3")), QStringLiteral("点の数が合いません (done=-3, total=18)。")},
        {"done huge", signedAgain(withLine(body, "done", "done=99999999999")), QStringLiteral("の 4 行目が読めません")},
        {"done not a number", signedAgain(withLine(body, "done", "done=7a")), QStringLiteral("の 4 行目が読めません: done=7a")},
        {"done with a sign", signedAgain(withLine(body, "done", "done=+7")), QStringLiteral("の 4 行目が読めません")},
        {"total other", signedAgain(withLine(body, "total", "total=20")), QStringLiteral("点の数 (20) が、今の点の数 (18) と違います。")},
        {"start not a number", signedAgain(withLine(body, "start", "start=100,x")), QStringLiteral("の 6 行目が読めません")},
        {"one axis fewer", signedAgain(withLine(withLine(withLine(withLine(body, "start", "start=100"), "origin", "origin=100"), "at", "at=100"), "to", "to=100")),
         QStringLiteral("軸の数 (1) が、今の駆動軸の数 (2) と違います。")},
        {"positions of unequal length", signedAgain(withLine(body, "at", "at=100")), QStringLiteral("の軸の数が位置ごとに違います")},
        {"at outside the grid", signedAgain(withLine(body, "at", "at=5000,-40")),
         QStringLiteral("の位置 (at=5000, to=100) が、開始位置と点の範囲 (100～120) の外です。")},
        {"extra key", signedAgain(body + "speed=5\n"), QStringLiteral("の 10 行目が読めません: speed=5")},
        {"duplicate key", signedAgain(body + "done=3\n"), QStringLiteral("に done が二度あります。")},
        {"key missing", signedAgain(noTo), QStringLiteral("に to がありません。")},
        {"no checksum", body, QStringLiteral("の最後に検査値 (sha256) の行がありません")},
        {"checksum not last", signedAgain(body) + "done=8\n", QStringLiteral("の最後に検査値 (sha256) の行がありません")},
        {"previous format", previous, QStringLiteral("は以前の版の形式で、内容が欠けていないことを確かめられません。")},
        {"another format", signedAgain(QByteArray(body).replace("journal=2\n", "journal=3\n")),
         QStringLiteral("はこの版の形式ではありません (journal=3)。")},
        {"another plan", signedAgain(withLine(body, "plan", "plan=CPlanExcelStep")),
         QStringLiteral("再開用の記録は別の計画 (CPlanExcelStep) の実行のものです。")},
        {"another fingerprint", signedAgain(withLine(body, "fingerprint", "fingerprint=" + QByteArray(64, 'a'))),
         QStringLiteral("今の設定とは別の点の実行のものです")},
        {"binary", QByteArray("\x00\xff\x10journal=2\n", 13), QStringLiteral("の最後に検査値 (sha256) の行がありません")},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(put(c.bytes));
        ASSERT_NO_FATAL_FAILURE(expectRefused(c.why, c.label));
        EXPECT_TRUE(QFile::exists(journalPath)) << c.label << ": a refused journal is kept";
    }
}

// A FIFO, a device, a folder or a link to one where the journal would be: refused without being
// opened (a FIFO would hold the run until a writer came).
TEST_F(PlanXYDamagedJournal, AJournalThatIsNoRegularFile_isRefusedUnopened) {
    const QString fifo = baseDir.file(QStringLiteral("elsewhere.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* label;
        std::function<bool()> make;
        QString why;
    } cases[] = {
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(journalPath).constData(), 0600) == 0; }, QStringLiteral("(FIFO)")},
        {"link to a FIFO", [&] { return QFile::link(fifo, journalPath); }, QStringLiteral("(FIFO)")},
        {"folder", [&] { return QDir().mkpath(journalPath); }, QStringLiteral("(フォルダ)")},
        {"link to a device", [&] { return QFile::link(QStringLiteral("/dev/zero"), journalPath); }, QStringLiteral("(デバイス)")},
        {"link to nowhere", [&] { return QFile::link(baseDir.file(QStringLiteral("gone")), journalPath); },
         QStringLiteral("を調べられません")},
    };
    for (const auto& c : cases) {
        RunJournal::Remove(journalPath);
        QDir().rmdir(journalPath);
        ASSERT_TRUE(c.make()) << c.label;
        ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("再開用の記録 ") + journalPath + QStringLiteral(" "), c.label));
        EXPECT_TRUE(plan.ErrMsg().contains(c.why)) << c.label << ": " << plan.ErrMsg().toStdString();
    }
}

// Where the axes stand against where the interrupted run left them: a controller whose counts
// were reset (as by a power cut) or axes moved since refuse the resume; so does a position that
// cannot be read.
TEST_F(PlanXYDamagedJournal, AxesNotWhereTheRunLeftThem_orUnreadable_refuseTheResume) {
    x->axis(1)->ResetPosition();
    EXPECT_FALSE(plan.Measure(CPlanXY::Resume::Continue));
    EXPECT_EQ(plan.ErrMsg(), QStringLiteral("[CPlanXY_Measure] 前回の実行を再開できません。") + x->axis(1)->Name() +
                                 QStringLiteral("の位置 (0 パルス) が、前回の実行が軸を残した位置 (100 パルス) と違います。"
                                                "コントローラの電源が入れ直されたか、軸が動かされた可能性があります。"));
    EXPECT_EQ(x->axis(1)->GetPosition(), 0) << "nothing moved";
    EXPECT_EQ(plan.ResumablePoints(), 0);

    // A pulse off is where it was; two are not.
    x->axis(1)->failAbsoluteMoves = false;
    x->axis(1)->MoveA(101);
    EXPECT_EQ(plan.ResumeVerdict().kind, RunJournal::Verdict::Kind::Resumable) << plan.ResumeVerdict().reason.toStdString();
    x->axis(1)->MoveA(98);
    EXPECT_EQ(plan.ResumeVerdict().kind, RunJournal::Verdict::Kind::Refused);
    x->axis(1)->MoveA(100);
    ASSERT_EQ(plan.ResumablePoints(), 7);

    y->axis(2)->failPositionQueriesAfter = 0;
    EXPECT_FALSE(plan.Measure(CPlanXY::Resume::Continue));
    EXPECT_TRUE(plan.ErrMsg().contains(y->axis(2)->Name() + QStringLiteral("の現在位置が読めないため、前回の実行が軸を残した位置と比べられません: "
                                                                        "[CTestAxis_GetPosition] ")))
        << plan.ErrMsg().toStdString();
    EXPECT_TRUE(run.points.isEmpty());
}

// The window's way (Ask): a journal that does not check out is named, and the run starts over
// only on Yes; No leaves everything as it is.
TEST_F(PlanXYDamagedJournal, Ask_namesTheReason_startsOverOnlyOnYes) {
    for (CTestAxis* a : {x->axis(1), y->axis(2)}) {
        a->failMovesAfter = -1;
        a->failAbsoluteMoves = false;
    }
    x->axis(1)->MoveA(500); // moved by hand since
    run.answers.enqueue(IDesktop::Answer::No);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Ask)) << plan.ErrMsg().toStdString();
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_TRUE(run.boxes[0].text.startsWith(QStringLiteral("前回の実行を再開できません。") + x->axis(1)->Name() +
                                             QStringLiteral("の位置 (500 パルス)")))
        << run.boxes[0].text.toStdString();
    EXPECT_TRUE(run.boxes[0].text.endsWith(QStringLiteral("\r\n\r\n最初の点から実行し直しますか？")));
    EXPECT_EQ(run.boxes[0].buttons, IDesktop::Buttons::YesNo);
    EXPECT_TRUE(gCancelRequested) << "declined: nothing runs";
    EXPECT_TRUE(run.points.isEmpty());
    EXPECT_EQ(x->axis(1)->GetPosition(), 500);
    EXPECT_TRUE(QFile::exists(journalPath));

    gCancelRequested = false;
    run.answers.enqueue(IDesktop::Answer::Yes);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Ask)) << plan.ErrMsg().toStdString();
    EXPECT_EQ(run.boxes.size(), 2);
    EXPECT_EQ(plan.ResumedFrom(), 0);
    ASSERT_EQ(run.points.size(), 18);
    EXPECT_EQ(run.points.first(), qMakePair(500, -40)) << "the grid from where the axes stand now";
    EXPECT_FALSE(QFile::exists(journalPath));
}

// What the journal holds while the run goes: the positions the run left the axes at and those its
// next motion takes them to, so that a run cut off in the pause before a point is found there.
TEST_F(PlanXYResume, TheJournalFollowsTheAxes_pointByPoint) {
    plan.SetStepStop(true);
    plan.SetStepStopWait(1000);
    QList<RunJournal::Entry> seen;
    run.duringPause = [&] {
        RunJournal::Entry e;
        if (RunJournal::Read(journalPath, &e) && (seen.isEmpty() || seen.last().done != e.done)) {
            seen << e;
            // The axes stand on the journal's `to` during the pause before the next point.
            EXPECT_EQ(x->axis(1)->GetPosition(), e.to[0]) << e.done;
            EXPECT_EQ(y->axis(2)->GetPosition(), e.to[1]) << e.done;
        }
    };
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    ASSERT_EQ(seen.size(), 17);
    EXPECT_EQ(seen[0].at, (std::vector<qint32>{100, -40}));
    EXPECT_EQ(seen[0].to, (std::vector<qint32>{104, -40}));
    EXPECT_EQ(seen[5].done, 6) << "the row's last point: back to the row start, one row up";
    EXPECT_EQ(seen[5].at, (std::vector<qint32>{120, -40}));
    EXPECT_EQ(seen[5].to, (std::vector<qint32>{100, -36}));
    EXPECT_FALSE(QFile::exists(journalPath));
}

TEST_F(PlanXYRun, RunPoints_areThePointsTheRunVisits_withItsWaysAndWaits) {
    plan.SetOffset(0, 3);
    plan.SetStepStop(true);
    plan.SetStepStopWait(200);
    // Positions are asked of connected controllers only.
    EXPECT_FALSE(plan.RunPoints(true).axes[0].position.has_value());
    setEnabled(x, true);
    setEnabled(y, true);
    const RunPlanPoints r = plan.RunPoints(true);
    ASSERT_TRUE(r.planFailures.isEmpty()) << r.planFailures.join('\n').toStdString();
    ASSERT_EQ(r.axes.size(), 2u);
    ASSERT_TRUE(r.axes[0].position.has_value());
    EXPECT_EQ(*r.axes[0].position, 50) << "100 pulses of 0.5";
    // What the points are: the units the run reaches them at.
    QList<QPair<double, double>> points;
    std::vector<double> at{50, -20};
    int pauses = 0;
    for (const RunStep& s : r.steps) {
        for (size_t k = 0; k < 2; ++k)
            if (s.targets[k]) at[k] = *s.targets[k];
        if (!s.isPoint) continue;
        points << qMakePair(at[0], at[1]);
        if (s.pauseBeforeMs == 200) ++pauses;
    }
    QList<QPair<double, double>> expected;
    for (int p = 0; p < 18; ++p) expected << qMakePair(53.0 + 2 * (p % 6), -20.0 + 2 * (p / 6));
    EXPECT_EQ(points, expected);
    EXPECT_EQ(pauses, 17);
    EXPECT_EQ(at, (std::vector<double>{50, -20})) << "the run ends where it began";
    // The same plan previewed with nothing wrong in it.
    EXPECT_TRUE(RunPreview::Check(r).failures.empty());

    plan.SetPitch(1, 0);
    EXPECT_EQ(plan.RunPoints(false).planFailures, QStringList{QStringLiteral("Y軸: 移動ピッチが 0 以下です。")});
    plan.SetPitch(1, 3);
    EXPECT_EQ(plan.RunPoints(false).planFailures,
              QStringList{QStringLiteral("Y軸: 移動範囲 4 が移動ピッチ 3 で割り切れません。")});
}

// A journal that cannot be written costs the chance to resume, never the run: the stages are not
// stopped in the middle of a measurement for it, and the reason is kept for the caller to show.
TEST_F(PlanXYResume, AJournalThatCannotBeWritten_letsTheRunFinish_andSaysWhy) {
    ASSERT_TRUE(QDir().mkpath(journalPath)); // a folder where the journal would go
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_EQ(run.points, gridFrom(0));
    EXPECT_EQ(x->axis(1)->GetPosition(), 100);
    EXPECT_TRUE(plan.JournalProblem().startsWith(QStringLiteral("[CPlanXY_Measure] "))) << plan.JournalProblem().toStdString();
    EXPECT_EQ(plan.ResumablePoints(), 0);
}

namespace {

// Window messages run a hook, once it is armed: what the operator or a signal does while a move
// is under way.
class EventsDesktop : public ScriptedDesktop {
public:
    std::function<void()> armed;
    void doEvents() override {
        ScriptedDesktop::doEvents();
        if (auto hook = std::exchange(armed, nullptr)) hook();
    }
    void sleep(int) override {}
};

// The index run on a real RZ-80 controller over a scripted line that answers at once: X steps
// of one pulse, a trigger width of 20 μs in the controller, 10 μs for the run.
class PlanXYOutput : public PlanXYRun {
protected:
    void SetUp() override {
        PlanXYRun::SetUp();
        port = new ScriptedComPort(0);
        ports.ReplacePort(0, port);
        gComPorts = &ports;
        const QHash<QByteArray, QByteArray> replies{
            {"!:", "R\r\n"},
            {"F:MU", QStringList(CRZ80::MEMSWCount, QStringLiteral("0")).join(QLatin1Char(',')).toLatin1() + '\x1A'},
            {"Q:", "       100,       -40,K,K,R\r\n"},
            {"F:M7U", "20\x1A"},
        };
        port->responder = [this, replies](const QByteArray& written) {
            QByteArray key = written;
            while (key.endsWith('\n') || key.endsWith('\r')) key.chop(1);
            // The second X step: the action under test comes while it moves.
            if (key == "G:" && ++starts == 2 && during) events.armed = during;
            return replies.value(key);
        };
        auto owned = std::make_unique<CRZ80>();
        rz = owned.get();
        gDevices->AddDevice(std::move(owned));
        ASSERT_TRUE(rz->ConnectTest()) << rz->ErrMsg().toStdString();
        rz->axis(1)->SetStepPerPulse(1);
        plan.SetAxis(0, rz->axis(1));
        plan.SetAxis(1, nullptr);
        plan.SetPitch(0, 1);
        plan.SetRange(0, 3);
        plan.SetTriggerAfterWait(0);
        plan.SetOUT1Width(0);
        port->clearWrites();
    }
    void TearDown() override {
        Termination::Reset();
        gCancelRequested = false;
        // The controller goes before its port slot.
        gSystem->Initiate();
        gComPorts = nullptr;
        PlanXYRun::TearDown();
    }
    // What went on the line before and after the second X step's start.
    QPair<QByteArray, QByteArray> aroundSecondStart() const {
        QPair<QByteArray, QByteArray> parts;
        int seen = 0;
        for (const QByteArray& w : port->writes) {
            (seen < 2 ? parts.first : parts.second) += w;
            if (w == "G:\r\n") ++seen;
        }
        return parts;
    }

    EventsDesktop events;
    CComPorts ports;
    ScriptedComPort* port = nullptr;
    CRZ80* rz = nullptr;
    int starts = 0;
    std::function<void()> during;
};

} // namespace

// Whatever ends the run (its end, a cancel, a stop-all or a stop signal in the middle of a move),
// the controller's trigger width goes back and OUT1 goes off; when that itself fails, it is said
// after the run's own error.
TEST_F(PlanXYOutput, EveryWayOutOfTheRun_putsTheTriggerWidthBack_andSwitchesOut1Off) {
    const struct Case {
        const char* what;
        int type; // 1 trigger, 2 OUT1
        std::function<void(PlanXYOutput&)> during;
        bool ok;
        const char* after; // what must go on the line after the action
    } cases[] = {
        {"to its end", 1, nullptr, true, "F:M7D\r\n20\x1A"},
        {"cancel", 1, [](PlanXYOutput&) { gCancelRequested = true; }, true, "F:M7D\r\n20\x1A"},
        {"stop-all", 1, [](PlanXYOutput&) { StopAll::Request(false); }, false, "F:M7D\r\n20\x1A"},
        {"stop signal", 1, [](PlanXYOutput&) { Termination::Request(SIGTERM); }, false, "F:M7D\r\n20\x1A"},
        {"stop-all, OUT1", 2, [](PlanXYOutput&) { StopAll::Request(false); }, false, "O:0\r\n"},
        {"stop signal, OUT1", 2, [](PlanXYOutput&) { Termination::Request(SIGTERM); }, false, "O:0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.SetTriggerOUT1Type(c.type);
        starts = 0;
        during = c.during ? [this, f = c.during] { f(*this); } : std::function<void()>();
        port->clearWrites();
        EXPECT_EQ(plan.Measure(), c.ok) << plan.ErrMsg().toStdString();
        EXPECT_TRUE(plan.OutputProblem().isEmpty()) << plan.OutputProblem().toStdString();
        // The run's own output set-up before, and after the second step's start (and the stop,
        // where there was one) the output goes back.
        const auto [before, after] = aroundSecondStart();
        EXPECT_TRUE(after.contains(c.after)) << show(QStringList{QString::fromLatin1(after)});
        EXPECT_TRUE(before.contains(c.type == 1 ? QByteArray("F:M7D\r\n10\x1A") : QByteArray("O:0\r\n")))
            << show(QStringList{QString::fromLatin1(before)});
        Termination::Reset();
        gCancelRequested = false;
    }
}

TEST_F(PlanXYOutput, ALineLostInAMove_endsTheRunWithItsReason_andSaysTheWidthCouldNotGoBack) {
    plan.SetTriggerOUT1Type(1);
    during = [this] { port->Close(); };
    EXPECT_FALSE(plan.Measure());
    const QStringList lines = plan.ErrMsg().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << plan.ErrMsg().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[CPlanXY_Measure] "))) << "the run's own error first";
    EXPECT_FALSE(lines[0].contains(QStringLiteral("トリガ幅"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[CPlanXY_Measure] トリガ幅を元の 20μ秒に戻せませんでした。")))
        << lines[1].toStdString();
    EXPECT_EQ(plan.OutputProblem(), lines[1]);
}

// The checks before a run refuse a pitch or offset that is no whole number of pulses (a pitch
// under half a pulse would step by none: the trigger fires six times on one spot), and a raster
// of more points than a count holds.
TEST_F(PlanXYRun, RunChecks_refuseLengthsBetweenPulses_andMorePointsThanACountHolds) {
    plan.SetAxis(1, nullptr);
    x->axis(1)->SetStepPerPulse(0.001);
    setEnabled(x, true);
    using Decision = RunPreview::Verdict::Decision;
    const struct Case {
        double pitch, range, offset;
        Decision decision;
        const char* reason;
    } cases[] = {
        {0.0004, 0.002, 0, Decision::Refuse,
         "計画: X軸: 移動ピッチ 0.0004mm は 0 パルスです (1パルスあたりの移動量 0.001mm)。"},
        {0.0015, 0.003, 0, Decision::Refuse,
         "計画: X軸: 移動ピッチ 0.0015mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。"},
        {0.002, 0.004, 0.0025, Decision::Refuse,
         "計画: X軸: オフセット値 0.0025mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。"},
        {0.002, 0.004, -0.003, Decision::Go, ""},
        {3000000, 3000000, 0, Decision::Refuse, "計画: X軸: 移動ピッチ 3000000mm はパルス数の範囲 (32ビット) を超えています。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        plan.SetPitch(0, c.pitch);
        plan.SetRange(0, c.range);
        plan.SetOffset(0, c.offset);
        const RunPreview::Verdict v = plan.RunChecks(CPlanXY::Resume::FromStart);
        EXPECT_EQ(v.decision, c.decision) << v.reasons.join('\n').toStdString();
        if (*c.reason) {
            EXPECT_EQ(v.reasons.value(0), QString::fromUtf8(c.reason));
        }
    }
}

// A raster too large to list is not refused but asked about, with its count and its time worked
// out from its shape; one of more points than a count holds is refused.
TEST_F(PlanXYRun, RunChecks_askAboutARasterTooLargeToList_withItsCountAndTime) {
    setEnabled(x, true);
    setEnabled(y, true);
    // Without ramps, 1000 pulses a second: a time is pulses / 1000.
    for (CTestAxis* a : {x->axis(1), y->axis(2)})
        a->SetSpeedLevelData(5, 1000, 1000, 0);
    plan.SetPitch(0, 1); // 2 pulses
    plan.SetRange(0, 1000000);
    plan.SetPitch(1, 1);
    plan.SetRange(1, 999);
    const RunPreview::Verdict v = plan.RunChecks(CPlanXY::Resume::FromStart);
    EXPECT_EQ(v.decision, RunPreview::Verdict::Decision::Ask);
    EXPECT_EQ(v.reasons, QStringList{QStringLiteral("計画: 移動点数が多過ぎるため、各点を確認できません (1,000,001,000 点)。")});
    EXPECT_EQ(v.result.points, 1000001000);
    // Per row 1,000,000 steps of 2 pulses and the way back (4000 s), 1000 rows; 999 Y steps and
    // Y's way back (2 × 1.998 s); 8 ms of exchange for each of the 1,000,002,001 moves.
    EXPECT_EQ(v.result.moves, 1000002001);
    EXPECT_NEAR(v.result.moveSeconds, 4000000 + 2 * 1.998 + 1000002001 * 0.008, 1e-3);
    EXPECT_TRUE(v.Message().contains(QStringLiteral("所要時間の見積もり: 138日 "))) << v.Message().toStdString();
    EXPECT_TRUE(v.Message().endsWith(QStringLiteral("このまま駆動を開始しますか？")));

    plan.SetRange(1, 2999); // 3,000,003,000 points
    const RunPreview::Verdict beyond = plan.RunChecks(CPlanXY::Resume::FromStart);
    EXPECT_EQ(beyond.decision, RunPreview::Verdict::Decision::Refuse);
    EXPECT_EQ(beyond.reasons, QStringList{QStringLiteral("計画: 移動点数が多過ぎます。最大点数は 2,147,483,647 点です。")});
}

// The index run's pauses are milliseconds in 32 bits: the longest one lasts its full length,
// also across the wrap of the millisecond tick.
TEST_F(PlanXYRun, TheLongestPause_lastsItsFullLength_acrossTheTicksWrap) {
    class Hours : public ScriptedDesktop {
    public:
        quint32 tick = 0xFFFF0000u;
        qint64 passed = 0;
        void sleep(int ms) override {
            // Each rest passes an hour, whatever was asked.
            tick += 3600000u;
            passed += ms > 0 ? 3600000 : 0;
        }
        quint32 tickCount() override { return tick; }
    } hours;
    plan.SetAxis(1, nullptr);
    plan.SetRange(0, 2); // two points: one pause
    plan.SetStepStop(true);
    plan.SetStepStopWait(std::numeric_limits<qint32>::max());
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_GE(hours.passed, std::numeric_limits<qint32>::max());
    EXPECT_LT(hours.passed, qint64(std::numeric_limits<qint32>::max()) + 2 * 3600000);
}

// A run killed between two writes of its journal may have gone on along the grid: the resume
// takes axes standing on a point at or after the journal's last finished one (or at the start of
// a later row) and goes on after that point; anywhere else, or a run that brings its journal up
// to date before every point, is refused as before.
TEST_F(PlanXYResume, AKilledRunsJournal_resumesFromAxesFurtherAlongTheGrid) {
    // Point 7 finished (row 2's start), on the way to point 8; the grid is 6 × 3 points of 4
    // pulses from (100, -40).
    const RunJournal::Entry e{QStringLiteral("CPlanXY"), RunJournal::Fingerprint(plan.RunPoints(false)), 7, 18,
                              {100, -40}, {100, -40}, {100, -36}, {104, -36}};
    RunJournal::Write(journalPath, e);
    const struct Case {
        const char* where;
        qint32 x, y;
        bool stepStop;
        bool resumes;
    } cases[] = {
        {"where the journal left them", 100, -36, false, true},
        {"on the journal's next point", 104, -36, false, true},
        {"further along the row", 112, -36, false, true},
        {"a pulse off a later point", 113, -36, false, true},
        {"the last point", 120, -32, false, true},
        {"the start of the next row", 100, -32, false, true},
        {"two pulses off a point", 114, -36, false, false},
        {"a point before the journal's", 116, -40, false, false},
        {"past the end of a row", 124, -36, false, false},
        {"past the last row", 100, -28, false, false},
        {"counts reset", 0, 0, false, false},
        {"further along, but the run pauses at every point", 112, -36, true, false},
    };
    for (const Case& c : cases) {
        plan.SetStepStop(c.stepStop);
        x->axis(1)->MoveA(c.x);
        y->axis(2)->MoveA(c.y);
        const RunJournal::Verdict v = plan.ResumeVerdict();
        EXPECT_EQ(v.kind, c.resumes ? RunJournal::Verdict::Kind::Resumable : RunJournal::Verdict::Kind::Refused)
            << c.where << ": " << v.reason.toStdString();
        if (!c.resumes) {
            EXPECT_TRUE(v.reason.contains(QStringLiteral("前回の実行が軸を残した位置"))) << c.where;
        }
    }
    plan.SetStepStop(false);

    // The resume goes on after the journal's point, wherever along the way the axes were found.
    x->axis(1)->MoveA(116);
    y->axis(2)->MoveA(-32);
    ASSERT_TRUE(plan.Measure(CPlanXY::Resume::Continue)) << plan.ErrMsg().toStdString();
    EXPECT_EQ(plan.ResumedFrom(), 8);
    EXPECT_EQ(run.points, gridFrom(7));
    EXPECT_FALSE(QFile::exists(journalPath));
}

// The fingerprint the run keeps (worked out while the points are made) is that of the points as
// the plan lists them, and the run's count of points is every point of the raster, also of one
// too large to list.
TEST_F(PlanXYResume, TheRunsFingerprintAndCount_areThoseOfItsListedPoints) {
    const struct Case {
        const char* shape;
        double rangeX, rangeY, offsetX, offsetY;
        bool twoAxes;
        qint32 total;
    } cases[] = {
        {"one axis", 10, 0, 0, 0, false, 6},
        {"two axes with offsets", 10, 4, 3, -1, true, 18},
        {"too large to list (its corners stand for it)", 2 * 2999, 2 * 1999, 0, 0, true, 6000000},
    };
    for (const Case& c : cases) {
        plan.SetAxis(1, c.twoAxes ? y->axis(2) : nullptr);
        plan.SetRange(0, c.rangeX);
        plan.SetRange(1, c.rangeY);
        plan.SetOffset(0, c.offsetX);
        plan.SetOffset(1, c.offsetY);
        const qint32 ox = 100 + qint32(c.offsetX * 2), oy = -40 + qint32(c.offsetY * 2);
        RunJournal::Entry e{QStringLiteral("CPlanXY"), RunJournal::Fingerprint(plan.RunPoints(false)), 1, c.total,
                            {100}, {ox}, {100}, {ox + 4}};
        if (c.twoAxes) {
            e.start.push_back(-40);
            e.origin.push_back(oy);
            e.at.push_back(-40);
            e.to.push_back(oy);
        }
        x->axis(1)->MoveA(100);
        y->axis(2)->MoveA(-40);
        RunJournal::Write(journalPath, e);
        const RunJournal::Verdict v = plan.ResumeVerdict();
        EXPECT_EQ(v.kind, RunJournal::Verdict::Kind::Resumable) << c.shape << ": " << v.reason.toStdString();
        // Another point anywhere is another fingerprint.
        plan.SetRange(0, c.rangeX + 2);
        EXPECT_TRUE(plan.ResumeVerdict().reason.contains(QStringLiteral("別の点の実行"))) << c.shape;
    }
}
