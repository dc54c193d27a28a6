// The serial controllers against trelvo-sim, through the real serial layer on pseudo-terminals.
#include "ScriptedDesktop.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/DeviceClassTable.h"
#include "plans/CPlanXY.h"
#include "serial/ModMsComm.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

namespace {

class SimulatedControllers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gComPorts = new CComPorts;
    }
    void TearDown() override {
        rz80.reset();
        rz40.reset();
        // The system's devices close their ports before the port slots go.
        delete gSystem;
        gSystem = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
        delete gComPorts;
        gComPorts = nullptr;
    }
    // A system object with its registry in the test's folder, for what works through it (plans,
    // configuration files); it goes with the test.
    void startSystem() {
        ModSystem::SetAppPath(dir.path());
        gBasePath = dir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
    }
    // Starts a simulator for COMn and points the slot at it.
    void startSim(CSimulatorProcess& sim, const QString& model, int com, QStringList args = {}) {
        const QString link = dir.filePath(QStringLiteral("ttySIM%1").arg(com));
        ASSERT_TRUE(sim.Start(model, link, args, 20000, QStringLiteral(TRELVO_SIM_PATH))) << sim.error().toStdString();
        gComPorts->SetOverridePath(com - 1, link);
    }
    void connectRz80(QStringList args = {}) {
        startSim(sim80, QStringLiteral("rz80"), 1, args);
        rz80 = std::make_unique<CRZ80>();
        rz80->SetKey(QStringLiteral("Dev1"));
        ASSERT_TRUE(rz80->ConnectTest()) << rz80->ErrMsg().toStdString();
    }
    void connectRz40(QStringList args = {}) {
        startSim(sim40, QStringLiteral("rz40"), 2, args);
        rz40 = std::make_unique<CRZ40>();
        rz40->SetKey(QStringLiteral("Dev2"));
        rz40->SetPortNumber(2);
        ASSERT_TRUE(rz40->ConnectTest()) << rz40->ErrMsg().toStdString();
    }

    QTemporaryDir dir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim80, sim40;
    std::unique_ptr<CRZ80> rz80;
    std::unique_ptr<CRZ40> rz40;
};

const QStringList kFast = {QStringLiteral("--time-scale"), QStringLiteral("50")};

TEST_F(SimulatedControllers, BothModels_moveRelativelyAndAbsolutely) {
    connectRz80(kFast);
    connectRz40(kFast);
    struct Step {
        bool absolute;
        qint32 a, b;
        qint32 expectA, expectB;
    };
    const Step steps[] = {{false, 1000, -500, 1000, -500}, {false, 250, 0, 1250, -500}, {true, -300, 700, -300, 700},
                          {true, 0, 0, 0, 0}};
    for (IStageController* st : {static_cast<IStageController*>(rz80.get()), static_cast<IStageController*>(rz40.get())}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(As<IDevice>(st)->ClassName()).arg(s.a).arg(s.b).toStdString());
            ASSERT_TRUE(s.absolute ? st->MoveA(s.a, s.b) : st->Move(s.a, s.b));
            qint32 p1 = 1, p2 = 1;
            ASSERT_TRUE(st->GetPosition(p1, p2));
            EXPECT_EQ(p1, s.expectA);
            EXPECT_EQ(p2, s.expectB);
        }
        // Single axes move on their own.
        ASSERT_TRUE(st->Axes(2)->Move(40));
        EXPECT_EQ(st->Axes(2)->GetPosition(), 40);
        EXPECT_EQ(st->Axes(1)->GetPosition(), 0);
    }
}

TEST_F(SimulatedControllers, HomeReturn_endsAtZeroWithAndWithoutReversedOrigins) {
    connectRz80(kFast + QStringList{QStringLiteral("--home"), QStringLiteral("0,0")});
    connectRz40(kFast + QStringList{QStringLiteral("--home"), QStringLiteral("0,0")});
    for (IStageController* st : {static_cast<IStageController*>(rz80.get()), static_cast<IStageController*>(rz40.get())}) {
        for (const auto& [rev1, rev2] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            SCOPED_TRACE(QStringLiteral("%1 reversed %2 %3").arg(As<IDevice>(st)->ClassName()).arg(rev1).arg(rev2).toStdString());
            st->Axes(1)->SetReverseOrigin(rev1);
            st->Axes(2)->SetReverseOrigin(rev2);
            ASSERT_TRUE(st->Move(1500, -800));
            ASSERT_TRUE(st->ReturnH());
            EXPECT_EQ(st->Axes(1)->GetPosition(), 0);
            EXPECT_EQ(st->Axes(2)->GetPosition(), 0);
        }
    }
}

