// The RZ-60 controller and its axes end to end on the simulated unit, loaded through dlopen as a
// driver would be.
#include "ScriptedDesktop.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "devices/DeviceClassTable.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/CUHD18J.h"
#include "devices/usb/UsbDriverLibrary.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <dlfcn.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace {

// The simulated unit's test-only routines.
struct SimControls {
    SimControls() {
        void* h = dlopen(TRELVO_RZ60SIM_PATH, RTLD_NOW);
        reset = reinterpret_cast<void (*)()>(dlsym(h, "TrelvoRz60Sim_Reset"));
        triggers = reinterpret_cast<int32_t (*)(int16_t)>(dlsym(h, "TrelvoRz60Sim_TriggerCount"));
        driveSeconds =
            reinterpret_cast<double (*)(int16_t, int16_t)>(dlsym(h, "TrelvoRz60Sim_LastDriveSeconds"));
        outputWrites = reinterpret_cast<int32_t (*)(int16_t)>(dlsym(h, "TrelvoRz60Sim_OutputWrites"));
    }
    void (*reset)() = nullptr;
    int32_t (*outputWrites)(int16_t) = nullptr;
    int32_t (*triggers)(int16_t) = nullptr;
    double (*driveSeconds)(int16_t, int16_t) = nullptr;
};

class UsbController : public ::testing::Test {
protected:
    void SetUp() override {
        // Motion ten times faster than real time: a home return takes well under a second.
        setenv("TRELVO_RZ60SIM_TIME_SCALE", "10", 1);
        ASSERT_NE(sim.reset, nullptr);
        sim.reset();
        UsbDriverLibrary::SetConfiguredPath(QStringLiteral(TRELVO_RZ60SIM_PATH));
    }
    void TearDown() override {
        dev.reset();
        sim.reset();
        UsbDriverLibrary::SetConfiguredPath(QString());
        unsetenv("TRELVO_RZ60SIM_TIME_SCALE");
    }
    void open(qint16 unit = 2) {
        dev->SetUnitNo(unit);
        QVariant message;
        ASSERT_TRUE(dev->ConnectTest(message)) << message.toString().toStdString();
        ASSERT_TRUE(dev->Enabled());
    }
    std::pair<qint32, qint32> position() {
        qint32 p1 = 0, p2 = 0;
        EXPECT_TRUE(dev->GetPosition(p1, p2)) << dev->ErrMsg().toStdString();
        return {p1, p2};
    }
    // Runs `action` on the event loop once `when` holds, checking every few milliseconds, as a
    // stop button pressed in the middle of a wait would.
    void whenThen(const std::function<bool()>& when, const std::function<void()>& action) {
        ticker = std::make_unique<QTimer>();
        QObject::connect(ticker.get(), &QTimer::timeout, [this, when, action] {
            if (!when()) return;
            ticker->stop();
            acted = true;
            action();
        });
        ticker->start(5);
    }

    ScriptedDesktop desktop;
    SimControls sim;
    std::unique_ptr<CUHD18> dev = std::make_unique<CUHD18>();
    std::unique_ptr<QTimer> ticker;
    bool acted = false;
};

TEST_F(UsbController, CreatedByClassName_withItsDefaults) {
    RegisterBuiltInDevices();
    auto created = DeviceClassTable::Create(QStringLiteral("CUHD18"));
    ASSERT_NE(created, nullptr);
    auto* c = dynamic_cast<CUHD18*>(created.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), QStringLiteral("RZ-60"));
    EXPECT_EQ(c->ConnectType(), 2);
    EXPECT_EQ(c->GetDivisionCount(), 80);
    EXPECT_EQ(c->StopTimeOut(), 120);
    EXPECT_EQ(c->axis(2)->Name(), QStringLiteral("Y軸"));
    EXPECT_FALSE(c->IsDirty());
}

