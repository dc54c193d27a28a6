/*
 * Loads a configuration written in the older program's format (CP932 text, CR LF line ends,
 * time-outs as times of day, a device record of a class this system cannot create) through gSystem
 * and checks the devices, axes and plan that result. It also checks that saving writes the same
 * format back, that a second save repeats the bytes, and that a file whose CRs were stripped still
 * loads. Each test writes its file into the fixture's baseDir, loads it by bare name or full path,
 * and then inspects gDevices and the current plan. The last test registers an instrument class for
 * its own duration and restores the class table when it ends.
 */
#include "SystemFixture.h"
#include "app/Cp932Codec.h"
#include "cli/CCliSession.h"
#include "devices/DeviceClassTable.h"
#include "meters/CMeterText.h"
#include "plans/CPlanXY.h"

#include <gtest/gtest.h>

#include <QTextStream>

namespace {

// A configuration as the older program writes it: CP932, CR LF, the CR LF delimiter spanning two
// lines, time-outs as times of day, real numbers without their leading zero, units in full-width
// letters, and between the two serial controllers the record of an instrument this system does not
// create, axis records included.
const char* const kLegacyFile = R"("[Device]","CRZ80"
"DeviceKey","Dev1"
"Delimiter","
"
"CommandTimeOut",#00:00:01#
"COMPortNo",3
"COMSpeed",9600
"COMParity","N"
"COMDatabit",8
"COMStopbit",1
"COMHandshaking",2
"[AxisBegin]",""
"AxisSlow",500
"AxisFast",5000
"AxisRate",200
"AxisSlow",100
"AxisFast",1000
"AxisRate",100
"AxisSlow",250
"AxisFast",2500
"AxisRate",150
"AxisSlow",300
"AxisFast",3000
"AxisRate",160
"AxisSlow",400
"AxisFast",4000
"AxisRate",170
"AxisSlow",800
"AxisFast",20000
"AxisRate",300
"AxisReverseOrigin",#FALSE#
"AxisStepPerPulse",.001
"AxisUnit","ｍｍ"
"AxisBlockMoveSize",1000
"AxisStageID","SG-20X"
"[AxisEnd]",""
"[AxisBegin]",""
"AxisReverseOrigin",#TRUE#
"AxisStepPerPulse",1E-02
"AxisUnit","μｍ"
"AxisBlockMoveSize",250
"[AxisEnd]",""
"AxisStopTimeOut",#00:01:00#
"[DeviceEnd]",""
"[Device]","CMX06"
"DeviceKey","Dev9"
"COMPortNo",4
"[AxisBegin]",""
"AxisUnit","ｍｍ"
"AxisStepPerPulse",.5
"[AxisEnd]",""
"[AxisBegin]",""
"[AxisEnd]",""
"[DeviceEnd]",""
"[Device]","CRZ40"
"DeviceKey","Dev2"
"Delimiter","
"
"CommandTimeOut",#00:00:03#
"COMPortNo",5
"COMSpeed",19200
"COMParity","E"
"COMDatabit",7
"COMStopbit",1.5
"COMHandshaking",0
"[AxisBegin]",""
"AxisStepPerPulse",.0005
"AxisUnit","ｍｍ"
"AxisStageID","回転ステージ"
"[AxisEnd]",""
"[AxisBegin]",""
"AxisStepPerPulse",2.5E-03
"AxisUnit","μｍ"
"[AxisEnd]",""
"AxisStopTimeOut",#00:02:30#
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"PlanRange",10
"PlanPitch",.5
"PlanOffset",-1.25
"PlanAxis","Dev2->2"
"PlanRange",4
"PlanPitch",2
"PlanOffset",0
"PlanStepStop",#TRUE#
"PlanStepStopWait",200
"PlanTriggerOUT1Type",1
"PlanTriggerWidth",20
"PlanTriggerAfterWait",150
"PlanOUT1Width",100
"[PlanEnd]",""
)";