TEST_F(SimulatedControllers, StopFromInsideTheWait_endsALongMove) {
    connectRz80(); // real time: the move below would take minutes
    ASSERT_TRUE(rz80->axis(1)->SetSpeedLevel(2)); // 1000 pulses/s
    bool stopped = false;
    // The stop arrives the way a stop button's would: from an event handled inside the wait.
    QTimer::singleShot(300, [&] { stopped = rz80->DriveStop(false); });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(rz80->axis(1)->Move(200000));
    EXPECT_TRUE(stopped);
    EXPECT_LT(t.elapsed(), 30000);
    const qint32 at = rz80->axis(1)->GetPosition();
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 200000);
}

TEST_F(SimulatedControllers, HangUpMidMove_endsTheMoveWithAFailureWithinTheTimeOut) {
    // Connection (probe, switch 5, table read) and the move's commands pass; the line dies
    // during the ready checks of the motion wait.
    connectRz80({QStringLiteral("--hangup-after"), QStringLiteral("12")});
    rz80->SetStopTimeOut(20);
    ASSERT_TRUE(rz80->axis(1)->SetSpeedLevel(2));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(rz80->axis(1)->Move(200000));
    EXPECT_LT(t.elapsed(), 20000) << "ended by the hang-up, not by the stop time-out";
    EXPECT_FALSE(rz80->Enabled());
    EXPECT_FALSE(rz80->COMObj()->PortOpen());
    qint32 p1 = 0, p2 = 0;
    EXPECT_FALSE(rz80->GetPosition(p1, p2));
}

TEST_F(SimulatedControllers, CommandLine_connectsMovesAndReportsPositions) {
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    const QString config = dir.filePath(QStringLiteral("some.kvt"));
    auto run = [&](const QStringList& args, QString* out) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                            QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath()} + args);
        p.waitForFinished(60000);
        *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    ASSERT_EQ(run({QStringLiteral("add CRZ80 1"), QStringLiteral("save ") + config}, &out), 0) << out.toStdString();
    ASSERT_EQ(run({QStringLiteral("--config"), config, QStringLiteral("connect"), QStringLiteral("move Dev1 1000 -500"),
                   QStringLiteral("pos")},
                  &out),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->1 1000 ")));
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->2 -500 ")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kvt.ini"))));
}

// The index position plan on a simulated RZ-80: a trigger pulse at every point of the grid, the
// run's trigger width set for the run and put back afterwards, OUT1 left off, the axes back at
// their start.
TEST_F(SimulatedControllers, IndexPlan_triggersAtEveryPoint_andPutsTheControllerBack) {
    startSystem();
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    auto owned = std::make_unique<CRZ80>();
    CRZ80* rz = owned.get();
    gDevices->AddDevice(std::move(owned));
    ASSERT_TRUE(rz->ConnectTest()) << rz->ErrMsg().toStdString();
    ASSERT_TRUE(rz->Move(500, -200));
    const qint32 width = rz->GetTriggerWidth();
    ASSERT_GT(width, 0);
    // What the simulator says of its ports and triggers.
    auto status = [rz] {
        ModMsComm::SendText(rz->COMObj(), QStringLiteral("@?:\r\n"));
        return ModMsComm::ReceiveLine(rz->COMObj(), QStringLiteral("\r\n"), 5);
    };

    CPlanXY plan;
    for (int slot = 0; slot < 2; ++slot) {
        rz->axis(slot + 1)->SetStepPerPulse(1);
        plan.SetAxis(slot, rz->axis(slot + 1));
    }
    plan.SetPitch(0, 100);
    plan.SetRange(0, 300); // 4 columns
    plan.SetPitch(1, 50);
    plan.SetRange(1, 50); // 2 rows
    plan.SetTriggerOUT1Type(1);
    plan.SetTriggerWidth(width == 20 ? 30 : 20);
    plan.SetTriggerAfterWait(0);
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral(" trgout=8 "))) << status().toStdString();
    EXPECT_EQ(rz->GetTriggerWidth(), width);
    EXPECT_EQ(rz->axis(1)->GetPosition(), 500);
    EXPECT_EQ(rz->axis(2)->GetPosition(), -200);

    // OUT1 at every point instead: it is off again afterwards, and no trigger was given.
    plan.SetTriggerOUT1Type(2);
    plan.SetOUT1Width(100);
    ASSERT_TRUE(plan.Measure()) << plan.ErrMsg().toStdString();
    const QString after = status();
    EXPECT_TRUE(after.contains(QStringLiteral(" out=0 "))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral(" trgout=8 "))) << after.toStdString();
}

