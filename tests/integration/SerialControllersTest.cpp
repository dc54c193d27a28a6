// The serial controllers against trelvo-sim, through the real serial layer on pseudo-terminals.
#include "ScriptedDesktop.h"
#include "WaitFor.h"
#include "app/AppStart.h"
#include "app/CSystem.h"
#include "app/ConfigWriter.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/DeviceClassTable.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "plans/CPlanXY.h"
#include "plans/RunJournal.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"
#include "serial/ModMsComm.h"
#include "app/Cp932Codec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class SimulatedControllers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gComPorts = new CComPorts;
    }
    void TearDown() override {
        Termination::Reset();
        gCancelRequested = false;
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
    // A configuration file holding an RZ-80 on COM1 and an index plan of one step series on its
    // first axis (one pulse per unit), as trelvo-cli reads it.
    void writeIndexPlan(const QString& config, qint32 pitch, qint32 range) {
        startSystem();
        auto owned = std::make_unique<CRZ80>();
        CRZ80* rz = owned.get();
        gDevices->AddDevice(std::move(owned));
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        ASSERT_NE(plan, nullptr);
        rz->axis(1)->SetStepPerPulse(1);
        plan->SetAxis(0, rz->axis(1));
        plan->SetPitch(0, pitch);
        plan->SetRange(0, range);
        plan->SetTriggerAfterWait(0);
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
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

    // The commands the simulator of COMn took, from its traffic log ("--log" in `logArgs`).
    QStringList logArgs(int com) const {
        return {QStringLiteral("--log"), dir.filePath(QStringLiteral("sim%1.log").arg(com))};
    }
    QStringList commandsTaken(int com) const {
        QFile f(dir.filePath(QStringLiteral("sim%1.log").arg(com)));
        QStringList commands;
        if (!f.open(QIODevice::ReadOnly)) return commands;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" < "))) commands << line.section(QStringLiteral(" < "), 1);
        return commands;
    }
    // What a fresh controller object finds on the line (the next start's connection test).
    bool connectsWithoutQuestion(const QString& model, int com) {
        std::unique_ptr<CSerialController> c;
        if (model == QLatin1String("rz80"))
            c = std::make_unique<CRZ80>();
        else
            c = std::make_unique<CRZ40>();
        c->SetKey(QStringLiteral("Dev%1").arg(com));
        c->SetPortNumber(com);
        const qsizetype boxes = desktop.boxes.size();
        QVariant unused;
        const bool ok = c->ConnectTest(unused);
        return ok && desktop.boxes.size() == boxes && !c->IsBusy();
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

// --log FILE: the run's traffic in the file, in the order it went over the line, appended run
// after run; a file that cannot be opened is said, and the run, which goes on, ends with 1.
TEST_F(SimulatedControllers, Cli_logOption_writesTheExchangeOfAMove) {
    startSim(sim80, QStringLiteral("rz80"), 1, kFast);
    const QString logFile = dir.filePath(QStringLiteral("comm.log"));
    auto run = [&](const QString& log, const QStringList& commands, QString* err) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                            QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--log"),
                            log} +
                    commands);
        p.waitForFinished(60000);
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString err;
    ASSERT_EQ(run(logFile, {QStringLiteral("add CRZ80 1"), QStringLiteral("connect"), QStringLiteral("movea Dev1 1000 -500")}, &err), 0)
        << err.toStdString();
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = Cp932Codec::decode(f.readAll()).split(QStringLiteral("\r\n"));
    f.close();
    ASSERT_EQ(lines.takeLast(), QString()) << "every line ends with CR LF";
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d COM1 [<>] "));
    QStringList traffic;
    for (const QString& l : lines.mid(1)) {
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
        traffic << l.mid(13);
    }
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("---- "))) << lines[0].toStdString();
    // The connection test's ready check, then the absolute move, its start and the ready polls
    // until the controller answers R.
    ASSERT_GE(traffic.size(), 6);
    EXPECT_EQ(traffic.mid(0, 2), QStringList({QStringLiteral("COM1 > !:<CR><LF>"), QStringLiteral("COM1 < R<CR><LF>")}));
    const qsizetype move = traffic.indexOf(QStringLiteral("COM1 > A:W+P1000-P500<CR><LF>"));
    ASSERT_GT(move, 1) << traffic.join('\n').toStdString();
    EXPECT_EQ(traffic.value(move + 1), QStringLiteral("COM1 > G:<CR><LF>"));
    const qsizetype ready = traffic.indexOf(QStringLiteral("COM1 < R<CR><LF>"), move);
    ASSERT_GT(ready, move + 2);
    for (qsizetype i = move + 2; i <= ready; i += 2) {
        EXPECT_EQ(traffic[i], QStringLiteral("COM1 > !:<CR><LF>"));
        EXPECT_TRUE(traffic[i + 1] == QStringLiteral("COM1 < B<CR><LF>") || i + 1 == ready) << traffic[i + 1].toStdString();
    }

    // The next run adds to the file.
    const qint64 size = QFileInfo(logFile).size();
    ASSERT_EQ(run(logFile, {QStringLiteral("add CRZ80 1"), QStringLiteral("connect")}, &err), 0) << err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    EXPECT_EQ(whole.count("---- "), 2);
    EXPECT_TRUE(whole.mid(size).contains("COM1 > !:<CR><LF>\r\n"));

    const QString nowhere = dir.filePath(QStringLiteral("missing/comm.log"));
    EXPECT_EQ(run(nowhere, {QStringLiteral("add CRZ80 1"), QStringLiteral("connect"), QStringLiteral("pos")}, &err), 1);
    EXPECT_TRUE(err.contains(nowhere)) << err.toStdString();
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
    ASSERT_NO_FATAL_FAILURE(writeIndexPlan(config, 100, 200));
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

