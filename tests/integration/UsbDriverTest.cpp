// The RZ-60 driver layer through dlopen: the loader's errors, and the simulated unit's routines.
#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CTrafficLog.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>

#include <functional>

namespace {

// The simulated unit's test-only routines, looked up in the library the loader opened.
struct SimControls {
    SimControls() {
        // RTLD_NOLOAD returns a handle only if the library is already mapped; otherwise it is
        // loaded here. Both paths give the same instance that UsbDriverLibrary::Load opens for the
        // same path, so these routines see the state the driver calls change.
        void* h = dlopen(TRELVO_RZ60SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (!h) h = dlopen(TRELVO_RZ60SIM_PATH, RTLD_NOW);
        reset = reinterpret_cast<void (*)()>(dlsym(h, "TrelvoRz60Sim_Reset"));
        triggers = reinterpret_cast<int32_t (*)(int16_t)>(dlsym(h, "TrelvoRz60Sim_TriggerCount"));
        outputWrites = reinterpret_cast<int32_t (*)(int16_t)>(dlsym(h, "TrelvoRz60Sim_OutputWrites"));
        held = reinterpret_cast<int16_t (*)(int16_t, int16_t)>(dlsym(h, "TrelvoRz60Sim_Held"));
        driveSeconds =
            reinterpret_cast<double (*)(int16_t, int16_t)>(dlsym(h, "TrelvoRz60Sim_LastDriveSeconds"));
    }
    // A routine that dlsym cannot find stays null; SetUp checks only reset before use.
    void (*reset)() = nullptr;
    int32_t (*triggers)(int16_t) = nullptr;
    int32_t (*outputWrites)(int16_t) = nullptr;
    int16_t (*held)(int16_t, int16_t) = nullptr;
    double (*driveSeconds)(int16_t, int16_t) = nullptr;
};

// Polls every 5 ms and returns false once the deadline passes, so callers can ASSERT rather than
// hang; the default allows 30 s.
bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

TEST(UsbDriverLibrary, LoadFailures_nameTheFileOrTheRoutine_andNeverCrash) {
    QTemporaryDir dir;
    const QString absent = dir.filePath(QStringLiteral("nothing.so"));
    QString err;
    // A path that does not exist yields no driver, and the message begins by naming that file.
    EXPECT_EQ(UsbDriverLibrary::Load(absent, &err), nullptr);
    EXPECT_TRUE(err.startsWith(QStringLiteral("USBドライバ %1 を読み込めません: ").arg(absent)))
        << err.toStdString();

    // A file that is no library at all.
    const QString text = dir.filePath(QStringLiteral("text.so"));
    // Plain text under a .so name makes dlopen fail in the same way as a missing file.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library\n");
    f.close();
    err.clear();
    EXPECT_EQ(UsbDriverLibrary::Load(text, &err), nullptr);
    EXPECT_TRUE(err.startsWith(QStringLiteral("USBドライバ %1 を読み込めません: ").arg(text)))
        << err.toStdString();

    // A driver built without one routine.
    err.clear();
    // This library lacks exactly one routine, so the message must name Vandrix_Trig_Out and be
    // compared whole.
    EXPECT_EQ(UsbDriverLibrary::Load(QStringLiteral(TRELVO_RZ60_MISSING_PATH), &err), nullptr);
    EXPECT_EQ(err, QStringLiteral("USBドライバ %1 を読み込めません: 関数 Vandrix_Trig_Out がありません。")
                       .arg(QStringLiteral(TRELVO_RZ60_MISSING_PATH)));

    // Nothing configured: the message says where to set one.
    err.clear();
    // An empty path is neither a file nor a routine error; the message must point the user to the
    // system options.
    EXPECT_EQ(UsbDriverLibrary::Load(QString(), &err), nullptr);
    EXPECT_TRUE(err.contains(QStringLiteral("USBドライバ"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("システムオプション"))) << err.toStdString();
}

class SimulatedUnit : public ::testing::Test {
protected:
    void SetUp() override {
        QString err;
        driver = UsbDriverLibrary::Load(QStringLiteral(TRELVO_RZ60SIM_PATH), &err);
        ASSERT_NE(driver, nullptr) << err.toStdString();
        ASSERT_NE(sim.reset, nullptr);
        // Every test starts from a freshly reset simulated unit, and TearDown resets again so no
        // open unit or counter carries over.
        sim.reset();
    }
    void TearDown() override {
        if (sim.reset) sim.reset();
    }
    bool busy(qint16 axis) {
        qint16 w = 0;
        // Bit 0x1000 of the limit-status word is read as the busy flag; a failed call counts as
        // not busy, so waitUntil(!busy) would end at once if the call errs.
        return driver->Get_LimitStatus(kUnit, axis, w) == 0 && (w & 0x1000);
    }
    qint32 counter(qint16 axis) {
        qint32 c = 0;
        // A failed read records a non-fatal failure and returns 0.
        EXPECT_EQ(driver->Get_AddrCounter(kUnit, axis, c), 0);
        return c;
    }
    static constexpr qint16 kUnit = 3;
    std::shared_ptr<IUsbDriver> driver;
    SimControls sim;
};

// Nothing is opened yet, so every call is refused until Device_Open succeeds.
TEST_F(SimulatedUnit, ClosedOrAbsentUnits_refuseEveryCall) {
    qint32 c = 0;
    EXPECT_NE(driver->Get_AddrCounter(kUnit, 0, c), 0);
    EXPECT_NE(driver->Start_Control(kUnit, 0, 0, 1, 100), 0);
    // Unit numbers 16 and -1 are both refused.
    EXPECT_NE(driver->Device_Open(16), 0);
    EXPECT_NE(driver->Device_Open(-1), 0);
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    // Once the unit is open, axis 1 answers and axis 2 does not, so each unit has axes 0 and 1.
    EXPECT_NE(driver->Get_AddrCounter(kUnit, 2, c), 0);
    EXPECT_EQ(driver->Get_AddrCounter(kUnit, 1, c), 0);
}

TEST_F(SimulatedUnit, PresetDrives_countInTheirDirection_busyWhileDriving) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    // 5000 pulses per second without a ramp: 2000 pulses take 0.4 s.
    ASSERT_EQ(driver->Set_Exec(kUnit, 0, 5000, 5000, 1, 500), 0);
    // Arguments are unit, axis, direction (0 counts up), mode (1 preset) and pulse count.
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 0, 1, 2000), 0);
    EXPECT_TRUE(busy(0));
    // The drive time is fixed at start, so it can be read while the axis is still busy.
    EXPECT_NEAR(sim.driveSeconds(kUnit, 0), 0.4, 0.001);
    ASSERT_TRUE(waitUntil([&] { return !busy(0); }));
    EXPECT_EQ(counter(0), 2000);
    // Direction 1 counts down: 2000 − 500 = 1500.
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 1, 1, 500), 0);
    ASSERT_TRUE(waitUntil([&] { return !busy(0); }));
    EXPECT_EQ(counter(0), 1500);
    EXPECT_EQ(counter(1), 0);
    // Writing the counter replaces its value outright, negatives included.
    ASSERT_EQ(driver->Set_AddrCounter(kUnit, 0, -7), 0);
    EXPECT_EQ(counter(0), -7);
    // Out of range amounts are refused.
    EXPECT_NE(driver->Start_Control(kUnit, 0, 0, 1, 0), 0);
    EXPECT_NE(driver->Start_Control(kUnit, 0, 0, 1, 16777216), 0);
}