// Adds two helpers to SystemFixture: a text dump of the whole loaded state, and CP932 encoding for
// comparisons made on bytes.
class LegacyConfig : public SystemFixture {
protected:
    // Runs the CLI "info" command into string-backed streams and returns what it printed. It
    // expects the command to succeed and to write no error text, so comparing two calls compares
    // the whole loaded state as text.
    static QString info() {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        CCliSession session(out, err);
        EXPECT_TRUE(session.run(QStringLiteral("info")));
        // QTextStream buffers its output, so without this flush outText could lack the tail of the
        // dump.
        out.flush();
        EXPECT_EQ(errText, QString());
        return outText;
    }
    // Encodes text to CP932 so that patterns can be searched in saved bytes; if encoding fails,
    // the test fails.
    static QByteArray cp932(const QString& text) {
        QByteArray bytes;
        EXPECT_TRUE(Cp932Codec::encode(text, &bytes));
        return bytes;
    }
};

TEST_F(LegacyConfig, OlderProgramsFile_loadsWithKeysAndValuesIntact) {
    // write returns the full path. CurrentFile must equal it even though the load below is given
    // only the bare name, which is resolved in the base folder.
    const QString file = baseDir.write(QStringLiteral("legacy.kvt"), Cp932File(kLegacyFile));
    // On failure, ErrMsg is streamed into the assertion so the report shows why the load stopped.
    ASSERT_TRUE(gSystem->LoadFromFile(QStringLiteral("legacy.kvt"))) << gSystem->ErrMsg().toStdString();
    EXPECT_EQ(gSystem->CurrentFile(), file);
    // A configuration that has just been loaded is not marked changed.
    EXPECT_FALSE(gSystem->IsDirty());

    // The file holds three device records but only two devices are created: the CMX06 record with
    // key Dev9 is passed over and not registered.
    ASSERT_EQ(gDevices->Count(), 2);
    EXPECT_EQ(gDevices->GetDevice(QStringLiteral("Dev9")), nullptr);
    CTestController* rz80 = controller(QStringLiteral("Dev1"));
    CTestController* rz40 = controller(QStringLiteral("Dev2"));
    ASSERT_NE(rz80, nullptr);
    ASSERT_NE(rz40, nullptr);
    // Registry positions are 1-based and follow the file order of the devices that were created,
    // so Dev2 is second even though the Dev9 record stood between the two.
    EXPECT_EQ(gDevices->GetDevice(1), rz80);
    EXPECT_EQ(gDevices->GetDevice(2), rz40);
    EXPECT_EQ(rz80->ClassName(), QStringLiteral("CRZ80"));
    EXPECT_EQ(rz40->ClassName(), QStringLiteral("CRZ40"));
    EXPECT_EQ(rz80->ErrMsg(), QString());
    EXPECT_EQ(rz40->ErrMsg(), QString());

    // The delimiter value whose quotes enclose a line break reads back as CR LF.
    EXPECT_EQ(rz80->Delimiter(), QStringLiteral("\r\n"));
    // Times of day become seconds: #00:00:01# is 1, #00:01:00# is 60, and Dev2's #00:02:30# below
    // is 2×60+30 = 150.
    EXPECT_EQ(rz80->TimeOut(), 1);
    EXPECT_EQ(rz80->StopTimeOut(), 60);
    EXPECT_EQ(rz80->GetPortNumber(), 3);
    EXPECT_EQ(rz80->COMSpeed(), 9600);
    EXPECT_EQ(rz80->Parity(), QStringLiteral("N"));
    EXPECT_EQ(rz80->Databit(), 8);
    // The stop bit is read as a real number: 1 for the CRZ80 and 1.5 for the CRZ40.
    EXPECT_EQ(rz80->Stopbit(), 1.0);
    EXPECT_EQ(rz80->Handshaking(), 2);

    EXPECT_EQ(rz40->Delimiter(), QStringLiteral("\r\n"));
    EXPECT_EQ(rz40->TimeOut(), 3);
    EXPECT_EQ(rz40->StopTimeOut(), 150);
    EXPECT_EQ(rz40->GetPortNumber(), 5);
    EXPECT_EQ(rz40->COMSpeed(), 19200);
    EXPECT_EQ(rz40->Parity(), QStringLiteral("E"));
    EXPECT_EQ(rz40->Databit(), 7);
    EXPECT_EQ(rz40->Stopbit(), 1.5);
    EXPECT_EQ(rz40->Handshaking(), 0);

    // axis(1) is the device's first [AxisBegin] block; an axis gets only the keys of its own
    // block.
    CTestAxis* x80 = rz80->axis(1);
    EXPECT_EQ(x80->Unit(), QStringLiteral("ｍｍ"));
    // ".001" has no leading zero and still reads as 0.001; later, "1E-02" reads as 0.01 and
    // "2.5E-03" as 0.0025.
    EXPECT_EQ(x80->StepPerPulse(), 0.001);
    EXPECT_EQ(x80->StageID(), QStringLiteral("SG-20X"));
    EXPECT_FALSE(x80->ReverseOrigin());
    EXPECT_EQ(x80->BlockMoveSize(), 1000);
    // Speed levels are numbered from 0 in the file order of the AxisSlow/AxisFast/AxisRate
    // triples: level 0 is the first triple (500, 5000, 200) and level 5 is the sixth (800, 20000,
    // 300).
    qint32 s = 0, f = 0, r = 0;
    x80->GetSpeedLevelData(0, s, f, r);
    EXPECT_EQ((std::array<qint32, 3>{s, f, r}), (std::array<qint32, 3>{500, 5000, 200}));
    x80->GetSpeedLevelData(5, s, f, r);
    EXPECT_EQ((std::array<qint32, 3>{s, f, r}), (std::array<qint32, 3>{800, 20000, 300}));
    // The second CRZ80 axis has only four keys. Its full-width unit and #TRUE# come through
    // unchanged.
    EXPECT_EQ(rz80->axis(2)->Unit(), QStringLiteral("μｍ"));
    EXPECT_EQ(rz80->axis(2)->StepPerPulse(), 0.01);
    EXPECT_TRUE(rz80->axis(2)->ReverseOrigin());
    // Japanese text in a quoted value is decoded from CP932.
    EXPECT_EQ(rz40->axis(1)->StageID(), QStringLiteral("回転ステージ"));
    EXPECT_EQ(rz40->axis(1)->StepPerPulse(), 0.0005);
    EXPECT_EQ(rz40->axis(2)->StepPerPulse(), 0.0025);
    EXPECT_EQ(rz40->axis(2)->Unit(), QStringLiteral("μｍ"));

    // The [Plan] record names CPlanXY; the dynamic_cast confirms the current plan has that class.
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(plan, nullptr);
    // "Dev1->1" resolves to axis 1 of Dev1 and "Dev2->2" to axis 2 of Dev2. GetAxis counts from 0,
    // while Axes counts from 1.
    EXPECT_EQ(plan->GetAxis(0), rz80->Axes(1));
    EXPECT_EQ(plan->GetAxis(1), rz40->Axes(2));
    EXPECT_EQ(plan->Range(0), 10);
    EXPECT_EQ(plan->Pitch(0), 0.5);
    EXPECT_EQ(plan->Offset(0), -1.25);
    EXPECT_EQ(plan->Range(1), 4);
    EXPECT_EQ(plan->Pitch(1), 2);
    EXPECT_TRUE(plan->StepStop());
    EXPECT_EQ(plan->StepStopWait(), 200);
    EXPECT_EQ(plan->TriggerOUT1Type(), 1);
    EXPECT_EQ(plan->TriggerWidth(), 20);
    EXPECT_EQ(plan->TriggerAfterWait(), 150);
    EXPECT_EQ(plan->OUT1Width(), 100);
    // PlanInfo takes each plan axis's unit from the axis it references: X is in ｍｍ from Dev1 axis
    // 1, and Y is in μｍ from Dev2 axis 2. Lines end in CR LF, and the text has no final line end.
    EXPECT_EQ(plan->PlanInfo(), QStringLiteral("●使用軸\r\n"
                                               "X軸\r\n   範囲:10ｍｍ  ﾋﾟｯﾁ:0.5ｍｍ\r\n   ｵﾌｾｯﾄ値:-1.25ｍｍ\r\n"
                                               "Y軸\r\n   範囲:4μｍ  ﾋﾟｯﾁ:2μｍ\r\n   ｵﾌｾｯﾄ値:0μｍ\r\n"
                                               "\r\n●軸一時停止処理　する\r\n　一時停止時間：200 ミリ秒\r\n"
                                               "\r\n●トリガ出力\r\n　トリガ幅：20 μ秒\r\n　出力後の待機時間：150 ミリ秒"));
}

