// trelvo-cli "measure" of an index plan against an RZ-80 played by trelvo-sim: the checks the
// preview makes come first (a pitch of no whole pulses refused, points beyond the stage's travel
// run only with --force), and a stop signal in the middle of a move still puts the controller's
// trigger width back.
#include "SimulatedCli.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/rz80/CRZ80.h"
#include "plans/CPlanXY.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

namespace {

class IndexPlanCli : public SimulatedCli {
protected:
    // The simulator at `timeScale`, and a configuration of an RZ-80 on COM1 (0.001 of its unit a
    // pulse, stage T1 with a travel of -50 to 150) with an index plan on its first axis.
    void setUp(const QString& timeScale, const std::function<void(CPlanXY&)>& planSetUp) {
        ASSERT_NO_FATAL_FAILURE(startSimulator(timeScale));
        QFile stages(dir.filePath(QStringLiteral("Stage.ini")));
        ASSERT_TRUE(stages.open(QIODevice::WriteOnly));
        stages.write("\"Class\",\"CRZ80\"\r\n\"StageID\",\"T1\"\r\n\"TravelMin\",-50\r\n"
                     "\"TravelMax\",150\r\n\"ClassEnd\",\"\"\r\n");
        stages.close();
        ModSystem::SetAppPath(dir.path());
        gBasePath = dir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        rz->axis(1)->SetStageID(QStringLiteral("T1"));
        rz->axis(1)->SetStepPerPulse(0.001);
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetAxis(0, rz->axis(1));
        plan->SetTriggerOUT1Type(0);
        plan->SetTriggerAfterWait(0);
        planSetUp(*plan);
        config = dir.filePath(QStringLiteral("plan.kvt"));
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
        delete gSystem;
        gSystem = nullptr;
    }
    int finish(QProcess& p, QString* out) {
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    static bool drives(const QString& command) {
        return command.startsWith(QLatin1String("G:")) || command.startsWith(QLatin1String("T:M")) ||
               command.startsWith(QLatin1String("H:"));
    }
};

} // namespace

// A pitch of 0.0004 on an axis of 0.001 a pulse is no pulse at all: the run would fire its
// trigger six times on one spot. It is refused before anything is sent, --force or not.
TEST_F(IndexPlanCli, APitchOfNoWholePulse_isRefused_andNothingIsDriven) {
    ASSERT_NO_FATAL_FAILURE(setUp(QStringLiteral("50"), [](CPlanXY& plan) {
        plan.SetPitch(0, 0.0004);
        plan.SetRange(0, 0.002);
        plan.SetTriggerOUT1Type(1);
    }));
    QProcess p;
    start(p, {QStringLiteral("measure --force")});
    QString out;
    EXPECT_EQ(finish(p, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("measure: 計画: X軸: 移動ピッチ 0.0004μm は 0 パルスです")))
        << out.toStdString();
    for (const QString& c : commandsTaken())
        EXPECT_FALSE(drives(c) || c.startsWith(QLatin1String("F:M7D"))) << c.toStdString();
}

// From 70, points at 70, 170 and 270: two beyond the travel's end at 150. Without --force the
// run is refused with the reasons and nothing moves; with it, the run goes.
TEST_F(IndexPlanCli, PointsBeyondTheTravel_runOnlyWithForce) {
    ASSERT_NO_FATAL_FAILURE(setUp(QStringLiteral("50"), [](CPlanXY& plan) {
        plan.SetPitch(0, 100);
        plan.SetRange(0, 200);
    }));
    QProcess refused;
    start(refused, {QStringLiteral("movea Dev1 70000 0"), QStringLiteral("measure")});
    QString out;
    EXPECT_EQ(finish(refused, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("measure: 点 2: X軸: 170μm は移動範囲 (-50～150μm) の外です。\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("measure: 点 3: X軸: 270μm は移動範囲 (-50～150μm) の外です。\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--force"))) << out.toStdString();
    const QStringList before = commandsTaken();
    EXPECT_EQ(before.count(QStringLiteral("G:")), 1) << "the movea only";

    QProcess forced;
    start(forced, {QStringLiteral("measure --force"), QStringLiteral("pos")});
    EXPECT_EQ(finish(forced, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("measured 1 axes\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->1 70000 "))) << out.toStdString();
    EXPECT_GT(commandsTaken().count(QStringLiteral("G:")), 3);
}

// SIGTERM while the run's second step moves: the run ends (status 143), and the trigger width it
// set for the run goes back to what the controller had before.
TEST_F(IndexPlanCli, StopSignalInAMove_putsTheTriggerWidthBack) {
    // Each step of 100 (100,000 pulses) takes seconds in real time.
    ASSERT_NO_FATAL_FAILURE(setUp(QStringLiteral("2"), [](CPlanXY& plan) {
        plan.SetPitch(0, 100);
        plan.SetRange(0, 300);
        plan.SetTriggerOUT1Type(1);
        plan.SetTriggerWidth(10);
    }));
    QProcess p;
    start(p, {QStringLiteral("trigger-width Dev1 20"), QStringLiteral("measure --force")});
    ASSERT_TRUE(waitFor([&] { return commandsTaken().count(QStringLiteral("G:")) >= 2; }, 60000))
        << commandsTaken().join('|').toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QString out;
    EXPECT_EQ(finish(p, &out), 143) << out.toStdString();
    const QStringList taken = commandsTaken();
    const qsizetype lastStart = taken.lastIndexOf(QStringLiteral("G:"));
    ASSERT_EQ(taken.count(QStringLiteral("G:")), 2) << taken.join('|').toStdString();
    const QStringList after = taken.mid(lastStart + 1);
    const qsizetype width = after.indexOf(QStringLiteral("F:M7D"));
    ASSERT_GE(width, 0) << after.join('|').toStdString();
    EXPECT_TRUE(after.value(width + 1).startsWith(QStringLiteral("20"))) << after.join('|').toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("L:W"))) << after.join('|').toStdString();
}
