/*
 * Exercises CSystem and ModSystem against real files in temporary folders: reading and writing
 * kvt.ini, loading and saving configuration files, choosing the plan kind, starting from a
 * template, finding the base folder through BasePath.ini, reading UTF-8 files that begin with a
 * byte-order mark, and the configuration-file dialog. Each fixture test gets a new gSystem with
 * its own application and base folders from SystemFixture, and bare file names resolve in the base
 * folder. Failed loads are checked for their message, the current file, and which devices and plan
 * remain. The dialog tests read back what ScriptedDesktop recorded for each dialog shown.
 */
#include "SystemFixture.h"
#include "app/Cp932Codec.h"
#include "app/ModCommon.h"
#include "app/WindowFactory.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "stages/CStagesList.h"

#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CTrafficLogFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// Start of the message for a missing file; the full message appends the resolved path after the
// trailing space.
const QString kMissingFile = QStringLiteral("設定ファイルが存在しません。 ");

// A configuration of one test controller (Dev1, 19200 bps) and an index position plan.
const char* const kOneDeviceConfig = R"("[Device]","CTestController"
"DeviceKey","Dev1"
"COMSpeed",19200
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"PlanRange",4
"PlanPitch",2
"PlanOffset",0
"PlanAxis",""
"[PlanEnd]",""
)";

// Two devices and no [Plan] record.
const char* const kTwoDeviceConfig = R"("[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev2"
"[DeviceEnd]",""
"[DevicesEnd]",""
)";

class SystemSettings : public SystemFixture {
protected:
    // Writes kvt.ini into the base folder, CP932-encoded.
    void writeIni(const char* utf8) { baseDir.write(QStringLiteral("kvt.ini"), Cp932File(utf8)); }
    // A direction table holds two entries, one for each line of the same key in kvt.ini.
    static CSystem::DirectionTable table(const char* a, const char* b) {
        return {QString::fromUtf8(a), QString::fromUtf8(b)};
    }
    // The defaults are "-" for the forward buttons, "+" for the back buttons, "+" for the forward
    // keys and "-" for the back keys.
    static void expectDefaultDirections() {
        EXPECT_EQ(gSystem->DirectionButtonF, table("-", "-"));
        EXPECT_EQ(gSystem->DirectionButtonB, table("+", "+"));
        EXPECT_EQ(gSystem->DirectionKeyF, table("+", "+"));
        EXPECT_EQ(gSystem->DirectionKeyB, table("-", "-"));
    }
};

using SystemLoad = SystemFixture;
using SystemSave = SystemFixture;
using SystemTemplate = SystemFixture;

// --- kvt.ini -------------------------------------------------------------------------------------

TEST_F(SystemSettings, MissingIni_resetsEverySettingToItsDefault) {
    // Non-default values are set first, so the load below must visibly reset each one.
    gSystem->SetTemplateConfigFileName(QStringLiteral("t.kvt"));
    gSystem->SetDefaultConfigFileName(QStringLiteral("d.kvt"));
    gSystem->SetConnectTestInLoading(true);
    gSystem->DirectionButtonF = table("+", "+");
    gSystem->DirectionKeyB = table("+", "-");
    // kvt.ini belongs to the base folder: one in the application folder does not count.
    appDir.write(QStringLiteral("kvt.ini"), Cp932File("\"ConnectTestInLoading\",#TRUE#\n"));

    // With no kvt.ini in the base folder, every setting returns to its default and no
    // configuration is loaded.
    gSystem->LoadSettingFromIniFile();

    EXPECT_EQ(gSystem->TemplateConfigFileName(), QString());
    EXPECT_EQ(gSystem->DefaultConfigFileName(), QString());
    EXPECT_FALSE(gSystem->ConnectTestInLoading());
    expectDefaultDirections();
    EXPECT_EQ(gSystem->CurrentFile(), QString());
    EXPECT_EQ(gDevices->Count(), 0);
}

TEST_F(SystemSettings, IniLines_anyOrder_directionKeysFillTwoEntriesAndIgnoreTheRest) {
    // A key repeated more than twice fills its two entries and ignores the rest, so DirectionKeyF
    // is "-", "-" and its third line is dropped. A key given once sets only its first entry and
    // leaves the second at its default: DirectionButtonB becomes "-", "+". Unknown keys are
    // skipped.
    writeIni(R"("DirectionKeyF","-"
"SomethingElse",12
"DirectionButtonB","-"
"DirectionKeyF","-"
"ConnectTestInLoading",#TRUE#
"DirectionKeyF","+"
"DirectionKeyB","+"
"DefaultConfigFileName",""
"TemplateConfigFileName","C:\雛形\新規.kvt"
)");
    gSystem->LoadSettingFromIniFile();

    EXPECT_EQ(gSystem->DirectionKeyF, table("-", "-"));
    EXPECT_EQ(gSystem->DirectionButtonB, table("-", "+"));
    EXPECT_EQ(gSystem->DirectionKeyB, table("+", "-"));
    EXPECT_EQ(gSystem->DirectionButtonF, table("-", "-"));
    EXPECT_TRUE(gSystem->ConnectTestInLoading());
    // Backslashes and Japanese text in a quoted value come through as written.
    EXPECT_EQ(gSystem->TemplateConfigFileName(), QStringLiteral("C:\\雛形\\新規.kvt"));
}