TEST_F(UsbController, UnitNumbers_andConnectTexts) {
    for (qint16 n : {-1, 0, 3, 15, 16}) {
        SCOPED_TRACE(n);
        dev->SetUnitNo(n);
        EXPECT_EQ(dev->IsTestable(), n >= 0 && n <= 15);
        EXPECT_EQ(dev->ConnectPort(), n < 0 ? QString() : QStringLiteral("USB_ID: %1").arg(n));
        EXPECT_EQ(dev->ConnectInfo(), QStringLiteral("USB_ID: %1").arg(n));
    }
    // A unit the driver refuses leaves the controller as it was.
    dev->SetUnitNo(4);
    EXPECT_FALSE(dev->DeviceOpen(16));
    EXPECT_EQ(dev->ErrMsg(), QStringLiteral("[CUHD18_DeviceOpen] Vandrix_Device_Open Error:1"));
    EXPECT_EQ(dev->UnitNo(), 4);
    EXPECT_FALSE(dev->Enabled());
    open(4);
    dev->SetUnitNo(5);
    EXPECT_FALSE(dev->Enabled());
}

TEST_F(UsbController, UnitNumberOutsideTheList_isKeptThroughARecord_andNoConnectionTestOpensAnotherUnit) {
    struct Case {
        const char* name;
        std::function<void(CUHD18&)> set;
        qint32 unit;
    };
    const Case cases[] = {
        {"16 from a record", [](CUHD18& d) { d.SetUnitNo(16); }, 16},
        {"65536, which 16 bits would take for unit 0", [](CUHD18& d) { d.SetPortNumber(65536); }, 65536},
        {"-1", [](CUHD18& d) { d.SetUnitNo(-1); }, -1},
        {"70000 read from a file", [](CUHD18& d) {
             ConfigReader r = ConfigReader::fromText(QStringLiteral("\"DevUnitNo\",70000\r\n\"[DeviceEnd]\",\"\"\r\n"));
             ASSERT_TRUE(d.ReadObject(r)) << d.ErrMsg().toStdString();
         }, 70000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        CUHD18 d;
        c.set(d);
        EXPECT_EQ(d.UnitNo(), c.unit);
        ConfigWriter w;
        ASSERT_TRUE(d.WriteObject(w));
        EXPECT_TRUE(w.text().contains(QStringLiteral("\"DevUnitNo\",%1\r\n").arg(c.unit))) << w.text().toStdString();

        QVariant message;
        desktop.boxes.clear();
        EXPECT_FALSE(d.ConnectTest(message));
        const QString refusal = QStringLiteral("[CUHD18_ConnectTest] ユニット番号 %1 は 0～15 の範囲外です。"
                                               "RZ-60の設定でユニット番号を選んでください。").arg(c.unit);
        EXPECT_EQ(message.toString(), refusal);
        EXPECT_EQ(d.ErrMsg(), refusal);
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.first().text, refusal);
        EXPECT_EQ(desktop.boxes.first().icon, IDesktop::Icon::Warning);
        EXPECT_FALSE(d.Enabled());
        EXPECT_EQ(d.UnitNo(), c.unit);
        EXPECT_FALSE(d.DeviceOpen(65536));
        EXPECT_FALSE(d.Enabled());
        // Nothing reached a unit: an open writes the outputs, and unit 0, where a number cut to
        // 16 bits lands, saw none.
        EXPECT_EQ(sim.outputWrites(0), 0);
    }
}

TEST_F(UsbController, DriverProblems_failTheOpenWithTheirReason) {
    UsbDriverLibrary::SetConfiguredPath(QStringLiteral(TRELVO_RZ60_MISSING_PATH));
    QVariant message;
    EXPECT_FALSE(dev->ConnectTest(message));
    EXPECT_EQ(message.toString(), QStringLiteral("[CUHD18_DeviceOpen] USBドライバ %1 を読み込めません: 関数 "
                                                 "Vandrix_Trig_Out がありません。")
                                      .arg(QStringLiteral(TRELVO_RZ60_MISSING_PATH)));
    EXPECT_FALSE(dev->Enabled());
    // A closed controller refuses every move without touching its outputs.
    qint32 p1 = 11, p2 = 22;
    EXPECT_FALSE(dev->GetPosition(p1, p2));
    EXPECT_EQ(std::pair(p1, p2), std::pair(11, 22));
    EXPECT_FALSE(dev->Move(10, 10));
    EXPECT_FALSE(dev->ReturnH());
    EXPECT_FALSE(dev->DriveStop(false));

    UsbDriverLibrary::SetConfiguredPath(QString());
    EXPECT_FALSE(dev->ConnectTest(message));
    EXPECT_TRUE(message.toString().contains(QStringLiteral("USBドライバが設定されていません")))
        << message.toString().toStdString();
    // "sim" names the simulated unit the build made.
    UsbDriverLibrary::SetOverridePath(QStringLiteral("sim"));
    EXPECT_TRUE(dev->ConnectTest(message)) << message.toString().toStdString();
    UsbDriverLibrary::SetOverridePath(QString());
}

