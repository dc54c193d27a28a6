// The serial controllers' motion primitives against a controller that stops answering, garbles
// its replies, loses its line ends, freezes, hangs up or dies: trelvo-sim with its fault options,
// SIGSTOP and SIGKILL, through the real serial layer. Every cell: the primitive returns false
// with its reason under its own prefix within the reply time-out and a second of the fault (the
// stop time-out is 30 s), the controller counts as gone, and nothing is driven after the fault
// except the one stop that follows it.
#include "ScriptedDesktop.h"
#include "WaitFor.h"
#include "devices/CSerialAxis.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

// The connection test's pause after opening a line is for real controllers; the simulator
// answers at once. Short pauses (the motion waits' pacing) are kept.
class QuickDesktop : public ScriptedDesktop {
public:
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

enum class Fault { NoReply, Garbage, NoDelimiter, HangUp, Freeze, Kill };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::NoReply: return "NoReply";
    case Fault::Garbage: return "Garbage";
    case Fault::NoDelimiter: return "NoDelimiter";
    case Fault::HangUp: return "HangUp";
    case Fault::Freeze: return "Sigstop";
    case Fault::Kill: return "Sigkill";
    }
    return "";
}

// Whether the controller went silent (its line stays) or its line went away.
bool lineStays(Fault f) { return f != Fault::HangUp && f != Fault::Kill; }

struct Primitive {
    const char* name;
    // Commands the primitive (and what it needs running first) sends before its wait begins;
    // the last of them is `lastCommand`.
    int commands80, commands40;
    const char* lastCommand;
    // Sent before the primitive, and not part of it: the jog a stop stops.
    bool jogFirst;
    std::function<bool(CSerialController&)> run;
    // "[<Class>_<operation>] " with the class as %1.
    const char* prefix;
    std::function<QString(CSerialController&)> errMsg;
};

QString deviceErr(CSerialController& c) { return c.ErrMsg(); }
QString axis1Err(CSerialController& c) { return c.axis(1)->ErrMsg(); }

const Primitive kPrimitives[] = {
    {"Move", 2, 2, "G:", false, [](CSerialController& c) { return c.Move(200000, 0); }, "[%1_Move] ", deviceErr},
    {"AbsoluteMove", 2, 2, "G:", false, [](CSerialController& c) { return c.MoveA(-200000, 0); }, "[%1_MoveA] ",
     deviceErr},
    {"BlockMove", 2, 2, "G:", false,
     [](CSerialController& c) {
         c.axis(1)->SetBlockMoveSize(200000);
         return c.axis(1)->MoveBlock(QStringLiteral("+"));
     },
     "[%1J_Move] ", axis1Err},
    // The RZ-80 selects the origin return speed of both axes first.
    {"HomeReturn", 3, 1, "H:W", false, [](CSerialController& c) { return c.ReturnH(); }, "[%1_ReturnH] ", deviceErr},
    {"Stop", 3, 3, "L:W", true, [](CSerialController& c) { return c.DriveStop(false); }, "[%1_DriveStop] ", deviceErr},
};

struct CellParam {
    bool rz80;
    int primitive;
    Fault fault;
};

class SerialFaultTable : public ::testing::TestWithParam<CellParam> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gComPorts = new CComPorts;
    }
    void TearDown() override {
        if (sim.IsRunning()) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
        controller.reset();
        sim.Stop();
        delete gComPorts;
        gComPorts = nullptr;
    }
    // The commands the simulator took, as it counts them for its faults: a data block (the
    // memory-switch write of the connection test, ended by SUB) belongs to its command.
    QStringList commandsTaken() const {
        QFile f(dir.filePath(QStringLiteral("sim.log")));
        QStringList commands;
        if (!f.open(QIODevice::ReadOnly)) return commands;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" < ")) && !line.endsWith(QStringLiteral("\\x1A")))
                commands << line.section(QStringLiteral(" < "), 1);
        return commands;
    }
    void signalSim(int signal) {
        ::kill(static_cast<pid_t>(sim.ProcessId()), signal);
        faultAt.start();
    }

    QTemporaryDir dir;
    QuickDesktop desktop;
    CSimulatorProcess sim;
    std::unique_ptr<CSerialController> controller;
    QElapsedTimer faultAt; // when the fault was made (the call, for faults the simulator plays itself)
};