TEST_F(SimulatedUnit, SpeedRegisters_setTheDriveTime) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    // Registers 1000, 5000, 51, 500: S 1000, F 5000 pulses per second, ramp 99.6 ms.
    ASSERT_EQ(driver->Set_Exec(kUnit, 1, 1000, 5000, 51, 500), 0);
    qint16 s = 0, c = 0, r = 0, g = 0;
    ASSERT_EQ(driver->Get_UhdStatus(kUnit, 1, s, c, r, g), 0);
    EXPECT_EQ(std::tuple(s, c, r, g), std::tuple(qint16(1000), qint16(5000), qint16(51), qint16(500)));
    ASSERT_EQ(driver->Start_Control(kUnit, 1, 0, 1, 50000), 0);
    // Two ramps of (1000 + 5000) / 2 × 0.0996 pulses, the rest at 5000 pulses per second.
    const double ramp = 4000.0 * 51 / 2048 / 1000;
    // 2 × 0.0996 + (50000 − 597.66) / 5000 = 0.1992 + 9.8805 ≈ 10.0797 s.
    const double expected = 2 * ramp + (50000 - 2 * 3000 * ramp) / 5000;
    EXPECT_NEAR(sim.driveSeconds(kUnit, 1), expected, 0.001);
    // Stop mode 0 is immediate, so busy clears without waiting.
    EXPECT_EQ(driver->Stop_Control(kUnit, 1, 0), 0);
    EXPECT_FALSE(busy(1));
    // S = 0 is refused, and so is F = 8192.
    EXPECT_NE(driver->Set_Exec(kUnit, 1, 0, 5000, 51, 500), 0);
    EXPECT_NE(driver->Set_Exec(kUnit, 1, 1000, 8192, 51, 500), 0);
}

