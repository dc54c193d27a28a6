/*
 * Checks how the two storable plans save themselves to, and load themselves from, the
 * pair-per-line record that ConfigWriter and ConfigReader handle. CPlanXY keeps two axis slots
 * with range, pitch and offset plus output settings; CPlanExcelStep keeps an instruction book name
 * and a list of Excel axis slots. Loading reads pairs up to "[PlanEnd]" and stops there, clears
 * the changed mark, and gathers the values it cannot read into one warning. Further tests cover
 * the PlanInfo text, readiness against enabled controllers, emptying slots when a device goes
 * away, and how gSystem writes the plan record after the devices and reloads it.
 */
#include "../app/SystemFixture.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/Cp932Codec.h"
#include "app/VbError.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// Two test controllers, Dev1 and Dev2, for plans to refer to.
class PlanFixture : public SystemFixture {
protected:
    // Two controllers added in this order get the keys Dev1 and Dev2 that the axis IDs below refer
    // to.
    void SetUp() override {
        SystemFixture::SetUp();
        dev1 = addController();
        dev2 = addController();
    }
    // Looks an axis up by its "device->axis" ID through the global device list.
    static IAxis* axis(const char* id) { return gDevices->GetAxisObject(QString::fromUtf8(id)); }
    static IAxisExcel* excelAxis(const char* id) { return gDevices->GetAxisExcelObject(QString::fromUtf8(id)); }
    // Builds a reader over literal record text, one pair per line.
    static ConfigReader reader(const char* utf8) { return ConfigReader::fromText(QString::fromUtf8(utf8)); }
    // The writer ends its lines with CR LF, so expected texts typed with plain newlines are
    // converted before comparing.
    static QString crlf(const char* utf8) {
        return QString::fromUtf8(utf8).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }

    CTestController* dev1 = nullptr;
    CTestController* dev2 = nullptr;
};

class PlanXYRecord : public PlanFixture {
protected:
    // Slot 0 on Dev1 axis 1, slot 1 on Dev2 axis 2, and settings different from the defaults.
    void fill(CPlanXY& p) {
        p.SetAxis(0, axis("Dev1->1"));
        p.SetRange(0, 10);
        p.SetPitch(0, 0.5);
        p.SetOffset(0, -1.25);
        p.SetAxis(1, axis("Dev2->2"));
        p.SetRange(1, 4);
        p.SetPitch(1, 2);
        p.SetOffset(1, 0);
        p.SetStepStop(true);
        p.SetStepStopWait(200);
        p.SetTriggerOUT1Type(2);
        p.SetTriggerWidth(50);
        p.SetTriggerAfterWait(300);
        // Each value differs from the defaults the new-plan test lists, so a setting that is saved
        // or loaded wrongly shows up.
        p.SetOUT1Width(1500);
    }
};

using PlanExcelStepRecord = PlanFixture;
using PlanRecordLoad = PlanFixture;

// --- index position plan ---------------------------------------------------------------------------

TEST_F(PlanXYRecord, NewPlan_hasTheDefaultSettingsAndNoAxesInUse) {
    // These defaults are the ones the settings lines of the empty-slot records depend on.
    CPlanXY p;
    EXPECT_EQ(p.ClassName(), QStringLiteral("CPlanXY"));
    EXPECT_EQ(p.Name(), QStringLiteral("インデックス・ポジション"));
    EXPECT_FALSE(p.IsDirty());
    EXPECT_EQ(p.AxesCount(), 0);
    // Slots 0 and 1 exist and start empty; index 2 or -1 is out of range and throws VbError.
    EXPECT_EQ(p.GetAxis(0), nullptr);
    EXPECT_EQ(p.GetAxis(1), nullptr);
    EXPECT_FALSE(p.StepStop());
    EXPECT_EQ(p.StepStopWait(), 100);
    EXPECT_EQ(p.TriggerOUT1Type(), 1);
    EXPECT_EQ(p.TriggerWidth(), 10);
    EXPECT_EQ(p.TriggerAfterWait(), 100);
    EXPECT_EQ(p.OUT1Width(), 100);
    EXPECT_EQ(p.MetersCount(), 0);
    EXPECT_EQ(p.Meters(QStringLiteral("1")), nullptr);
    EXPECT_THROW(p.GetAxis(2), VbError);
    EXPECT_THROW(p.SetRange(-1, 1), VbError);
}