// A reply that came after its time-out ("R" to a "!:" the controller answered late) must not pass
// for the answer to the next motion wait's first poll: the move would be reported done early.
TEST_F(SimulatedControllers, StaleReadyReply_cannotEndTheNextMoveEarly) {
    // Both connections take three commands; the fourth, a ready check, is answered after it
    // timed out (a time-out of one second waits one to two).
    const QStringList late = {QStringLiteral("--late-reply"), QStringLiteral("4,2500")};
    connectRz80(late);
    connectRz40(late);
    for (CSerialController* c :
         {static_cast<CSerialController*>(rz80.get()), static_cast<CSerialController*>(rz40.get())}) {
        SCOPED_TRACE(c->ClassName().toStdString());
        EXPECT_TRUE(c->IsBusy()) << "no reply within the time-out counts as busy";
        ASSERT_TRUE(waitFor([c] { return c->COMObj()->InBufferCount() > 0; }, 20000)) << "the late R is in";
        ASSERT_TRUE(c->axis(1)->SetSpeedLevel(2)); // 1000 pulses/s: two seconds
        ASSERT_TRUE(c->Move(2000, 0)) << c->ErrMsg().toStdString();
        qint32 p1 = 0, p2 = 0;
        ASSERT_TRUE(c->GetPosition(p1, p2));
        EXPECT_EQ(p1, 2000) << "the wait ended before the move did";
    }
}

// Every operation that fails leaves its own message; one that succeeds leaves none. On a slow
// line the connection's memory-switch read comes back incomplete, and then the controller falls
// silent: each failure below must name its own operation, never an earlier one. The first motion
// wait that meets the silence ends the connection, so what comes after it fails as not connected,
// each under its own name.
TEST_F(SimulatedControllers, Failures_showTheirOwnMessage_andSuccessesNone) {
    connectRz80({QStringLiteral("--baud"), QStringLiteral("600"), QStringLiteral("--fault"),
                 QStringLiteral("no-reply"), QStringLiteral("--fault-after"), QStringLiteral("3")});
    EXPECT_EQ(rz80->ErrMsg(), QString()) << "the connection succeeded";
    rz80->SetStopTimeOut(1);
    struct Op {
        const char* name;
        std::function<bool()> run;
        std::function<QString()> message;
        const char* prefix; // nullptr: succeeds without a message
    };
    CRZ80* c = rz80.get();
    auto dev = [c] { return c->ErrMsg(); };
    const Op ops[] = {
        {"position",
         [c] {
             qint32 a = 0, b = 0;
             return c->GetPosition(a, b);
         },
         dev, "[CRZ80_GetPosition] "},
        {"reset", [c] { return c->ResetPosition(); }, dev, nullptr},
        {"trigger", [c] { return c->TriggerOut(); }, dev, nullptr},
        {"move", [c] { return c->Move(10, 0); }, dev, "[CRZ80_Move] "},
        {"home", [c] { return c->ReturnH(); }, dev, "[CRZ80_ReturnH] "},
        {"stop", [c] { return c->DriveStop(false); }, dev, "[CRZ80_DriveStop] "},
        {"axis move", [c] { return c->axis(2)->Move(5); }, [c] { return c->axis(2)->ErrMsg(); },
         "[CRZ80J_Move] "},
        {"memory switches", [c] { return c->ReadSettingsFromDevice(); }, dev,
         "[CRZ80_ReadSettingsFromDevice] "},
        {"absolute move", [c] { return c->MoveA(0, 0); }, dev, "[CRZ80_MoveA] "},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        const bool ok = op.run();
        if (!op.prefix) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(op.message(), QString());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(op.message().startsWith(QString::fromLatin1(op.prefix))) << op.message().toStdString();
        EXPECT_FALSE(op.message().contains(QStringLiteral("メモリスイッチの応答が不完全")))
            << op.message().toStdString();
    }
}