TEST_F(SystemSettings, ConnectTestInLoading_acceptsAnyValueThatConvertsToBoolean) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Booleans, numbers (any non-zero number is true) and quoted texts such as "True", "false" and
    // "0" are all accepted.
    const Case cases[] = {
        {"#TRUE#", true}, {"#FALSE#", false}, {"1", true},         {"0", false},        {"-1", true},
        {"2.5", true},    {"\"0\"", false},   {"\"True\"", true},  {"\"false\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from the opposite value, so it proves that the read happened.
        gSystem->SetConnectTestInLoading(!c.expected);
        writeIni(("\"ConnectTestInLoading\"," + std::string(c.value) + "\n").c_str());
        gSystem->LoadSettingFromIniFile();
        EXPECT_EQ(gSystem->ConnectTestInLoading(), c.expected);
    }
}

TEST_F(SystemSettings, DamagedIni_keepsValuesReadBeforeTheErrorAndSkipsTheDefaultConfiguration) {
    const QString config = baseDir.write(QStringLiteral("default.kvt"), Cp932File(kOneDeviceConfig));
    // The value "maybe" cannot be converted to a boolean and stops the reading. Lines before it
    // are kept (the default file name, DirectionKeyF's first entry); lines after it are not read
    // (the template stays empty, DirectionKeyB keeps its default); and the default configuration
    // is not loaded.
    writeIni(("\"DefaultConfigFileName\",\"" + config.toStdString() + R"("
"DirectionKeyF","-"
"ConnectTestInLoading","maybe"
"TemplateConfigFileName","late.kvt"
"DirectionKeyB","+"
)")
                 .c_str());
    gSystem->LoadSettingFromIniFile();

    EXPECT_EQ(gSystem->DefaultConfigFileName(), config);
    EXPECT_EQ(gSystem->DirectionKeyF, table("-", "+"));
    EXPECT_FALSE(gSystem->ConnectTestInLoading());
    EXPECT_EQ(gSystem->TemplateConfigFileName(), QString());
    EXPECT_EQ(gSystem->DirectionKeyB, table("-", "-"));
    EXPECT_EQ(gSystem->CurrentFile(), QString());
    EXPECT_EQ(gDevices->Count(), 0);
}

