// The RZ-60's motion primitives against failures of its driver: the simulated unit loaded through
// dlopen, behind a wrapper that fails chosen calls (a refused start, an unreadable position, busy
// state or limit input, a refused stop) or a stop time-out that runs out. Every cell: the primitive
// returns false with the reason in ErrMsg, nothing is started after the failure, and a drive that
// was running when it came is stopped.
#include "FaultyUsbDriver.h"
#include "InstructionBook.h"
#include "ScriptedDesktop.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/CUHD18J.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "plans/CPlanExcelStep.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>

namespace {

const QString kDriverName = QStringLiteral("faulty-rz60-for-tests");
constexpr qint16 kUnit = 3;

class UsbFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Ten times real time: a drive of 50,000 pulses at 1000 pulses/s takes five seconds, far
        // longer than any cell needs to meet its fault.
        setenv("TRELVO_RZ60SIM_TIME_SCALE", "10", 1);
        void* h = dlopen(TRELVO_RZ60SIM_PATH, RTLD_NOW);
        ASSERT_NE(h, nullptr);
        resetUnits = reinterpret_cast<void (*)()>(dlsym(h, "TrelvoRz60Sim_Reset"));
        ASSERT_NE(resetUnits, nullptr);
        QString why;
        real = UsbDriverLibrary::Load(QStringLiteral(TRELVO_RZ60SIM_PATH), &why);
        ASSERT_NE(real, nullptr) << why.toStdString();
        UsbDriverLibrary::SetConfiguredPath(kDriverName);
    }
    void TearDown() override {
        dev.reset();
        UsbDriverLibrary::Install(kDriverName, nullptr);
        UsbDriverLibrary::SetConfiguredPath(QString());
        if (resetUnits) resetUnits();
        unsetenv("TRELVO_RZ60SIM_TIME_SCALE");
    }
    // A fresh unit behind a fresh wrapper, connected, both axes at 1000 pulses/s; the record
    // starts after the connection.
    void freshController() {
        dev.reset();
        resetUnits();
        driver = std::make_shared<FaultyUsbDriver>(real);
        UsbDriverLibrary::Install(kDriverName, driver);
        dev = std::make_unique<CUHD18>();
        dev->SetKey(QStringLiteral("Dev1"));
        dev->SetUnitNo(kUnit);
        QVariant message;
        ASSERT_TRUE(dev->ConnectTest(message)) << message.toString().toStdString();
        for (int n : {1, 2}) ASSERT_TRUE(dev->axis(n)->SetSpeedLevel(2));
        driver->calls.clear();
    }
    // Whether an axis drives, asked of the unit itself (past the wrapper).
    bool driving(int n) {
        qint16 word = 0;
        return real->Get_LimitStatus(kUnit, static_cast<qint16>(n - 1), word) == 0 && (word & 0x1000);
    }
    qint32 counter(int n) {
        qint32 c = 0;
        real->Get_AddrCounter(kUnit, static_cast<qint16>(n - 1), c);
        return c;
    }

    void (*resetUnits)() = nullptr;
    ScriptedDesktop desktop;
    std::shared_ptr<IUsbDriver> real;
    std::shared_ptr<FaultyUsbDriver> driver;
    std::unique_ptr<CUHD18> dev;
};

// One cell of the table.
struct Cell {
    const char* primitive;
    const char* fault;
    std::function<void(CUHD18&)> prepare; // before the fault is armed
    std::function<bool(CUHD18&)> run;
    std::function<QString(CUHD18&)> errMsg;
    const char* routine;   // the routine that fails; nullptr: the stop time-out (1 s) runs out
    int nth;               // ... from its nth call of the primitive on
    const char* reason;    // what ErrMsg must hold
    bool staysPut = false; // nothing may have moved (the failure came before any drive could run)
    bool stopRefused = false;
};

QString axisErr(CUHD18& d) { return d.axis(1)->ErrMsg(); }
QString devErr(CUHD18& d) { return d.ErrMsg(); }
void nothing(CUHD18&) {}
void slow(CUHD18& d) { d.SetStopTimeOut(1); }
// A home return slow enough to meet a one-second stop time-out on its way to the switch.
void slowHome(CUHD18& d) {
    d.SetStopTimeOut(1);
    for (int n : {1, 2})
        for (int level : {0, 1}) d.axis(n)->SetSpeedLevelData(level, qint16(1000), qint16(1000), qint16(1), qint16(500));
}
void jogAxis1(CUHD18& d) { ASSERT_TRUE(d.axis(1)->MoveStart(QStringLiteral("+"))); }
void jogBoth(CUHD18& d) {
    ASSERT_TRUE(d.axis(1)->MoveStart(QStringLiteral("+")));
    ASSERT_TRUE(d.axis(2)->MoveStart(QStringLiteral("-")));
}
void blockOf50000(CUHD18& d) { d.axis(1)->SetBlockMoveSize(50000); }

} // namespace