// Commands that get no reply (trigger, output port, speed, hold, count reset, a drive start) are
// only as good as their sending: on a live line each is carried out, and once the controller is
// gone (killed: its line hangs up) each fails under its own name saying so, never reports success.
TEST_F(SimulatedControllers, CommandsWithoutAReply_failWithTheReason_onceTheLineIsGone) {
    connectRz80(logArgs(1));
    CRZ80* c = rz80.get();
    CSerialAxis* a = c->axis(1);
    struct Op {
        const char* name;
        std::function<bool()> run;
        std::function<QString()> message;
        const char* prefix;
    };
    auto dev = [c] { return c->ErrMsg(); };
    auto ax = [a] { return a->ErrMsg(); };
    const Op ops[] = {
        {"trigger width", [c] { return c->SetTriggerWidth(20); }, dev, "[CRZ80_SetTriggerWidth] "},
        {"trigger on", [c] { return c->SetTrigger(true, 1, 100); }, dev, "[CRZ80_SetTrigger] "},
        {"trigger pulse", [c] { return c->TriggerOut(); }, dev, "[CRZ80_TriggerOut] "},
        {"trigger off", [c] { return c->SetTrigger(false, 1, 0); }, dev, "[CRZ80_SetTrigger] "},
        {"output port", [c] { return c->SetIOStatus(1); }, dev, "[CRZ80_SetIOStatus] "},
        {"count reset", [c] { return c->ResetPosition(); }, dev, "[CRZ80_ResetPosition] "},
        {"speed level", [a] { return a->SetSpeedLevel(a->GetSpeedLevel() == 3 ? 4 : 3); }, ax, "[CRZ80J_SetSpeed] "},
        {"hold", [a] { return a->SetHold(true); }, ax, "[CRZ80J_SetHold] "},
        {"axis count reset", [a] { return a->ResetPosition(); }, ax, "[CRZ80J_ResetPosition] "},
        {"drive start", [a] { return a->DriveStart(10); }, ax, "[CRZ80J_DriveStart] "},
        {"jog start", [a] { return a->MoveStart(QStringLiteral("+")); }, ax, "[CRZ80J_MoveStart] "},
        {"stop", [a] { return a->DriveStop(false); }, ax, "[CRZ80J_DriveStop] "},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(std::string("live line: ") + op.name);
        EXPECT_TRUE(op.run()) << op.message().toStdString();
    }
    const QStringList live = commandsTaken(1);
    EXPECT_TRUE(live.contains(QStringLiteral("F:M7D20\x1A")) || live.contains(QStringLiteral("F:M7D")))
        << live.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(live.contains(QStringLiteral("T:M")));

    ::kill(static_cast<pid_t>(sim80.ProcessId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !sim80.IsRunning(); }));
    for (const Op& op : ops) {
        SCOPED_TRACE(std::string("line gone: ") + op.name);
        EXPECT_FALSE(op.run());
        // The first finds the line hanging up under it, the others a controller gone.
        EXPECT_TRUE(op.message() == QString::fromLatin1(op.prefix) + QStringLiteral("機器が接続されていません。") ||
                    op.message() == QString::fromLatin1(op.prefix) + QStringLiteral("通信が切れたため、停止を確認できません。"))
            << op.message().toStdString();
    }
    EXPECT_FALSE(c->Enabled());
}

// A number of more than nine digits is a bad number to the controller, which ignores the command:
// the move would seem done at once without moving. It is refused before anything is sent.
TEST_F(SimulatedControllers, MoveBeyondNineDigits_isRefusedNamingTheRange_andSendsNothing) {
    connectRz80(logArgs(1));
    CRZ80* c = rz80.get();
    CSerialAxis* a = c->axis(2);
    const QString amount = QStringLiteral("駆動量の指定可能範囲-999,999,999～999,999,999を超えています。");
    const QString position = QStringLiteral("位置の指定可能範囲-999,999,999～999,999,999を超えています。");
    struct Op {
        const char* name;
        std::function<bool()> run;
        std::function<QString()> message;
        QString expected;
    };
    auto dev = [c] { return c->ErrMsg(); };
    auto ax = [a] { return a->ErrMsg(); };
    const Op ops[] = {
        {"axis move", [a] { return a->Move(1000000000); }, ax, QStringLiteral("[CRZ80J_Move] ") + amount},
        {"axis absolute move", [a] { return a->MoveA(-1000000000); }, ax, QStringLiteral("[CRZ80J_MoveA] ") + position},
        {"axis drive start", [a] { return a->DriveStart(-2147483647); }, ax, QStringLiteral("[CRZ80J_DriveStart] ") + amount},
        {"block move", [a] {
             a->SetBlockMoveSize(1500000000);
             return a->MoveBlock(QStringLiteral("+"));
         }, ax, QStringLiteral("[CRZ80J_Move] ") + amount},
        {"controller move", [c] { return c->Move(5, 1000000000); }, dev, QStringLiteral("[CRZ80_Move] ") + amount},
        {"controller absolute move", [c] { return c->MoveA(-1000000000, 0); }, dev, QStringLiteral("[CRZ80_MoveA] ") + position},
    };
    const qsizetype before = commandsTaken(1).size();
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.run());
        EXPECT_EQ(op.message(), op.expected);
    }
    // The ends of the range still go out and are carried out.
    EXPECT_TRUE(a->DriveStart(999999999)) << a->ErrMsg().toStdString();
    EXPECT_TRUE(a->DriveStop(true)) << a->ErrMsg().toStdString();
    const QStringList taken = commandsTaken(1).mid(before);
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_EQ(taken.first(), QStringLiteral("M:2+P999999999")) << taken.join(QLatin1Char(' ')).toStdString();
}

// A controller that falls silent after the home command: the home return is not reported done.
TEST_F(SimulatedControllers, SilentAfterHome_isAFailureWithAMessage) {
    // RZ-80: connection (3 commands), the two level-0 speed commands and "H:W"; RZ-40: the
    // connection and "H:W".
    connectRz80({QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"),
                 QStringLiteral("6")});
    connectRz40({QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"),
                 QStringLiteral("4")});
    for (CSerialController* c :
         {static_cast<CSerialController*>(rz80.get()), static_cast<CSerialController*>(rz40.get())}) {
        SCOPED_TRACE(c->ClassName().toStdString());
        c->SetStopTimeOut(1);
        EXPECT_FALSE(c->ReturnH());
        EXPECT_TRUE(c->ErrMsg().startsWith(QLatin1Char('[') + c->ClassName() + QStringLiteral("_ReturnH] ")))
            << c->ErrMsg().toStdString();
    }
}