TEST_F(UsbController, RelativeAndAbsoluteMoves_ofBothAxes_inThePositionConvention) {
    dev->axis(2)->SetReverseOrigin(true);
    dev->axis(1)->SetStepPerPulse(0.5);
    open();
    ASSERT_TRUE(dev->Move(1000, -300)) << dev->ErrMsg().toStdString();
    EXPECT_EQ(position(), std::pair(1000, -300));
    ASSERT_TRUE(dev->MoveA(-200, 400));
    EXPECT_EQ(position(), std::pair(-200, 400));
    ASSERT_TRUE(dev->MoveByUnit(100.0, 100.0));
    EXPECT_EQ(position(), std::pair(0, 500));
    ASSERT_TRUE(dev->MoveAByUnit(-25.0, 0.0));
    EXPECT_EQ(position(), std::pair(-50, 0));
    double x1 = 0, x2 = 0;
    ASSERT_TRUE(dev->GetPositionByUnit(x1, x2));
    EXPECT_DOUBLE_EQ(x1, -25.0);
    // One axis alone.
    CUHD18J& a = *dev->axis(1);
    ASSERT_TRUE(a.Move(100));
    EXPECT_EQ(a.GetPosition(), 50);
    ASSERT_TRUE(a.MoveA(7));
    EXPECT_EQ(a.GetPosition(), 7);
    a.SetBlockMoveSize(20);
    ASSERT_TRUE(a.MoveBlock(QStringLiteral("-")));
    EXPECT_EQ(a.GetPosition(), -13);
    ASSERT_TRUE(dev->ResetPosition());
    EXPECT_EQ(position(), std::pair(0, 0));
}

TEST_F(UsbController, HomeReturnOfBothAxes_zeroesThemAtTheBackOff_andRestoresTheSpeeds) {
    open();
    ASSERT_TRUE(dev->Move(3000, -2000));
    ASSERT_TRUE(dev->axis(1)->SetSpeedLevel(3));
    ASSERT_TRUE(dev->axis(2)->SetSpeedLevel(4));
    ASSERT_TRUE(dev->ReturnH()) << dev->ErrMsg().toStdString();
    EXPECT_EQ(dev->Status(), 0);
    EXPECT_EQ(position(), std::pair(0, 0));
    EXPECT_FALSE(dev->IsBusy());
    // Both sit the slow back-off (500 pulses) away from the limit switch on the home side.
    ASSERT_TRUE(dev->axis(1)->MoveA(-500));
    bool cw = false, ccw = false, hp = false;
    ASSERT_TRUE(dev->axis(1)->GetLimitSwitchStatus(cw, ccw, hp));
    EXPECT_TRUE(cw || ccw);
    // The registers hold what they held before.
    qint16 s = 0, c = 0, r = 0, g = 0;
    ASSERT_TRUE(dev->axis(2)->GetSpeed(s, c, r, g));
    EXPECT_EQ(std::tuple(s, c, r, g), std::tuple(qint16(200), qint16(1000), qint16(345), qint16(50)));
}

TEST_F(UsbController, HomeReturnOfOneAxis_findsTheOriginOnItsOwnSide) {
    dev->axis(2)->SetReverseOrigin(true);
    open();
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        CUHD18J& a = *dev->axis(n);
        ASSERT_TRUE(a.Move(-4000));
        ASSERT_TRUE(a.ReturnH()) << a.ErrMsg().toStdString();
        EXPECT_EQ(a.GetPosition(), 0);
        EXPECT_EQ(dev->Status(), 0);
        // Home lies on the negative side: 500 pulses further down is the switch.
        ASSERT_TRUE(a.Move(-500));
        bool cw = false, ccw = false, hp = false;
        ASSERT_TRUE(a.GetLimitSwitchStatus(cw, ccw, hp));
        EXPECT_TRUE(cw || ccw);
    }
}

