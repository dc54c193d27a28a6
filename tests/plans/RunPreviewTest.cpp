// The preview of a run: every target checked without moving anything, and the time the run
// takes from the axes' speed tables, pauses and waits.
#include "plans/RunPreview.h"
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "plans/RunJournal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

namespace {

RunAxis axis(const QString& name, double step, qint32 S, qint32 F, qint32 R) {
    RunAxis a;
    a.axisID = QStringLiteral("Dev1->") + name.left(1);
    a.name = name;
    a.unit = QStringLiteral("mm");
    a.stepPerPulse = step;
    a.S = S;
    a.F = F;
    a.R = R;
    return a;
}

RunStep point(int number, std::vector<std::optional<double>> targets) {
    RunStep s;
    s.number = number;
    s.targets = std::move(targets);
    return s;
}

} // namespace

// Worked by hand: S 1000, F 5000 pulses/s, ramp 100 ms: a = 40000 pulses/s², a ramp covers
// (1000 + 5000) / 2 × 0.1 = 300 pulses.
TEST(RunPreview, MoveSeconds_trapezoidTriangleAndNoRamp) {
    struct Case {
        const char* what;
        double pulses, S, F, R, seconds;
    };
    const Case cases[] = {
        {"long enough to cruise: 2 × 0.1 s + (10000 − 600) / 5000", 10000, 1000, 5000, 100, 2.08},
        {"exactly the two ramps", 600, 1000, 5000, 100, 0.2},
        {"too short: turns at v = √(1000² + 40000 × 200) = 3000", 200, 1000, 5000, 100, 0.1},
        {"backwards takes as long", -10000, 1000, 5000, 100, 2.08},
        {"no ramp: top speed all the way", 5000, 1000, 5000, 0, 1.0},
        {"start speed equal to top speed", 500, 500, 500, 200, 1.0},
        {"no distance", 0, 1000, 5000, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RunPreview::MoveSeconds(c.pulses, c.S, c.F, c.R), c.seconds, 1e-9) << c.what;
}

TEST(RunPreview, Check_listsEveryTargetThatWouldFail) {
    RunPlanPoints plan;
    plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1000, 5000, 100),
                 axis(QStringLiteral("Y軸"), 0.5, 100, 100, 0)};
    plan.axes[0].travelMin = -40;
    plan.axes[0].travelMax = 40;
    plan.axes[0].position = 0;
    plan.axes[1].position = 0;
    struct Case {
        std::vector<std::optional<double>> targets;
        QString text;
        QStringList reasons;
    };
    const Case cases[] = {
        {{1.5, 2.0}, {}, {}},
        {{1.0005, std::nullopt},
         {},
         {QStringLiteral("X軸: 1.0005mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。")}},
        {{41.0, 0.25},
         {},
         {QStringLiteral("X軸: 41mm は移動範囲 (-40～40mm) の外です。"),
          QStringLiteral("Y軸: 0.25mm は1パルスあたりの移動量 0.5mm の整数倍ではありません。")}},
        {{-40.0, std::nullopt}, {}, {}},
        {{-40.001, std::nullopt}, {}, {QStringLiteral("X軸: -40.001mm は移動範囲 (-40～40mm) の外です。")}},
        {{std::nullopt, NAN}, QStringLiteral("abc"), {QStringLiteral("Y軸: 数値ではありません (abc)。")}},
        {{3e6, std::nullopt},
         {},
         {QStringLiteral("X軸: 3000000mm はパルス数の範囲 (32ビット) を超えています。")}},
    };
    int number = 0;
    for (const Case& c : cases) {
        RunStep s = point(++number, c.targets);
        if (!c.text.isEmpty()) s.texts = QStringList{QString(), c.text};
        plan.steps.push_back(s);
    }
    const PreviewResult r = RunPreview::Check(plan);
    QStringList got;
    for (const PreviewFailure& f : r.failures)
        got << QStringLiteral("%1 %2").arg(f.number).arg(f.reason);
    QStringList expected;
    number = 0;
    for (const Case& c : cases) {
        ++number;
        for (const QString& reason : c.reasons)
            expected << QStringLiteral("%1 %2").arg(number).arg(reason);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(r.points, int(std::size(cases)));
}