// trelvo-cli: "home" on a controller that never reports ready ends the run with status 1 and
// says why.
TEST_F(SimulatedControllers, Cli_homeThatNeverReportsReady_exitsWithOne) {
    startSim(sim80, QStringLiteral("rz80"), 1,
             {QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"),
              QStringLiteral("6")});
    const QString config = dir.filePath(QStringLiteral("short.kvt"));
    {
        startSystem();
        auto owned = std::make_unique<CRZ80>();
        owned->SetStopTimeOut(2);
        gDevices->AddDevice(std::move(owned));
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
             QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--config"),
             config, QStringLiteral("connect"), QStringLiteral("home Dev1"), QStringLiteral("pos")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput()),
                  err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("home Dev1 done"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[CRZ80_ReturnH] "))) << err.toStdString();
}

// A controller that still drives an axis when the connection test comes (the last session ended
// without stopping it): the operator is asked, naming the device; Yes stops the axes and the
// connection is made, No leaves it unconnected with a message that says why.
TEST_F(SimulatedControllers, BusyAtConnection_isStoppedOnYes_andReportedOnNo) {
    startSim(sim80, QStringLiteral("rz80"), 1);
    startSim(sim40, QStringLiteral("rz40"), 2);
    for (const QString& model : {QStringLiteral("rz80"), QStringLiteral("rz40")}) {
        for (const auto answer : {IDesktop::Answer::No, IDesktop::Answer::Yes}) {
            SCOPED_TRACE(
                (model + (answer == IDesktop::Answer::Yes ? QStringLiteral(" Yes") : QStringLiteral(" No")))
                    .toStdString());
            const int com = model == QLatin1String("rz80") ? 1 : 2;
            auto make = [&]() -> std::unique_ptr<CSerialController> {
                std::unique_ptr<CSerialController> c;
                if (com == 1)
                    c = std::make_unique<CRZ80>();
                else
                    c = std::make_unique<CRZ40>();
                c->SetKey(QStringLiteral("Dev%1").arg(com));
                c->SetPortNumber(com);
                return c;
            };
            {
                auto earlier = make();
                QVariant unused;
                ASSERT_TRUE(earlier->ConnectTest(unused)) << earlier->ErrMsg().toStdString();
                ASSERT_TRUE(earlier->axis(1)->MoveStart(QStringLiteral("+")));
                ASSERT_TRUE(earlier->IsBusy());
                earlier->Disconnect(); // the line closes with the jog running
            }
            auto next = make();
            desktop.answers.enqueue(answer);
            const qsizetype boxes = desktop.boxes.size();
            QVariant unused;
            const bool ok = next->ConnectTest(unused);
            ASSERT_EQ(desktop.boxes.size(), boxes + 1) << "the operator is asked";
            const auto& box = desktop.boxes.last();
            EXPECT_EQ(box.buttons, IDesktop::Buttons::YesNo);
            EXPECT_TRUE(box.text.contains(QStringLiteral("Dev%1").arg(com))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(QStringLiteral("駆動中"))) << box.text.toStdString();
            if (answer == IDesktop::Answer::Yes) {
                EXPECT_TRUE(ok) << next->ErrMsg().toStdString();
                EXPECT_FALSE(next->IsBusy());
                EXPECT_EQ(next->ErrMsg(), QString());
            } else {
                EXPECT_FALSE(ok);
                EXPECT_FALSE(next->Enabled());
                EXPECT_EQ(next->ErrMsg(), QStringLiteral("機器が駆動中です。"));
                ModMsComm::SendText(next->COMObj(), QStringLiteral("!:\r\n"));
                EXPECT_EQ(ModMsComm::ReceiveLine(next->COMObj(), QStringLiteral("\r\n"), 2),
                          QStringLiteral("B"))
                    << "nothing was stopped";
                // Stopped here, by hand, for the next case.
                ModMsComm::SendText(next->COMObj(), QStringLiteral("L:E\r\n"));
                EXPECT_TRUE(waitFor([&] {
                    ModMsComm::SendText(next->COMObj(), QStringLiteral("!:\r\n"));
                    return ModMsComm::ReceiveLine(next->COMObj(), QStringLiteral("\r\n"), 2) ==
                           QLatin1String("R");
                }));
            }
        }
    }
}

// The application's end stops the axes of every connected controller before anything is let
// go, whether it was asked for by closing or by a signal in the middle of a motion wait: the
// wait ends at once, and the next start finds the controllers ready.
TEST_F(SimulatedControllers, Shutdown_stopsEveryConnectedControllersAxes) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "termination request during a move" : "closing after a jog");
        startSim(sim80, QStringLiteral("rz80"), 1, logArgs(1));
        startSim(sim40, QStringLiteral("rz40"), 2, logArgs(2));
        startSystem();
        auto own80 = std::make_unique<CRZ80>();
        auto own40 = std::make_unique<CRZ40>();
        CRZ80* c80 = own80.get();
        CRZ40* c40 = own40.get();
        own40->SetPortNumber(2);
        gDevices->AddDevice(std::move(own80));
        gDevices->AddDevice(std::move(own40));
        ASSERT_TRUE(c80->ConnectTest()) << c80->ErrMsg().toStdString();
        ASSERT_TRUE(c40->ConnectTest()) << c40->ErrMsg().toStdString();
        ASSERT_TRUE(c40->axis(2)->MoveStart(QStringLiteral("-")));
        if (bySignal) {
            ASSERT_TRUE(c80->axis(1)->SetSpeedLevel(2)); // 1000 pulses/s: minutes
            QTimer::singleShot(300, [] { Termination::Request(SIGTERM); });
            QElapsedTimer t;
            t.start();
            EXPECT_FALSE(c80->axis(1)->Move(200000));
            EXPECT_LT(t.elapsed(), c80->StopTimeOut() * 1000) << "ended by the request, not by the time-out";
            EXPECT_TRUE(c80->axis(1)->ErrMsg().contains(QStringLiteral("終了の要求")))
                << c80->axis(1)->ErrMsg().toStdString();
            EXPECT_TRUE(gCancelRequested) << "a run around the wait ends too";
            EXPECT_TRUE(c80->IsBusy()) << "still moving: the wait only ended";
        } else {
            ASSERT_TRUE(c80->axis(1)->MoveStart(QStringLiteral("+")));
        }
        EXPECT_EQ(AppStart::StopCore(/*writeSettings=*/false), QStringList());
        Termination::Reset();
        for (int com : {1, 2}) {
            const QStringList taken = commandsTaken(com);
            EXPECT_TRUE(taken.contains(QStringLiteral("L:W"))) << taken.join(QLatin1Char(' ')).toStdString();
        }
        gComPorts = new CComPorts;
        gComPorts->SetOverridePath(0, sim80.LinkPath());
        gComPorts->SetOverridePath(1, sim40.LinkPath());
        EXPECT_TRUE(connectsWithoutQuestion(QStringLiteral("rz80"), 1));
        EXPECT_TRUE(connectsWithoutQuestion(QStringLiteral("rz40"), 2));
        sim80.Stop();
        sim40.Stop();
    }
}