// Each setter is tried on a fresh plan; even setting an already empty slot to nullptr marks it
// changed, and saving clears the mark.
TEST_F(PlanXYRecord, EverySetter_marksThePlanChanged) {
    const std::pair<const char*, std::function<void(CPlanXY&)>> cases[] = {
        {"axis", [](CPlanXY& p) { p.SetAxis(1, axis("Dev1->2")); }},
        {"empty axis", [](CPlanXY& p) { p.SetAxis(0, nullptr); }},
        {"pitch", [](CPlanXY& p) { p.SetPitch(0, 1); }},
        {"range", [](CPlanXY& p) { p.SetRange(1, 1); }},
        {"offset", [](CPlanXY& p) { p.SetOffset(0, -1); }},
        {"step stop", [](CPlanXY& p) { p.SetStepStop(true); }},
        {"step stop wait", [](CPlanXY& p) { p.SetStepStopWait(300); }},
        {"output type", [](CPlanXY& p) { p.SetTriggerOUT1Type(0); }},
        {"trigger width", [](CPlanXY& p) { p.SetTriggerWidth(20); }},
        {"trigger after wait", [](CPlanXY& p) { p.SetTriggerAfterWait(200); }},
        {"OUT1 width", [](CPlanXY& p) { p.SetOUT1Width(200); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        CPlanXY p;
        change(p);
        EXPECT_TRUE(p.IsDirty());
        ConfigWriter w;
        ASSERT_TRUE(p.SaveToFile(w));
        EXPECT_FALSE(p.IsDirty());
    }
}

// A slot is written as its axis, range, pitch and offset lines, and booleans as #TRUE# or #FALSE#.
TEST_F(PlanXYRecord, Save_writesSlotsThenSettingsThenPlanEnd) {
    CPlanXY p;
    fill(p);
    ConfigWriter w;
    ASSERT_TRUE(p.SaveToFile(w));
    EXPECT_EQ(w.text(), crlf(R"("PlanAxis","Dev1->1"
"PlanRange",10
"PlanPitch",0.5
"PlanOffset",-1.25
"PlanAxis","Dev2->2"
"PlanRange",4
"PlanPitch",2
"PlanOffset",0
"PlanStepStop",#TRUE#
"PlanStepStopWait",200
"PlanTriggerOUT1Type",2
"PlanTriggerWidth",50
"PlanTriggerAfterWait",300
"PlanOUT1Width",1500
"[PlanEnd]",""
)"));
    // Saving clears the changed mark.
    EXPECT_FALSE(p.IsDirty());
}

// An empty slot writes an empty axis line followed by its three lengths, and saving, loading and
// saving again gives the same text.
TEST_F(PlanXYRecord, EmptySlot_writesItsThreeLengthsToo_andSaveLoadSaveKeepsEverySlotByteForByte) {
    struct Case {
        const char* name;
        const char* axis0;
        const char* axis1;
        double range0, pitch0, offset0, range1, pitch1, offset1;
        const char* slotLines; // the slot lines of the record
    };
    const Case cases[] = {
        {"X empty, Y set", "", "Dev2->1", 0, 0, 0, 3000, 500, -250, R"("PlanAxis",""
"PlanRange",0
"PlanPitch",0
"PlanOffset",0
"PlanAxis","Dev2->1"
"PlanRange",3000
"PlanPitch",500
"PlanOffset",-250
)"},
        {"X set, Y empty", "Dev1->2", "", 8, 4, 3, 0, 0, 0, R"("PlanAxis","Dev1->2"
"PlanRange",8
"PlanPitch",4
"PlanOffset",3
"PlanAxis",""
"PlanRange",0
"PlanPitch",0
"PlanOffset",0
)"},
        // An emptied slot keeps the lengths it held.
        {"X emptied with lengths, Y set", "", "Dev1->1", 12.5, 0.25, -1, 6, 2, 0.5, R"("PlanAxis",""
"PlanRange",12.5
"PlanPitch",0.25
"PlanOffset",-1
"PlanAxis","Dev1->1"
"PlanRange",6
"PlanPitch",2
"PlanOffset",0.5
)"},
    };
    // With no setting changed, the record ends with the default settings and the end line.
    const QString settings = crlf(R"("PlanStepStop",#FALSE#
"PlanStepStopWait",100
"PlanTriggerOUT1Type",1
"PlanTriggerWidth",10
"PlanTriggerAfterWait",100
"PlanOUT1Width",100
"[PlanEnd]",""
)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPlanXY p;
        // An empty ID leaves the slot empty instead of being looked up.
        p.SetAxis(0, *c.axis0 ? axis(c.axis0) : nullptr);
        p.SetAxis(1, *c.axis1 ? axis(c.axis1) : nullptr);
        p.SetRange(0, c.range0);
        p.SetPitch(0, c.pitch0);
        p.SetOffset(0, c.offset0);
        p.SetRange(1, c.range1);
        p.SetPitch(1, c.pitch1);
        p.SetOffset(1, c.offset1);
        ConfigWriter w;
        ASSERT_TRUE(p.SaveToFile(w));
        EXPECT_EQ(w.text(), crlf(c.slotLines) + settings);

        CPlanXY back;
        ConfigReader r = ConfigReader::fromText(w.text());
        ASSERT_TRUE(back.LoadFromFile(r));
        EXPECT_EQ(back.AxisID(0), QString::fromUtf8(c.axis0));
        EXPECT_EQ(back.AxisID(1), QString::fromUtf8(c.axis1));
        EXPECT_EQ(std::tuple(back.Range(0), back.Pitch(0), back.Offset(0)), std::tuple(c.range0, c.pitch0, c.offset0));
        EXPECT_EQ(std::tuple(back.Range(1), back.Pitch(1), back.Offset(1)), std::tuple(c.range1, c.pitch1, c.offset1));
        ConfigWriter again;
        ASSERT_TRUE(back.SaveToFile(again));
        // Equal texts from both saves show that loading put every line back into its own slot.
        EXPECT_EQ(again.text(), w.text());
        // A record that loads cleanly raises no warning.
        EXPECT_TRUE(desktop.boxes.isEmpty());
    }
}

// Lengths attach to the slot of the last axis line read, so the lines after "Dev2->1" land in slot
// 1 and slot 0 stays at zero.
TEST_F(PlanXYRecord, OlderSaveOfAnEmptySlot0_keepsSlot1sLengthsInSlot1) {
    // The older program wrote an empty slot as its axis line alone.
    CPlanXY p;
    ConfigReader r = reader(R"("PlanAxis",""
"PlanAxis","Dev2->1"
"PlanRange",3000
"PlanPitch",500
"PlanOffset",-250
"PlanStepStop",#FALSE#
"[PlanEnd]",""
)");
    ASSERT_TRUE(p.LoadFromFile(r));
    EXPECT_EQ(p.GetAxis(0), nullptr);
    EXPECT_EQ(p.GetAxis(1), axis("Dev2->1"));
    EXPECT_EQ(std::tuple(p.Range(0), p.Pitch(0), p.Offset(0)), std::tuple(0.0, 0.0, 0.0));
    EXPECT_EQ(std::tuple(p.Range(1), p.Pitch(1), p.Offset(1)), std::tuple(3000.0, 500.0, -250.0));
}

TEST_F(PlanXYRecord, Load_takesSettingsInAnyOrder_andLengthsUnderTheirAxisLine) {
    struct Case {
        const char* name;
        const char* record;
        const char* axis0;
        const char* axis1;
        // The fields run range, range, pitch, pitch, offset, offset, an order different from the
        // empty-slot cases above.
        double range0, range1, pitch0, pitch1, offset0, offset1;
    };
    const Case cases[] = {
        {"any order", R"("PlanOUT1Width",700
"PlanPitch",0.5
"PlanAxis","Dev1->2"
"PlanStepStop",#TRUE#
"PlanRange",3
"PlanAxis","Dev2->1"
"PlanOffset",1
"PlanPitch",1
"PlanRange",2
"[PlanEnd]",""
)",
         // The pitch before any axis line counts from slot 0 as before.
         "Dev1->2", "Dev2->1", 3, 2, 0.5, 1, 0, 1},
        {"a second value for a slot and lines after a third axis line are passed over", R"("PlanAxis","Dev1->1"
"PlanRange",1
"PlanRange",9
"PlanAxis","Dev1->2"
"PlanPitch",.25
"PlanAxis","Dev2->1"
"PlanRange",3
"PlanPitch",7
"[PlanEnd]",""
)",
         "Dev1->1", "Dev1->2", 1, 0, 0, 0.25, 0, 0},
        {"lines without axis lines count on their own", R"("PlanRange",5
"PlanPitch",1
"PlanRange",6
"PlanOffset",-2
"[PlanEnd]",""
)",
         "", "", 5, 6, 1, 0, -2, 0},
        {"axis of an absent device or a bad reference", R"("PlanAxis","Dev7->1"
"PlanAxis","Dev1->9"
"[PlanEnd]",""
)",
         "", "", 0, 0, 0, 0, 0, 0},
        {"unknown keys skipped", R"("PlanSijiFileName","x.xls"
"PlanAxis","Dev2->2"
"[Device]","CTestController"
"PlanRange",6
"[PlanEnd]",""
)",
         "Dev2->2", "", 6, 0, 0, 0, 0, 0},
    };
    // Tracing the first case: pitch 0.5 comes before any axis line and goes to slot 0; Dev1->2
    // opens slot 0 and range 3 joins it; Dev2->1 opens slot 1 and takes offset 1, pitch 1 and
    // range 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPlanXY p;
        ConfigReader r = reader(c.record);
        ASSERT_TRUE(p.LoadFromFile(r)) << p.ErrMsg().toStdString();
        // In the second case the range 9 after range 1 is passed over, ".25" reads as 0.25 for
        // slot 1, and the third axis line and its lines are ignored; in the third, range 6 goes to
        // slot 1 because slot 0 already holds a range.
        EXPECT_EQ(p.AxisID(0), QString::fromUtf8(c.axis0));
        EXPECT_EQ(p.AxisID(1), QString::fromUtf8(c.axis1));
        // GetAxis resolves the loaded ID to the same axis object the device list returns.
        EXPECT_EQ(p.GetAxis(0), *c.axis0 ? axis(c.axis0) : nullptr);
        EXPECT_EQ(p.Range(0), c.range0);
        EXPECT_EQ(p.Range(1), c.range1);
        EXPECT_EQ(p.Pitch(0), c.pitch0);
        EXPECT_EQ(p.Pitch(1), c.pitch1);
        EXPECT_EQ(p.Offset(0), c.offset0);
        EXPECT_EQ(p.Offset(1), c.offset1);
        // Loading values does not mark the plan as changed.
        EXPECT_FALSE(p.IsDirty());
    }
}