TEST(RunPreview, Check_travelIsNotCheckedWithoutAPosition_andAnAxisWithoutStepFailsOnce) {
    RunPlanPoints plan;
    plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1000, 5000, 100),
                 axis(QStringLiteral("Y軸"), 0, 100, 100, 0)};
    plan.axes[0].travelMin = 0;
    plan.axes[0].travelMax = 10;
    plan.steps = {point(1, {50.0, 1.0}), point(2, {60.0, 2.0})};
    const PreviewResult r = RunPreview::Check(plan);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].step, -1);
    EXPECT_EQ(r.failures[0].reason, QStringLiteral("Y軸: 1パルスあたりの移動量が設定されていません。"));
    EXPECT_EQ(r.notes,
              QStringList{QStringLiteral("X軸: 現在位置が取得できないため、移動範囲を確認していません。")});
}

TEST(RunPreview, Estimate_axesTogetherTakeTheLongest_plusPausesWaitsAndTheExchange) {
    RunPlanPoints plan;
    plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1000, 5000, 100),
                 axis(QStringLiteral("Y軸"), 0.01, 100, 100, 0)};
    plan.axes[0].position = 0;
    plan.axes[1].position = 0;
    RunStep first = point(1, {10.0, 0.5}); // X 10000 pulses: 2.08 s; Y 50 pulses: 0.5 s
    first.waitAfterMs = 100;
    RunStep second = point(2, {std::nullopt, 0.0}); // Y back: 0.5 s
    second.pauseBeforeMs = 250;
    RunStep stop = point(3, {std::nullopt, std::nullopt}); // stays: no move
    stop.waitsForOperator = true;
    plan.steps = {first, second, stop};
    RunPreview::Options o;
    o.perMoveMs = 10;
    const PreviewResult r = RunPreview::Check(plan, o);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(r.moves, 2);
    EXPECT_NEAR(r.moveSeconds, 2.08 + 0.5 + 2 * 0.010, 1e-9);
    EXPECT_NEAR(r.waitSeconds, 0.35, 1e-9);
    EXPECT_EQ(r.operatorStops, 1);
    ASSERT_EQ(r.path.size(), 3u);
    EXPECT_EQ(r.path[1], (std::vector<double>{10.0, 0.0}));
}

// The same two axes, X driven first to its end and then Y, as the instruction-book run drives a
// row's cells: the times add up, each move has its own exchange, and the path turns the corner.
TEST(RunPreview, Estimate_axesOneAfterAnother_addUp_andThePathTurnsTheCorner) {
    RunPlanPoints plan;
    plan.axesOneAfterAnother = true;
    plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1000, 5000, 100),
                 axis(QStringLiteral("Y軸"), 0.01, 100, 100, 0)};
    plan.axes[0].position = 0;
    plan.axes[1].position = 0;
    plan.steps = {point(1, {10.0, 0.5})}; // X 2.08 s, then Y 0.5 s
    RunPreview::Options o;
    o.perMoveMs = 10;
    const PreviewResult r = RunPreview::Check(plan, o);
    EXPECT_EQ(r.moves, 2);
    EXPECT_NEAR(r.moveSeconds, 2.08 + 0.5 + 2 * 0.010, 1e-9);
    EXPECT_EQ(r.route, (std::vector<std::vector<double>>{{0, 0}, {10, 0}, {10, 0.5}}));
}

