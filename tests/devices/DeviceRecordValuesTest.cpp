// Device records with values that cannot be read, through the registry and the real controller
// classes: each such value is named with its record and key, the rest of the record is read.
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/DeviceClassTable.h"
#include "devices/RecordValues.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/CUHD18J.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

class DeviceRecordValues : public ::testing::Test {
protected:
    // Registers the built-in device classes and points the application and base folders at
    // temporary directories before the system is built. This lets the records below create real
    // RZ-40, RZ-60 and RZ-80 objects.
    void SetUp() override {
        RegisterBuiltInDevices();
        ModSystem::SetAppPath(appDir.path());
        gBasePath = baseDir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the system is deleted before the folder globals are reset.
        delete gSystem;
        gSystem = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
    }
    // Gives null when no device has the key or the device is not a T, which the cases assert
    // before use.
    template <class T> static T* device(const char* key) {
        return dynamic_cast<T*>(gDevices->GetDevice(QString::fromUtf8(key)));
    }

    // Collects the message boxes the load shows, so each case can check its single warning.
    ScriptedDesktop desktop;
    TempDir appDir, baseDir;
};

// The record of an RZ-60 as this program writes it, with `axis1` and `controller` lines put in.
std::string rz60(const char* key, const char* controller, const char* axis1) {
    // Controller lines go after the key, and axis1 lines go at the start of the first axis, ahead
    // of two SpeedStart/SpeedConst pairs. The second axis has only its travel per pulse, and
    // #00:01:30# is read as a 90-second stop time-out.
    return std::string("\"[Device]\",\"CUHD18\"\n\"DeviceKey\",\"") + key + "\"\n" + controller +
           "\"[AxisBegin]\",\"\"\n" + axis1 +
           "\"SpeedStart\",100\n\"SpeedConst\",200\n\"SpeedStart\",300\n\"SpeedConst\",400\n"
           "\"AxisStepPerPulse\",0.5\n\"AxisUnit\",\"mm\"\n\"[AxisEnd]\",\"\"\n"
           "\"[AxisBegin]\",\"\"\n\"AxisStepPerPulse\",0.5\n\"[AxisEnd]\",\"\"\n"
           "\"AxisStopTimeOut\",#00:01:30#\n\"[DeviceEnd]\",\"\"\n";
}