// Settings are matched by key in any order, and reading stops at the end line.
TEST_F(PlanXYRecord, Load_settingsByKeyAndStopsAtPlanEnd) {
    CPlanXY p;
    p.SetStepStopWait(1); // dirty before the load
    ConfigReader r = reader(R"("PlanTriggerAfterWait",250
"PlanStepStop",#TRUE#
"PlanTriggerOUT1Type",0
"PlanStepStopWait",400
"PlanOUT1Width",2000
"PlanTriggerWidth",30
"[PlanEnd]",""
"PlanStepStopWait",999
)");
    ASSERT_TRUE(p.LoadFromFile(r));
    EXPECT_TRUE(p.StepStop());
    EXPECT_EQ(p.StepStopWait(), 400);
    EXPECT_EQ(p.TriggerOUT1Type(), 0);
    EXPECT_EQ(p.TriggerWidth(), 30);
    EXPECT_EQ(p.TriggerAfterWait(), 250);
    EXPECT_EQ(p.OUT1Width(), 2000);
    // Loading clears the changed mark left by SetStepStopWait(1).
    EXPECT_FALSE(p.IsDirty());
    // The next pair left in the reader is the one after "[PlanEnd]", so its 999 was never applied.
    EXPECT_EQ(r.readPair().key, QStringLiteral("PlanStepStopWait"));
}