// Connection test: 3 commands on either model; then the speed level of both axes.
constexpr int kConnection = 3;
constexpr int kSpeeds = 2;

TEST_P(SerialFaultTable, FailsWithItsReason_inTheReplyTimeOut_andDrivesNothingAfter) {
    const CellParam cell = GetParam();
    const Primitive& p = kPrimitives[cell.primitive];
    const QString model = cell.rz80 ? QStringLiteral("rz80") : QStringLiteral("rz40");
    // Commands the simulator takes up to the last one before the primitive's first ready check.
    const int before = kConnection + kSpeeds + (cell.rz80 ? p.commands80 : p.commands40);
    // Real time, the home switches far away: every motion here outlasts the test.
    QStringList args = {QStringLiteral("--log"), dir.filePath(QStringLiteral("sim.log")), QStringLiteral("--home"),
                        QStringLiteral("-4000000,-4000000")};
    const QString n = QString::number(before);
    switch (cell.fault) {
    case Fault::NoReply: args += {QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"), n}; break;
    case Fault::Garbage: args += {QStringLiteral("--fault"), QStringLiteral("garbage"), QStringLiteral("--fault-after"), n}; break;
    case Fault::NoDelimiter:
        args += {QStringLiteral("--fault"), QStringLiteral("no-delimiter"), QStringLiteral("--fault-after"), n};
        break;
    // The stop's own wait: hung up once it took the stop; the others after one ready check.
    case Fault::HangUp: args += {QStringLiteral("--hangup-after"), QString::number(p.jogFirst ? before : before + 1)}; break;
    case Fault::Freeze:
    case Fault::Kill: break;
    }
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    ASSERT_TRUE(sim.Start(model, link, args, 20000, QStringLiteral(TRELVO_SIM_PATH))) << sim.error().toStdString();
    gComPorts->SetOverridePath(0, link);
    if (cell.rz80)
        controller = std::make_unique<CRZ80>();
    else
        controller = std::make_unique<CRZ40>();
    CSerialController& c = *controller;
    c.SetKey(QStringLiteral("Dev1"));
    QVariant unused;
    ASSERT_TRUE(c.ConnectTest(unused)) << c.ErrMsg().toStdString();
    ASSERT_EQ(c.TimeOut(), 1);
    c.SetStopTimeOut(30);
    for (int k : {1, 2}) ASSERT_TRUE(c.axis(k)->SetSpeedLevel(2)); // 1000 pulses/s
    if (p.jogFirst) {
        ASSERT_TRUE(c.axis(1)->MoveStart(QStringLiteral("+")));
    }

    const int signal = cell.fault == Fault::Freeze ? SIGSTOP : cell.fault == Fault::Kill ? SIGKILL : 0;
    QTimer trigger;
    if (signal && p.jogFirst) {
        // The controller freezes or dies with the axis jogging; then the stop is asked for.
        ASSERT_TRUE(waitFor([&] { return commandsTaken().size() >= before - 1; }));
        signalSim(signal);
        if (signal == SIGKILL) {
            ASSERT_TRUE(waitFor([&] { return !sim.IsRunning(); }));
        }
    } else if (signal) {
        // In the middle of the wait: once the simulator has answered a ready check.
        QObject::connect(&trigger, &QTimer::timeout, [&] {
            if (faultAt.isValid() || commandsTaken().size() <= before) return;
            signalSim(signal);
        });
        trigger.start(5);
    }
    if (!signal) faultAt.start();
    QElapsedTimer call;
    call.start();
    EXPECT_FALSE(p.run(c));
    const qint64 sinceFault = faultAt.isValid() ? faultAt.elapsed() : -1;
    trigger.stop();
    ASSERT_GE(sinceFault, 0) << "the fault was made during the primitive";
    EXPECT_LT(sinceFault, 2000 + 1500) << "within the reply time-out (1 s) and a second, not the stop time-out";

    const QString err = p.errMsg(c);
    EXPECT_TRUE(err.startsWith(QString::fromLatin1(p.prefix).arg(c.ClassName()))) << err.toStdString();
    const QString reason = lineStays(cell.fault) ? QStringLiteral("応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。")
                                                 : QStringLiteral("通信が切れたため");
    EXPECT_TRUE(err.contains(reason)) << err.toStdString();
    EXPECT_FALSE(c.Enabled()) << "a controller that cannot be watched counts as gone";

    // What reached the controller after the primitive's own commands: ready checks and, where the
    // line stays, the stop; no motion.
    if (cell.fault == Fault::Freeze) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
    if (lineStays(cell.fault)) {
        EXPECT_TRUE(waitFor([&] { return commandsTaken().mid(before).contains(QStringLiteral("L:W")); }, 20000))
            << commandsTaken().join(QLatin1Char(' ')).toStdString();
    }
    const QStringList taken = commandsTaken();
    // Killed with the jog running, the controller never took the stop.
    const bool stopNeverArrived = cell.fault == Fault::Kill && p.jogFirst;
    const int seen = stopNeverArrived ? before - 1 : before;
    ASSERT_GE(taken.size(), seen) << taken.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(taken.at(seen - 1), stopNeverArrived ? QStringLiteral("G:") : QString::fromLatin1(p.lastCommand))
        << "the fault came in the primitive's wait: " << taken.join(QLatin1Char(' ')).toStdString();
    for (const QString& after : taken.mid(seen))
        EXPECT_TRUE(after == QLatin1String("!:") || after == QLatin1String("L:W")) << after.toStdString();

    // A caller that goes on anyway drives nothing.
    const qsizetype count = taken.size();
    EXPECT_FALSE(c.Move(1000, 0));
    EXPECT_FALSE(c.axis(2)->Move(1000));
    EXPECT_FALSE(c.ReturnH());
    if (lineStays(cell.fault)) {
        // Anything sent would be logged by now: the simulator answers (or not) at once.
        QStringList later = commandsTaken();
        EXPECT_EQ(later.size(), count) << later.mid(count).join(QLatin1Char(' ')).toStdString();
    }
}

std::vector<CellParam> cells() {
    std::vector<CellParam> all;
    for (int primitive = 0; primitive < static_cast<int>(std::size(kPrimitives)); ++primitive) {
        // Every fault on the RZ-80; on the RZ-40 (the same waits, its own connection and home
        // return) one of each kind: prompt garbage, a frozen controller, a lost line.
        for (Fault f : {Fault::NoReply, Fault::Garbage, Fault::NoDelimiter, Fault::HangUp, Fault::Freeze, Fault::Kill})
            all.push_back({true, primitive, f});
        for (Fault f : {Fault::Garbage, Fault::Freeze, Fault::HangUp}) all.push_back({false, primitive, f});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cells, SerialFaultTable, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<CellParam>& info) {
                             return std::string(info.param.rz80 ? "RZ80_" : "RZ40_") +
                                    kPrimitives[info.param.primitive].name + "_" + faultName(info.param.fault);
                         });

} // namespace