// Starting on the switch at the far end, the approach must not take that one for the origin.
TEST_F(UsbController, HomeReturn_fromTheFarLimitSwitch_findsTheOriginOnTheHomeSide) {
    dev->axis(2)->SetReverseOrigin(true);
    open();
    ASSERT_TRUE(dev->axis(1)->SetSpeedLevel(0));
    ASSERT_TRUE(dev->axis(2)->SetSpeedLevel(0));
    ASSERT_FALSE(dev->IsBusy());
    ASSERT_TRUE(dev->Move(4000000, 4000000)); // both run onto the switch away from home
    bool cw = false, ccw = false, hp = false;
    ASSERT_TRUE(dev->axis(1)->GetLimitSwitchStatus(cw, ccw, hp));
    ASSERT_TRUE(cw || ccw);
    ASSERT_TRUE(dev->ReturnH()) << dev->ErrMsg().toStdString();
    EXPECT_EQ(position(), std::pair(0, 0));
    // 500 pulses below the origin is the home-side switch, 200,000 away from the far one.
    for (int n : {1, 2}) {
        ASSERT_TRUE(dev->axis(n)->MoveA(-500));
        bool reached = false;
        ASSERT_TRUE(dev->axis(n)->AtHomeLimit(reached));
        EXPECT_TRUE(reached) << n;
        ASSERT_TRUE(dev->axis(n)->Move(4000000));
        EXPECT_EQ(dev->axis(n)->GetPosition(), 199500) << n;
    }
    // One axis alone likewise.
    ASSERT_TRUE(dev->axis(1)->ReturnH());
    EXPECT_EQ(dev->axis(1)->GetPosition(), 0);
}

TEST_F(UsbController, StopInTheMiddleOfAHomeReturn_endsItAtOnce_withBothAxesAtRest) {
    open();
    // Stage by stage: stopped during the fast approach, then during the slow one.
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        acted = false;
        ASSERT_TRUE(dev->Move(20000, 20000));
        whenThen(
            [&] {
                qint16 s = 0, c = 0, r = 0, g = 0;
                // Level 1 (1000, 1000, 1, 500) in the registers marks the slow approach.
                return dev->Status() == 3 && dev->IsBusy() && dev->axis(1)->GetSpeed(s, c, r, g) &&
                       (stage == 0 ? c == 2000 : c == 1000 && r == 1);
            },
            [&] { dev->axis(1)->DriveStop(false); });
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(dev->ReturnH()) << dev->ErrMsg().toStdString();
        ASSERT_TRUE(acted);
        EXPECT_EQ(dev->Status(), 0);
        EXPECT_FALSE(dev->axis(1)->IsBusy());
        EXPECT_FALSE(dev->axis(2)->IsBusy());
        // The counters were never zeroed: the return did not finish.
        EXPECT_NE(position(), std::pair(0, 0));
        // Well before any time-out.
        EXPECT_LT(clock.elapsed(), 60000);
    }
}

TEST_F(UsbController, StopInTheMiddleOfALongMove_leavesBothAxesShortOfTheTarget) {
    open();
    ASSERT_TRUE(dev->axis(1)->SetSpeedLevel(2)); // 1000 pulses per second: 80 s of motion at most
    ASSERT_TRUE(dev->axis(2)->SetSpeedLevel(2));
    whenThen([&] { return dev->axis(1)->GetPosition() > 100; }, [&] { dev->DriveStop(false); });
    ASSERT_TRUE(dev->Move(80000, 80000));
    ASSERT_TRUE(acted);
    const auto [p1, p2] = position();
    EXPECT_GT(p1, 100);
    EXPECT_LT(p1, 80000);
    EXPECT_LT(p2, 80000);
    EXPECT_FALSE(dev->IsBusy());
}