// Each cell runs on a fresh unit; what a cell proves is checked in runCell below.
class UsbFaultTable : public UsbFaults {
protected:
    void runCell(const Cell& c) {
        SCOPED_TRACE(std::string(c.primitive) + " / " + c.fault);
        ASSERT_NO_FATAL_FAILURE(freshController());
        c.prepare(*dev);
        if (c.routine) driver->failFrom(QString::fromLatin1(c.routine), c.nth);
        const qsizetype callsBefore = driver->calls.size();
        const qint32 before1 = counter(1), before2 = counter(2);
        const bool drivingAtStart = driving(1) || driving(2);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(c.run(*dev));
        const qint64 ms = clock.elapsed();
        const QString err = c.errMsg(*dev);
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
        if (c.routine) {
            EXPECT_LT(ms, 5000) << "ended by the failure, not by a time-out";
        } else {
            EXPECT_GE(ms, 900) << "the stop time-out (1 s) ran out";
            EXPECT_LT(ms, 1000 + 4000) << "the controller's stop time-out, not the fixed two minutes";
        }
        driver->clearFaults();

        // Where the failure came: the failed call, or for a time-out the stop that ended the wait.
        const qsizetype failure = c.routine ? driver->firstFailure() : [&] {
            const auto stops = driver->succeeded(QStringLiteral("Stop_Control"), callsBefore);
            return stops.isEmpty() ? qsizetype(-1) : stops.first();
        }();
        ASSERT_GE(failure, callsBefore) << "the fault was met";
        EXPECT_TRUE(driver->succeeded(QStringLiteral("Start_Control"), failure + 1).isEmpty())
            << "nothing is started after the failure";
        const bool startedBefore = [&] {
            for (qsizetype i : driver->succeeded(QStringLiteral("Start_Control"), callsBefore))
                if (i < failure) return true;
            return false;
        }();
        if (c.stopRefused) {
            // The refusal is the reason; the test stops the jog itself.
            EXPECT_TRUE(driving(1));
            for (qint16 a : {0, 1}) driver->inner().Stop_Control(kUnit, a, 0);
        } else if (startedBefore || drivingAtStart) {
            EXPECT_FALSE(driver->succeeded(QStringLiteral("Stop_Control"), failure).isEmpty())
                << "the drive that ran when the failure came is stopped";
        }
        if (c.staysPut) {
            EXPECT_EQ(std::pair(counter(1), counter(2)), std::pair(before1, before2)) << "nothing moved";
        }
        EXPECT_TRUE(waitFor([&] { return !driving(1) && !driving(2); }, 20000)) << "both axes come to rest";
    }
};

