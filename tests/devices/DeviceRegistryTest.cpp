/*
 * Tests the device registry gDevices on top of SystemFixture: DevN key numbering and reuse, lookup
 * by 1-based position and exact key, deletion, connection tests, filtered collections, DevN->n
 * axis references, interface queries, the type list, icons, the stage catalogue, and reading and
 * writing the device part of a configuration. CTestMeter supplies a device that is no stage
 * controller. CLoggedController writes each disconnect, clear, check and release into the
 * fixture's log, so a test can compare the order of those calls. Table tests call
 * gSystem->Initiate() before each case to start from an empty registry.
 */
#include "../app/SystemFixture.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/VbError.h"
#include "devices/RecordValues.h"
#include "plans/CPlanXY.h"
#include "stages/CStagesList.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// A measuring instrument: a device that is no stage controller.
class CTestMeter : public IDevice {
public:
    QString Key() const override { return mKey; }
    void SetKey(const QString& key) override { mKey = key; }
    // MeterType puts the meter in collection 1 and keeps it out of collection 2, the controllers.
    int DeviceType() const override { return MeterType; }
    // This class name is what saving writes as the meter's record line, and what the icon table
    // maps to MeterDummy.
    QString ClassName() const override { return QStringLiteral("CMeterDummy"); }
    QString Name() const override { return QStringLiteral("METER"); }
    void SetName(const QString&) override {}
    int ConnectType() const override { return SerialConnect; }
    qint32 GetPortNumber() const override { return 0; }
    void SetPortNumber(qint32) override {}
    QString ConnectPort() const override { return {}; }
    QString ConnectInfo() const override { return {}; }
    bool IsDirty() const override { return false; }
    bool IsTestable() const override { return true; }
    bool Enabled() const override { return enabled; }
    bool HaveDetailSetting() const override { return false; }
    bool HaveRemoteMode() const override { return false; }
    // ConnectTest answers with the enabled flag, as Enabled does, so a test switches the meter on
    // or off through that public field.
    bool ConnectTest(QVariant&) override { return enabled; }
    bool Disconnect() override { return true; }
    void CheckConnection() override {}
    QString SendCommand(const QString&) override { return {}; }
    QWidget* CreateDetailForm() override { return nullptr; }
    QWidget* CreateRemoteForm() override { return nullptr; }
    bool LoadFromFile(ConfigReader&) override { return true; }
    // Loading and saving write nothing, so the meter's saved record is just its class line.
    bool SaveToFile(ConfigWriter&) override { return true; }
    void ClearChildObject() override {}
    QString ErrMsg() const override { return {}; }

    bool enabled = true;

private:
    QString mKey;
};

// A test controller that writes what the registry does to it into a shared log.
class CLoggedController : public CTestController {
public:
    // The log belongs to the fixture and must outlive every logged controller, because the
    // destructor still writes to it.
    explicit CLoggedController(QStringList* log) : mLog(log) {}
    // Logging the release shows when the registry frees the device relative to its clear.
    ~CLoggedController() override { *mLog << Key() + QStringLiteral(" released"); }
    bool Disconnect() override {
        // The plan is told before the device goes away: its slot must already be empty here.
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        *mLog << Key() + QStringLiteral(" disconnect, plan slots [") + (plan ? plan->AxisID(0) : QString()) +
                     QLatin1Char('|') + (plan ? plan->AxisID(1) : QString()) + QLatin1Char(']');
        // The base Disconnect still runs after the log entry.
        return CTestController::Disconnect();
    }
    void ClearChildObject() override {
        *mLog << Key() + QStringLiteral(" clear");
        CTestController::ClearChildObject();
    }
    // Only logs, without calling the base, so the test sees the remaining devices being checked in
    // order.
    void CheckConnection() override { *mLog << Key() + QStringLiteral(" check"); }

private:
    QStringList* mLog;
};

