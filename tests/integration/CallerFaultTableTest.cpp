// Every caller that drives axes, against a failure in the middle of its motion, through the real
// layers: an RZ-80 played by trelvo-sim that stops answering, garbles its replies (started with
// SIGUSR1 once the motion runs), hangs up, freezes (SIGSTOP) or dies (SIGKILL), a stop-all, and
// the RZ-60 on the simulated unit behind a driver that refuses the drive start or cannot read the
// position. Callers: a hand jog, a go-to, a block move and a home return of the axis panel, an
// instruction-book row move and continuous run, an index run, and a teaching point after a hand
// move. Every cell: the caller ends with a failure and its reason (a stop-all: as a cancel, the
// run marked broken off) within the reply time-out and a second, and nothing is driven after it.
//
// trelvo-cli is the last column: see CliFaultTable below. The work-coordinate point is taken by
// its window: ExcelStepOnSimulator.WorkCoordinates_takeNoPointWhileAnAxisMoves_norOneThatCannotBeRead
// covers it on a frozen controller and an axis still moving. The same faults through the device
// primitives alone are SerialFaultTable and UsbFaultTable; a run waiting at a pause, PauseFaults.
#include "FaultyUsbDriver.h"
#include "InstructionBook.h"
#include "ScriptedDesktop.h"
#include "SimulatedSystem.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/rz80/CRZ80.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "motion/CControlAxis.h"
#include "motion/StopAll.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanManual.h"
#include "plans/CPlanXY.h"
#include "plans/IExcelStepControl.h"
#include "plans/RunJournal.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace {

enum class Fault { NoReply, Garbage, HangUp, Freeze, Kill, StopAll, RefusedStart, UnreadablePosition };
enum class Caller { Jog, GoTo, BlockMove, Home, RowMove, Continuous, IndexRun, TeachOutput };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::NoReply: return "NoReply";
    case Fault::Garbage: return "Garbage";
    case Fault::HangUp: return "HangUp";
    case Fault::Freeze: return "Sigstop";
    case Fault::Kill: return "Sigkill";
    case Fault::StopAll: return "StopAll";
    case Fault::RefusedStart: return "Rz60RefusedStart";
    case Fault::UnreadablePosition: return "Rz60UnreadablePosition";
    }
    return "";
}
const char* callerName(Caller c) {
    switch (c) {
    case Caller::Jog: return "Jog";
    case Caller::GoTo: return "GoTo";
    case Caller::BlockMove: return "BlockMove";
    case Caller::Home: return "Home";
    case Caller::RowMove: return "RowMove";
    case Caller::Continuous: return "Continuous";
    case Caller::IndexRun: return "IndexRun";
    case Caller::TeachOutput: return "TeachOutput";
    }
    return "";
}

bool onUsb(Fault f) { return f == Fault::RefusedStart || f == Fault::UnreadablePosition; }
bool lineStays(Fault f) { return f == Fault::NoReply || f == Fault::Garbage || f == Fault::Freeze; }

struct Cell {
    Fault fault;
    Caller caller;
};

// What the cell's reason must hold.
QString expectedReason(Fault f) {
    switch (f) {
    case Fault::NoReply:
    case Fault::Garbage:
    case Fault::Freeze: return QStringLiteral("応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。");
    case Fault::HangUp:
    case Fault::Kill: return QStringLiteral("(通信が切れたため|機器が接続されていません。)");
    case Fault::StopAll: return QStringLiteral("全軸停止により待ちを中断しました。");
    case Fault::RefusedStart: return QStringLiteral("Vandrix_Start_Control Error:99");
    case Fault::UnreadablePosition: return QStringLiteral("Vandrix_Get_AddrCounter Error:99");
    }
    return {};
}

// A run window that never pauses and counts nothing down.
class QuietControl : public IExcelStepControl {
public:
    bool flgReturn() const override { return false; }
    void ShowMessage(const QString&) override {}
    void HideMessage() override {}
    void ShowWaitTime(int) override {}
    void RefreshWaitTime(int) override {}
    void ShowStatus(const QString&) override {}
    void ShowPositionAll() override {}
};