namespace {

// What the rule must leave alone on a healthy line: a reply that comes late but inside the reply
// time-out, and a passing burst of junk shorter than it, in the middle of a move.
class HealthyLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gComPorts = new CComPorts;
    }
    void TearDown() override {
        controller.reset();
        sim.Stop();
        delete gComPorts;
        gComPorts = nullptr;
    }
    void connect(const QStringList& args) {
        const QString link = dir.filePath(QStringLiteral("ttySIM"));
        ASSERT_TRUE(sim.Start(QStringLiteral("rz80"), link, args, 20000, QStringLiteral(TRELVO_SIM_PATH)))
            << sim.error().toStdString();
        gComPorts->SetOverridePath(0, link);
        controller = std::make_unique<CRZ80>();
        ASSERT_TRUE(controller->ConnectTest()) << controller->ErrMsg().toStdString();
        controller->SetStopTimeOut(30);
        ASSERT_TRUE(controller->axis(1)->SetSpeedLevel(2)); // 1000 pulses/s: a second for the move below
    }

    QTemporaryDir dir;
    QuickDesktop desktop;
    CSimulatorProcess sim;
    std::unique_ptr<CRZ80> controller;
};

TEST_F(HealthyLine, ALateReplyInsideTheTimeOut_orABriefBurstOfJunk_doesNotEndAMove) {
    // Connection 3 commands, the speed 1, the move 2: the 7th command is the move's first ready
    // check, the 9th its third.
    const QStringList cases[] = {
        {QStringLiteral("--late-reply"), QStringLiteral("7,600")},
        {QStringLiteral("--late-reply"), QStringLiteral("9,600")},
        {QStringLiteral("--fault"), QStringLiteral("garbage"), QStringLiteral("--fault-after"), QStringLiteral("7"),
         QStringLiteral("--fault-for"), QStringLiteral("5")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        ASSERT_NO_FATAL_FAILURE(connect(args));
        EXPECT_TRUE(controller->Move(1000, 0)) << controller->ErrMsg().toStdString();
        EXPECT_TRUE(controller->Enabled());
        qint32 p1 = 0, p2 = 0;
        ASSERT_TRUE(controller->GetPosition(p1, p2));
        EXPECT_EQ(p1, 1000);
        controller.reset();
        sim.Stop();
    }
}

} // namespace