// An RZ-40 saved without a port (as a disconnect leaves it) stays without one when the file is
// loaded: the connection test of all devices must not put it on COM1, where an RZ-80 answers its
// position probe, and let it drive that controller's axes.
TEST_F(SimulatedControllers, DeviceSavedWithoutPort_isNotConnectedToTheControllerOnCom1) {
    RegisterBuiltInDevices();
    startSystem();
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    const QString config = dir.filePath(QStringLiteral("noport.kvt"));
    {
        auto owned = std::make_unique<CRZ40>();
        const QString key = gDevices->AddDevice(std::move(owned));
        ASSERT_TRUE(gDevices->GetDevice(key)->Disconnect());
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    ASSERT_TRUE(gSystem->LoadFromFile(config)) << gSystem->ErrMsg().toStdString();
    ASSERT_EQ(gDevices->Count(), 1);
    IDevice* loaded = gDevices->GetDevice(1);
    EXPECT_EQ(loaded->GetPortNumber(), 0);
    EXPECT_FALSE(loaded->IsTestable());
    EXPECT_EQ(loaded->ConnectPort(), QString());
    EXPECT_FALSE(gDevices->ConnectTestAllDevices());
    EXPECT_FALSE(loaded->Enabled());
    EXPECT_FALSE(gComPorts->Port(0)->PortOpen()) << "COM1 was never opened";
}

// A port that another program holds: the connection test says so and names the device path.
TEST_F(SimulatedControllers, PortHeldByAnotherProgram_connectionTestSaysSoAndNamesThePath) {
    startSim(sim40, QStringLiteral("rz40"), 2, kFast);
    CComPort holder(7);
    holder.SetDevicePath(sim40.LinkPath());
    ASSERT_TRUE(ModMsComm::OpenComPort(&holder, 9600, QStringLiteral("N"), 8, 1, 0));
    rz40 = std::make_unique<CRZ40>();
    rz40->SetPortNumber(2);
    EXPECT_FALSE(rz40->ConnectTest());
    EXPECT_EQ(gCommError, CComPort::ErrPortInUse);
    EXPECT_EQ(rz40->ErrMsg(),
              QStringLiteral("COMポートのOPENに失敗しました。(") + sim40.LinkPath() + QStringLiteral(" は他のプログラムが使用中です)"));
    EXPECT_FALSE(rz40->Enabled());
    ModMsComm::CloseComPort(&holder);
    EXPECT_TRUE(rz40->ConnectTest()) << rz40->ErrMsg().toStdString();
}

// A trigger width the controller cannot take (as a configuration file may hold) ends the run
// before anything moves, saying which width and what range, and leaves the controller's width.
TEST_F(SimulatedControllers, IndexPlan_triggerWidthOutOfRange_endsTheRunNamingWidthAndRange) {
    startSystem();
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    auto owned = std::make_unique<CRZ80>();
    CRZ80* rz = owned.get();
    gDevices->AddDevice(std::move(owned));
    ASSERT_TRUE(rz->ConnectTest()) << rz->ErrMsg().toStdString();
    ASSERT_TRUE(rz->Move(500, -200));
    const qint32 width = rz->GetTriggerWidth();
    ASSERT_GT(width, 0);

    CPlanXY plan;
    rz->axis(1)->SetStepPerPulse(1);
    plan.SetAxis(0, rz->axis(1));
    plan.SetPitch(0, 100);
    plan.SetRange(0, 300);
    plan.SetOffset(0, 50);
    plan.SetTriggerOUT1Type(1);
    for (qint32 bad : {0, 9, 100001}) {
        SCOPED_TRACE(bad);
        plan.SetTriggerWidth(bad);
        EXPECT_FALSE(plan.Measure());
        EXPECT_EQ(plan.ErrMsg(),
                  QStringLiteral("[CPlanXY_Measure] トリガ幅(%1μ秒)が10～100000μ秒の範囲に収まっていません。").arg(bad));
        EXPECT_EQ(rz->axis(1)->GetPosition(), 500) << "nothing moved";
        EXPECT_EQ(rz->GetTriggerWidth(), width);
    }
}

// The index plan of a configuration file, run by trelvo-cli.
TEST_F(SimulatedControllers, Cli_measureRunsTheIndexPlanOfTheConfiguration) {
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    const QString config = dir.filePath(QStringLiteral("plan.kvt"));
    {
        startSystem();
        auto owned = std::make_unique<CRZ80>();
        CRZ80* rz = owned.get();
        gDevices->AddDevice(std::move(owned));
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        ASSERT_NE(plan, nullptr);
        rz->axis(1)->SetStepPerPulse(1);
        plan->SetAxis(0, rz->axis(1));
        plan->SetPitch(0, 100);
        plan->SetRange(0, 200);
        plan->SetTriggerAfterWait(0);
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(), QStringLiteral("--port"),
             QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--config"), config, QStringLiteral("connect"),
             QStringLiteral("movea Dev1 70 0"), QStringLiteral("measure"), QStringLiteral("pos")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("measured 1 axes\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->1 70 "))) << "back at its start: " << out.toStdString();

    // Without a connection there is nothing to run.
    QProcess q;
    q.setWorkingDirectory(dir.path());
    q.start(QStringLiteral(TRELVO_CLI_PATH), {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"),
                                              dir.path(), QStringLiteral("--config"), config, QStringLiteral("measure")});
    ASSERT_TRUE(q.waitForFinished(60000));
    EXPECT_EQ(q.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(q.readAllStandardError()).contains(QStringLiteral("measure: ")));
}