TEST_F(UsbFaultTable, AxisPrimitives_failWithTheirReason_andDriveNothingAfter) {
    auto move = [](CUHD18& d) { return d.axis(1)->Move(50000); };
    auto moveA = [](CUHD18& d) { return d.axis(1)->MoveA(-50000); };
    auto block = [](CUHD18& d) { return d.axis(1)->MoveBlock(QStringLiteral("+")); };
    auto home = [](CUHD18& d) { return d.axis(1)->ReturnH(); };
    auto stop = [](CUHD18& d) { return d.axis(1)->DriveStop(false); };
    const char* timeOut = "駆動の終了を待つ時間が切れました。軸を停止します。";
    const Cell cells[] = {
        {"move", "start refused", nothing, move, axisErr, "Start_Control", 1,
         "[CUHD18J_DriveStart] Vandrix_Start_Control Error:99", true},
        {"move", "busy unreadable", nothing, move, axisErr, "Get_LimitStatus", 1, "[CUHD18J_IsBusy] Vandrix_Get_LimitStatus Error:99"},
        {"move", "stop time-out", slow, move, axisErr, nullptr, 0, timeOut},
        {"absolute move", "position unreadable", nothing, moveA, axisErr, "Get_AddrCounter", 1,
         "[CUHD18J_GetAddressCounter] Vandrix_Get_AddrCounter Error:99", true},
        {"absolute move", "start refused", nothing, moveA, axisErr, "Start_Control", 1, "Vandrix_Start_Control Error:99",
         true},
        {"absolute move", "busy unreadable", nothing, moveA, axisErr, "Get_LimitStatus", 1, "Vandrix_Get_LimitStatus Error:99"},
        {"block move", "start refused", blockOf50000, block, axisErr, "Start_Control", 1,
         "Vandrix_Start_Control Error:99", true},
        {"block move", "busy unreadable", blockOf50000, block, axisErr, "Get_LimitStatus", 1, "Vandrix_Get_LimitStatus Error:99"},
        {"block move", "stop time-out",
         [](CUHD18& d) {
             blockOf50000(d);
             slow(d);
         },
         block, axisErr, nullptr, 0, timeOut},
        {"home return", "speed unreadable", nothing, home, axisErr, "Get_UhdStatus", 1, "Vandrix_Get_UhdStatus Error:99",
         true},
        {"home return", "approach refused", nothing, home, axisErr, "Start_Control", 1, "Vandrix_Start_Control Error:99",
         true},
        {"home return", "back-off refused", nothing, home, axisErr, "Start_Control", 2, "Vandrix_Start_Control Error:99"},
        {"home return", "limit unreadable", nothing, home, axisErr, "Get_Status", 1,
         "[CUHD18J_GetLimitSwitchStatus] Vandrix_Get_Status Error:99"},
        {"home return", "busy unreadable", nothing, home, axisErr, "Get_LimitStatus", 1, "Vandrix_Get_LimitStatus Error:99"},
        {"home return", "stop time-out", slowHome, home, axisErr, nullptr, 0,
         "[CUHD18J_ReturnH] リミットスイッチに達しないまま時間が切れました。軸を停止します。"},
        {"stop", "stop refused", jogAxis1, stop, axisErr, "Stop_Control", 1,
         "[CUHD18J_DriveStop] Vandrix_Stop_Control Error:99", false, true},
        {"stop", "busy unreadable", jogAxis1, stop, axisErr, "Get_LimitStatus", 1, "Vandrix_Get_LimitStatus Error:99"},
    };
    for (const Cell& c : cells) runCell(c);
}

TEST_F(UsbFaultTable, ControllerPrimitives_failWithTheirReason_andDriveNothingAfter) {
    auto move = [](CUHD18& d) { return d.Move(50000, 50000); };
    auto moveA = [](CUHD18& d) { return d.MoveA(-50000, 50000); };
    auto home = [](CUHD18& d) { return d.ReturnH(); };
    auto stop = [](CUHD18& d) { return d.DriveStop(false); };
    auto line = [](CUHD18& d) { return d.MoveDiagonalByUnitEx(6000, -1500); };
    const Cell cells[] = {
        {"move", "axis 1 refused", nothing, move, devErr, "Start_Control", 1, "Vandrix_Start_Control Error:99", true},
        {"move", "axis 2 refused after axis 1 started", nothing, move, devErr, "Start_Control", 2,
         "Vandrix_Start_Control Error:99"},
        {"move", "busy unreadable", nothing, move, devErr, "Get_LimitStatus", 1, "Vandrix_Get_LimitStatus Error:99"},
        {"move", "stop time-out", slow, move, devErr, nullptr, 0,
         "[CUHD18_WaitNotBusy] 駆動の終了を待つ時間が切れました。軸を停止します。"},
        {"absolute move", "position unreadable", nothing, moveA, devErr, "Get_AddrCounter", 1,
         "Vandrix_Get_AddrCounter Error:99", true},
        {"absolute move", "axis 2 refused", nothing, moveA, devErr, "Start_Control", 2, "Vandrix_Start_Control Error:99"},
        {"home return", "approach of axis 2 refused", nothing, home, devErr, "Start_Control", 2,
         "Vandrix_Start_Control Error:99"},
        {"home return", "back-off refused", nothing, home, devErr, "Start_Control", 3, "Vandrix_Start_Control Error:99"},
        {"home return", "limit unreadable", nothing, home, devErr, "Get_Status", 1,
         "[CUHD18J_GetLimitSwitchStatus] Vandrix_Get_Status Error:99"},
        {"home return", "busy unreadable in the back-off", nothing, home, devErr, "Get_LimitStatus", 1,
         "Vandrix_Get_LimitStatus Error:99"},
        {"home return", "stop time-out", slowHome, home, devErr, nullptr, 0,
         "[CUHD18_ReturnH] リミットスイッチに達しないまま時間が切れました。軸を停止します。"},
        {"stop", "stop refused", jogBoth, stop, devErr, "Stop_Control", 1, "[CUHD18_DriveStop] Vandrix_Stop_Control Error",
         false, true},
        {"straight-line move", "speed refused", nothing, line, devErr, "Set_Exec", 1, "Vandrix_Set_Exec Error:99", true},
        {"straight-line move", "axis 2 refused while axis 1 is held", nothing, line, devErr, "Start_Control", 2,
         "Vandrix_Start_Control Error:99", true},
    };
    for (const Cell& c : cells) runCell(c);
}