TEST_F(UsbController, StraightLineMove_runsBothAxesForTheSameTime) {
    open();
    ASSERT_TRUE(dev->axis(1)->SetSpeedLevel(3)); // constant speed 5000 pulses per second
    ASSERT_TRUE(dev->MoveDiagonalByUnitEx(6000, -1500)) << dev->ErrMsg().toStdString();
    EXPECT_EQ(dev->Status(), 0);
    EXPECT_TRUE(dev->axis(1)->Synchronous());
    // 6000 pulses at 5000 per second without a ramp; axis 2 at 1250 per second.
    EXPECT_NEAR(sim.driveSeconds(2, 0), 1.2, 0.001);
    EXPECT_NEAR(sim.driveSeconds(2, 1), 1.2, 0.001);
    ASSERT_TRUE(dev->WaitBothIdle());
    EXPECT_EQ(position(), std::pair(6000, -1500));
    // Without a distance on axis 1 there is no time to share: nothing moves, nothing stays held.
    EXPECT_FALSE(dev->MoveDiagonalByUnitEx(0, 100));
    EXPECT_TRUE(dev->ErrMsg().startsWith(QStringLiteral("[CUHD18_MoveDiagonalByUnitEx] 11:")))
        << dev->ErrMsg().toStdString();
    EXPECT_FALSE(dev->IsBusy());
    EXPECT_EQ(position(), std::pair(6000, -1500));
}

TEST_F(UsbController, SpeedCalculationExamples_holdThroughTheControllersMembers) {
    const struct {
        qint16 start, constant, rate, range;
        qint32 S, F, R;
    } toReal[] = {{200, 2000, 227, 50, 2000, 20000, 200}, {1000, 5000, 51, 500, 1000, 5000, 100}};
    for (const auto& c : toReal) {
        qint32 S = 0, F = 0, R = 0;
        ASSERT_TRUE(dev->CalcRealSpeed(c.start, c.constant, c.rate, c.range, S, F, R));
        EXPECT_EQ(std::tuple(S, F, R), std::tuple(c.S, c.F, c.R));
    }
    const struct {
        qint32 S, F, R;
        qint16 start, constant, rate, range;
    } toRegisters[] = {{2000, 20000, 200, 200, 2000, 228, 50},
                       {1000, 5000, 100, 1000, 5000, 51, 500},
                       {1000, 1000, 0, 1000, 1000, 1, 500},
                       {819, 819, 0, 8190, 8190, 1, 5000},
                       {820, 820, 0, 820, 820, 1, 500}};
    for (const auto& c : toRegisters) {
        qint16 a = 0, b = 0, r = 0, g = 0;
        ASSERT_TRUE(dev->CalcSpeedParamFromSFR(c.S, c.F, c.R, a, b, r, g));
        EXPECT_EQ(std::tuple(a, b, r, g), std::tuple(c.start, c.constant, c.rate, c.range));
    }
    qint16 a = 0, b = 0, r = 0, g = 0;
    EXPECT_FALSE(dev->CalcSpeedParamFromSFR(1000, 2000, 0, a, b, r, g));
    EXPECT_EQ(dev->ErrMsg(),
              QStringLiteral("加速時間(R)を0に設定できるのは、初速(S) = 定速(F) の場合だけです。"));
    EXPECT_FALSE(dev->CalcSpeedParamFromSFR(2000, 1000, -5, a, b, r, g));
    EXPECT_EQ(dev->ErrMsg(), QStringLiteral("初速(S) <= 定速(F) でなければなりません。"));
}

TEST_F(UsbController, DivisionCount_followsTheStepOutputs) {
    EXPECT_EQ(dev->GetDivisionCount(), 80);
    // 16 is code 9: STEP1 and STEP4 off, so that reading the outputs back gives 16 again.
    EXPECT_TRUE(dev->SetDivisionCount(16));
    EXPECT_EQ(
        std::tuple(dev->StepExchange(0), dev->StepExchange(1), dev->StepExchange(2), dev->StepExchange(3)),
        std::tuple(false, true, true, false));
    EXPECT_EQ(dev->GetDivisionCount(), 16);
    EXPECT_FALSE(dev->SetDivisionCount(3));
    EXPECT_EQ(dev->ErrMsg(), QStringLiteral("[CUHD18_SetDivisionCount] 設定不能な分割数です。 3"));
    EXPECT_EQ(dev->GetDivisionCount(), 16);
    dev->SetSwitchExchange(false);
    EXPECT_EQ(dev->GetDivisionCount(), -1);
}