class DeviceRegistry : public SystemFixture {
protected:
    // Keys in registry order, which is also the order that positions count from 1.
    QStringList keys() const {
        QStringList k;
        for (IDevice* d : gDevices->Devices()) k << d->Key();
        return k;
    }
    // The registry takes ownership. The raw pointer is usable only while the device stays
    // registered, because deletion and Initiate free it.
    CTestMeter* addMeter() {
        auto owned = std::make_unique<CTestMeter>();
        CTestMeter* raw = owned.get();
        gDevices->AddDevice(std::move(owned));
        return raw;
    }
    CLoggedController* addLogged() {
        auto owned = std::make_unique<CLoggedController>(&log);
        CLoggedController* raw = owned.get();
        gDevices->AddDevice(std::move(owned));
        return raw;
    }
    // Reads the device part of a configuration text through the current registry.
    static void load(const char* utf8) {
        ConfigReader r = ConfigReader::fromText(QString::fromUtf8(utf8));
        // An ASSERT inside this helper returns only from the helper, so a failed load does not by
        // itself stop the calling test.
        ASSERT_TRUE(gDevices->LoadFromFile(r));
    }
    QStringList log;
};

// --- keys and positions ----------------------------------------------------------------------------

TEST_F(DeviceRegistry, Keys_countFromDev1AndAFreedKeyGoesToTheNextDevice) {
    struct Case {
        const char* name;
        std::function<void()> remove;
        QStringList afterAdd;
    };
    // A new device takes the freed key and is appended at position 3. Deleting Dev1, by key or by
    // position, gives Dev2, Dev3, Dev1; deleting Dev2 gives Dev1, Dev3, Dev2.
    const Case cases[] = {
        {"first by key", [] { gDevices->DeleteDevice(QStringLiteral("Dev1")); }, {"Dev2", "Dev3", "Dev1"}},
        {"first by position", [] { gDevices->DeleteDevice(1); }, {"Dev2", "Dev3", "Dev1"}},
        {"middle", [] { gDevices->DeleteDevice(QStringLiteral("Dev2")); }, {"Dev1", "Dev3", "Dev2"}},
        {"last by position", [] { gDevices->DeleteDevice(3); }, {"Dev1", "Dev2", "Dev3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem->Initiate();
        for (int i = 0; i < 3; ++i) addController();
        ASSERT_EQ(keys(), (QStringList{"Dev1", "Dev2", "Dev3"}));
        c.remove();
        EXPECT_EQ(gDevices->Count(), 2);
        // AddDevice returns the key it assigned, and the lookups by position and by key then find
        // the same device.
        EXPECT_EQ(gDevices->AddDevice(std::make_unique<CTestController>()), c.afterAdd.last());
        EXPECT_EQ(keys(), c.afterAdd);
        EXPECT_EQ(gDevices->GetDevice(3)->Key(), c.afterAdd.last());
        EXPECT_EQ(gDevices->GetDevice(c.afterAdd.last()), gDevices->GetDevice(3));
    }
}

TEST_F(DeviceRegistry, KeysSurviveSavingAndLoading) {
    for (int i = 0; i < 3; ++i) addController();
    gDevices->DeleteDevice(QStringLiteral("Dev1"));
    const QString file = baseDir.file(QStringLiteral("keys.kvt"));
    // Saved keys come back as written, not renumbered, so Dev1 is free again after loading.
    ASSERT_TRUE(gSystem->SaveToFile(file));
    ASSERT_TRUE(gSystem->LoadFromFile(file));
    EXPECT_EQ(keys(), (QStringList{"Dev2", "Dev3"}));
    EXPECT_EQ(gDevices->AddDevice(std::make_unique<CTestController>()), QStringLiteral("Dev1"));
}

TEST_F(DeviceRegistry, GetDevice_givesNoneForAnAbsentPositionOrKey) {
    addController();
    // Positions count from 1, so 0 and one past the count both give null.
    EXPECT_EQ(gDevices->GetDevice(0), nullptr);
    EXPECT_EQ(gDevices->GetDevice(2), nullptr);
    EXPECT_EQ(gDevices->GetDevice(QStringLiteral("Dev2")), nullptr);
    EXPECT_EQ(gDevices->GetDevice(QStringLiteral("dev1")), nullptr); // keys are exact
    EXPECT_NE(gDevices->GetDevice(QStringLiteral("Dev1")), nullptr);
}

TEST_F(DeviceRegistry, DeleteDevice_thatIsAbsent_raisesToTheCaller) {
    addController();
    // Absent positions and keys raise VbError to the caller and leave the registry as it was.
    EXPECT_THROW(gDevices->DeleteDevice(2), VbError);
    EXPECT_THROW(gDevices->DeleteDevice(0), VbError);
    EXPECT_THROW(gDevices->DeleteDevice(QStringLiteral("Dev5")), VbError);
    EXPECT_EQ(gDevices->Count(), 1);
}

// Dev1->1 sits in plan slot 0 and Dev2->2 in slot 1. Deleting Dev1 empties slot 0 before
// Disconnect runs, then clears and frees Dev1, then checks each remaining device in order. Slot 1
// is kept and the registry is marked changed.
TEST_F(DeviceRegistry, DeleteDevice_tellsThePlanThenDisconnectsClearsReleasesAndChecksTheOthers) {
    struct Case {
        const char* name;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"by key", [] { gDevices->DeleteDevice(QStringLiteral("Dev1")); }},
        {"by position", [] { gDevices->DeleteDevice(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem->Initiate();
        for (int i = 0; i < 3; ++i) addLogged();
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetAxis(0, gDevices->GetAxisObject(QStringLiteral("Dev1->1")));
        plan->SetAxis(1, gDevices->GetAxisObject(QStringLiteral("Dev2->2")));
        // Saving first makes the system clean, so the dirty flag asserted afterwards comes from
        // the deletion alone.
        ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("clean.kvt"))));
        ASSERT_FALSE(gSystem->IsDirty());
        // Clearing here keeps only what the deletion logs.
        log.clear();

        c.remove();

        EXPECT_EQ(log, (QStringList{"Dev1 disconnect, plan slots [|Dev2->2]", "Dev1 clear", "Dev1 released",
                                    "Dev2 check", "Dev3 check"}));
        EXPECT_EQ(plan->AxisID(1), QStringLiteral("Dev2->2"));
        EXPECT_TRUE(gDevices->IsDirty());
        log.clear();
    }
}

TEST_F(DeviceRegistry, DeleteDevice_withoutACurrentPlan) {
    addController();
    // An empty class name leaves no current plan, and deletion must still work with no plan to
    // tell.
    gSystem->SetCurrentPlanByClassName(QString());
    EXPECT_NO_THROW(gDevices->DeleteDevice(1));
    EXPECT_EQ(gDevices->Count(), 0);
}

TEST_F(DeviceRegistry, Release_clearsEveryDeviceAndFreesIt) {
    const int before = CTestController::sLiving;
    addLogged();
    addLogged();
    log.clear();
    // Initiate releases every device. The released entries are checked without their order.
    gSystem->Initiate();
    // Every device lets go of its axes before any device is freed.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log.mid(0, 2), (QStringList{"Dev1 clear", "Dev2 clear"}));
    EXPECT_TRUE(log.mid(2).contains(QStringLiteral("Dev1 released")));
    EXPECT_TRUE(log.mid(2).contains(QStringLiteral("Dev2 released")));
    // sLiving counts living test controllers; returning to its old value shows both were freed.
    EXPECT_EQ(CTestController::sLiving, before);
}

// --- connections -----------------------------------------------------------------------------------

TEST_F(DeviceRegistry, ConnectTestAllDevices_testsEveryDeviceAndSucceedsOnlyWhenAllDo) {
    struct Case {
        const char* name;
        QList<bool> answers;
        bool expected;
    };
    // Each device is tested exactly once, even after an earlier failure, and each device's Enabled
    // follows its answer. An empty registry fails, and IsReady then agrees with the result.
    const Case cases[] = {
        {"none", {}, false},
        {"one good", {true}, true},
        {"first of two fails", {false, true}, false},
        {"second of two fails", {true, false}, false},
        {"all good", {true, true, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem->Initiate();
        QList<CTestController*> devices;
        for (bool answer : c.answers) {
            devices << addController();
            devices.last()->connectAnswer = answer;
        }
        EXPECT_EQ(gDevices->ConnectTestAllDevices(), c.expected);
        for (int i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices.at(i)->connectTests, 1);
            EXPECT_EQ(devices.at(i)->Enabled(), c.answers.at(i));
        }
        EXPECT_EQ(gDevices->IsReady(), c.expected);
    }
}

TEST_F(DeviceRegistry, IsReady_needsAtLeastOneDeviceAndEveryDeviceEnabled) {
    // IsReady needs at least one device and every device enabled, the meter included; Disconnect
    // leaves a controller not enabled.
    EXPECT_FALSE(gDevices->IsReady());
    CTestController* a = addController();
    CTestMeter* m = addMeter();
    setEnabled(a, true);
    EXPECT_TRUE(gDevices->IsReady());
    m->enabled = false;
    EXPECT_FALSE(gDevices->IsReady());
    m->enabled = true;
    a->Disconnect();
    EXPECT_FALSE(gDevices->IsReady());
}

TEST_F(DeviceRegistry, CheckConnection_asksEveryDeviceInOrder) {
    addLogged();
    addLogged();
    log.clear();
    gDevices->CheckConnection();
    EXPECT_EQ(log, (QStringList{"Dev1 check", "Dev2 check"}));
}

// --- collections -----------------------------------------------------------------------------------

TEST_F(DeviceRegistry, Collections_filterByTypeEnabledStateAndTriggerClass) {
    // rz80 stays disabled. Collection 0 holds every device and collection 2 the controllers. The
    // enabled collections drop rz80. The trigger list picks both CRZ80 devices by class, enabled
    // or not, while the MT list stays empty.
    CTestController* rz80 = addController(QStringLiteral("CRZ80"));
    CTestMeter* meter = addMeter();
    CTestController* rz40 = addController(QStringLiteral("CRZ40"));
    CTestController* second80 = addController(QStringLiteral("CRZ80"));
    setEnabled(rz40, true);
    setEnabled(second80, true);
    meter->enabled = true;

    EXPECT_EQ(gDevices->GetDevicesCollection(0), (QList<IDevice*>{rz80, meter, rz40, second80}));
    EXPECT_EQ(gDevices->GetDevicesCollection(2), (QList<IDevice*>{rz80, rz40, second80}));
    EXPECT_EQ(gDevices->GetDevicesCollection(1), (QList<IDevice*>{meter}));
    EXPECT_EQ(gDevices->GetEnableDevicesCollection(0), (QList<IDevice*>{meter, rz40, second80}));
    EXPECT_EQ(gDevices->GetEnableDevicesCollection(2), (QList<IDevice*>{rz40, second80}));
    EXPECT_EQ(gDevices->GetTriggerSTsCollection(), (QList<IStageController*>{rz80, second80}));
    EXPECT_TRUE(gDevices->GetTriggerMTsCollection().isEmpty());
}

// --- axis references -------------------------------------------------------------------------------

TEST_F(DeviceRegistry, GetAxisObject_resolvesOnlyWellFormedReferencesToExistingAxes) {
    CTestController* dev1 = addController();
    addMeter(); // Dev2: not a stage controller
    // Each case names what its reference should resolve to on Dev1, and the axis and excel lookups
    // are checked separately.
    enum Expect { None, Axis1, Axis2 };
    struct Case {
        const char* id;
        Expect axis;
        Expect excel;
    };
    // A reference resolves only when its key exists, the device is a stage controller and n is 1
    // or 2; a blank after the arrow is accepted. Trailing text, a second arrow, a missing key,
    // lower case, a meter and an unknown key all give none.
    const Case cases[] = {
        {"Dev1->1", Axis1, Axis1},
        {"Dev1->2", Axis2, Axis2},
        {"Dev1-> 2", Axis2, Axis2},
        {"", None, None},
        {"Dev1", None, None},
        {"Dev1->", None, None},
        {"Dev1->x", None, None},
        {"Dev1->3", None, None},
        {"Dev1->-1", None, None},
        {"Dev1->0", None, None}, // the excel view of the controller itself: none for controllers
        {"Dev1->1->2", None, None},
        {"->1", None, None},
        {"Dev2->1", None, None},
        {"Dev3->1", None, None},
        {"dev1->1", None, None},
    };
    auto axis = [dev1](Expect e) -> CTestAxis* { return e == None ? nullptr : dev1->axis(e == Axis1 ? 1 : 2); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        IAxis* a = gDevices->GetAxisObject(QString::fromUtf8(c.id));
        IAxisExcel* x = gDevices->GetAxisExcelObject(QString::fromUtf8(c.id));
        EXPECT_EQ(a, static_cast<IAxis*>(axis(c.axis)));
        EXPECT_EQ(x, static_cast<IAxisExcel*>(axis(c.excel)));
    }
}

TEST_F(DeviceRegistry, InterfaceQueries_giveTheSameObjectOrNone) {
    CTestController* c = addController();
    IDevice* d = gDevices->GetDevice(1);
    // As<> moves between the interfaces of one object. The controller answers as stage controller
    // and serial device but not as an axis, and each query leads back to the same IDevice.
    auto* st = As<IStageController>(d);
    auto* rs = As<IRS232CDevice>(d);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(As<IDevice>(st), d);
    EXPECT_EQ(As<IDevice>(rs), d);
    EXPECT_EQ(dynamic_cast<CTestController*>(st), c);
    EXPECT_EQ(As<IAxisExcel>(d), nullptr);
    EXPECT_EQ(As<IAxis>(d), nullptr);

    // Axes(2) gives an axis that also answers as IAxisExcel, with the DevN->n id and links back to
    // its device and controller, but not as a device interface.
    IAxis* axis = st->Axes(2);
    ASSERT_NE(axis, nullptr);
    auto* excel = As<IAxisExcel>(axis);
    ASSERT_NE(excel, nullptr);
    EXPECT_EQ(As<IAxis>(excel), axis);
    EXPECT_EQ(excel->AxisID(), QStringLiteral("Dev1->2"));
    EXPECT_EQ(excel->ParentDevice(), d);
    EXPECT_EQ(axis->Parent(), st);
    EXPECT_EQ(As<IRS232CDevice>(axis), nullptr);
    EXPECT_EQ(As<IStageController>(axis), nullptr);

    IDevice* meter = addMeter();
    // A meter answers neither as stage controller nor as serial device.
    EXPECT_EQ(As<IStageController>(meter), nullptr);
    EXPECT_EQ(As<IRS232CDevice>(meter), nullptr);
}

// --- device types, icons, creation -----------------------------------------------------------------

TEST_F(DeviceRegistry, DeviceTypeList_threeControllersInOrder) {
    const auto& types = gDevices->DeviceTypes();
    // The list holds the RZ-40, RZ-60 and RZ-80 in that order with matching combo names; indexes
    // outside 0 to 2 raise VbError.
    ASSERT_EQ(types.size(), 3);
    EXPECT_EQ(types.at(0).className, QStringLiteral("CRZ40"));
    EXPECT_EQ(types.at(1).className, QStringLiteral("CUHD18"));
    EXPECT_EQ(types.at(2).className, QStringLiteral("CRZ80"));
    EXPECT_EQ(gDevices->SetDeviceNameCombo(),
              (QStringList{QStringLiteral("ポジショナコントローラ RZ-40"), QStringLiteral("ポジショナコントローラ RZ-60"),
                           QStringLiteral("ポジショナコントローラ RZ-80")}));
    // The list entries create their classes (the serial ones are test controllers here).
    EXPECT_EQ(gDevices->CreateDeviceObjectByListIndex(0)->ClassName(), QStringLiteral("CRZ40"));
    EXPECT_EQ(gDevices->CreateDeviceObjectByListIndex(2)->ClassName(), QStringLiteral("CRZ80"));
    EXPECT_THROW(gDevices->CreateDeviceObjectByListIndex(3), VbError);
    EXPECT_THROW(gDevices->CreateDeviceObjectByListIndex(-1), VbError);
    // Instruments have icons but are never created.
    EXPECT_EQ(CDevices::CreateDeviceObject(QStringLiteral("CMX06")), nullptr);
    // The empty class name likewise creates nothing.
    EXPECT_EQ(CDevices::CreateDeviceObject(QString()), nullptr);
}

TEST_F(DeviceRegistry, DeviceIconKey_byClassName) {
    const std::pair<const char*, const char*> cases[] = {
        {"CMX06", "MX600"},       {"CRZ40", "RZ40"},       {"CRZ80", "RZ80"},    {"CUHD18", "RZ60"},
        {"CMeterRS", "MeterRS"}, {"CMeterDummy", "MeterDummy"},
        {"CMeterText", "MeterRS"}, {"CMeterCommand", "MeterDummy"}, {"crz80", ""}, {"", ""}, {"CTestController", ""},
    };
    // Icon keys are matched exactly by class name. CMeterText shares MeterRS and CMeterCommand
    // shares MeterDummy; an unknown or wrongly cased name gives an empty key.
    for (const auto& [cls, icon] : cases) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(CDevices::GetDeviceIconKey(QString::fromUtf8(cls)), QString::fromUtf8(icon));
    }
}

// --- stage catalogue -------------------------------------------------------------------------------

TEST_F(DeviceRegistry, GetStagesListObject_byClassWithTheFirstSectionAsFallback) {
    // The catalogue is written in CP932 into the application folder before Initiate reads it, and
    // each Class section ends at ClassEnd.
    appDir.write(QStringLiteral("Stage.ini"), Cp932File(R"("Class","CRZ40"
"StageID","S40"
"Name","ステージ40"
"ClassEnd",""
"Class","CRZ80"
"StageID","S80"
"Name","ステージ80"
"ClassEnd",""
)"));
    gSystem->Initiate();
    ASSERT_EQ(gDevices->StagesListCount(), 2);
    CTestController* rz80 = addController(QStringLiteral("CRZ80"));
    CTestController* rz40 = addController(QStringLiteral("CRZ40"));
    CTestController* other = addController();
    struct Case {
        const char* name;
        const IDevice* device;
        const char* expectedClass;
    };
    const Case cases[] = {
        {"own section", rz80, "CRZ80"},
        {"own section, first", rz40, "CRZ40"},
        {"no section of its class", other, "CRZ40"},
        {"no device", nullptr, "CRZ40"},
    };
    // A device gets the section of its own class. A class without a section and a null device both
    // fall back to the first section, CRZ40.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStagesList* list = gDevices->GetStagesListObject(c.device);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Class(), QString::fromUtf8(c.expectedClass));
    }
}

TEST_F(DeviceRegistry, GetStagesListObject_withoutCatalogueInTheApplicationFolder_givesNone) {
    // The catalogue belongs to the application folder; one in the base folder is not read.
    baseDir.write(QStringLiteral("Stage.ini"), Cp932File("\"Class\",\"CRZ80\"\n\"ClassEnd\",\"\"\n"));
    gSystem->Initiate();
    CTestController* rz80 = addController(QStringLiteral("CRZ80"));
    // With no catalogue read, the count is zero and every lookup gives null, including the one for
    // a null device.
    EXPECT_EQ(gDevices->StagesListCount(), 0);
    EXPECT_EQ(gDevices->GetStagesListObject(rz80), nullptr);
    EXPECT_EQ(gDevices->GetStagesListObject(nullptr), nullptr);
}

// --- reading and writing the device part -----------------------------------------------------------

TEST_F(DeviceRegistry, Load_skipsAnUncreatableDeviceWithItsAxisRecords) {
    // Lines before the first Device and after a DeviceEnd are skipped. The CMX06 record is skipped
    // together with both its axis records, the unknown key is ignored, and reading stops right
    // after DevicesEnd.
    ConfigReader r = ConfigReader::fromText(QStringLiteral(R"("Unexpected","line"
"[Device]","CMX06"
"DeviceKey","Dev1"
"COMSpeed",2400
"[AxisBegin]",""
"AxisUnit","zz"
"[AxisEnd]",""
"[AxisBegin]",""
"[AxisEnd]",""
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev2"
"COMSpeed",4800
"Unknown",#TRUE#
"[AxisBegin]",""
"AxisUnit","nm"
"[AxisEnd]",""
"[DeviceEnd]",""
"Stray",1
"[DevicesEnd]",""
"After","devices"
)"));
    ASSERT_TRUE(gDevices->LoadFromFile(r));
    EXPECT_EQ(keys(), QStringList{"Dev2"});
    // Dev2 gets its own COMSpeed and axis unit, not the ones from the skipped CMX06 record.
    EXPECT_EQ(controller(QStringLiteral("Dev2"))->COMSpeed(), 4800);
    EXPECT_EQ(controller(QStringLiteral("Dev2"))->axis(1)->Unit(), QStringLiteral("nm"));
    EXPECT_FALSE(gDevices->IsDirty());
    // The registry stops right after its end line; the rest belongs to the system.
    EXPECT_EQ(r.readPair().key, QStringLiteral("After"));
}

// Skipped records vanished from the next save without a word: loading names them once.
TEST_F(DeviceRegistry, Load_uncreatableDevices_areNamedInOneWarningThatSavingDropsThem) {
    // The key reported for a skipped record is its first DeviceKey (Dev4, not Dev9), or empty when
    // it has none; a DeviceKey after DeviceEnd attaches to no record.
    const struct {
        const char* name;
        const char* text;
        QStringList kept;
        QList<CDevices::SkippedDevice> skipped;
    } cases[] = {
        {"one between two controllers",
         R"("[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[Device]","CUHD18"
"DeviceKey","Dev2"
"USBID",3
"[AxisBegin]",""
"[AxisEnd]",""
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev3"
"[DeviceEnd]",""
"[DevicesEnd]",""
)",
         {"Dev1", "Dev3"},
         {{"Dev2", "CUHD18"}}},
        {"two, one of them without its key",
         R"("[Device]","CMX06"
"DeviceKey","Dev4"
"DeviceKey","Dev9"
"[DeviceEnd]",""
"[Device]","CMeterDummy"
"[DeviceEnd]",""
"DeviceKey","Stray"
"[DevicesEnd]",""
)",
         {},
         {{"Dev4", "CMX06"}, {"", "CMeterDummy"}}},
        {"none", R"("[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[DevicesEnd]",""
)",
         {"Dev1"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem->Initiate();
        desktop.boxes.clear();
        load(c.text);
        EXPECT_EQ(keys(), c.kept);
        const auto& skipped = gDevices->SkippedDevices();
        ASSERT_EQ(skipped.size(), c.skipped.size());
        for (qsizetype i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped.at(i).key, c.skipped.at(i).key);
            EXPECT_EQ(skipped.at(i).className, c.skipped.at(i).className);
        }
        // A load that skips nothing shows no box; otherwise one warning with only an Ok button
        // lists every skipped device.
        if (c.skipped.isEmpty()) {
            EXPECT_TRUE(desktop.boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.first().text, CDevices::SkippedDevicesText(c.skipped));
        EXPECT_EQ(desktop.boxes.first().icon, IDesktop::Icon::Warning);
        EXPECT_EQ(desktop.boxes.first().buttons, IDesktop::Buttons::Ok);
    }
    // Each skipped device is one indented line of key and class, with a fixed placeholder when the
    // key is missing, between a fixed first and last line.
    EXPECT_EQ(CDevices::SkippedDevicesText({{"Dev4", "CMX06"}, {"", "CMeterDummy"}}),
              QStringLiteral("次の機器はこのプログラムでは扱えないため、読み込みませんでした。\n"
                             "  Dev4 (CMX06)\n"
                             "  (キーなし) (CMeterDummy)\n"
                             "このまま保存すると、これらの機器の設定は保存されません。"));
}

// Reading a record stops at its first failing line, and that device's ErrMsg carries the error
// number. Each case has its own number: text where a number belongs, a third axis record, or a
// number too large.
TEST_F(DeviceRegistry, Load_damagedDeviceRecord_leavesItsMessageAndTheNextDeviceIsRead) {
    struct Case {
        const char* name;
        const char* damaged; // lines inside the Dev1 record, after its key
        const char* errorNumber;
    };
    const Case cases[] = {
        {"unconvertible value", R"("COMSpeed","fast"
"COMParity","E"
"[AxisBegin]",""
"AxisUnit","zz"
"[AxisEnd]",""
)",
         "13:"},
        {"third axis record", R"("[AxisBegin]",""
"[AxisEnd]",""
"[AxisBegin]",""
"[AxisEnd]",""
"[AxisBegin]",""
"AxisUnit","zz"
"[AxisEnd]",""
"COMParity","E"
)",
         "9:"},
        {"number too large", R"("COMSpeed",99999999999
"COMParity","E"
)",
         "6:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem->Initiate();
        // The damaged lines sit between Dev1's key and its DeviceEnd, with an undamaged Dev2 after
        // them, so the test shows where reading resumes.
        const std::string text = std::string("\"[Device]\",\"CTestController\"\n\"DeviceKey\",\"Dev1\"\n") + c.damaged +
                                 "\"[DeviceEnd]\",\"\"\n\"[Device]\",\"CTestController\"\n\"DeviceKey\",\"Dev2\"\n"
                                 "\"COMSpeed\",19200\n\"[DeviceEnd]\",\"\"\n\"[DevicesEnd]\",\"\"\n";
        desktop.boxes.clear();
        load(text.c_str());
        ASSERT_EQ(keys(), (QStringList{"Dev1", "Dev2"}));
        CTestController* damaged = controller(QStringLiteral("Dev1"));
        EXPECT_TRUE(damaged->ErrMsg().contains(QString::fromUtf8(c.errorNumber))) << damaged->ErrMsg().toStdString();
        // The load says which record stopped being read, and why.
        ASSERT_EQ(desktop.boxes.size(), 1);
        // The warning names Dev1 with an empty axis label and the device's own error message.
        EXPECT_EQ(desktop.boxes.first().text,
                  RecordValues::WarningText({{QStringLiteral("Dev1"), QString(), damaged->ErrMsg()}}));
        // Lines after the point of failure are not taken by the damaged device.
        EXPECT_EQ(damaged->Parity(), QStringLiteral("N"));
        EXPECT_EQ(damaged->axis(1)->Unit(), QStringLiteral("mm"));
        EXPECT_EQ(controller(QStringLiteral("Dev2"))->COMSpeed(), 19200);
        EXPECT_EQ(controller(QStringLiteral("Dev2"))->ErrMsg(), QString());
    }
}

// Without DevicesEnd the registry reads to the end of the file. The Plan record between the two
// devices is taken as stray lines, both devices load, and the current plan is CPlanExcelStep
// rather than the CPlanXY in the text.
TEST_F(DeviceRegistry, Load_withoutDevicesEnd_readsToTheEndAndNoPlanIsLoaded) {
    const QString file = baseDir.write(QStringLiteral("noend.kvt"), Cp932File(R"("[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"[PlanEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev2"
"[DeviceEnd]",""
)"));
    ASSERT_TRUE(gSystem->LoadFromFile(file)) << gSystem->ErrMsg().toStdString();
    EXPECT_EQ(keys(), (QStringList{"Dev1", "Dev2"}));
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
}

TEST_F(DeviceRegistry, Save_writesEachDeviceAfterItsClassLineThenDevicesEnd) {
    ConfigWriter empty;
    ASSERT_TRUE(gDevices->SaveToFile(empty));
    // An empty registry writes only the end line, and every line ends with CR LF.
    EXPECT_EQ(empty.text(), QStringLiteral("\"[DevicesEnd]\",\"\"\r\n"));

    addController(QStringLiteral("CRZ40"));
    addMeter();
    ASSERT_TRUE(gDevices->IsDirty());
    ConfigWriter w;
    ASSERT_TRUE(gDevices->SaveToFile(w));
    // Saving clears the changed mark that adding set.
    EXPECT_FALSE(gDevices->IsDirty());
    const QStringList lines = w.text().split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.at(0), QStringLiteral("\"[Device]\",\"CRZ40\""));
    EXPECT_EQ(lines.at(1), QStringLiteral("\"DeviceKey\",\"Dev1\""));
    // The meter writes nothing of its own; only its class line and the end line follow.
    EXPECT_TRUE(w.text().endsWith(
        QStringLiteral("\"[DeviceEnd]\",\"\"\r\n\"[Device]\",\"CMeterDummy\"\r\n\"[DevicesEnd]\",\"\"\r\n")));
}

// Adding marks the registry changed, and a load, even one of no devices, clears the mark.
TEST_F(DeviceRegistry, AddDevice_marksTheRegistryChangedAndLoadingClearsIt) {
    EXPECT_FALSE(gDevices->IsDirty());
    addMeter();
    EXPECT_TRUE(gDevices->IsDirty());
    load("\"[DevicesEnd]\",\"\"\n");
    EXPECT_FALSE(gDevices->IsDirty());
}

} // namespace