// Ctrl+C in the terminal or a polite kill ends the application as closing its window would:
// kvt.ini written, the demo's simulators and their folder gone.
TEST(ApplicationProcess, AStopSignal_endsItCleanly) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home, tmp;
        ASSERT_TRUE(home.isValid() && tmp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TRELVO_APP_PATH), {QStringLiteral("--demo")});
        ASSERT_TRUE(app.waitForStarted(30000));
        // Running once both simulators answer on their links.
        const auto links = [&] {
            QStringList found;
            for (const QString& d : QDir(tmp.path()).entryList({QStringLiteral("Trelvo-*")}, QDir::Dirs))
                found << QDir(tmp.filePath(d)).entryList({QStringLiteral("ttyCOM*")}, QDir::System | QDir::Files);
            return found;
        };
        QDeadlineTimer deadline(60000);
        while (links().size() < 2 && !deadline.hasExpired() && app.state() == QProcess::Running) QThread::msleep(20);
        ASSERT_EQ(links().size(), 2) << app.readAllStandardError().toStdString();

        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
        QFile ini(home.filePath(QStringLiteral("Trelvo/demo/kvt.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("COMPortDevice1")) << "kvt.ini is written at the end";
        EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("Trelvo-*")}, QDir::Dirs).isEmpty());
    }
}

// A write past the file-size limit (here the demo's first file) fails with its error: the
// application says what it could not write and ends, rather than being ended by the signal.
TEST(ApplicationProcess, AFileSizeLimit_givesAFailedWriteNotAKill) {
    QTemporaryDir home, tmp;
    ASSERT_TRUE(home.isValid() && tmp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        rlimit rl{};
        ::getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &rl);
    });
    app.start(QStringLiteral(TRELVO_APP_PATH), {QStringLiteral("--demo")});
    ASSERT_TRUE(app.waitForFinished(60000));
    const QString err = QString::fromUtf8(app.readAllStandardError());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(app.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("61:"))) << err.toStdString();
}

} // namespace