TEST_F(UsbController, Triggers_checkTheirArguments_thenReachTheUnit) {
    open(6);
    EXPECT_FALSE(dev->SetTrigger(true, 2, 0, 0));
    EXPECT_EQ(dev->ErrMsg(),
              QStringLiteral("[CUHD18_SetTrigger] トリガ間隔が1～65,535の範囲に収まっていません。"));
    EXPECT_FALSE(dev->SetTrigger(true, 2, 0, 100));
    EXPECT_EQ(dev->ErrMsg(),
              QStringLiteral("[CUHD18_SetTrigger] トリガ用チャンネルが0,1以外で指定されています。"));
    EXPECT_TRUE(dev->SetTrigger(true, 1, 0, 100));
    EXPECT_TRUE(dev->TriggerOut());
    EXPECT_EQ(sim.triggers(6), 1);
}

TEST_F(UsbController, Record_roundTripsWithItsKeysInOrder) {
    dev->SetKey(QStringLiteral("Dev2"));
    dev->SetUnitNo(7);
    dev->SetDivisionCount(250);
    dev->SetStopTimeOut(90);
    CUHD18J& a = *dev->axis(2);
    a.SetReverseOrigin(true);
    a.SetStepPerPulse(0.002);
    a.SetUnit(QStringLiteral("ｍｍ"));
    a.SetStageID(QStringLiteral("SG-20X"));
    a.SetSpeedLevelData(4, 3000, 30000, 150);
    CUHD18J::DriveSettings s = a.Settings();
    s.LSHpEnabled = true;
    s.EncoderMode = 3;
    a.SetSettings(s);
    ConfigWriter first;
    ASSERT_TRUE(dev->WriteObject(first));
    EXPECT_FALSE(dev->IsDirty());
    const QStringList lines = first.text().split(QStringLiteral("\r\n"));
    EXPECT_EQ(
        lines.mid(0, 9),
        QStringList({QStringLiteral("\"DeviceKey\",\"Dev2\""), QStringLiteral("\"DevUnitNo\",7"),
                     QStringLiteral("\"StepExchange\",#FALSE#"), QStringLiteral("\"StepExchange\",#FALSE#"),
                     QStringLiteral("\"StepExchange\",#FALSE#"), QStringLiteral("\"StepExchange\",#FALSE#"),
                     QStringLiteral("\"SwitchExchange\",#TRUE#"), QStringLiteral("\"[AxisBegin]\",\"\""),
                     QStringLiteral("\"PulseType\",0")}));
    EXPECT_TRUE(
        first.text().endsWith(QStringLiteral("\"AxisStopTimeOut\",#00:01:30#\r\n\"[DeviceEnd]\",\"\"\r\n")))
        << first.text().toStdString();

    CUHD18 again;
    ConfigReader reader = ConfigReader::fromText(first.text());
    ASSERT_TRUE(again.ReadObject(reader)) << again.ErrMsg().toStdString();
    ConfigWriter second;
    ASSERT_TRUE(again.WriteObject(second));
    EXPECT_EQ(second.text(), first.text());
    EXPECT_EQ(again.axis(2)->Settings(), s);
    EXPECT_EQ(again.GetDivisionCount(), 250);

    // A fifth StepExchange, or a third axis, is a broken record.
    for (const QString& extra : {QStringLiteral("\"StepExchange\",#TRUE#\r\n"),
                                 QStringLiteral("\"[AxisBegin]\",\"\"\r\n\"[AxisEnd]\",\"\"\r\n")}) {
        QString text = first.text();
        text.replace(QStringLiteral("\"AxisStopTimeOut\""), extra + QStringLiteral("\"AxisStopTimeOut\""));
        ConfigReader broken = ConfigReader::fromText(text);
        CUHD18 third;
        EXPECT_FALSE(third.ReadObject(broken));
        EXPECT_TRUE(third.ErrMsg().startsWith(QStringLiteral("[CUHD18_ReadObject] 9:")))
            << third.ErrMsg().toStdString();
    }
}