TEST_F(DeviceRecordValues, Load_valuesThatCannotBeRead_areNamedWithRecordAndKey_andTheRestIsRead) {
    struct Case {
        const char* name;
        std::string devices;
        QStringList named; // the warning's lines between its first and its last
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a speed register past 16 bits in an RZ-60 axis",
         rz60("Dev1", "", "\"SpeedStart\",99999\n"),
         {"  Dev1 X軸: \"SpeedStart\",99999"},
         [] {
             const CUHD18* d = device<CUHD18>("Dev1");
             ASSERT_NE(d, nullptr);
             // Both axes have their travel per pulse, and the lines after the damaged one keep
             // their levels: the second SpeedStart is level 1's, the third level 2's.
             EXPECT_EQ(d->axis(1)->StepPerPulse(), 0.5);
             EXPECT_EQ(d->axis(2)->StepPerPulse(), 0.5);
             EXPECT_EQ(d->axis(1)->Unit(), QStringLiteral("mm"));
             EXPECT_EQ(std::tuple(d->axis(1)->SpeedStart(1), d->axis(1)->SpeedConst(0)),
                       std::tuple(qint16(100), qint16(200)));
             EXPECT_EQ(std::tuple(d->axis(1)->SpeedStart(2), d->axis(1)->SpeedConst(1)),
                       std::tuple(qint16(300), qint16(400)));
             EXPECT_EQ(d->StopTimeOut(), 90);
         }},
        {"RZ-60 controller values: an output, the unit number, the time-out",
         rz60("Dev1", "\"DevUnitNo\",99999999999\n\"StepExchange\",\"x\"\n\"StepExchange\",#FALSE#\n"
                      "\"StepExchange\",#FALSE#\n\"StepExchange\",#TRUE#\n\"SwitchExchange\",\"on\"\n",
              ""),
         {"  Dev1: \"DevUnitNo\",99999999999", "  Dev1: \"StepExchange\",\"x\"",
          "  Dev1: \"SwitchExchange\",\"on\""},
         [] {
             // DevUnitNo past its range and the first StepExchange given as text are unreadable.
             // The three later outputs still land at indexes 1 to 3, and the second axis record is
             // read whole.
             const CUHD18* d = device<CUHD18>("Dev1");
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->UnitNo(), 0);
             // The unreadable first output keeps its default; the others are where they belong.
             EXPECT_EQ(std::tuple(d->StepExchange(0), d->StepExchange(1), d->StepExchange(2), d->StepExchange(3)),
                       std::tuple(false, false, false, true));
             EXPECT_TRUE(d->SwitchExchange());
             EXPECT_EQ(d->axis(2)->StepPerPulse(), 0.5);
         }},
        {"RZ-80 line settings and axis values", R"("[Device]","CRZ80"
"DeviceKey","Dev1"
"COMSpeed","fast"
"COMParity","E"
"[AxisBegin]",""
"[AxisEnd]",""
"[AxisBegin]",""
"AxisSlow","slow"
"AxisSlow",250
"AxisStepPerPulse","abc"
"AxisUnit","zz"
"[AxisEnd]",""
"AxisStopTimeOut","soon"
"[DeviceEnd]",""
"[Device]","CRZ40"
"DeviceKey","Dev2"
"[AxisBegin]",""
"AxisDivisionCount","two"
"AxisUnit","yy"
"[AxisEnd]",""
"[DeviceEnd]",""
)",
         {"  Dev1: \"COMSpeed\",\"fast\"", "  Dev1: \"AxisStopTimeOut\",\"soon\"",
          "  Dev1 Y軸: \"AxisSlow\",\"slow\"", "  Dev1 Y軸: \"AxisStepPerPulse\",\"abc\"",
          "  Dev2 X軸: \"AxisDivisionCount\",\"two\""},
         [] {
             // COMSpeed given as text falls back to a fresh CRZ80's value while COMParity E is
             // kept. In axis 2 the unreadable AxisSlow takes level 0, so 250 lands at level 1.
             // Warning lines label the first axis X軸 and the second Y軸.
             const CRZ80* d = device<CRZ80>("Dev1");
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->Parity(), QStringLiteral("E"));
             EXPECT_EQ(d->COMSpeed(), CRZ80().COMSpeed());
             EXPECT_EQ(d->axis(2)->Unit(), QStringLiteral("zz"));
             EXPECT_EQ(d->axis(2)->SpeedSlow(1), 250);
             EXPECT_EQ(d->axis(2)->StepPerPulse(), CRZ80().axis(2)->StepPerPulse());
             const CRZ40* d2 = device<CRZ40>("Dev2");
             ASSERT_NE(d2, nullptr);
             EXPECT_EQ(d2->axis(1)->Unit(), QStringLiteral("yy"));
         }},
        {"a record that cannot be read on", rz60("Dev1", "\"StepExchange\",#TRUE#\n\"StepExchange\",#TRUE#\n"
                                                         "\"StepExchange\",#TRUE#\n\"StepExchange\",#TRUE#\n"
                                                         "\"StepExchange\",#TRUE#\n",
                                                 "") + rz60("Dev2", "", ""),
         {"  Dev1: [CUHD18_ReadObject] 9:インデックスが有効範囲にありません。"},
         [] {
             // Five StepExchange lines are one more than the four indexes, so reading Dev1 stops
             // with error 9 from its ReadObject. The device is still kept and named once with that
             // message, and Dev2 after it is read whole.
             ASSERT_NE(device<CUHD18>("Dev1"), nullptr);
             ASSERT_NE(device<CUHD18>("Dev2"), nullptr);
             EXPECT_EQ(device<CUHD18>("Dev2")->axis(2)->StepPerPulse(), 0.5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Initiate empties the registry between cases. The end-of-devices line is appended so the
        // reader stops right after the case's records.
        gSystem->Initiate();
        desktop.boxes.clear();
        ConfigReader r = ConfigReader::fromText(QString::fromStdString(c.devices + "\"[DevicesEnd]\",\"\"\n"));
        // Unreadable values do not fail the load, and the registry is not marked changed by it.
        ASSERT_TRUE(gDevices->LoadFromFile(r));
        c.check();
        EXPECT_FALSE(gDevices->IsDirty());
        // All unreadable values from one load go into a single warning box built from
        // UnreadValues. Its first and last lines are fixed, with the named values between them.
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.first().icon, IDesktop::Icon::Warning);
        EXPECT_EQ(desktop.boxes.first().text, RecordValues::WarningText(gDevices->UnreadValues()));
        QStringList lines = desktop.boxes.first().text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("設定ファイルの次の値を読み込めなかったため、既定の値にしました。"));
        EXPECT_EQ(lines.takeLast(), QStringLiteral("このまま保存すると、これらの値は既定の値で保存されます。"));
        EXPECT_EQ(lines, c.named);
    }
}

TEST_F(DeviceRecordValues, Load_ofRecordsThatReadWhole_saysNothing_andSavesThemAsTheyWere) {
    // Values with long or fractional decimals are written, read back and saved again. The exact
    // text match shows nothing changed in the round trip, and no warning is shown.
    CUHD18 written;
    written.SetKey(QStringLiteral("Dev1"));
    written.SetUnitNo(16);
    written.axis(1)->SetStepPerPulse(0.000390625);
    written.axis(2)->SetReturnHSizeFastByUnit(1234.567);
    ConfigWriter w;
    w.writeText(QStringLiteral("[Device]"), QStringLiteral("CUHD18"));
    ASSERT_TRUE(written.WriteObject(w));
    w.writeText(QStringLiteral("[DevicesEnd]"), QString());

    ConfigReader r = ConfigReader::fromText(w.text());
    ASSERT_TRUE(gDevices->LoadFromFile(r));
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_TRUE(gDevices->UnreadValues().isEmpty());
    ConfigWriter again;
    ASSERT_TRUE(gDevices->SaveToFile(again));
    EXPECT_EQ(again.text(), w.text());
}

} // namespace