// The connection test's pause is for real controllers; the motion waits' pacing is kept.
class QuickDesktop : public ScriptedDesktop {
public:
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

const QString kUsbDriver = QStringLiteral("faulty-rz60-for-caller-table");
constexpr qint16 kUnit = 2;
// 200 mm at 0.001 mm a pulse and 1000 pulses/s: every motion outlasts its cell.
constexpr double kFar = 200.0;

class CallerFaultTable : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gCancelRequested = false;
        SimulatedSystem::Begin(dir.path());
        const Cell cell = GetParam();
        if (onUsb(cell.fault)) {
            setenv("TRELVO_RZ60SIM_TIME_SCALE", "1", 1);
            void* h = dlopen(TRELVO_RZ60SIM_PATH, RTLD_NOW);
            ASSERT_NE(h, nullptr);
            resetUnits = reinterpret_cast<void (*)()>(dlsym(h, "TrelvoRz60Sim_Reset"));
            ASSERT_NE(resetUnits, nullptr);
            resetUnits();
            QString why;
            auto real = UsbDriverLibrary::Load(QStringLiteral(TRELVO_RZ60SIM_PATH), &why);
            ASSERT_NE(real, nullptr) << why.toStdString();
            driver = std::make_shared<FaultyUsbDriver>(real);
            UsbDriverLibrary::Install(kUsbDriver, driver);
            UsbDriverLibrary::SetConfiguredPath(kUsbDriver);
        } else {
            QStringList args = {QStringLiteral("--log"), dir.filePath(QStringLiteral("sim.log")), QStringLiteral("--home"),
                                QStringLiteral("-4000000,-4000000")};
            if (cell.fault == Fault::NoReply)
                args += {QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"), QStringLiteral("signal")};
            if (cell.fault == Fault::Garbage)
                args += {QStringLiteral("--fault"), QStringLiteral("garbage"), QStringLiteral("--fault-after"), QStringLiteral("signal")};
            ASSERT_TRUE(SimulatedSystem::StartSimulator(sim, QStringLiteral("rz80"), dir.path(), 1, args));
        }
        SimulatedSystem::Initiate();
        if (onUsb(cell.fault)) {
            auto owned = std::make_unique<CUHD18>();
            owned->SetUnitNo(kUnit);
            gDevices->AddDevice(std::move(owned));
        } else {
            gDevices->AddDevice(std::make_unique<CRZ80>());
        }
        device = gDevices->GetDevice(QStringLiteral("Dev1"));
        ASSERT_NE(device, nullptr);
        QVariant message;
        ASSERT_TRUE(device->ConnectTest(message)) << device->ErrMsg().toStdString() << message.toString().toStdString();
        st = As<IStageController>(device);
        if (auto* rz = dynamic_cast<CRZ80*>(device)) rz->SetStopTimeOut(30);
        if (auto* usb = dynamic_cast<CUHD18*>(device)) usb->SetStopTimeOut(30);
        for (int k : {1, 2}) {
            IAxis* a = st->Axes(k);
            a->SetStepPerPulse(0.001);
            // Slow at every level: a move of kFar takes minutes.
            if (!onUsb(cell.fault)) {
                for (int level = 0; level <= 5; ++level) ASSERT_TRUE(a->SetSpeedLevelData(level, 1000, 1000, 0));
            }
        }
        book = dir.filePath(QStringLiteral("座標指示.xlsx"));
        WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                             {{kFar, 0.0, QVariant()}, {0.0, 0.0, QVariant()}});
    }
    void TearDown() override {
        if (sim.IsRunning()) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
        control.reset();
        step.reset();
        xy.reset();
        teach.reset();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0) app->CloseWorkbook(app->Workbook(1), false);
        SimulatedSystem::End();
        sim.Stop();
        if (driver) {
            UsbDriverLibrary::Install(kUsbDriver, nullptr);
            UsbDriverLibrary::SetConfiguredPath(QString());
            if (resetUnits) resetUnits();
            unsetenv("TRELVO_RZ60SIM_TIME_SCALE");
        }
        gCancelRequested = false;
    }

    // The commands the simulator took, in order.
    QStringList commandsTaken() const {
        QFile f(dir.filePath(QStringLiteral("sim.log")));
        QStringList commands;
        if (!f.open(QIODevice::ReadOnly)) return commands;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" < "))) commands << line.section(QStringLiteral(" < "), 1);
        return commands;
    }
    static bool isMotion(const QString& command) {
        return command.startsWith(QLatin1String("G:")) || command.startsWith(QLatin1String("H:"));
    }
    qsizetype motionsTaken() const {
        qsizetype n = 0;
        for (const QString& c : commandsTaken())
            if (isMotion(c)) ++n;
        return n;
    }

    // The fault, once the caller's motion runs (the controller took its start).
    void makeFault() {
        const Cell cell = GetParam();
        faultAt.start();
        faultCommands = commandsTaken().size();
        switch (cell.fault) {
        case Fault::NoReply:
        case Fault::Garbage: ::kill(static_cast<pid_t>(sim.ProcessId()), SIGUSR1); break;
        case Fault::HangUp: ::kill(static_cast<pid_t>(sim.ProcessId()), SIGTERM); break;
        case Fault::Freeze: ::kill(static_cast<pid_t>(sim.ProcessId()), SIGSTOP); break;
        case Fault::Kill: ::kill(static_cast<pid_t>(sim.ProcessId()), SIGKILL); break;
        case Fault::StopAll: StopAll::Request(false); break;
        case Fault::RefusedStart:
        case Fault::UnreadablePosition: break;
        }
    }
    // The simulator has taken the fault: gone, or its replies faulty from now on.
    bool faultStands() const {
        switch (GetParam().fault) {
        case Fault::HangUp:
        case Fault::Kill: return !sim.IsRunning();
        case Fault::NoReply:
        case Fault::Garbage: {
            QFile f(dir.filePath(QStringLiteral("sim.log")));
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("fault from here on");
        }
        default: return true;
        }
    }
    // Arms the fault: the driver's at once, the others from a look at the simulator's log while
    // the caller waits.
    void armFault() {
        const Cell cell = GetParam();
        if (cell.fault == Fault::RefusedStart) {
            driver->calls.clear();
            driver->failFrom(QStringLiteral("Start_Control"), 1);
            faultAt.start();
            return;
        }
        if (cell.fault == Fault::UnreadablePosition) {
            driver->calls.clear();
            driver->failFrom(QStringLiteral("Get_AddrCounter"), 1);
            faultAt.start();
            return;
        }
        const qsizetype before = motionsTaken();
        QObject::connect(&trigger, &QTimer::timeout, [this, before] {
            if (faultAt.isValid() || motionsTaken() <= before) return;
            trigger.stop();
            makeFault();
        });
        trigger.start(5);
    }

    struct Outcome {
        bool ok = true;
        QString reason;
        bool interrupted = false; // a run that ended as a cancel
    };
    Outcome runCaller() {
        const Cell cell = GetParam();
        IAxis* x = st->Axes(1);
        Outcome o;
        auto hand = [&](const std::function<bool(CControlAxis&)>& action) {
            CControlAxis ca;
            ca.Initiate(st, nullptr, nullptr);
            const qsizetype notices = desktop.notices.size();
            armFault();
            o.ok = action(ca);
            if (desktop.notices.size() > notices) o.reason = desktop.notices.last().text;
        };
        switch (cell.caller) {
        case Caller::Jog:
            hand([&](CControlAxis& ca) {
                if (!ca.MoveStart(0, 0, QStringLiteral("+"))) return false;
                EXPECT_TRUE(waitFor([&] { return faultAt.isValid(); }, 20000)) << "the jog met the fault";
                // The stop comes once the fault stands: a controller on its way out, or one that
                // has yet to take its signal, may still take it.
                EXPECT_TRUE(waitFor([&] { return faultStands(); }));
                return ca.MoveEnd(0);
            });
            break;
        case Caller::GoTo:
            hand([&](CControlAxis& ca) { return ca.MoveTo(0, qint32(kFar / 0.001)); });
            break;
        case Caller::BlockMove:
            x->SetBlockMoveSize(kFar / 0.001);
            hand([&](CControlAxis& ca) { return ca.BlockMove(0, QStringLiteral("+")); });
            break;
        case Caller::Home:
            hand([&](CControlAxis& ca) { return ca.ReturnH(0); });
            break;
        case Caller::RowMove:
        case Caller::Continuous: {
            step = std::make_unique<CPlanExcelStep>();
            step->SetAxesCount(2);
            for (int k : {0, 1}) step->SetAxis(k, dynamic_cast<IAxisExcel*>(st->Axes(k + 1)));
            step->SetSijiFileName(book);
            if (!step->StartDrive()) {
                ADD_FAILURE() << step->ErrMsg().toStdString();
                break;
            }
            armFault();
            if (cell.caller == Caller::RowMove) {
                o.ok = step->MoveNext();
            } else {
                control = std::make_unique<QuietControl>();
                o.ok = step->ContinuousDrive(*control);
                o.interrupted = step->Interrupted();
            }
            o.reason = step->ErrMsg();
            break;
        }
        case Caller::IndexRun:
            xy = std::make_unique<CPlanXY>();
            xy->SetAxis(0, x);
            xy->SetPitch(0, kFar / 2);
            xy->SetRange(0, kFar);
            xy->SetTriggerAfterWait(0);
            xy->SetTriggerOUT1Type(0);
            armFault();
            o.ok = xy->Measure();
            o.interrupted = o.ok && gCancelRequested;
            o.reason = xy->ErrMsg();
            break;
        case Caller::TeachOutput: {
            teach = std::make_unique<CPlanManual>();
            teach->AxesAdd(x);
            teach->AxesAdd(st->Axes(2));
            teach->SetExcelFileName(ModExcelDisplay::kNewBookMarker);
            if (!teach->OpenDataSheet()) {
                ADD_FAILURE() << teach->ErrMsg().toStdString();
                break;
            }
            // The operator jogs the axis there; the fault comes on the way (or the driver fails
            // every read from now on).
            CControlAxis ca;
            ca.Initiate(st, nullptr, nullptr);
            armFault();
            if (!onUsb(cell.fault)) {
                EXPECT_TRUE(ca.MoveStart(0, 0, QStringLiteral("+")));
                EXPECT_TRUE(waitFor([&] { return faultAt.isValid(); }, 20000)) << "the jog met the fault";
                EXPECT_TRUE(waitFor([&] { return faultStands(); }));
                ca.MoveEnd(0);
            }
            o.ok = teach->FetchData();
            o.reason = teach->ErrMsg();
            CWorksheet* sheet = teach->DataSheet();
            if (sheet) {
                EXPECT_FALSE(sheet->Value(2, 1).isValid() && !sheet->Value(2, 1).toString().isEmpty())
                    << "nothing of the point is written";
            }
            break;
        }
        }
        trigger.stop();
        return o;
    }

    QTemporaryDir dir;
    QuickDesktop desktop;
    CSimulatorProcess sim;
    std::shared_ptr<FaultyUsbDriver> driver;
    void (*resetUnits)() = nullptr;
    IDevice* device = nullptr;
    IStageController* st = nullptr;
    QString book;
    std::unique_ptr<CPlanExcelStep> step;
    std::unique_ptr<CPlanXY> xy;
    std::unique_ptr<CPlanManual> teach;
    std::unique_ptr<QuietControl> control;
    QTimer trigger;
    QElapsedTimer faultAt;
    qsizetype faultCommands = 0;
};