TEST_F(UsbController, AxisEdgeCases) {
    open();
    CUHD18J& a = *dev->axis(1);
    // The counter's range.
    EXPECT_FALSE(a.SetAddressCounter(134217728));
    EXPECT_EQ(a.ErrMsg(),
              QStringLiteral("[CUHD18J_SetAddressCounter] "
                             "アドレスカウンタの設定可能範囲-134,217,727～134,217,727を超えています。"));
    EXPECT_TRUE(a.SetAddressCounter(134217727));
    EXPECT_TRUE(a.SetAddressCounter(0));
    // A move of no distance moves nothing and succeeds (the unit takes no preset drive of 0).
    const qint32 at = a.GetPosition();
    EXPECT_TRUE(a.Move(0));
    EXPECT_FALSE(a.ErrMsg().contains(QStringLiteral("駆動量"))) << a.ErrMsg().toStdString();
    EXPECT_EQ(a.GetPosition(), at);
    // Storing the level in use makes level 0 current.
    ASSERT_TRUE(a.SetSpeedLevel(3));
    a.SetSpeedLevelData(3, qint32(1000), qint32(5000), qint32(100));
    EXPECT_EQ(a.GetSpeedLevel(), 0);
    // F below S stores zeros; selecting that level fails on the start register.
    EXPECT_TRUE(a.SetSpeedLevelData(2, qint32(1000), qint32(500), qint32(100)));
    EXPECT_EQ(std::tuple(a.SpeedStart(2), a.SpeedConst(2), a.SpeedRate(2), a.SpeedRange(2)),
              std::tuple(qint16(0), qint16(0), qint16(0), qint16(0)));
    EXPECT_FALSE(a.SetSpeedLevel(2));
    EXPECT_EQ(a.ErrMsg(), QStringLiteral("[CUHD18J_SetSpeed] 初速値の設定可能範囲1～8191を超えています。"));
    // Block moves: "+" forward, anything else back.
    a.SetBlockMoveSize(250);
    ASSERT_TRUE(a.SetSpeedLevel(3));
    ASSERT_TRUE(a.MoveBlock(QStringLiteral("+")));
    ASSERT_TRUE(a.MoveBlock(QStringLiteral("x")));
    ASSERT_TRUE(a.MoveBlock(QStringLiteral("-")));
    EXPECT_EQ(a.GetPosition(), -250);
    // Instruction cells: a number moves there, hoff releases the motor, a speed text sets the
    // registers, an empty cell does nothing.
    // 12.5 display units are 12.5 pulses here: 12, ties going to the even one.
    EXPECT_EQ(a.DoCommand(QStringLiteral("12.5"), nullptr).position.toDouble(), 12.0);
    EXPECT_FALSE(a.DoCommand(QStringLiteral("hoff"), nullptr).position.isValid());
    EXPECT_FALSE(a.Hold());
    EXPECT_FALSE(a.DoCommand(QStringLiteral("S1000F5000R100"), nullptr).position.isValid());
    qint16 s = 0, c = 0, r = 0, g = 0;
    ASSERT_TRUE(a.GetSpeed(s, c, r, g));
    EXPECT_EQ(std::tuple(s, c, r, g), std::tuple(qint16(1000), qint16(5000), qint16(51), qint16(500)));
    EXPECT_FALSE(a.DoCommand(QVariant(), nullptr).position.isValid());
    EXPECT_EQ(a.GetPosition(), 12);
}

// A request to end the process ends the waits as a stop would, and the run around them.
// With synchronous start on, the position cells take the axis's own branch; the hold and speed
// cells still run as on every axis.
TEST_F(UsbController, SynchronousAxis_stillRunsHoldAndSpeedCells) {
    open();
    CUHD18J& a = *dev->axis(1);
    ASSERT_TRUE(a.SetSync(true)) << a.ErrMsg().toStdString();
    EXPECT_FALSE(a.DoCommand(QStringLiteral("hoff"), nullptr).position.isValid());
    EXPECT_FALSE(a.Hold());
    EXPECT_FALSE(a.DoCommand(QStringLiteral("HON"), nullptr).position.isValid());
    EXPECT_TRUE(a.Hold());
    EXPECT_FALSE(a.DoCommand(QStringLiteral("s1000f5000r100"), nullptr).position.isValid());
    qint16 s = 0, c = 0, r = 0, g = 0;
    ASSERT_TRUE(a.GetSpeed(s, c, r, g));
    EXPECT_EQ(std::tuple(s, c, r, g), std::tuple(qint16(1000), qint16(5000), qint16(51), qint16(500)));
    EXPECT_FALSE(a.DoCommand(QStringLiteral("FAST"), nullptr).position.isValid());
    EXPECT_FALSE(a.DoCommand(QString(), nullptr).position.isValid());
    EXPECT_EQ(a.ErrMsg(), QString());
    EXPECT_TRUE(a.SetSync(false));
    EXPECT_FALSE(dev->IsBusy());
    EXPECT_EQ(position(), std::pair(0, 0));
}