TEST_F(LegacyConfig, SavingAndLoadingTheSavedFile_givesTheSameInfo) {
    baseDir.write(QStringLiteral("legacy.kvt"), Cp932File(kLegacyFile));
    ASSERT_TRUE(gSystem->LoadFromFile(QStringLiteral("legacy.kvt"))) << gSystem->ErrMsg().toStdString();
    // Keeps the dump of the state as loaded from the older file, for comparison after a save and
    // reload.
    const QString before = info();
    // Spot checks that the dump covers devices, axis settings, speed levels and the plan, so that
    // an empty dump cannot pass the comparison.
    EXPECT_TRUE(before.contains(QStringLiteral("device Dev2 class CRZ40\n")));
    EXPECT_TRUE(before.contains(QStringLiteral("axis Dev1->1 Unit ｍｍ\n")));
    // speed5 is the sixth triple, the same index that GetSpeedLevelData uses.
    EXPECT_TRUE(before.contains(QStringLiteral("axis Dev1->1 speed5 800 20000 300\n")));
    EXPECT_TRUE(before.contains(QStringLiteral("plan class CPlanXY\n")));

    const QString saved = baseDir.file(QStringLiteral("saved.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(saved)) << gSystem->ErrMsg().toStdString();
    ASSERT_TRUE(gSystem->LoadFromFile(saved)) << gSystem->ErrMsg().toStdString();
    // The reloaded state dumps identically, so writing neither lost nor altered any value that the
    // dump shows.
    EXPECT_EQ(info(), before);
    EXPECT_FALSE(gSystem->IsDirty());

    // A second save of what was read back gives the same bytes.
    const QString again = baseDir.file(QStringLiteral("again.kvt"));
    // A second save of the reloaded state must equal the first save byte for byte. After one pass,
    // load and save therefore give back exactly what they read.
    ASSERT_TRUE(gSystem->SaveToFile(again));
    EXPECT_EQ(baseDir.read(again), baseDir.read(saved));
}

TEST_F(LegacyConfig, SavedFile_isCp932WithCrLfAndTheDelimiterSpansTwoLines) {
    baseDir.write(QStringLiteral("legacy.kvt"), Cp932File(kLegacyFile));
    ASSERT_TRUE(gSystem->LoadFromFile(QStringLiteral("legacy.kvt")));
    const QString saved = baseDir.file(QStringLiteral("saved.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(saved));
    const QByteArray bytes = baseDir.read(saved);
    ASSERT_FALSE(bytes.isEmpty());

    // Every line end is CR LF: no CR without LF, no LF without CR.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes.at(i + 1) == '\n') << "CR at " << i;
        }
        if (bytes.at(i) == '\n') {
            ASSERT_TRUE(i > 0 && bytes.at(i - 1) == '\r') << "LF at " << i;
        }
    }
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    // Japanese text is stored in CP932, not UTF-8.
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("\"AxisUnit\",\"ｍｍ\"\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("\"AxisUnit\",\"μｍ\"\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("\"AxisStageID\",\"回転ステージ\"\r\n"))));
    EXPECT_FALSE(bytes.contains(QStringLiteral("ｍｍ").toUtf8()));
    // Decoding and re-encoding gives back the same bytes, so the codec reads the whole saved file
    // as CP932 without loss.
    EXPECT_EQ(cp932(Cp932Codec::decode(bytes)), bytes);

    // The CR LF delimiter is written between its quotes, so its value spans two physical lines.
    EXPECT_EQ(bytes.count("\"Delimiter\",\"\r\n\"\r\n\"CommandTimeOut\",#00:00:0"), 2);
    EXPECT_TRUE(bytes.contains("\"CommandTimeOut\",#00:00:01#\r\n"));
    EXPECT_TRUE(bytes.contains("\"AxisStopTimeOut\",#00:01:00#\r\n"));
    EXPECT_TRUE(bytes.contains("\"AxisStopTimeOut\",#00:02:30#\r\n"));

    // The instrument record that could not be created is not carried over.
    EXPECT_FALSE(bytes.contains("CMX06"));
    EXPECT_FALSE(bytes.contains("Dev9"));

    // The system's own part, after the last device record.
    EXPECT_TRUE(bytes.endsWith(Cp932File(R"("[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"PlanRange",10
"PlanPitch",0.5
"PlanOffset",-1.25
"PlanAxis","Dev2->2"
"PlanRange",4
"PlanPitch",2
"PlanOffset",0
"PlanStepStop",#TRUE#
"PlanStepStopWait",200
"PlanTriggerOUT1Type",1
"PlanTriggerWidth",20
"PlanTriggerAfterWait",150
"PlanOUT1Width",100
"[PlanEnd]",""
)")));
}

TEST_F(LegacyConfig, FileWithLoneLineFeeds_stillLoads) {
    // Files edited on other systems may have lost their CRs; the delimiter value is then a lone LF.
    QByteArray bytes = Cp932File(kLegacyFile);
    // Every CR LF is replaced, including the one inside the delimiter value.
    bytes.replace("\r\n", "\n");
    baseDir.write(QStringLiteral("lf.kvt"), bytes);
    ASSERT_TRUE(gSystem->LoadFromFile(QStringLiteral("lf.kvt"))) << gSystem->ErrMsg().toStdString();
    ASSERT_EQ(gDevices->Count(), 2);
    // With its CR gone, the delimiter value is a lone LF and is read as it stands.
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->Delimiter(), QStringLiteral("\n"));
    // CP932 text still decodes after the line ends change.
    EXPECT_EQ(controller(QStringLiteral("Dev2"))->axis(1)->StageID(), QStringLiteral("回転ステージ"));
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanXY"));
}

} // namespace