// Each unreadable value gets its own line between the fixed first and last lines of a single
// warning box and falls back to its default, while the other values are read as usual.
TEST_F(PlanXYRecord, Load_valuesThatCannotBeRead_areNamedInOneWarning_andTheOthersAreRead) {
    struct Case {
        const char* name;
        const char* record;
        QStringList named; // the warning's lines between its first and its last
        std::function<void(const CPlanXY&)> check;
    };
    const Case cases[] = {
        {"a range that is no number", R"("PlanAxis","Dev1->1"
"PlanRange","abc"
"PlanPitch",2
"PlanOffset",-1
"PlanAxis","Dev2->2"
"PlanRange",4
"PlanStepStopWait",300
"[PlanEnd]",""
)",
         {"  インデックス・ポジション: \"PlanRange\",\"abc\""},
         [](const CPlanXY& p) {
             EXPECT_EQ(p.AxisID(1), QStringLiteral("Dev2->2"));
             // The unreadable range stays 0, while the pitch and offset under the same axis line
             // still load.
             EXPECT_EQ(std::tuple(p.Range(0), p.Pitch(0), p.Offset(0)), std::tuple(0.0, 2.0, -1.0));
             EXPECT_EQ(p.Range(1), 4);
             EXPECT_EQ(p.StepStopWait(), 300);
         }},
        {"settings out of range and of the wrong type, an axis that is not there", R"("PlanAxis","Dev7->1"
"PlanRange",5
"PlanAxis","Dev1->2"
"PlanStepStop","perhaps"
"PlanTriggerWidth",99999999999
"PlanTriggerAfterWait",250
"[PlanEnd]",""
)",
         {"  インデックス・ポジション: \"PlanAxis\",\"Dev7->1\"",
          "  インデックス・ポジション: \"PlanStepStop\",\"perhaps\"",
          "  インデックス・ポジション: \"PlanTriggerWidth\",99999999999"},
         [](const CPlanXY& p) {
             EXPECT_EQ(p.AxisID(0), QString());
             // The absent Dev7->1 leaves slot 0 empty, yet range 5 still goes to slot 0 and
             // Dev1->2 opens slot 1.
             EXPECT_EQ(p.Range(0), 5);
             EXPECT_EQ(p.AxisID(1), QStringLiteral("Dev1->2"));
             EXPECT_FALSE(p.StepStop());
             // 99999999999 cannot be taken as the width, so it keeps its default of 10.
             EXPECT_EQ(p.TriggerWidth(), 10);
             EXPECT_EQ(p.TriggerAfterWait(), 250);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.boxes.clear();
        CPlanXY p;
        ConfigReader r = reader(c.record);
        ASSERT_TRUE(p.LoadFromFile(r)) << p.ErrMsg().toStdString();
        c.check(p);
        EXPECT_FALSE(p.IsDirty());
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.first().icon, IDesktop::Icon::Warning);
        // The box text is split at newlines so the lines for each value can be compared apart from
        // the fixed first and last lines.
        QStringList lines = desktop.boxes.first().text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("設定ファイルの次の値を読み込めなかったため、既定の値にしました。"));
        EXPECT_EQ(lines.takeLast(), QStringLiteral("このまま保存すると、これらの値は既定の値で保存されます。"));
        EXPECT_EQ(lines, c.named);
        // UnreadValues holds one entry for each named line.
        EXPECT_EQ(p.UnreadValues().size(), c.named.size());
    }
}