TEST_F(SystemSettings, DefaultConfiguration_isLoadedOnlyWhenItExists) {
    const QString config = baseDir.write(QStringLiteral("default.kvt"), Cp932File(kOneDeviceConfig));
    struct Case {
        const char* name;
        QString defaultName;
        QString expectedCurrentFile;
    };
    // The default name may be a full path or a bare name resolved in the base folder. A missing
    // file or a folder is ignored without an error message, without marking anything changed, and
    // without devices.
    const Case cases[] = {
        {"full path", config, config},
        {"bare name in the base folder", QStringLiteral("default.kvt"), config},
        {"missing", baseDir.file(QStringLiteral("gone.kvt")), QString()},
        {"folder", baseDir.path(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Initiate between cases clears the devices and the current file left by the previous
        // case.
        gSystem->Initiate();
        writeIni(("\"DefaultConfigFileName\",\"" + c.defaultName.toStdString() + "\"\n").c_str());
        gSystem->LoadSettingFromIniFile();
        EXPECT_EQ(gSystem->CurrentFile(), c.expectedCurrentFile);
        EXPECT_EQ(gDevices->Count(), c.expectedCurrentFile.isEmpty() ? 0 : 1);
        EXPECT_FALSE(gSystem->IsDirty());
        EXPECT_EQ(gSystem->ErrMsg(), QString());
    }
}

TEST_F(SystemSettings, DefaultConfigurationThatFailsToLoad_leavesWhatWasReadAndNoCurrentFile) {
    // The second Dev1 record makes the load fail after the first Dev1 was registered, so one
    // device remains and there is no current file.
    const QString config = baseDir.write(QStringLiteral("dup.kvt"), Cp932File(R"("[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev1"
"[DeviceEnd]",""
"[DevicesEnd]",""
)"));
    writeIni(("\"DefaultConfigFileName\",\"" + config.toStdString() + "\"\n").c_str());
    gSystem->LoadSettingFromIniFile();
    EXPECT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(gSystem->CurrentFile(), QString());
}

TEST_F(SystemSettings, Terminate_writesTheElevenLinesInOrderAsCp932WithCrLf) {
    gSystem->SetTemplateConfigFileName(QStringLiteral("C:\\設定\\雛形.kvt"));
    gSystem->SetDefaultConfigFileName(QString());
    gSystem->SetConnectTestInLoading(true);
    gSystem->DirectionButtonF = table("-", "+");
    gSystem->DirectionButtonB = table("+", "-");
    gSystem->DirectionKeyF = table("+", "-");
    gSystem->DirectionKeyB = table("-", "+");
    // An old kvt.ini is replaced as a whole.
    baseDir.write(QStringLiteral("kvt.ini"), QByteArray(500, 'x'));

    // Terminate writes kvt.ini and then releases the plan and the device registry, leaving
    // gDevices null.
    gSystem->Terminate();

    // Eleven lines in a fixed order, each direction key written twice (once for each entry), and
    // the whole 500-byte file is replaced.
    EXPECT_EQ(baseDir.read(QStringLiteral("kvt.ini")), Cp932File(R"("TemplateConfigFileName","C:\設定\雛形.kvt"
"DefaultConfigFileName",""
"ConnectTestInLoading",#TRUE#
"DirectionButtonF","-"
"DirectionButtonF","+"
"DirectionButtonB","+"
"DirectionButtonB","-"
"DirectionKeyF","+"
"DirectionKeyF","-"
"DirectionKeyB","-"
"DirectionKeyB","+"
)"));
    EXPECT_EQ(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gDevices, nullptr);

    // What was written reads back the same.
    CSystem again;
    again.LoadSettingFromIniFile();
    EXPECT_EQ(again.TemplateConfigFileName(), QStringLiteral("C:\\設定\\雛形.kvt"));
    EXPECT_TRUE(again.ConnectTestInLoading());
    EXPECT_EQ(again.DirectionButtonF, table("-", "+"));
    EXPECT_EQ(again.DirectionKeyB, table("-", "+"));
}

// The RZ-60 driver library is a setting of this computer: kept in kvt.ini after the older
// program's keys, and only where one is set.
TEST_F(SystemSettings, UsbDriverPath_isWrittenLastAndReadBack) {
    // The expected tail shows that the driver line follows the last DirectionKeyB entry.
    UsbDriverLibrary::SetConfiguredPath(QStringLiteral("/opt/rz60/libdriver.so"));
    gSystem->Terminate();
    const QByteArray written = baseDir.read(QStringLiteral("kvt.ini"));
    EXPECT_TRUE(written.endsWith(Cp932File("\"DirectionKeyB\",\"-\"\n\"UsbDriverPath\",\"/opt/rz60/libdriver.so\"\n")))
        << written.toStdString();

    // The path is cleared before the read, so the check below proves the value comes from kvt.ini.
    UsbDriverLibrary::SetConfiguredPath(QString());
    CSystem again;
    again.LoadSettingFromIniFile();
    EXPECT_EQ(UsbDriverLibrary::ConfiguredPath(), QStringLiteral("/opt/rz60/libdriver.so"));

    // A kvt.ini without the key leaves no driver configured from before.
    writeIni("\"ConnectTestInLoading\",#TRUE#\n");
    // Loading a kvt.ini without the key clears the configured path.
    again.LoadSettingFromIniFile();
    EXPECT_EQ(UsbDriverLibrary::ConfiguredPath(), QString());
}

// The traffic log file is a setting of this computer too; a site that never chose one keeps
// the kvt.ini the older program reads.
TEST_F(SystemSettings, CommLogFile_isWrittenOnlyWhenSetAndReadBack) {
    // With no path set, Terminate writes no CommLogFile line.
    CTrafficLogFile::SetConfiguredPath(QString());
    gSystem->Terminate();
    EXPECT_FALSE(baseDir.read(QStringLiteral("kvt.ini")).contains("CommLogFile"));

    CTrafficLogFile::SetConfiguredPath(QStringLiteral("/var/log/trelvo/通信.log"));
    CSystem again;
    // A second CSystem terminates too, and this time writes the line at the end of the file.
    again.Terminate();
    EXPECT_TRUE(baseDir.read(QStringLiteral("kvt.ini")).endsWith(Cp932File("\"CommLogFile\",\"/var/log/trelvo/通信.log\"\n")));
    CTrafficLogFile::SetConfiguredPath(QString());
    again.LoadSettingFromIniFile();
    EXPECT_EQ(CTrafficLogFile::ConfiguredPath(), QStringLiteral("/var/log/trelvo/通信.log"));
    writeIni("\"ConnectTestInLoading\",#TRUE#\n");
    again.LoadSettingFromIniFile();
    EXPECT_EQ(CTrafficLogFile::ConfiguredPath(), QString());
}

TEST_F(SystemSettings, KvtIni_isWrittenOnlyByTerminate) {
    const QString config = baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig));
    gSystem->LoadSettingFromIniFile();
    gSystem->SetConnectTestInLoading(true);
    ASSERT_TRUE(gSystem->LoadFromFile(config));
    ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("b.kvt"))));
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
    // None of these steps writes kvt.ini in either folder: reading settings, loading, saving,
    // changing the plan, a failed template load, or deleting gSystem. Only Terminate writes it.
    EXPECT_FALSE(gSystem->LoadTemplateConfigFile());
    delete gSystem;
    gSystem = nullptr;
    EXPECT_FALSE(QFileInfo::exists(baseDir.file(QStringLiteral("kvt.ini"))));
    EXPECT_FALSE(QFileInfo::exists(appDir.file(QStringLiteral("kvt.ini"))));
}

TEST_F(SystemSettings, TerminateIntoMissingBaseFolder_ignoresTheErrorAndStillReleases) {
    addController();
    // The base folder does not exist, so writing kvt.ini fails. Terminate absorbs the failure,
    // still releases the plan and devices, and creates no folders.
    gBasePath = baseDir.file(QStringLiteral("no/such/folder"));
    EXPECT_NO_THROW(gSystem->Terminate());
    EXPECT_EQ(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gDevices, nullptr);
    EXPECT_FALSE(QFileInfo::exists(baseDir.file(QStringLiteral("no"))));
}

// --- loading ---------------------------------------------------------------------------------------