TEST_F(UsbController, EndOfProcessRequested_endsTheWaitsAtOnce) {
    open();
    ASSERT_TRUE(dev->axis(1)->SetSpeedLevel(2)); // 1000 pulses per second: far longer than the test
    gCancelRequested = false;
    whenThen([&] { return dev->axis(1)->GetPosition() > 100; }, [] { Termination::Request(SIGTERM); });
    EXPECT_FALSE(dev->Move(80000, 0));
    EXPECT_TRUE(acted);
    EXPECT_EQ(dev->ErrMsg(), QStringLiteral("[CUHD18_WaitNotBusy] 終了の要求により待ちを中断しました。"));
    EXPECT_TRUE(gCancelRequested);
    EXPECT_FALSE(dev->axis(1)->WaitNotBusy());
    EXPECT_FALSE(dev->ReturnH());
    {
        // The shutdown's own stop waits for the axes.
        Termination::ShutdownStop scope;
        EXPECT_TRUE(dev->axis(1)->DriveStop(false)) << dev->axis(1)->ErrMsg().toStdString();
    }
    Termination::Reset();
    gCancelRequested = false;
    EXPECT_FALSE(dev->IsBusy());
}

TEST_F(UsbController, FailedCounterRead_isNeverADistanceToDrive) {
    open();
    ASSERT_TRUE(dev->Move(100, 100));
    // The unit is closed behind the controller's back: every read fails.
    dev->driver().Device_Close(2);
    CUHD18J& a = *dev->axis(1);
    EXPECT_FALSE(a.MoveA(0));
    EXPECT_EQ(a.ErrMsg(), QStringLiteral("[CUHD18J_GetAddressCounter] Vandrix_Get_AddrCounter Error:2"));
    EXPECT_FALSE(dev->MoveA(0, 0));
    // An unreadable drive state is no "done".
    EXPECT_FALSE(dev->Move(10, 10));
    ASSERT_EQ(dev->driver().Device_Open(2), 0);
    EXPECT_EQ(position(), std::pair(100, 100));
}

} // namespace

#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "devices/CDevices.h"

#include <QTemporaryDir>

namespace {

// Demo mode's second configuration: the RZ-80 beside an RZ-60 on the simulated unit, reached by
// the same driver path as a real one.
TEST(UsbDemo, SecondConfiguration_connectsItsRz60OnTheSimulatedUnit) {
    ScriptedDesktop desktop;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    {
        CDemoMode demo;
        AppStart::Options options;
        QString problem;
        ASSERT_TRUE(demo.Start(&options, &problem, QStringLiteral(TRELVO_SIM_PATH))) << problem.toStdString();
        EXPECT_EQ(options.usbDriver, QStringLiteral("sim"));
        // The simulated unit beside the executables in an installation; here the build's own.
        options.usbDriver = QStringLiteral(TRELVO_RZ60SIM_PATH);
        ASSERT_TRUE(AppStart::StartCore(options, &problem)) << problem.toStdString();
        ASSERT_TRUE(gSystem->LoadFromFile(CDemoMode::Rz60Config())) << gSystem->ErrMsg().toStdString();
        ASSERT_EQ(gDevices->Count(), 2);
        auto* rz60 = dynamic_cast<CUHD18*>(gDevices->GetDevice(QStringLiteral("Dev2")));
        ASSERT_NE(rz60, nullptr);
        QVariant message;
        EXPECT_TRUE(rz60->ConnectTest(message)) << message.toString().toStdString();
        EXPECT_EQ(rz60->axis(1)->Unit(), QStringLiteral("mm"));
        AppStart::StopCore(false);
    }
    UsbDriverLibrary::SetOverridePath(QString());
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