// The axis section comes from fill and is the same in every case; each axis supplies its unit, and
// Dev2 axis 2 is given a different one here.
TEST_F(PlanXYRecord, PlanInfo_listsAxesPauseAndOutput) {
    dev2->axis(2)->SetUnit(QStringLiteral("μｍ"));
    const QString axes = QStringLiteral("●使用軸\r\n"
                                        "X軸\r\n   範囲:10mm  ﾋﾟｯﾁ:0.5mm\r\n   ｵﾌｾｯﾄ値:-1.25mm\r\n"
                                        "Y軸\r\n   範囲:4μｍ  ﾋﾟｯﾁ:2μｍ\r\n   ｵﾌｾｯﾄ値:0μｍ\r\n"
                                        "\r\n");
    struct Case {
        qint32 type;
        bool stepStop;
        qint32 out1Width;
        const char* tail;
    };
    const Case cases[] = {
        {0, false, 100, "●軸一時停止処理　しない\r\n\r\n●トリガ出力・OUT1のON/OFF なし"},
        {1, false, 100,
         "●軸一時停止処理　しない\r\n\r\n●トリガ出力\r\n　トリガ幅：50 μ秒\r\n　出力後の待機時間：300 ミリ秒"},
        {2, true, 1500, "●軸一時停止処理　する\r\n　一時停止時間：200 ミリ秒\r\n\r\n●OUT1のON/OFF\r\n　OUT1のON時間：1.5 秒"},
        {2, false, 100, "●軸一時停止処理　しない\r\n\r\n●OUT1のON/OFF\r\n　OUT1のON時間：0.1 秒"},
    };
    // Type 0 lists neither output, type 1 lists the trigger width and wait, and type 2 lists the
    // OUT1 time as OUT1Width divided by 1000, so 1500 shows as 1.5 and 100 as 0.1 seconds; the
    // pause time appears only when step stop is on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        CPlanXY p;
        fill(p);
        p.SetTriggerOUT1Type(c.type);
        p.SetStepStop(c.stepStop);
        p.SetOUT1Width(c.out1Width);
        EXPECT_EQ(p.PlanInfo(), axes + QString::fromUtf8(c.tail));
    }
}