TEST_P(CallerFaultTable, EndsWithTheFailureAndItsReason_andDrivesNothingAfter) {
    const Cell cell = GetParam();
    const Outcome o = runCaller();
    ASSERT_TRUE(faultAt.isValid()) << "the fault was made during the caller's motion";
    const qint64 ms = faultAt.elapsed();
    if (cell.fault == Fault::Freeze) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);

    if (cell.fault == Fault::StopAll && (cell.caller == Caller::Continuous || cell.caller == Caller::IndexRun)) {
        // A run ends as a cancel (marked broken off, not completed) or with the stop-all as the
        // reason its move failed.
        if (o.ok)
            EXPECT_TRUE(o.interrupted) << "the run was broken off";
        else
            EXPECT_TRUE(o.reason.contains(expectedReason(cell.fault))) << o.reason.toStdString();
    } else if (cell.fault == Fault::StopAll && cell.caller == Caller::Jog) {
        // The jog's own end after the stop-all: the axis stood already.
        EXPECT_TRUE(o.ok) << o.reason.toStdString();
    } else if (cell.caller == Caller::TeachOutput && !onUsb(cell.fault)) {
        // The hand move met the fault; the point after it cannot be read from a controller gone.
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.reason.contains(QStringLiteral("の現在位置を読み取れませんでした。"))) << o.reason.toStdString();
        EXPECT_TRUE(o.reason.contains(QStringLiteral("機器が接続されていません。"))) << o.reason.toStdString();
    } else {
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.reason.contains(QRegularExpression(expectedReason(cell.fault)))) << o.reason.toStdString();
    }
    EXPECT_LT(ms, 1000 + 1000 + 1500) << "within the reply time-out and a second of the fault";

    if (onUsb(cell.fault)) {
        const qsizetype failure = driver->firstFailure();
        ASSERT_GE(failure, 0) << "the fault was met";
        EXPECT_TRUE(driver->succeeded(QStringLiteral("Start_Control"), failure + 1).isEmpty())
            << "nothing is started after the failure";
        return;
    }
    // What reached the controller after the fault: ready checks, position reads and stops only.
    if (lineStays(cell.fault) || cell.fault == Fault::StopAll) {
        EXPECT_TRUE(waitFor([&] {
            const QStringList after = commandsTaken().mid(faultCommands);
            return after.contains(QStringLiteral("L:W")) || after.contains(QStringLiteral("L:1"));
        }, 20000)) << commandsTaken().mid(faultCommands).join(QLatin1Char(' ')).toStdString();
    }
    const QStringList after = commandsTaken().mid(faultCommands);
    for (const QString& c : after)
        EXPECT_TRUE(c == QLatin1String("!:") || c == QLatin1String("Q:") || c.startsWith(QLatin1String("L:")))
            << c.toStdString() << " in " << after.join(QLatin1Char(' ')).toStdString();
}