TEST_F(SystemLoad, FileName_bareNameFromBaseFolder_nameWithFolderUnchanged) {
    TempDir other;
    QDir(other.path()).mkdir(QStringLiteral("sub"));
    const QString inBase = baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig));
    const QString inOther = other.write(QStringLiteral("sub/b.kvt"), Cp932File(kTwoDeviceConfig));
    struct Case {
        QString name;
        QString expectedFile;
        int devices;
    };
    // A bare name resolves in the base folder, and a full path in any folder is used unchanged;
    // CurrentFile holds the resolved path.
    const Case cases[] = {
        {QStringLiteral("a.kvt"), inBase, 1},
        {inBase, inBase, 1},
        {inOther, inOther, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(gSystem->LoadFromFile(c.name)) << gSystem->ErrMsg().toStdString();
        EXPECT_EQ(gSystem->CurrentFile(), c.expectedFile);
        EXPECT_EQ(gDevices->Count(), c.devices);
        EXPECT_FALSE(gSystem->IsDirty());
    }
}

TEST_F(SystemLoad, EmptyOrMissingName_failsWithMessageAndKeepsThePreviousConfiguration) {
    const QString loaded = baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig));
    TempDir other;
    struct Case {
        QString name;
        QString expectedMessage;
    };
    // An empty name gets its own message. A missing name, in the base folder or elsewhere, or a
    // folder path gets the missing-file message with the resolved path.
    const Case cases[] = {
        {QString(), QStringLiteral("設定ファイル名を指定してください。")},
        {QStringLiteral("nothere.kvt"), kMissingFile + ModCommon::JoinPath(baseDir.path(), QStringLiteral("nothere.kvt"))},
        {other.file(QStringLiteral("x.kvt")), kMissingFile + other.file(QStringLiteral("x.kvt"))},
        {other.path(), kMissingFile + other.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The good file is reloaded before each case, so a failed load can be checked against a
        // known file, device count and plan object.
        ASSERT_TRUE(gSystem->LoadFromFile(loaded));
        IPlan* plan = gSystem->GetCurrentPlan();
        EXPECT_FALSE(gSystem->LoadFromFile(c.name));
        EXPECT_EQ(gSystem->ErrMsg(), c.expectedMessage);
        EXPECT_EQ(gSystem->CurrentFile(), loaded);
        EXPECT_EQ(gDevices->Count(), 1);
        EXPECT_EQ(gSystem->GetCurrentPlan(), plan);
    }
}

TEST_F(SystemLoad, ReplacesThePreviousConfigurationAsAWhole) {
    // Three existing devices and an XY plan are all replaced by the load, not merged with it.
    addController();
    addController();
    addController();
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    ASSERT_TRUE(gSystem->LoadFromFile(baseDir.write(QStringLiteral("a.kvt"), Cp932File(R"("[Device]","CTestController"
"DeviceKey","Dev4"
"[DeviceEnd]",""
"[DevicesEnd]",""
)"))));
    ASSERT_EQ(gDevices->Count(), 1);
    // The loaded key Dev4 is kept and not renumbered; GetDevice with a number counts from 1.
    EXPECT_EQ(gDevices->GetDevice(1)->Key(), QStringLiteral("Dev4"));
    // No [Plan] line: the fresh instruction-book plan of a new configuration.
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
    EXPECT_FALSE(gSystem->IsDirty());
}

TEST_F(SystemLoad, DuplicateDeviceKey_failsAndKeepsWhatWasRead) {
    const QString file = baseDir.write(QStringLiteral("dup.kvt"), Cp932File(R"("[Device]","CTestController"
"DeviceKey","Dev1"
"COMSpeed",4800
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev1"
"COMSpeed",2400
"[DeviceEnd]",""
"[Device]","CTestController"
"DeviceKey","Dev2"
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"[PlanEnd]",""
)"));
    // A good configuration is loaded first, so the test can show what the failing load leaves
    // behind.
    ASSERT_TRUE(gSystem->LoadFromFile(baseDir.write(QStringLiteral("ok.kvt"), Cp932File(kTwoDeviceConfig))));

    EXPECT_FALSE(gSystem->LoadFromFile(file));
    // ErrMsg names the place and error 457 for the duplicate key.
    EXPECT_TRUE(gSystem->ErrMsg().startsWith(QStringLiteral("[CSystem_LoadFromFile] 457:"))) << gSystem->ErrMsg().toStdString();
    // The failed load has already replaced the previous configuration. Only the first Dev1 (4800
    // bps) remains; Dev2 is not created and the plan is the new-configuration default instead of
    // CPlanXY.
    ASSERT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->COMSpeed(), 4800);
    EXPECT_EQ(gSystem->CurrentFile(), QString());
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
}

TEST_F(SystemLoad, FileCutShortInsideADeviceRecord_loadsWhatWasRead) {
    // The file stops in the middle of an axis block, with no closing markers and no final line
    // end.
    const QString file = baseDir.write(QStringLiteral("cut.kvt"), Cp932File(R"("[Device]","CTestController"
"DeviceKey","Dev1"
"COMSpeed",4800
"[AxisBegin]",""
"AxisUnit","nm")"));
    // A file cut short loads successfully with what it contained and becomes the current file.
    ASSERT_TRUE(gSystem->LoadFromFile(file)) << gSystem->ErrMsg().toStdString();
    ASSERT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->COMSpeed(), 4800);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->axis(1)->Unit(), QStringLiteral("nm"));
    EXPECT_EQ(gSystem->CurrentFile(), file);
}

// --- plan kind -------------------------------------------------------------------------------------

TEST_F(SystemLoad, ChoosingThePlanKind_alwaysGivesANewEmptyPlanAndMarksTheConfigurationChanged) {
    ASSERT_TRUE(gSystem->LoadFromFile(baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig))));
    auto* xy = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(xy, nullptr);
    // AxisID keeps the text of the axis reference as it was read.
    ASSERT_EQ(xy->AxisID(0), QStringLiteral("Dev1->1"));
    ASSERT_FALSE(gSystem->IsDirty());

    // Choosing the same class again still replaces the plan with a new object that has no axes and
    // a zero range. The new plan is itself unchanged, but the system is marked changed.
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    auto* fresh = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, xy);
    EXPECT_EQ(fresh->AxisID(0), QString());
    EXPECT_EQ(fresh->Range(0), 0.0);
    EXPECT_FALSE(fresh->IsDirty());
    EXPECT_TRUE(gSystem->IsDirty());

    // An unknown class name leaves no plan at all and still marks the configuration changed.
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanManual"));
    EXPECT_EQ(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_TRUE(gSystem->IsDirty());
}