TEST_F(PlanXYRecord, PlanInfo_listsOnlySetSlots) {
    CPlanXY p;
    // An empty plan lists no axes and shows the trigger section, since the default output type is
    // 1.
    EXPECT_EQ(p.PlanInfo(), QStringLiteral("●使用軸\r\n\r\n●軸一時停止処理　しない\r\n\r\n●トリガ出力\r\n"
                                           "　トリガ幅：10 μ秒\r\n　出力後の待機時間：100 ミリ秒"));
    p.SetAxis(1, axis("Dev1->2"));
    p.SetRange(1, 2.5);
    // Only slot 1 is set, so only the Y line is listed, with pitch and offset at zero.
    EXPECT_TRUE(p.PlanInfo().startsWith(
        QStringLiteral("●使用軸\r\nY軸\r\n   範囲:2.5mm  ﾋﾟｯﾁ:0mm\r\n   ｵﾌｾｯﾄ値:0mm\r\n\r\n●軸一時停止処理")));
}

TEST_F(PlanXYRecord, ClearDeviceReference_emptiesOnlyTheSlotsOfThatDevice) {
    // Dev10 shares the prefix Dev1 but is another device.
    CTestController dev10;
    dev10.SetKey(QStringLiteral("Dev10"));
    CPlanXY p;
    p.SetAxis(0, axis("Dev1->2"));
    p.SetAxis(1, dev10.Axes(1));
    ConfigWriter w;
    // Saving clears the changed mark, so the clearing below is seen to set it again.
    p.SaveToFile(w);
    ASSERT_FALSE(p.IsDirty());

    // Matching uses the whole device key, so Dev1 empties slot 0 and leaves Dev10->1 in slot 1.
    p.ClearDeviceReference(QStringLiteral("Dev1"));
    EXPECT_EQ(p.AxisID(0), QString());
    EXPECT_EQ(p.AxisID(1), QStringLiteral("Dev10->1"));
    EXPECT_TRUE(p.IsDirty());

    p.ClearDeviceReference(QStringLiteral("Dev10"));
    EXPECT_EQ(p.AxisID(1), QString());
}

// Slot 0 must be set and the controller of every set slot enabled; an empty slot 1 ignores Dev2
// being off.
TEST_F(PlanXYRecord, IsReady_needsSlot0AndEverySetSlotsControllerConnected) {
    struct Case {
        const char* axis0;
        const char* axis1;
        bool dev1On, dev2On;
        bool expected;
    };
    const Case cases[] = {
        {"", "", true, true, false},
        {"Dev1->1", "", false, true, false},
        {"Dev1->1", "", true, false, true},
        {"Dev1->1", "Dev2->2", true, false, false},
        {"Dev1->1", "Dev2->2", true, true, true},
        {"Dev1->1", "Dev1->2", true, false, true},
        {"", "Dev2->2", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.axis0) + " " + c.axis1 + (c.dev1On ? " on" : " off") + (c.dev2On ? " on" : " off"));
        setEnabled(dev1, c.dev1On);
        setEnabled(dev2, c.dev2On);
        CPlanXY p;
        if (*c.axis0) p.SetAxis(0, axis(c.axis0));
        if (*c.axis1) p.SetAxis(1, axis(c.axis1));
        // The last case fails even with both controllers on, because slot 0 is empty.
        EXPECT_EQ(p.IsReady(), c.expected);
        EXPECT_EQ(p.AxesCount(), 0); // counted by a run only
        EXPECT_EQ(p.Axes(0), *c.axis0 ? axis(c.axis0) : nullptr);
    }
}

// The plan record follows "[DevicesEnd]", opens with a "[Plan]" line naming the class and closes
// the file with "[PlanEnd]".
TEST_F(PlanXYRecord, SystemRoundTrip_writesPlanLineBeforeTheKeysAndLoadsTheSameValues) {
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    fill(*dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan()));
    const QString file = baseDir.file(QStringLiteral("xy.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(file));
    // The file is stored as CP932, so it is decoded before its text is searched.
    const QString text = Cp932Codec::decode(baseDir.read(file));
    const qsizetype plan = text.indexOf(QStringLiteral("\"[DevicesEnd]\",\"\"\r\n\"[Plan]\",\"CPlanXY\"\r\n\"PlanAxis\",\"Dev1->1\"\r\n"));
    // Greater than 0 because the device part of the file comes first.
    ASSERT_GT(plan, 0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\"PlanOUT1Width\",1500\r\n\"[PlanEnd]\",\"\"\r\n")));

    ASSERT_TRUE(gSystem->LoadFromFile(file));
    auto* p = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(p, nullptr);
    CPlanXY expected;
    fill(expected);
    // Comparing PlanInfo with a freshly filled plan checks the axes, lengths and settings in one
    // go.
    EXPECT_EQ(p->PlanInfo(), expected.PlanInfo());
    EXPECT_EQ(p->AxisID(0), QStringLiteral("Dev1->1"));
    EXPECT_EQ(p->AxisID(1), QStringLiteral("Dev2->2"));
    EXPECT_EQ(p->TriggerWidth(), 50);
    EXPECT_EQ(p->TriggerAfterWait(), 300);
    EXPECT_FALSE(p->IsDirty());
    // After the load neither the plan nor the system is marked as changed.
    EXPECT_FALSE(gSystem->IsDirty());
}