// trelvo-cli: Ctrl+C or SIGTERM during a move or an index plan run stops the axes before the
// tool exits with 128 + the signal.
TEST_F(SimulatedControllers, Cli_stopSignalDuringAMoveOrARun_stopsTheAxesAndExits) {
    // An index plan whose single step of 200,000 pulses takes ten seconds at level 5.
    const QString config = dir.filePath(QStringLiteral("long.kvt"));
    ASSERT_NO_FATAL_FAILURE(writeIndexPlan(config, 200000, 200000));
    struct Case {
        int signal;
        QStringList commands;
        const char* notDone;
    };
    // The default drive speed of an axis not yet set: 20,000 pulses/s, so 9,999,999 pulses take
    // minutes.
    const Case cases[] = {
        {SIGINT,
         {QStringLiteral("add CRZ80 1"), QStringLiteral("connect"), QStringLiteral("move Dev1 9999999 0"),
          QStringLiteral("pos")},
         "move Dev1 done"},
        {SIGTERM,
         {QStringLiteral("add CRZ80 1"), QStringLiteral("connect"), QStringLiteral("move Dev1 9999999 0"),
          QStringLiteral("pos")},
         "move Dev1 done"},
        {SIGTERM,
         {QStringLiteral("--config"), config, QStringLiteral("connect"), QStringLiteral("measure"),
          QStringLiteral("pos")},
         "measured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        SCOPED_TRACE(c.commands.join(QLatin1Char(' ')).toStdString());
        startSim(sim80, QStringLiteral("rz80"), 1, logArgs(1));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                            QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath()} +
                    c.commands);
        ASSERT_TRUE(p.waitForStarted(30000));
        // Moving once the move is started.
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && !commandsTaken(1).contains(QStringLiteral("G:")))
            QThread::msleep(20);
        ASSERT_TRUE(commandsTaken(1).contains(QStringLiteral("G:")));
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + c.signal) << out.toStdString();
        EXPECT_FALSE(out.contains(QString::fromLatin1(c.notDone))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("pos "))) << "the commands after it do not run";
        const QStringList taken = commandsTaken(1);
        EXPECT_GT(taken.lastIndexOf(QStringLiteral("L:W")), taken.indexOf(QStringLiteral("G:")))
            << taken.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(connectsWithoutQuestion(QStringLiteral("rz80"), 1)) << "the axis was left standing";
        sim80.Stop();
    }
}