TEST_F(SystemLoad, CreateCurrentPlanForm_asksTheFactoryForTheCurrentPlansWindow) {
    // With no window creator registered for the plan's class, nothing is created.
    EXPECT_EQ(gSystem->CreateCurrentPlanForm(), nullptr); // nothing registered

    QStringList asked;
    // The creator records the class of the plan it receives and whether that plan is the current
    // one.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanXY"), [&asked](IPlan* p) -> QWidget* {
        asked << p->ClassName() + (p == gSystem->GetCurrentPlan() ? QStringLiteral(" current") : QString());
        return nullptr;
    });
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    gSystem->CreateCurrentPlanForm();
    // An empty class name leaves no plan, so the factory is not asked.
    gSystem->SetCurrentPlanByClassName(QString());
    EXPECT_EQ(gSystem->CreateCurrentPlanForm(), nullptr);
    // Registering an empty creator removes it, so later tests find none.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanXY"), {});

    // Exactly one call was made, for the CPlanXY plan that was current.
    EXPECT_EQ(asked, QStringList{QStringLiteral("CPlanXY current")});
}

TEST_F(SystemLoad, IsDirty_followsRegistryDevicesAxesPlanAndPlanKind) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Each change to a freshly loaded configuration marks it changed. Saving clears the mark and
    // makes the saved file current, and reloading that file is unchanged again.
    const Case cases[] = {
        {"device added", [] { gDevices->AddDevice(std::make_unique<CTestController>()); }},
        {"device deleted", [] { gDevices->DeleteDevice(QStringLiteral("Dev1")); }},
        {"device setting", [] { gDevices->GetDevice(1)->SetPortNumber(4); }},
        {"axis setting",
         [] { As<IStageController>(gDevices->GetDevice(1))->Axes(2)->SetStageID(QStringLiteral("ST")); }},
        {"plan setting", [] { dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan())->SetStepStop(true); }},
        {"plan kind", [] { gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep")); }},
    };
    const QString file = baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig));
    const QString saved = baseDir.file(QStringLiteral("saved.kvt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gSystem->LoadFromFile(file));
        ASSERT_FALSE(gSystem->IsDirty());
        c.change();
        EXPECT_TRUE(gSystem->IsDirty());
        ASSERT_TRUE(gSystem->SaveToFile(saved)) << gSystem->ErrMsg().toStdString();
        EXPECT_FALSE(gSystem->IsDirty());
        EXPECT_EQ(gSystem->CurrentFile(), saved);
        ASSERT_TRUE(gSystem->LoadFromFile(saved));
        EXPECT_FALSE(gSystem->IsDirty());
    }
}

// --- saving ----------------------------------------------------------------------------------------

TEST_F(SystemSave, WritesDevicesEndThenThePlanRecord) {
    struct Case {
        const char* name;
        const char* planClass;
        const char* expected;
    };
    // The instruction-book plan writes its file name, while a class with no plan writes no [Plan]
    // record, so the file ends at [DevicesEnd]. The file starts at [DevicesEnd] because Initiate
    // leaves no devices.
    const Case cases[] = {
        {"instruction-book plan", "CPlanExcelStep", R"("[DevicesEnd]",""
"[Plan]","CPlanExcelStep"
"PlanSijiFileName","C:\指示\座標指示.XLS"
"[PlanEnd]",""
)"},
        {"no plan", "CPlanManual", R"("[DevicesEnd]",""
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Initiate makes the instruction-book plan current, which the cast below relies on.
        gSystem->Initiate();
        dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan())->SetSijiFileName(QStringLiteral("C:\\指示\\座標指示.XLS"));
        // In the no-plan case the plan is replaced after its name was set, so the name is not
        // written.
        if (QLatin1String(c.planClass) != QLatin1String("CPlanExcelStep"))
            gSystem->SetCurrentPlanByClassName(QString::fromUtf8(c.planClass));
        const QString file = baseDir.file(QStringLiteral("out.kvt"));
        ASSERT_TRUE(gSystem->SaveToFile(file)) << gSystem->ErrMsg().toStdString();
        EXPECT_EQ(baseDir.read(file), Cp932File(c.expected));
    }
}