// --- instruction-book plan -------------------------------------------------------------------------

TEST_F(PlanExcelStepRecord, RecordAndPlanInfo_carryTheBookName) {
    // A new plan has no book name, so PlanInfo holds only its heading line.
    CPlanExcelStep p;
    EXPECT_EQ(p.ClassName(), QStringLiteral("CPlanExcelStep"));
    EXPECT_EQ(p.Name(), QStringLiteral("Excelポジション・ステップ実行"));
    EXPECT_EQ(p.PlanInfo(), QStringLiteral("●指示ﾌｧｲﾙ名\r\n"));
    EXPECT_FALSE(p.IsDirty());
    p.SetSijiFileName(QStringLiteral("C:\\座標\\座標指示.XLS"));
    EXPECT_TRUE(p.IsDirty());
    EXPECT_EQ(p.PlanInfo(), QStringLiteral("●指示ﾌｧｲﾙ名\r\nC:\\座標\\座標指示.XLS"));

    ConfigWriter w;
    ASSERT_TRUE(p.SaveToFile(w));
    EXPECT_FALSE(p.IsDirty());
    // The name is written as stored, with its backslashes not escaped.
    EXPECT_EQ(w.text(), crlf(R"("PlanSijiFileName","C:\座標\座標指示.XLS"
"[PlanEnd]",""
)"));
}

// The index plan's pairs inside this record are skipped, the loaded name replaces the earlier one,
// and the pair after the end line stays in the reader.
TEST_F(PlanExcelStepRecord, Load_takesTheBookNameSkipsOtherPairsAndStopsAtPlanEnd) {
    CPlanExcelStep p;
    p.SetSijiFileName(QStringLiteral("old.xls"));
    ConfigReader r = reader(R"("PlanAxis","Dev1->1"
"PlanSijiFileName","D:\指示\book.xls"
"PlanRange",5
"[PlanEnd]",""
"PlanSijiFileName","after.xls"
)");
    ASSERT_TRUE(p.LoadFromFile(r));
    EXPECT_EQ(p.SijiFileName(), QStringLiteral("D:\\指示\\book.xls"));
    EXPECT_FALSE(p.IsDirty());
    EXPECT_EQ(r.readPair().value.toText(), QStringLiteral("after.xls"));
}

// IsErr checks the file itself: an existing file passes, while a missing path or an empty name
// fails, and the message ends with the missing path.
TEST_F(PlanExcelStepRecord, IsErr_whenTheBookIsMissing) {
    CPlanExcelStep p;
    const QString book = baseDir.write(QStringLiteral("座標指示.xls"), "book");
    p.SetSijiFileName(book);
    EXPECT_FALSE(p.IsErr());
    EXPECT_EQ(p.ErrMsg(), QString());

    const QString missing = baseDir.file(QStringLiteral("none.xls"));
    p.SetSijiFileName(missing);
    EXPECT_TRUE(p.IsErr());
    EXPECT_EQ(p.ErrMsg(), QStringLiteral("指示ファイルが見つかりません。\r\n") + missing);

    p.SetSijiFileName(QString());
    EXPECT_TRUE(p.IsErr());
}

// With no slots only the book name counts, so a disabled Dev1 still gives ready; any empty slot
// makes the plan not ready.
TEST_F(PlanExcelStepRecord, IsReady_needsABookAndEverySlotOnAConnectedController) {
    struct Case {
        const char* name;
        const char* book;
        QList<const char*> axisIds;
        bool dev1On;
        bool expected;
    };
    const Case cases[] = {
        {"no book", "", {}, true, false},
        {"book, no slots", "b.xls", {}, false, true},
        {"all slots connected", "b.xls", {"Dev1->1", "Dev1->2"}, true, true},
        {"controller not connected", "b.xls", {"Dev1->1", "Dev1->2"}, false, false},
        {"empty slot", "b.xls", {"Dev1->1", ""}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEnabled(dev1, c.dev1On);
        CPlanExcelStep p;
        p.SetSijiFileName(QString::fromUtf8(c.book));
        // SetAxesCount sizes the slot list before SetAxis fills it, and an empty ID leaves its
        // slot unset.
        p.SetAxesCount(static_cast<qint32>(c.axisIds.size()));
        for (int i = 0; i < c.axisIds.size(); ++i)
            if (*c.axisIds.at(i)) p.SetAxis(i, excelAxis(c.axisIds.at(i)));
        EXPECT_EQ(p.IsReady(), c.expected);
    }
}

// Unlike CPlanXY, neither setting the slots nor clearing them marks this plan as changed.
TEST_F(PlanExcelStepRecord, ClearDeviceReference_emptiesTheDevicesSlotsWithoutMarkingChanged) {
    CPlanExcelStep p;
    p.ClearDeviceReference(QStringLiteral("Dev1")); // no slots yet: ignored
    p.SetAxesCount(4);
    p.SetAxis(0, excelAxis("Dev1->1"));
    p.SetAxis(1, excelAxis("Dev1->2"));
    p.SetAxis(2, excelAxis("Dev2->1"));
    EXPECT_FALSE(p.IsDirty());
    EXPECT_EQ(p.AxesCount(), 4);

    p.ClearDeviceReference(QStringLiteral("Dev1"));
    EXPECT_EQ(p.GetAxis(0), nullptr);
    EXPECT_EQ(p.GetAxis(1), nullptr);
    EXPECT_EQ(p.GetAxis(2), excelAxis("Dev2->1"));
    // Axes gives the plain axis behind the Excel axis kept in slot 2.
    EXPECT_EQ(p.Axes(2), axis("Dev2->1"));
    // Slot 3 was never set and stays empty.
    EXPECT_EQ(p.GetAxis(3), nullptr);
    EXPECT_FALSE(p.IsDirty());
}

// After setup the current plan is a CPlanExcelStep, and deleting Dev2 empties its slot.
TEST_F(PlanExcelStepRecord, DeletingADevice_dropsItFromTheCurrentPlan) {
    auto* p = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
    ASSERT_NE(p, nullptr);
    p->SetAxesCount(2);
    p->SetAxis(0, excelAxis("Dev2->2"));
    p->SetAxis(1, excelAxis("Dev1->1"));
    gDevices->DeleteDevice(QStringLiteral("Dev2"));
    // A device added later under the freed key must not slip into the old slot.
    addController();
    EXPECT_EQ(p->GetAxis(0), nullptr);
    EXPECT_EQ(p->GetAxis(1), excelAxis("Dev1->1"));
}

// --- plan record through the system ----------------------------------------------------------------

TEST_F(PlanRecordLoad, PlanClassThatCannotBeStored_loadsTheDevicesAndNoPlan) {
    // A record naming CPlanManual, an unknown class or no class loads no plan, while the devices
    // before it still load and the file becomes the current one.
    const char* const classes[] = {"CPlanManual", "CPlanFoo", ""};
    for (const char* cls : classes) {
        SCOPED_TRACE(cls);
        const QString file = baseDir.write(QStringLiteral("p.kvt"),
                                           Cp932File((std::string(R"("[Device]","CTestController"
"DeviceKey","Dev3"
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]",")") + cls + R"("
"PlanAxis","Dev3->1"
"PlanSijiFileName","x.xls"
"[PlanEnd]",""
)")
                                                         .c_str()));
        ASSERT_TRUE(gSystem->LoadFromFile(file)) << gSystem->ErrMsg().toStdString();
        EXPECT_EQ(gDevices->Count(), 1);
        EXPECT_NE(gDevices->GetDevice(QStringLiteral("Dev3")), nullptr);
        // No plan is current after such a load, and the system is not marked as changed.
        EXPECT_EQ(gSystem->GetCurrentPlan(), nullptr);
        EXPECT_FALSE(gSystem->IsDirty());
        EXPECT_EQ(gSystem->CurrentFile(), file);
    }
}

// Of two plan records in one file, the second replaces the first as the current plan.
TEST_F(PlanRecordLoad, LastPlanLineWins) {
    const QString file = baseDir.write(QStringLiteral("two.kvt"), Cp932File(R"("[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanStepStopWait",300
"[PlanEnd]",""
"[Plan]","CPlanExcelStep"
"PlanSijiFileName","b.xls"
"[PlanEnd]",""
)"));
    ASSERT_TRUE(gSystem->LoadFromFile(file));
    auto* p = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SijiFileName(), QStringLiteral("b.xls"));
}

} // namespace