namespace {

// The whole process: trelvo-cli moving an axis when the controller freezes ends within the reply
// time-out and a second or so, saying why, with status 1; the commands after the move do not run.
TEST(FrozenController, Cli_exitsWithTheReasonSoonAfterTheControllerFreezes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QuickDesktop desktop;
    CSimulatorProcess sim;
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    ASSERT_TRUE(sim.Start(QStringLiteral("rz80"), dir.filePath(QStringLiteral("ttySIM")), {QStringLiteral("--log"), log},
                          20000, QStringLiteral(TRELVO_SIM_PATH)))
        << sim.error().toStdString();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(), QStringLiteral("--port"),
             QStringLiteral("COM1=") + sim.LinkPath(), QStringLiteral("add CRZ80 1"), QStringLiteral("connect"),
             QStringLiteral("move Dev1 9999999 0"), QStringLiteral("pos")});
    ASSERT_TRUE(p.waitForStarted(30000));
    // Frozen once the move runs and its wait has had an answer.
    const auto polling = [&] {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = f.readAll();
        const qsizetype go = text.indexOf(" < G:\n");
        return go >= 0 && text.indexOf(" > B\\r\\n", go) >= 0;
    };
    ASSERT_TRUE(waitFor(polling, 60000)) << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(sim.ProcessId()), SIGSTOP);
    QElapsedTimer frozen;
    frozen.start();
    const bool finished = p.waitForFinished(30000);
    const qint64 ms = frozen.elapsed();
    ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << err.toStdString();
    EXPECT_LT(ms, 2000 + 2000) << "the reply time-out (1 s) and a second, with room for the process's end";
    EXPECT_TRUE(err.contains(QStringLiteral("[CRZ80_Move] 応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。")))
        << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("move Dev1 done"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("pos "))) << out.toStdString();
    // The stop reached the controller once it woke.
    EXPECT_TRUE(waitFor([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(" < L:W\n");
    }));
}

} // namespace