// A drive the unit cannot start (a preset beyond its range) is a failed move: trelvo-cli says why
// and exits 1, and no drive reached the unit.
TEST_F(UsbFaults, MoveBeyondThePresetRange_failsWithTheReason_andStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(freshController());
    EXPECT_FALSE(dev->axis(1)->Move(20000000));
    EXPECT_EQ(dev->axis(1)->ErrMsg(),
              QStringLiteral("[CUHD18J_DriveStart] 駆動量の指定可能範囲1～16,777,215を超えています。"));
    EXPECT_FALSE(dev->Move(0, -20000000));
    EXPECT_TRUE(driver->succeeded(QStringLiteral("Start_Control")).isEmpty());
    EXPECT_EQ(std::pair(counter(1), counter(2)), std::pair(0, 0));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("comm.log"));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
             QStringLiteral("--usb-driver"), QStringLiteral("sim"), QStringLiteral("--log"), log,
             QStringLiteral("add CUHD18 0"), QStringLiteral("connect"), QStringLiteral("move Dev1->1 20000000"),
             QStringLiteral("pos")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("done"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[CUHD18J_DriveStart] 駆動量の指定可能範囲1～16,777,215を超えています。")))
        << err.toStdString();
    QFile traffic(log);
    ASSERT_TRUE(traffic.open(QIODevice::ReadOnly));
    const QByteArray calls = traffic.readAll();
    EXPECT_TRUE(calls.contains("Vandrix_Device_Open(")) << "the log holds the driver calls";
    EXPECT_FALSE(calls.contains("Vandrix_Start_Control(")) << calls.toStdString();
}

// An instruction cell that keeps an axis where it stands moves nothing and is carried out: the
// driver would refuse a preset drive of no pulses.
TEST_F(UsbFaults, CellThatKeepsThePosition_succeedsWithoutADrive) {
    ASSERT_NO_FATAL_FAILURE(freshController());
    CUHD18J& a = *dev->axis(1);
    a.SetStepPerPulse(0.001);
    ASSERT_TRUE(a.Move(1500));
    driver->calls.clear();
    const CellOutcome kept = a.DoCommand(QStringLiteral("1.5"), nullptr);
    EXPECT_TRUE(kept.ok) << a.ErrMsg().toStdString();
    EXPECT_DOUBLE_EQ(kept.position.toDouble(), 1.5);
    EXPECT_TRUE(driver->succeeded(QStringLiteral("Start_Control")).isEmpty());
    EXPECT_TRUE(a.DoCommand(QStringLiteral("2"), nullptr).ok);
    EXPECT_EQ(driver->succeeded(QStringLiteral("Start_Control")).size(), 1);
    EXPECT_EQ(a.GetPosition(), 2000);
}

// The same through a whole run: trelvo-cli runs a book on the simulated unit whose rows move one
// axis at a time while the other keeps its position; every row is carried out, one drive each.
TEST_F(UsbFaults, Cli_bookRowsThatKeepAnAxisWhereItStands_allRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("座標指示.xlsx"));
    WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                         {{1.0, 0.0, QVariant()}, {2.0, 0.0, QVariant()}, {2.0, 1.5, QVariant()}});
    const QString config = dir.filePath(QStringLiteral("rz60.kvt"));
    ModSystem::SetAppPath(dir.path());
    gBasePath = dir.path();
    gSystem = new CSystem;
    gSystem->Initiate();
    auto owned = std::make_unique<CUHD18>();
    owned->SetUnitNo(0);
    for (int k : {1, 2}) owned->axis(k)->SetStepPerPulse(0.001);
    gDevices->AddDevice(std::move(owned));
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
    dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan())->SetSijiFileName(book);
    ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    delete gSystem;
    gSystem = nullptr;
    gBasePath.clear();
    ModSystem::SetAppPath(QString());

    const QString log = dir.filePath(QStringLiteral("comm.log"));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
             QStringLiteral("--usb-driver"), QStringLiteral("sim"), QStringLiteral("--log"), log,
             QStringLiteral("--config"), config, QStringLiteral("connect"), QStringLiteral("run --no-pause"),
             QStringLiteral("pos")});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("1 / 3\n2 / 3\n3 / 3\nran 3 rows\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->1 2000 "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pos Dev1->2 1500 "))) << out.toStdString();
    QFile traffic(log);
    ASSERT_TRUE(traffic.open(QIODevice::ReadOnly));
    EXPECT_EQ(traffic.readAll().count("Vandrix_Start_Control("), 3) << "one drive a row";
}