std::vector<Cell> cells() {
    std::vector<Cell> all;
    const Caller callers[] = {Caller::Jog,     Caller::GoTo,       Caller::BlockMove, Caller::Home,
                              Caller::RowMove, Caller::Continuous, Caller::IndexRun,  Caller::TeachOutput};
    for (Fault f : {Fault::NoReply, Fault::Garbage, Fault::HangUp, Fault::Freeze, Fault::Kill, Fault::StopAll,
                    Fault::RefusedStart, Fault::UnreadablePosition})
        for (Caller c : callers) {
            // A teaching point after a stop-all stands where it stopped: nothing failed.
            if (f == Fault::StopAll && c == Caller::TeachOutput) continue;
            // A refused start leaves a teaching point nothing to fail on.
            if (f == Fault::RefusedStart && c == Caller::TeachOutput) continue;
            // A jog, a block move (relative) and a home return need no position read.
            if (f == Fault::UnreadablePosition && (c == Caller::Jog || c == Caller::BlockMove || c == Caller::Home))
                continue;
            all.push_back({f, c});
        }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cells, CallerFaultTable, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(faultName(info.param.fault)) + "_" + callerName(info.param.caller);
                         });

} // namespace

namespace {

// trelvo-cli, the last column: "run --no-pause" of the same book and "measure" of the same index
// plan, with the same controller faults, and SIGTERM to the tool itself. Every cell: status not
// 0, the reason on standard error (SIGTERM: the stop on the line), within the reply time-out and
// a second or so, and nothing driven after the fault.
enum class CliFault { NoReply, Garbage, HangUp, Freeze, Kill, Sigterm };
struct CliCell {
    CliFault fault;
    bool measure;
};
const char* cliFaultName(CliFault f) {
    switch (f) {
    case CliFault::NoReply: return "NoReply";
    case CliFault::Garbage: return "Garbage";
    case CliFault::HangUp: return "HangUp";
    case CliFault::Freeze: return "Sigstop";
    case CliFault::Kill: return "Sigkill";
    case CliFault::Sigterm: return "SigtermToTheTool";
    }
    return "";
}

class CliFaultTable : public ::testing::TestWithParam<CliCell> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const CliCell cell = GetParam();
        SimulatedSystem::Begin(dir.path());
        QStringList args = {QStringLiteral("--log"), dir.filePath(QStringLiteral("sim.log"))};
        if (cell.fault == CliFault::NoReply)
            args += {QStringLiteral("--fault"), QStringLiteral("no-reply"), QStringLiteral("--fault-after"), QStringLiteral("signal")};
        if (cell.fault == CliFault::Garbage)
            args += {QStringLiteral("--fault"), QStringLiteral("garbage"), QStringLiteral("--fault-after"), QStringLiteral("signal")};
        ASSERT_TRUE(SimulatedSystem::StartSimulator(sim, QStringLiteral("rz80"), dir.path(), 1, args));
        SimulatedSystem::Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        rz->SetStopTimeOut(30);
        for (int k : {1, 2}) {
            rz->axis(k)->SetStepPerPulse(0.001);
            for (int level = 0; level <= 5; ++level) rz->axis(k)->SetSpeedLevelData(level, 1000, 1000, 0);
        }
        if (cell.measure) {
            gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
            auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
            plan->SetAxis(0, rz->axis(1));
            plan->SetPitch(0, kFar / 2);
            plan->SetRange(0, kFar);
            plan->SetTriggerAfterWait(0);
        } else {
            const QString book = dir.filePath(QStringLiteral("座標指示.xlsx"));
            WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                                 {{kFar, 0.0, QVariant()}, {0.0, 0.0, QVariant()}});
            gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
            dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan())->SetSijiFileName(book);
        }
        config = dir.filePath(QStringLiteral("plan.kvt"));
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    }
    void TearDown() override {
        if (sim.IsRunning()) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
        SimulatedSystem::End();
        sim.Stop();
    }
    QStringList commandsTaken() const {
        QFile f(dir.filePath(QStringLiteral("sim.log")));
        QStringList commands;
        if (!f.open(QIODevice::ReadOnly)) return commands;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" < "))) commands << line.section(QStringLiteral(" < "), 1);
        return commands;
    }

    QTemporaryDir dir;
    QuickDesktop desktop;
    CSimulatorProcess sim;
    QString config;
};