// An instrument is a device record of a class the older program cannot create: its reader passes
// over the record's lines up to the next device, as ours does for the classes it lacks. Placed between two controllers, the record must neither be
// lost by our own load and save, nor take the controller after it or the plan with it in a reader
// that cannot create it.
TEST_F(LegacyConfig, InstrumentRecord_keptByOurLoad_andPassedOverByAReaderWithoutTheClass) {
    // Makes the instrument class creatable for this test. Register returns the creator it
    // replaced, which may be empty.
    const auto previous =
        DeviceClassTable::Register(QStringLiteral("CMeterText"), [] { return std::make_unique<CMeterText>(); });
    // When the test leaves by any path, including an ASSERT that returns early, Restore puts back
    // the previous creator, or removes the class if there was none.
    struct Restore {
        DeviceClassTable::Creator creator;
        ~Restore() {
            if (creator) DeviceClassTable::Register(QStringLiteral("CMeterText"), creator);
            else DeviceClassTable::Unregister(QStringLiteral("CMeterText"));
        }
    } restore{previous};

    // Devices are added as controller, instrument, controller, so they take the keys Dev1, Dev2
    // and Dev3, and the instrument record lies between the two controllers in the saved file.
    CTestController* first = addController(QStringLiteral("CRZ80"));
    // Keeps a raw pointer before ownership moves to the registry, so the instrument can be
    // configured afterwards.
    auto owned = std::make_unique<CMeterText>();
    CMeterText* meter = owned.get();
    gDevices->AddDevice(std::move(owned));
    CTestController* last = addController(QStringLiteral("CRZ40"));
    // Every setting is made after the instrument is registered, and each one must survive the
    // round trip.
    meter->SetName(QStringLiteral("光量計"));
    meter->SetUnit(QStringLiteral("mW"));
    meter->SetTcp(QStringLiteral("192.0.2.7"), 5025);
    meter->SetSetupCommand(QStringLiteral("CONF:POW;:TRIG:SOUR IMM"));
    meter->SetQueryCommand(QStringLiteral("MEAS:POW?"));
    meter->SetReplyTimeOutMs(250);
    meter->SetDataCount(2);
    meter->SetDelimiter(QStringLiteral("\r\n"));
    // Different step values on the two controllers show later that each axis record was read into
    // the right device.
    first->axis(1)->SetStepPerPulse(0.001);
    last->axis(2)->SetStepPerPulse(0.0025);
    // The plan uses axis 1 of the first controller and axis 2 of the last one. A reader that lost
    // the last controller or the plan would fail the checks below.
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    plan->SetAxis(0, first->Axes(1));
    plan->SetAxis(1, last->Axes(2));
    plan->SetRange(0, 2);
    plan->SetPitch(0, 0.5);
    const QString saved = baseDir.file(QStringLiteral("with-meter.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(saved)) << gSystem->ErrMsg().toStdString();

    // Our own load keeps every setting of the instrument, and a second save gives the same bytes.
    ASSERT_TRUE(gSystem->LoadFromFile(saved)) << gSystem->ErrMsg().toStdString();
    // Our own load creates all three devices again.
    ASSERT_EQ(gDevices->Count(), 3);
    auto* back = dynamic_cast<CMeterText*>(gDevices->GetDevice(QStringLiteral("Dev2")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->MeterName(), QStringLiteral("光量計"));
    EXPECT_EQ(back->MeterUnit(), QStringLiteral("mW"));
    // ConnectPort reports the transport, host and port together as one text.
    EXPECT_EQ(back->ConnectPort(), QStringLiteral("TCP 192.0.2.7:5025"));
    EXPECT_EQ(back->SetupCommand(), QStringLiteral("CONF:POW;:TRIG:SOUR IMM"));
    EXPECT_EQ(back->QueryCommand(), QStringLiteral("MEAS:POW?"));
    EXPECT_EQ(back->ReplyTimeOutMs(), 250);
    EXPECT_EQ(back->DataCount(), 2);
    EXPECT_EQ(back->Delimiter(), QStringLiteral("\r\n"));
    // An empty UnreadValues means the class took every key of the instrument record; an empty
    // SkippedDevices means no record was passed over.
    EXPECT_TRUE(back->UnreadValues().isEmpty());
    EXPECT_TRUE(gDevices->SkippedDevices().isEmpty());
    const QString again = baseDir.file(QStringLiteral("again.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(again));
    EXPECT_EQ(baseDir.read(again), baseDir.read(saved));

    // A reader that cannot create the class: both controllers and the plan load as they were.
    DeviceClassTable::Unregister(QStringLiteral("CMeterText"));
    ASSERT_TRUE(gSystem->LoadFromFile(saved)) << gSystem->ErrMsg().toStdString();
    // Only the two controllers are created, and the instrument record is passed over.
    ASSERT_EQ(gDevices->Count(), 2);
    CTestController* rz80 = controller(QStringLiteral("Dev1"));
    // The last controller keeps its key Dev3 from the file, leaving Dev2 unused.
    CTestController* rz40 = controller(QStringLiteral("Dev3"));
    ASSERT_NE(rz80, nullptr);
    ASSERT_NE(rz40, nullptr);
    EXPECT_EQ(rz80->axis(1)->StepPerPulse(), 0.001);
    EXPECT_EQ(rz40->axis(2)->StepPerPulse(), 0.0025);
    // None of the skipped record's lines were given to the controller that follows it.
    EXPECT_TRUE(rz40->UnreadValues().isEmpty());
    // The skipped record is listed once, with its key and class name as written in the file.
    ASSERT_EQ(gDevices->SkippedDevices().size(), 1);
    EXPECT_EQ(gDevices->SkippedDevices().at(0).key, QStringLiteral("Dev2"));
    EXPECT_EQ(gDevices->SkippedDevices().at(0).className, QStringLiteral("CMeterText"));
    // The plan record after the skipped device still loads and links to the axis of Dev3.
    auto* loaded = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetAxis(0), rz80->Axes(1));
    EXPECT_EQ(loaded->GetAxis(1), rz40->Axes(2));
    EXPECT_EQ(loaded->Range(0), 2);
    EXPECT_EQ(loaded->Pitch(0), 0.5);
}