// What each start of a run does with the checks: refuse what cannot run (whatever else there is),
// ask about points outside the stage's travel and runs too large to check, and go on past
// commands that do nothing (saying so).
TEST(RunPreview, BeforeRun_refusesWhatCannotRun_asksAboutTravelAndSize_warningsKeepNothing) {
    using Decision = RunPreview::Verdict::Decision;
    const struct Case {
        const char* what;
        std::vector<std::optional<double>> target;
        QString tooLarge;
        QString warning;
        Decision decision;
        QStringList reasons;
    } cases[] = {
        {"sound", {1.0}, {}, {}, Decision::Go, {}},
        {"between pulses", {1.0005}, {}, {}, Decision::Refuse,
         {QStringLiteral("点 1: X軸: 1.0005mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。")}},
        {"outside the travel", {41.0}, {}, {}, Decision::Ask,
         {QStringLiteral("点 1: X軸: 41mm は移動範囲 (-40～40mm) の外です。")}},
        {"too large to check", {1.0}, QStringLiteral("多過ぎます。"), {}, Decision::Ask,
         {QStringLiteral("計画: 多過ぎます。")}},
        {"outside and between pulses", {41.0005}, {}, {}, Decision::Refuse,
         {QStringLiteral("点 1: X軸: 41.0005mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。")}},
        {"a command that does nothing", {1.0}, {}, QStringLiteral("「XYZ」は…"), Decision::Go, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlanPoints plan;
        plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1000, 5000, 100)};
        plan.axes[0].travelMin = -40;
        plan.axes[0].travelMax = 40;
        plan.axes[0].position = 0;
        plan.tooLarge = c.tooLarge;
        RunStep s = point(1, c.target);
        if (!c.warning.isEmpty()) s.warnings << c.warning;
        plan.steps = {s};
        const RunPreview::Verdict v = RunPreview::BeforeRun(plan);
        EXPECT_EQ(v.decision, c.decision);
        EXPECT_EQ(v.reasons, c.reasons);
        EXPECT_EQ(v.warnings.size(), c.warning.isEmpty() ? 0 : 1);
        EXPECT_EQ(v.Message().isEmpty(), c.decision == Decision::Go);
        if (c.decision == Decision::Ask) {
            EXPECT_TRUE(v.Message().contains(QStringLiteral("所要時間の見積もり: ")));
            EXPECT_TRUE(v.Message().endsWith(QStringLiteral("このまま駆動を開始しますか？")));
        }
    }
}

// A window's answer to a verdict: a refusal is said and stops, a question takes the operator's
// answer, and one already accepted with the same text is not asked again.
TEST(RunPreview, Confirm_saysARefusal_asksAQuestion_andDoesNotAskWhatWasAccepted) {
    ScriptedDesktop desktop;
    RunPreview::Verdict v;
    EXPECT_TRUE(RunPreview::Confirm(v));
    EXPECT_TRUE(desktop.boxes.isEmpty());

    v.decision = RunPreview::Verdict::Decision::Refuse;
    v.reasons = {QStringLiteral("点 1: だめ")};
    EXPECT_FALSE(RunPreview::Confirm(v));
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::Ok);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("点 1: だめ")));

    v.decision = RunPreview::Verdict::Decision::Ask;
    for (const auto answer : {IDesktop::Answer::Yes, IDesktop::Answer::No}) {
        desktop.answers.enqueue(answer);
        EXPECT_EQ(RunPreview::Confirm(v), answer == IDesktop::Answer::Yes);
        EXPECT_EQ(desktop.boxes.last().buttons, IDesktop::Buttons::YesNo);
    }
    const qsizetype asked = desktop.boxes.size();
    EXPECT_TRUE(RunPreview::Confirm(v, v.Message()));
    EXPECT_EQ(desktop.boxes.size(), asked) << "the same, accepted before";
    v.reasons << QStringLiteral("点 2: 新しい");
    desktop.answers.enqueue(IDesktop::Answer::No);
    EXPECT_FALSE(RunPreview::Confirm(v, QStringLiteral("前の")));
    EXPECT_EQ(desktop.boxes.size(), asked + 1);
}