TEST_F(SimulatedUnit, ContinuousDrives_endOnTheLimitSwitches) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    ASSERT_EQ(driver->Set_Exec(kUnit, 0, 8000, 8000, 1, 5), 0); // 800,000 pulses per second
    qint16 w = 0;
    ASSERT_EQ(driver->Get_Status(kUnit, 0, w), 0);
    // At rest away from the switches, the low three bits all read 1; a bit drops to 0 when its
    // switch or sensor is reached.
    EXPECT_EQ(w & 0x7, 0x7);
    for (qint16 direction : {0, 1}) {
        SCOPED_TRACE(direction);
        // Mode 0 is a continuous drive; only a limit switch or a stop ends it.
        ASSERT_EQ(driver->Start_Control(kUnit, 0, direction, 0, 1), 0);
        ASSERT_TRUE(waitUntil([&] { return !busy(0); }));
        ASSERT_EQ(driver->Get_Status(kUnit, 0, w), 0);
        // Direction 0 (counting up) ends on the CW switch, 1 on the CCW switch.
        EXPECT_EQ(w & 0x3, direction == 0 ? 0x2 : 0x1);
        EXPECT_EQ(counter(0), direction == 0 ? 100000 : -100000);
    }
    // The home sensor sits 1,000 pulses before the CW switch.
    ASSERT_EQ(driver->Set_AddrCounter(kUnit, 0, 0), 0);
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 0, 1, 199000), 0);
    ASSERT_TRUE(waitUntil([&] { return !busy(0); }));
    ASSERT_EQ(driver->Get_Status(kUnit, 0, w), 0);
    EXPECT_EQ(w & 0x7, 0x3);
}

TEST_F(SimulatedUnit, Stops_decelerateOrCutAtOnce) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    // (1000 − 100) × 8191 / 2048 / 1000 ≈ 3.6 s to reach full speed.
    ASSERT_EQ(driver->Set_Exec(kUnit, 0, 100, 1000, 8191, 500), 0); // a slow ramp of 3.6 s
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 0, 0, 1), 0);
    // Waiting until the axis has moved gives the decelerating stop some speed to shed.
    ASSERT_TRUE(waitUntil([&] { return counter(0) > 50; }));
    ASSERT_EQ(driver->Stop_Control(kUnit, 0, 1), 0);
    // A decelerating stop still runs for a while; an immediate stop ends it at once.
    EXPECT_TRUE(busy(0));
    // An immediate stop also cuts short a deceleration already under way.
    ASSERT_EQ(driver->Stop_Control(kUnit, 0, 0), 0);
    EXPECT_FALSE(busy(0));
    const qint32 at = counter(0);
    QThread::msleep(20);
    // After 20 ms the counter has not moved, which shows the drive truly ended.
    EXPECT_EQ(counter(0), at);
}

TEST_F(SimulatedUnit, SynchronousStart_holdsMarkedDrivesUntilReleased) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    // Axes marked with Set_Sync wait while Set_Unit is 1 and start together when it is set back to
    // 0.
    ASSERT_EQ(driver->Set_Sync(kUnit, 0, 1), 0);
    ASSERT_EQ(driver->Set_Sync(kUnit, 1, 1), 0);
    ASSERT_EQ(driver->Set_Unit(kUnit, 1), 0);
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 0, 1, 1000), 0);
    ASSERT_EQ(driver->Start_Control(kUnit, 1, 1, 1, 1000), 0);
    // Held: counted as busy, not moving.
    EXPECT_TRUE(busy(0));
    EXPECT_EQ(counter(0), 0);
    EXPECT_EQ(counter(1), 0);
    ASSERT_EQ(driver->Set_Unit(kUnit, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return !busy(0) && !busy(1); }));
    EXPECT_EQ(counter(0), 1000);
    EXPECT_EQ(counter(1), -1000);
    // A stop drops a held drive.
    ASSERT_EQ(driver->Set_Unit(kUnit, 1), 0);
    ASSERT_EQ(driver->Start_Control(kUnit, 0, 0, 1, 1000), 0);
    // Stopping a held drive discards it, so releasing the hold afterwards moves nothing and the
    // counter stays at 1000.
    ASSERT_EQ(driver->Stop_Control(kUnit, 0, 1), 0);
    ASSERT_EQ(driver->Set_Unit(kUnit, 0), 0);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(counter(0), 1000);
}