// trelvo-cli on a controller left driving an axis: "connect" says it is driving and connects
// nothing; "stop" stops it (connecting first, the stop question answered Yes).
TEST_F(SimulatedControllers, Cli_controllerLeftDriving_connectSaysSo_andStopStopsIt) {
    connectRz80();
    ASSERT_TRUE(rz80->axis(1)->MoveStart(QStringLiteral("+")));
    rz80.reset(); // the line closes with the jog running
    auto run = [&](const QString& command, QString* out, QString* err) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                 QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(),
                 QStringLiteral("add CRZ80 1"), command});
        p.waitForFinished(60000);
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    EXPECT_EQ(run(QStringLiteral("connect"), &out, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Dev1: 機器が駆動中です。"))) << err.toStdString();
    EXPECT_EQ(run(QStringLiteral("stop Dev1"), &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("stop Dev1 done"))) << out.toStdString();
    EXPECT_TRUE(connectsWithoutQuestion(QStringLiteral("rz80"), 1));
}

// trelvo at start-up finds the controller of its default configuration still driving an axis and
// asks whether to stop it; a stop signal comes instead of an answer. The question goes, the axis
// is stopped, and the application ends as closing would.
TEST_F(SimulatedControllers, Application_stopSignalDuringTheBusyQuestion_stopsTheAxisAndEnds) {
    connectRz80(logArgs(1));
    ASSERT_TRUE(rz80->axis(1)->MoveStart(QStringLiteral("+")));
    rz80.reset(); // the line closes with the jog running
    startSystem();
    gDevices->AddDevice(std::make_unique<CRZ80>());
    const QString config = dir.filePath(QStringLiteral("site.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    ConfigWriter ini;
    ini.writeText(QStringLiteral("TemplateConfigFileName"), QString());
    ini.writeText(QStringLiteral("DefaultConfigFileName"), config);
    ini.writeBool(QStringLiteral("ConnectTestInLoading"), true);
    ini.commit(dir.filePath(QStringLiteral("kvt.ini")));
    const qsizetype before = commandsTaken(1).count(QStringLiteral("!:"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TRELVO_APP_PATH),
              {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
               QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath()});
    ASSERT_TRUE(app.waitForStarted(30000));
    // Both probes answered busy: the question is up (or about to be).
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && commandsTaken(1).count(QStringLiteral("!:")) < before + 2)
        QThread::msleep(20);
    ASSERT_GE(commandsTaken(1).count(QStringLiteral("!:")), before + 2)
        << app.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    const QStringList taken = commandsTaken(1);
    EXPECT_GT(taken.lastIndexOf(QStringLiteral("L:W")), taken.indexOf(QStringLiteral("G:")))
        << taken.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(connectsWithoutQuestion(QStringLiteral("rz80"), 1)) << "the axis was left standing";
}

// Ctrl+C in the terminal, a polite kill or a hang-up ends the application as closing its window
// would: the simulated axes stopped (their traffic logs show the stop), kvt.ini written, the
// demo's simulators and their folder gone.
TEST(ApplicationProcess, AStopSignal_endsItCleanly) {
    // Ctrl+C in a terminal goes to every process of the terminal's foreground group: Trelvo's
    // simulators must leave it to Trelvo, which stops the axes through them before they end.
    struct Case {
        int signal;
        bool wholeGroup;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const Case& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(signal);
        SCOPED_TRACE(c.wholeGroup ? "to the process group, as from a terminal" : "to the application");
        QTemporaryDir home, tmp;
        ASSERT_TRUE(home.isValid() && tmp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(env);
        // A group of its own, as a terminal gives a command it starts.
        if (c.wholeGroup) app.setChildProcessModifier([] { ::setpgid(0, 0); });
        app.start(QStringLiteral(TRELVO_APP_PATH), {QStringLiteral("--demo")});
        ASSERT_TRUE(app.waitForStarted(30000));
        // Running once both simulators answer on their controllers' links (the demo instrument's
        // link, COM3, comes from the first simulator too, at its own moment).
        const auto links = [&] {
            QStringList found;
            for (const QString& d : QDir(tmp.path()).entryList({QStringLiteral("Trelvo-*")}, QDir::Dirs))
                found << QDir(tmp.filePath(d)).entryList({QStringLiteral("ttyCOM1"), QStringLiteral("ttyCOM2")},
                                                         QDir::System | QDir::Files);
            return found;
        };
        QDeadlineTimer deadline(60000);
        while (links().size() < 2 && !deadline.hasExpired() && app.state() == QProcess::Running) QThread::msleep(20);
        ASSERT_EQ(links().size(), 2) << app.readAllStandardError().toStdString();

        const pid_t pid = static_cast<pid_t>(app.processId());
        ::kill(c.wholeGroup ? -pid : pid, signal);
        ASSERT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        EXPECT_EQ(app.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("機器が接続されていません"))) << "a simulator ended first: " << err.toStdString();
        QFile ini(home.filePath(QStringLiteral("Trelvo/demo/kvt.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("COMPortDevice1")) << "kvt.ini is written at the end";
        for (const char* name : {"sim-COM1.log", "sim-COM2.log"}) {
            QFile log(home.filePath(QStringLiteral("Trelvo/demo/") + QString::fromLatin1(name)));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << name;
            EXPECT_TRUE(log.readAll().contains(" < L:W\n")) << name << ": the axes are stopped at the end";
        }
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

namespace {

// An index plan of 20 points on one axis (100 pulses apart) whose run pauses 1.5 s before every
// point after the first, so that a run can be caught between two points.
class InterruptedRun : public SimulatedControllers {
protected:
    void SetUp() override {
        SimulatedControllers::SetUp();
        startSim(sim80, QStringLiteral("rz80"), 1, QStringList{QStringLiteral("--time-scale"), QStringLiteral("20")} + logArgs(1));
        ASSERT_NO_FATAL_FAILURE(writeIndexPlan(config, 100, 1900));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetStepStop(true);
        plan->SetStepStopWait(1500);
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    qint32 journalDone() const {
        RunJournal::Entry e;
        return RunJournal::Read(journal, &e) ? e.done : -1;
    }
    // trelvo-cli runs the plan and is killed (no chance to clean up) once `points` points are
    // finished.
    void killAfter(qint32 points) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                 QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--config"), config,
                 QStringLiteral("connect"), QStringLiteral("measure")});
        ASSERT_TRUE(p.waitForStarted(30000));
        const bool reached = waitFor([&] { return journalDone() >= points || p.state() == QProcess::NotRunning; }, 120000);
        p.kill(); // SIGKILL
        p.waitForFinished(30000);
        ASSERT_TRUE(reached) << p.readAllStandardError().toStdString();
    }
    void killAtPoint7() {
        ASSERT_NO_FATAL_FAILURE(killAfter(7));
        // The run was in its pause before point 8 when it died.
        ASSERT_EQ(journalDone(), 7);
    }
    // The next start of the same configuration, in this process, as the window starts it.
    CPlanXY* restart() {
        RegisterBuiltInDevices();
        EXPECT_TRUE(gSystem->LoadFromFile(config)) << gSystem->ErrMsg().toStdString();
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        EXPECT_NE(rz, nullptr);
        if (!rz) return nullptr;
        EXPECT_TRUE(rz->ConnectTest()) << rz->ErrMsg().toStdString();
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetStepStop(false); // the points are the same; only the waits go
        return plan;
    }

    const QString config = dir.filePath(QStringLiteral("plan.kvt"));
    const QString journal = config + QStringLiteral(".journal");
};

} // namespace

TEST_F(InterruptedRun, KilledAtPoint7_resumesAtPoint8WhenTheOperatorAccepts) {
    ASSERT_NO_FATAL_FAILURE(killAtPoint7());
    CPlanXY* plan = restart();
    ASSERT_NE(plan, nullptr);
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    ASSERT_TRUE(plan->Measure(CPlanXY::Resume::Ask)) << plan->ErrMsg().toStdString();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("前回の実行は 7 点目で中断されました。8 点目から再開しますか？"));
    ASSERT_EQ(desktop.waitWindows.size(), 1);
    const QStringList& statuses = desktop.waitWindows[0]->statuses;
    ASSERT_EQ(statuses.size(), 13);
    EXPECT_EQ(statuses.first(), QStringLiteral("8 / 20 指示行"));
    EXPECT_EQ(statuses.last(), QStringLiteral("20 / 20 指示行"));
    // Point 8 was driven to from the grid's origin, and the run ended where the killed one began.
    EXPECT_TRUE(commandsTaken(1).contains(QStringLiteral("A:1+P700"))) << commandsTaken(1).join(' ').toStdString();
    auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
    EXPECT_EQ(rz->axis(1)->GetPosition(), 0);
    EXPECT_FALSE(QFile::exists(journal)) << "a completed run leaves no journal";
}

TEST_F(InterruptedRun, KilledAtPoint7_startsFromPoint1WhenTheOperatorDeclines) {
    ASSERT_NO_FATAL_FAILURE(killAtPoint7());
    CPlanXY* plan = restart();
    ASSERT_NE(plan, nullptr);
    desktop.answers.enqueue(IDesktop::Answer::No);
    ASSERT_TRUE(plan->Measure(CPlanXY::Resume::Ask)) << plan->ErrMsg().toStdString();
    ASSERT_EQ(desktop.boxes.size(), 1);
    ASSERT_EQ(desktop.waitWindows.size(), 1);
    const QStringList& statuses = desktop.waitWindows[0]->statuses;
    ASSERT_EQ(statuses.size(), 20);
    EXPECT_EQ(statuses.first(), QStringLiteral("1 / 20 指示行"));
    EXPECT_FALSE(QFile::exists(journal));
}

// The preview of the configuration's index plan, without moving anything: the points checked
// against the stage's travel from where the axis stands, and the time the run takes.
TEST_F(SimulatedControllers, Cli_previewChecksThePointsFromWhereTheAxisStands) {
    startSim(sim80, QStringLiteral("rz80"), 1, QStringList{QStringLiteral("--time-scale"), QStringLiteral("50")} + logArgs(1));
    QFile stages(dir.filePath(QStringLiteral("Stage.ini")));
    ASSERT_TRUE(stages.open(QIODevice::WriteOnly));
    stages.write("\"Class\",\"CRZ80\"\r\n\"StageID\",\"T1\"\r\n\"TravelMin\",-50\r\n\"TravelMax\",150\r\n"
                 "\"ClassEnd\",\"\"\r\n");
    stages.close();
    const QString config = dir.filePath(QStringLiteral("plan.kvt"));
    ASSERT_NO_FATAL_FAILURE(writeIndexPlan(config, 100, 200));
    gDevices->GetDevice(QStringLiteral("Dev1"));
    dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")))->axis(1)->SetStageID(QStringLiteral("T1"));
    ASSERT_TRUE(gSystem->SaveToFile(config));
    auto preview = [&](const QStringList& commands, QString* out) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                            QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--config"),
                            config} +
                    commands);
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    // Not connected: nothing is asked of the controller, so the travel cannot be checked.
    EXPECT_EQ(preview({QStringLiteral("preview")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("preview points 3\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("note X軸: 現在位置が取得できないため、移動範囲を確認していません。"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("estimate seconds "))) << out.toStdString();
    EXPECT_FALSE(commandsTaken(1).join(' ').contains(QStringLiteral("Q:")));

    // From 70 the points are 70, 170 and 270: two lie beyond the travel's end at 150.
    EXPECT_EQ(preview({QStringLiteral("connect"), QStringLiteral("movea Dev1 70 0"), QStringLiteral("preview")}, &out), 1)
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("fail point 1 "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("fail point 2 X軸: 170"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("fail point 3 X軸: 270"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("は移動範囲 (-50～150"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("preview: 実行できない点が 2 件あります。"))) << out.toStdString();
    // Nothing moved for the preview: the axis is where the move left it.
    QString pos;
    EXPECT_EQ(preview({QStringLiteral("connect"), QStringLiteral("pos")}, &pos), 0);
    EXPECT_TRUE(pos.contains(QStringLiteral("pos Dev1->1 70 "))) << pos.toStdString();
}

TEST_F(InterruptedRun, KilledAtPoint7_measureResumeGoesOnFromPoint8_plainMeasureFromPoint1) {
    ASSERT_NO_FATAL_FAILURE(killAtPoint7());
    // The pauses go (the points stay the same), so that the rest of the runs take no time.
    dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan())->SetStepStop(false);
    ASSERT_TRUE(gSystem->SaveToFile(config));
    QFile::copy(journal, journal + QStringLiteral(".kept"));
    auto measure = [&](const QString& command) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                 QStringLiteral("--port"), QStringLiteral("COM1=") + sim80.LinkPath(), QStringLiteral("--config"), config,
                 QStringLiteral("connect"), command, QStringLiteral("pos")});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString resumed = measure(QStringLiteral("measure --resume"));
    EXPECT_TRUE(resumed.contains(QStringLiteral("resumed from point 8\n"))) << resumed.toStdString();
    EXPECT_TRUE(resumed.contains(QStringLiteral("pos Dev1->1 0 "))) << "back where the killed run began";
    EXPECT_FALSE(QFile::exists(journal));

    // Without --resume a script starts from the first point, and is never asked.
    ASSERT_TRUE(QFile::copy(journal + QStringLiteral(".kept"), journal));
    const QString again = measure(QStringLiteral("measure"));
    EXPECT_TRUE(again.contains(QStringLiteral("measured 1 axes\n"))) << again.toStdString();
    EXPECT_FALSE(again.contains(QStringLiteral("resumed"))) << again.toStdString();
    EXPECT_FALSE(QFile::exists(journal));
}

namespace {

// trelvo-cli against the interrupted run's journal and controller, with the exit status and what
// it printed; a run that does not end within 30 s is killed (a FIFO read would hold it).
int runCli(const QString& dir, const QString& link, const QString& config, const QStringList& commands, QString* out) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(TRELVO_CLI_PATH), QStringList{QStringLiteral("--app-dir"), dir, QStringLiteral("--base-dir"), dir,
                                                         QStringLiteral("--port"), QStringLiteral("COM1=") + link,
                                                         QStringLiteral("--config"), config} +
                                                 commands);
    const bool ended = p.waitForFinished(30000);
    if (!ended) p.kill();
    p.waitForFinished(30000);
    *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return ended ? p.exitCode() : -1;
}

// The motion (and output) commands among those a controller took.
QStringList motionOf(const QStringList& commands) {
    QStringList moves;
    for (const QString& c : commands)
        for (const char* start : {"A:", "M:", "G:", "H:", "R:", "T:"})
            if (c.startsWith(QLatin1String(start))) moves << c;
    return moves;
}

} // namespace

// measure --resume refuses, exit 1 with the reason and nothing driven: a FIFO in the journal's
// place (answered at once, not waited on), and the journal as the killed run left it once the
// controller was started anew (its counts 0, as after a power cut) while the run had left the
// axis at 200 pulses or more.
TEST_F(InterruptedRun, ResumeRefused_fifo_controllerCountsReset_nothingDriven) {
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    plan->SetStepStopWait(200); // the same points; a run that gets to point 3 quickly
    ASSERT_TRUE(gSystem->SaveToFile(config));
    ASSERT_NO_FATAL_FAILURE(killAfter(3));
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray real = f.readAll();
    f.close();
    auto put = [&](const QByteArray& bytes) {
        QFile::remove(journal);
        QFile out(journal);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    QString out;
    qsizetype before = commandsTaken(1).size();

    QFile::remove(journal);
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    EXPECT_EQ(runCli(dir.path(), sim80.LinkPath(), config, {QStringLiteral("connect"), QStringLiteral("measure --resume")}, &out), 1)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[CPlanXY_Measure] 前回の実行を再開できません。再開用の記録 ") + journal +
                             QStringLiteral(" は通常のファイルではありません (FIFO)。")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("resumed"))) << out.toStdString();
    EXPECT_TRUE(motionOf(commandsTaken(1).mid(before)).isEmpty()) << commandsTaken(1).mid(before).join(' ').toStdString();

    // The controller starts anew: every count is 0.
    ASSERT_NO_FATAL_FAILURE(put(real));
    sim80.Stop();
    ASSERT_NO_FATAL_FAILURE(startSim(sim80, QStringLiteral("rz80"), 1,
                                     QStringList{QStringLiteral("--time-scale"), QStringLiteral("20")} + logArgs(1)));
    before = commandsTaken(1).size();
    EXPECT_EQ(runCli(dir.path(), sim80.LinkPath(), config,
                     {QStringLiteral("connect"), QStringLiteral("measure --resume"), QStringLiteral("pos")}, &out),
              1)
        << out.toStdString();
    static const QRegularExpression reason(QStringLiteral(
        "前回の実行を再開できません。.*の位置 \\(0 パルス\\) が、前回の実行が軸を残した位置 \\([0-9]+ または [0-9]+ パルス\\) と違います。"
        "コントローラの電源が入れ直されたか、軸が動かされた可能性があります。"));
    EXPECT_TRUE(reason.match(out).hasMatch()) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("pos Dev1->1"))) << "the commands after the refusal do not run";
    EXPECT_TRUE(motionOf(commandsTaken(1).mid(before)).isEmpty()) << commandsTaken(1).mid(before).join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(journal)) << "kept: the operator decides";
}