TEST(RunPreview, FormatDuration) {
    EXPECT_EQ(RunPreview::FormatDuration(12.34), QStringLiteral("12.3秒"));
    EXPECT_EQ(RunPreview::FormatDuration(125), QStringLiteral("2分 5.0秒"));
    EXPECT_EQ(RunPreview::FormatDuration(3723.4), QStringLiteral("1時間 2分 3.4秒"));
    EXPECT_EQ(RunPreview::FormatDuration(2 * 86400 + 3723.4), QStringLiteral("2日 1時間 2分 3.4秒"));
}

TEST(RunJournal, WriteReadAndFingerprint) {
    TempDir dir;
    const QString path = RunJournal::PathFor(dir.file(QStringLiteral("a.kvt")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("a.kvt.journal")));
    EXPECT_EQ(RunJournal::PathFor(QString()), QString());

    RunPlanPoints plan;
    plan.planClass = QStringLiteral("CPlanXY");
    plan.axes = {axis(QStringLiteral("X軸"), 0.001, 1, 1, 0)};
    plan.steps = {point(1, {0.0}), point(2, {1.0})};
    RunStep way = point(2, {0.0});
    way.isPoint = false;
    plan.steps.push_back(way);
    const QString fp = RunJournal::Fingerprint(plan);

    RunJournal::Entry e{plan.planClass, fp, 7, 20, {100, -40}, {106, -42}, {130, -38}, {134, -38}};
    RunJournal::Write(path, e);
    RunJournal::Entry back;
    ASSERT_TRUE(RunJournal::Read(path, &back));
    EXPECT_EQ(back.planClass, e.planClass);
    EXPECT_EQ(back.fingerprint, fp);
    EXPECT_EQ(back.done, 7);
    EXPECT_EQ(back.total, 20);
    EXPECT_EQ(back.start, e.start);
    EXPECT_EQ(back.origin, e.origin);
    EXPECT_EQ(back.at, e.at);
    EXPECT_EQ(back.to, e.to);

    // Only the points and their axes count: a wait or a move on the way does not change it, a
    // moved point, another axis or another order does.
    RunPlanPoints waits = plan;
    waits.steps[1].pauseBeforeMs = 500;
    waits.steps[2].targets = {5.0};
    EXPECT_EQ(RunJournal::Fingerprint(waits), fp);
    RunPlanPoints moved = plan;
    moved.steps[1].targets = {1.001};
    EXPECT_NE(RunJournal::Fingerprint(moved), fp);
    RunPlanPoints otherAxis = plan;
    otherAxis.axes[0].axisID = QStringLiteral("Dev2->1");
    EXPECT_NE(RunJournal::Fingerprint(otherAxis), fp);
    RunPlanPoints reordered = plan;
    std::swap(reordered.steps[0].targets, reordered.steps[1].targets);
    EXPECT_NE(RunJournal::Fingerprint(reordered), fp);
    // The same units on another pulse size are other pulses.
    RunPlanPoints otherPulse = plan;
    otherPulse.axes[0].stepPerPulse = 0.002;
    EXPECT_NE(RunJournal::Fingerprint(otherPulse), fp);

    // A damaged journal is no journal.
    for (const char* bytes :
         {"", "plan=CPlanXY\nfingerprint=x\n", "plan=CPlanXY\nfingerprint=x\ndone=5\ntotal=3\n",
          "plan=CPlanXY\nfingerprint=x\ndone=1\ntotal=3\nstart=1,a\n"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_FALSE(RunJournal::Read(path, &back)) << bytes;
    }
    RunJournal::Remove(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(RunJournal::Read(path, &back));
    EXPECT_EQ(RunJournal::Question(7),
              QStringLiteral("前回の実行は 7 点目で中断されました。8 点目から再開しますか？"));
}

namespace {
// The `done` of the journal at `path` as a reader finds it, 0 when there is none.
qint32 doneOnDisk(const QString& path) {
    RunJournal::Entry e;
    return RunJournal::Read(path, &e) ? e.done : 0;
}
} // namespace

// Between points the journal is written at most once a second (as the run's clock counts it), a
// wait or the end of the run brings it up to date, a completed run removes it, and the temporary
// files that killed writes left beside it are cleared at the first write only.
TEST(RunJournal, Keeper_writesAtMostOnceASecond_andWhereTheRunWaitsOrStops) {
    TempDir dir;
    const QString path = RunJournal::PathFor(dir.file(QStringLiteral("a.kvt")));
    const QString leftover = dir.write(QStringLiteral("a.kvt.journal.tmp-AbC123"), "killed");
    quint32 now = 5000;
    QStringList failures;
    RunJournal::Entry e{QStringLiteral("CPlanXY"), QString(64, QLatin1Char('a')), 0, 100, {0}, {0}, {0}, {0}};
    auto at = [&](qint32 done) {
        e.done = done;
        e.at = e.to = {done};
        return e;
    };
    {
        RunJournal::Keeper keeper(path, [&](const std::exception& x) { failures << QString::fromUtf8(x.what()); },
                                  [&] { return now; });
        const struct Step {
            const char* what;
            quint32 clock;   // the run's clock before it
            std::function<void(RunJournal::Keeper&)> act;
            qint32 onDisk;   // `done` a reader finds afterwards
        } steps[] = {
            {"the first point is written at once", 5000, [&](auto& k) { k.keep(at(1)); }, 1},
            {"the next within the second is kept back", 5400, [&](auto& k) { k.keep(at(2)); }, 1},
            {"still within the second", 5999, [&](auto& k) { k.keep(at(3)); }, 1},
            {"a second after the last write", 6000, [&](auto& k) { k.keep(at(4)); }, 4},
            {"kept back again", 6100, [&](auto& k) { k.keep(at(5)); }, 4},
            {"before a wait, what was kept back", 6100, [&](auto& k) { k.flush(); }, 5},
            {"a flush with nothing kept back writes nothing", 6100, [&](auto& k) { k.flush(); }, 5},
            {"kept back", 6200, [&](auto& k) { k.keep(at(6)); }, 5},
            {"where the run stops", 6200, [&](auto& k) { k.settle(); }, 6},
        };
        for (const Step& s : steps) {
            now = s.clock;
            s.act(keeper);
            EXPECT_EQ(doneOnDisk(path), s.onDisk) << s.what;
        }
        EXPECT_FALSE(QFile::exists(leftover)) << "cleared at the first write";
        // One left by a write of another process meanwhile is not looked for again in this run.
        dir.write(QStringLiteral("a.kvt.journal.tmp-XyZ789"), "later");
        now = 9000;
        keeper.keep(at(7));
        EXPECT_EQ(doneOnDisk(path), 7);
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("a.kvt.journal.tmp-XyZ789"))));
        now = 9100;
        keeper.keep(at(8));
        EXPECT_EQ(doneOnDisk(path), 7);
    }
    EXPECT_EQ(doneOnDisk(path), 8) << "every way out of the run writes what was kept back";
    EXPECT_TRUE(failures.isEmpty());

    {
        RunJournal::Keeper keeper(path, {}, [&] { return now; });
        keeper.keep(at(9));
        keeper.keep(at(10));
        keeper.finish();
        EXPECT_FALSE(QFile::exists(path)) << "a completed run leaves nothing to resume";
    }
    EXPECT_FALSE(QFile::exists(path)) << "nor does the end of the run write it again";

    // A journal that cannot be written: the failure is handed over, and tried again a second
    // later, not at every point.
    ASSERT_TRUE(QDir().mkpath(path));
    {
        RunJournal::Keeper keeper(path, [&](const std::exception& x) { failures << QString::fromUtf8(x.what()); },
                                  [&] { return now; });
        now = 20000;
        for (qint32 p = 1; p <= 50; ++p) keeper.keep(at(p));
        EXPECT_EQ(failures.size(), 1);
        now = 21000;
        keeper.keep(at(51));
        EXPECT_EQ(failures.size(), 2);
    }
}