TEST_F(SystemSave, DeviceRecordsComeFirstInRegistryOrder) {
    // The first two controllers get Dev1 and Dev2. Deleting Dev1 frees that key, and the CRZ40
    // added afterwards takes it but sits last in the registry.
    addController();
    addController(QStringLiteral("CRZ80"));
    gDevices->DeleteDevice(QStringLiteral("Dev1"));
    addController(QStringLiteral("CRZ40")); // takes the free key Dev1, at the end
    const QString file = baseDir.file(QStringLiteral("out.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(file));
    const QString text = Cp932Codec::decode(baseDir.read(file));
    // The save follows registry order, not key order: Dev2 first, then Dev1, and the device
    // records end just before the plan record.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"[Device]\",\"CRZ80\"\r\n\"DeviceKey\",\"Dev2\"\r\n")));
    const qsizetype second = text.indexOf(QStringLiteral("\"[Device]\",\"CRZ40\"\r\n\"DeviceKey\",\"Dev1\"\r\n"));
    const qsizetype end = text.indexOf(QStringLiteral("\"[DeviceEnd]\",\"\"\r\n\"[DevicesEnd]\",\"\"\r\n\"[Plan]\""));
    EXPECT_GT(second, 0);
    EXPECT_GT(end, second);
    EXPECT_EQ(text.count(QStringLiteral("\"[Device]\"")), 2);
}

// --- "new" -----------------------------------------------------------------------------------------

TEST_F(SystemTemplate, EmptyTemplateName_givesAnEmptyConfiguration) {
    ASSERT_TRUE(gSystem->LoadFromFile(baseDir.write(QStringLiteral("a.kvt"), Cp932File(kOneDeviceConfig))));
    gSystem->SetTemplateConfigFileName(QString());
    // An empty template name returns false but still leaves a new empty configuration with the
    // default plan, no current file and nothing marked changed.
    EXPECT_FALSE(gSystem->LoadTemplateConfigFile());
    EXPECT_EQ(gDevices->Count(), 0);
    EXPECT_EQ(gSystem->CurrentFile(), QString());
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
    EXPECT_FALSE(gSystem->IsDirty());
}

TEST_F(SystemTemplate, LoadableTemplate_givesItsDevicesAndPlanWithoutACurrentFile) {
    const QString tpl = baseDir.write(QStringLiteral("template.kvt"), Cp932File(kOneDeviceConfig));
    ASSERT_TRUE(gSystem->LoadFromFile(baseDir.write(QStringLiteral("b.kvt"), Cp932File(kTwoDeviceConfig))));
    gSystem->SetTemplateConfigFileName(QStringLiteral("template.kvt"));
    // The template's devices and plan are loaded without a current file, so a later save must ask
    // for a name; the template file itself is left in place.
    ASSERT_TRUE(gSystem->LoadTemplateConfigFile()) << gSystem->ErrMsg().toStdString();
    EXPECT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->COMSpeed(), 19200);
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanXY"));
    EXPECT_EQ(gSystem->CurrentFile(), QString());
    EXPECT_FALSE(gSystem->IsDirty());
    EXPECT_TRUE(QFileInfo::exists(tpl));
}

TEST_F(SystemTemplate, MissingTemplate_failsAndKeepsThePreviousConfiguration) {
    const QString loaded = baseDir.write(QStringLiteral("b.kvt"), Cp932File(kTwoDeviceConfig));
    ASSERT_TRUE(gSystem->LoadFromFile(loaded));
    gSystem->SetTemplateConfigFileName(baseDir.file(QStringLiteral("gone.kvt")));
    // A missing template fails with the missing-file message and keeps the previous configuration
    // and current file.
    EXPECT_FALSE(gSystem->LoadTemplateConfigFile());
    EXPECT_EQ(gSystem->ErrMsg(), kMissingFile + baseDir.file(QStringLiteral("gone.kvt")));
    EXPECT_EQ(gDevices->Count(), 2);
    EXPECT_EQ(gSystem->CurrentFile(), loaded);
}

// --- base path -------------------------------------------------------------------------------------

class SystemBasePath : public ::testing::Test {
protected:
    // Only the application path is set, because ReadBasePath needs no CSystem.
    void SetUp() override { ModSystem::SetAppPath(app.path()); }
    void TearDown() override { ModSystem::SetAppPath(QString()); }
    TempDir app;
    TempDir data;
};

TEST_F(SystemBasePath, ReadBasePath_followsTheBasePathFileRules) {
    QDir(data.path()).mkdir(QStringLiteral("work"));
    QDir(data.path()).mkdir(QStringLiteral("基準フォルダ"));
    const QString work = data.file(QStringLiteral("work"));
    const QString japanese = data.file(QStringLiteral("基準フォルダ"));
    const QString appPath = app.path();
    struct Case {
        const char* name;
        bool haveFile;
        QString content;
        QString expected;
    };
    // ReadBasePath takes the first field of BasePath.ini in the application folder, quoted or not,
    // decodes it from CP932, and drops a trailing separator except on the root. With no file, or a
    // folder that does not exist, it returns the application folder; an empty file gives an empty
    // path.
    const Case cases[] = {
        {"no BasePath.ini", false, QString(), appPath},
        {"quoted folder", true, QLatin1Char('"') + work + QStringLiteral("\"\n"), work},
        {"bare folder", true, work + QStringLiteral("\n"), work},
        {"trailing separator removed", true, QLatin1Char('"') + work + QStringLiteral("/\"\n"), work},
        {"root keeps its separator", true, QStringLiteral("\"/\"\n"), QStringLiteral("/")},
        {"only the first field counts", true, QLatin1Char('"') + work + QStringLiteral("\",\"/\"\n"), work},
        {"CP932 folder name", true, QLatin1Char('"') + japanese + QStringLiteral("\"\n"), japanese},
        {"folder does not exist", true, QLatin1Char('"') + data.file(QStringLiteral("nope")) + QStringLiteral("\"\n"),
         appPath},
        {"empty file", true, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed, so the "no BasePath.ini" case holds whatever the
        // order.
        QFile::remove(app.file(QStringLiteral("BasePath.ini")));
        if (c.haveFile) app.write(QStringLiteral("BasePath.ini"), Cp932File(c.content.toUtf8().constData()));
        EXPECT_EQ(ModSystem::ReadBasePath(), c.expected);
    }
}

// An installed program's BasePath.ini names a folder in each user's home: "~/" is that user's
// home, and the folder is made on the first start so that kvt.ini has somewhere to go (else it
// would fall back to the read-only application folder and the settings would be lost).
TEST_F(SystemBasePath, ReadBasePath_homeFolderIsTheUsersAndMadeWhenMissing) {
    // HOME is pointed at the temporary folder and restored at the end of the test.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", data.path().toUtf8());
    QDir(data.path()).mkpath(QStringLiteral("kept/there"));
    struct Case {
        const char* name;
        QString content;
        QString expected;
        bool made;
    };
    // "~" alone and a "~/" prefix expand to HOME, and a missing folder under HOME is created.
    // "~nobody" is not expanded; no such folder exists, so the application folder is returned.
    const Case cases[] = {
        {"existing folder", QStringLiteral("\"~/kept/there\"\n"), data.file(QStringLiteral("kept/there")), false},
        {"missing folder made", QStringLiteral("\"~/.local/share/Trelvo\"\n"),
         data.file(QStringLiteral(".local/share/Trelvo")), true},
        {"trailing separator removed", QStringLiteral("~/kept/\n"), data.file(QStringLiteral("kept")), false},
        {"the home itself", QStringLiteral("\"~\"\n"), data.path(), false},
        // Another user's home is not looked up: no such folder, so the application folder.
        {"~user is not expanded", QStringLiteral("\"~nobody/x\"\n"), app.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Records whether the folder existed beforehand, so each case proves whether ReadBasePath
        // created it.
        const bool before = QFileInfo(c.expected).isDir();
        app.write(QStringLiteral("BasePath.ini"), Cp932File(c.content.toUtf8().constData()));
        EXPECT_EQ(ModSystem::ReadBasePath(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
        EXPECT_EQ(!before, c.made);
    }
    EXPECT_FALSE(QFileInfo::exists(app.file(QStringLiteral("~nobody")))) << "nothing made in the application folder";
    qputenv("HOME", savedHome);
}

// --- files saved as UTF-8 --------------------------------------------------------------------------

using SystemUtf8Files = SystemFixture;

// Every file of the line format may come from an editor that saved it as UTF-8 with a byte-order
// mark: each loads in full (its first line included) with its Japanese text intact.
TEST_F(SystemUtf8Files, ByteOrderMark_everyFileLoadsAsUtf8) {
    // Prefixes the UTF-8 byte-order mark to the encoded text.
    const auto utf8 = [](const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); };
    const QString folder = baseDir.file(QStringLiteral("基準①"));
    ASSERT_TRUE(QDir().mkpath(folder));
    appDir.write(QStringLiteral("BasePath.ini"), utf8(QLatin1Char('"') + folder + QStringLiteral("\"\r\n")));
    // Stage.ini goes in the application folder, while kvt.ini and the configuration file go in the
    // base folder named by BasePath.ini.
    appDir.write(QStringLiteral("Stage.ini"), utf8(QStringLiteral("\"Class\",\"CTestController\"\r\n"
                                                                  "\"StageID\",\"XA05A\"\r\n"
                                                                  "\"ShortName\",\"自動ステージ XA05A\"\r\n"
                                                                  "\"Unit\",\"ｍｍ\"\r\n")));
    const QString config = QStringLiteral("設定①.kvt");
    {
        QFile ini(folder + QStringLiteral("/kvt.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(utf8(QStringLiteral("\"DefaultConfigFileName\",\"%1\"\r\n\"DirectionKeyF\",\"-\"\r\n").arg(config)));
    }
    {
        QFile kvt(folder + QLatin1Char('/') + config);
        ASSERT_TRUE(kvt.open(QIODevice::WriteOnly));
        kvt.write(utf8(QStringLiteral("\"[Device]\",\"CTestController\"\r\n\"DeviceKey\",\"Dev1\"\r\n"
                                      "\"[AxisBegin]\",\"\"\r\n\"AxisUnit\",\"ｍｍ\"\r\n\"[AxisEnd]\",\"\"\r\n"
                                      "\"[DeviceEnd]\",\"\"\r\n"
                                      "\"[Device]\",\"CTestController\"\r\n\"DeviceKey\",\"Dev2\"\r\n\"[DeviceEnd]\",\"\"\r\n"
                                      "\"[DevicesEnd]\",\"\"\r\n")));
    }

    EXPECT_EQ(ModSystem::ReadBasePath(), folder) << "BasePath.ini";
    gBasePath = ModSystem::ReadBasePath();
    // After Initiate, the stages list holds the entries of Stage.ini.
    gSystem->Initiate();
    const CStagesList* stages = gDevices->GetStagesListObject(nullptr);
    ASSERT_NE(stages, nullptr) << "Stage.ini";
    EXPECT_EQ(stages->Class(), QStringLiteral("CTestController"));
    EXPECT_EQ(stages->GetStageNameByStageID(QStringLiteral("XA05A")), QStringLiteral("自動ステージ XA05A"));

    // Reading kvt.ini also loads the default configuration it names, from the base folder.
    gSystem->LoadSettingFromIniFile();
    EXPECT_EQ(gSystem->DefaultConfigFileName(), config) << "kvt.ini";
    EXPECT_EQ(gSystem->DirectionKeyF[0], QStringLiteral("-"));
    EXPECT_EQ(gSystem->CurrentFile(), folder + QLatin1Char('/') + config) << gSystem->ErrMsg().toStdString();
    // Two devices means the first device record, which comes right after the byte-order mark, was
    // read.
    ASSERT_EQ(gDevices->Count(), 2) << "the first device of the configuration";
    ASSERT_NE(controller(QStringLiteral("Dev1")), nullptr);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->axis(1)->Unit(), QStringLiteral("ｍｍ"));

    // Saving writes CP932 as always.
    const QString saved = baseDir.file(QStringLiteral("saved.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(saved)) << gSystem->ErrMsg().toStdString();
    const QByteArray bytes = baseDir.read(saved);
    // Saved files carry no byte-order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\"AxisUnit\",\"\x82\x8d\x82\x8d\"\r\n")) << "ｍｍ in CP932";
}

// --- configuration-file dialog ---------------------------------------------------------------------

using SystemConfigDialog = SystemFixture;

TEST_F(SystemConfigDialog, Modes_setTitleFlagsAndDefaultExtension) {
    struct Case {
        int mode;
        const char* title;
        bool save;
        bool fileMustExist;
        bool pathMustExist;
        const char* defaultExt;
    };
    // Mode 1 is the save dialog, with kvt as its default extension and only the path required to
    // exist. Every other mode opens an existing file; mode 2 and unknown modes are titled as a
    // selection.
    const Case cases[] = {
        {1, "設定ファイルを保存", true, false, true, "kvt"},
        {0, "設定ファイルを開く", false, true, false, ""},
        {2, "設定ファイルを選択", false, true, false, ""},
        {7, "設定ファイルを選択", false, true, false, ""},
    };
    // One dialog control for all: the default extension of the save mode must not stay behind.
    IDesktop::FileDialog dlg;
    // The same dlg object is reused for every case, so the empty extension expected after the save
    // case proves that it is reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        desktop.fileAnswers.enqueue(baseDir.file(QStringLiteral("chosen.kvt")));
        // The queued answer comes back as the chosen name.
        EXPECT_EQ(ModSystem::GetConfigFileName(dlg, c.mode), baseDir.file(QStringLiteral("chosen.kvt")));
        const IDesktop::FileDialog& shown = desktop.dialogs.last();
        EXPECT_EQ(shown.title, QString::fromUtf8(c.title));
        // The filter is given as description|pattern, with its first entry selected.
        EXPECT_EQ(shown.filter, QStringLiteral("設定ファイル (*.kvt)|*.kvt"));
        EXPECT_EQ(shown.filterIndex, 1);
        EXPECT_EQ(shown.save, c.save);
        EXPECT_EQ(shown.fileMustExist, c.fileMustExist);
        EXPECT_EQ(shown.pathMustExist, c.pathMustExist);
        EXPECT_EQ(shown.defaultExt, QString::fromUtf8(c.defaultExt));
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(SystemConfigDialog, InitialFolder_isTheFolderOfTheCurrentFile) {
    IDesktop::FileDialog dlg;
    // With no current file, the dialog opens with no initial folder.
    ModSystem::GetConfigFileName(dlg, 0);
    EXPECT_EQ(desktop.dialogs.last().initDir, QString());

    QDir(baseDir.path()).mkdir(QStringLiteral("sub"));
    // After saving into sub, the folder of the current file becomes the dialog's initial folder.
    ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("sub/c.kvt"))));
    ModSystem::GetConfigFileName(dlg, 1);
    EXPECT_EQ(desktop.dialogs.last().initDir, baseDir.file(QStringLiteral("sub")));
}

TEST_F(SystemConfigDialog, Cancel_returnsEmptyAndTheFileNameStaysForTheNextCall) {
    IDesktop::FileDialog dlg;
    const QString first = baseDir.file(QStringLiteral("first.kvt"));
    desktop.fileAnswers.enqueue(first);
    // An empty answer stands for Cancel.
    desktop.fileAnswers.enqueue(QString());
    EXPECT_EQ(ModSystem::GetConfigFileName(dlg, 0), first);
    // Cancel returns an empty name.
    EXPECT_EQ(ModSystem::GetConfigFileName(dlg, 1), QString());
    ModSystem::GetConfigFileName(dlg, 2);
    ASSERT_EQ(desktop.dialogs.size(), 3);
    // The dialog shows the name last chosen: empty the first time, then first both after it was
    // chosen and after the Cancel, which does not clear it. Cancelling also leaves the current
    // file unset.
    EXPECT_EQ(desktop.dialogs.at(0).fileName, QString());
    EXPECT_EQ(desktop.dialogs.at(1).fileName, first);
    EXPECT_EQ(desktop.dialogs.at(2).fileName, first);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_EQ(gSystem->CurrentFile(), QString());
}

} // namespace