TEST_F(SimulatedUnit, OutputsHoldAndTriggers_readBack) {
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    ASSERT_EQ(driver->Step_Exchange(kUnit, 0x5), 0);
    ASSERT_EQ(driver->Switch_Exchange(kUnit, 0), 0);
    qint16 w = -1;
    ASSERT_EQ(driver->Get_StepSwitch(kUnit, w), 0);
    EXPECT_EQ(w, 0x5);
    ASSERT_EQ(driver->Switch_Exchange(kUnit, 1), 0);
    ASSERT_EQ(driver->Get_StepSwitch(kUnit, w), 0);
    // Switch 1 adds bit 0x10 to the step bits 0x5, giving 0x15.
    EXPECT_EQ(w, 0x15);
    // The three writes are one Step_Exchange and two Switch_Exchange calls.
    EXPECT_EQ(sim.outputWrites(kUnit), 3);
    EXPECT_EQ(sim.held(kUnit, 1), 1);
    // This call drops the hold flag of axis 1 from 1 to 0.
    ASSERT_EQ(driver->Hold_Off(kUnit, 1, 1), 0);
    EXPECT_EQ(sim.held(kUnit, 1), 0);
    // The trigger data must lie between 1 and 65535.
    EXPECT_NE(driver->Trig_DataSet(kUnit, 0), 0);
    EXPECT_NE(driver->Trig_DataSet(kUnit, 65536), 0);
    EXPECT_EQ(driver->Trig_DataSet(kUnit, 65535), 0);
    EXPECT_EQ(driver->Trig_Out(kUnit), 0);
    EXPECT_EQ(driver->Trig_Out(kUnit), 0);
    EXPECT_EQ(sim.triggers(kUnit), 2);
    // The limit mode reads back with the drive bit.
    ASSERT_EQ(driver->Set_Limitmode(kUnit, 0, 0x2AA), 0);
    // No drive runs, so the busy bit 0x1000 is clear and the word equals the mode exactly.
    ASSERT_EQ(driver->Get_LimitStatus(kUnit, 0, w), 0);
    EXPECT_EQ(w, 0x2AA);
}

} // namespace

// Every call through the loaded driver reaches the traffic log with its arguments, the values it
// gave back and its return code, failures included.
TEST_F(SimulatedUnit, EveryCall_isInTheTrafficLogWithArgumentsResultsAndCode) {
    // Taking the next sequence number first means Read(from) returns only the entries made by this
    // test.
    const quint64 from = CTrafficLog::Instance().NextSeq();
    qint32 c = 0;
    const qint16 refused = driver->Get_AddrCounter(kUnit, 0, c);
    ASSERT_NE(refused, 0);
    ASSERT_EQ(driver->Device_Open(kUnit), 0);
    ASSERT_EQ(driver->Set_AddrCounter(kUnit, 1, -1234), 0);
    ASSERT_EQ(driver->Get_AddrCounter(kUnit, 1, c), 0);
    ASSERT_EQ(c, -1234);
    QStringList lines;
    // mid(13) drops the first 13 characters of each formatted line, leaving the unit tag and the
    // call.
    for (const auto& e : CTrafficLog::Instance().Read(from).entries) lines << CTrafficLog::FormatLine(e).mid(13);
    // The refused call is logged with its output still 0 and its nonzero code. Each output
    // argument is logged as it stands after the call, so the last read shows -1234.
    EXPECT_EQ(lines, QStringList({QStringLiteral("USB3 Vandrix_Get_AddrCounter(3, 0, 0) = %1").arg(refused),
                                  QStringLiteral("USB3 Vandrix_Device_Open(3) = 0"),
                                  QStringLiteral("USB3 Vandrix_Set_AddrCounter(3, 1, -1234) = 0"),
                                  QStringLiteral("USB3 Vandrix_Get_AddrCounter(3, 1, -1234) = 0")}));
}