TEST_P(CliFaultTable, ExitsNotZeroWithTheReason_andDrivesNothingAfter) {
    const CliCell cell = GetParam();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(), QStringLiteral("--port"),
             QStringLiteral("COM1=") + sim.LinkPath(), QStringLiteral("--config"), config, QStringLiteral("connect"),
             cell.measure ? QStringLiteral("measure") : QStringLiteral("run --no-pause")});
    ASSERT_TRUE(p.waitForStarted(30000));
    p.closeWriteChannel();
    // The fault once the first move runs.
    ASSERT_TRUE(waitFor([&] { return commandsTaken().contains(QStringLiteral("G:")) || p.state() == QProcess::NotRunning; }, 60000))
        << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    const qsizetype faultCommands = commandsTaken().size();
    const auto simPid = static_cast<pid_t>(sim.ProcessId());
    switch (cell.fault) {
    case CliFault::NoReply:
    case CliFault::Garbage: ::kill(simPid, SIGUSR1); break;
    case CliFault::HangUp: ::kill(simPid, SIGTERM); break;
    case CliFault::Freeze: ::kill(simPid, SIGSTOP); break;
    case CliFault::Kill: ::kill(simPid, SIGKILL); break;
    case CliFault::Sigterm: ::kill(static_cast<pid_t>(p.processId()), SIGTERM); break;
    }
    QElapsedTimer clock;
    clock.start();
    const bool finished = p.waitForFinished(30000);
    const qint64 ms = clock.elapsed();
    if (cell.fault == CliFault::Freeze) ::kill(simPid, SIGCONT);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_LT(ms, 1000 + 1000 + 2000) << "the reply time-out and a second, with room for the process's end";
    EXPECT_FALSE(out.contains(QStringLiteral("ran "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("measured"))) << out.toStdString();
    switch (cell.fault) {
    case CliFault::NoReply:
    case CliFault::Garbage:
    case CliFault::Freeze:
        EXPECT_TRUE(err.contains(QStringLiteral("応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。"))) << err.toStdString();
        break;
    case CliFault::HangUp:
    case CliFault::Kill:
        EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral("通信が切れたため|機器が接続されていません。"))))
            << err.toStdString();
        break;
    case CliFault::Sigterm: break;
    }
    if (cell.fault != CliFault::HangUp && cell.fault != CliFault::Kill) {
        EXPECT_TRUE(waitFor([&] { return commandsTaken().mid(faultCommands).contains(QStringLiteral("L:W")); }, 20000))
            << commandsTaken().mid(faultCommands).join(QLatin1Char(' ')).toStdString();
    }
    const QStringList after = commandsTaken().mid(faultCommands);
    for (const QString& c : after)
        EXPECT_TRUE(c == QLatin1String("!:") || c == QLatin1String("Q:") || c.startsWith(QLatin1String("L:")) ||
                    c.startsWith(QLatin1String("F:M")) || c.startsWith(QLatin1String("O:")) ||
                    c.startsWith(QLatin1String("T:S")))
            << c.toStdString() << " in " << after.join(QLatin1Char(' ')).toStdString();
}

std::vector<CliCell> cliCells() {
    std::vector<CliCell> all;
    for (bool measure : {false, true})
        for (CliFault f : {CliFault::NoReply, CliFault::Garbage, CliFault::HangUp, CliFault::Freeze, CliFault::Kill,
                           CliFault::Sigterm})
            all.push_back({f, measure});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cells, CliFaultTable, ::testing::ValuesIn(cliCells()),
                         [](const ::testing::TestParamInfo<CliCell>& info) {
                             return std::string(info.param.measure ? "Measure_" : "Run_") + cliFaultName(info.param.fault);
                         });

} // namespace
