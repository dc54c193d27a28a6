/*
 * Tests how CStagesList reads a stage catalogue, applies an entry to an axis, and how two ModStage
 * helpers behave. loadCatalogue mimics the registry: on each "Class" pair it creates a list, and
 * that list's LoadData goes on reading from the same ConfigReader until its section ends. Every
 * list keeps a free-setting entry at index 0, so catalogue stages start at index 1. The StageApply
 * tests apply entries to CTestAxis objects of a CTestController and count the device-parameter
 * writes. ModStage::GetRecommendedValue and ParseSpeedText are checked against tables of inputs
 * and expected results.
 */
#include "app/ConfigReader.h"
#include "app/VbError.h"
#include "stages/CStagesList.h"
#include "stages/ModStage.h"

#include "TempDir.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Lists = std::vector<std::unique_ptr<CStagesList>>;

// Reads a catalogue the way the registry does: every "Class" line opens a list that reads its
// own section.
Lists loadCatalogue(const char* utf8Text) {
    ConfigReader r{Cp932File(utf8Text)};
    Lists lists;
    // Top-level pairs other than "Class" are read and dropped. Since LoadData consumes its own
    // section, the loop resumes after that section ends.
    while (!r.atEnd()) {
        const auto [key, value] = r.readPair();
        if (key == QLatin1String("Class")) {
            lists.push_back(std::make_unique<CStagesList>());
            // The value of the "Class" pair becomes the list's class name.
            lists.back()->LoadData(r, value.toText());
        }
    }
    return lists;
}

// Three sections: CRZ80 with three stages, CRZ40 with none, and CUHD18 with one. XA05A names every
// speed key (HH, HL and levels 1 to 4, each with S, F and R) plus division count, HOFFSET and a
// reverse pattern; RT60 names none of these.
const char* const kCatalogue = R"("Class","CRZ80"
"StageID","XA05A"
"ShortName","XA05"
"Name","自動ステージ XA05A"
"StepPerPulse",.002
"Unit","mm"
"DivisionCount",2
"HHS",500
"HHF",5000
"HHR",100
"HLS",100
"HLF",500
"HLR",50
"1S",101
"1F",1001
"1R",11
"2S",102
"2F",2002
"2R",12
"3S",103
"3F",3003
"3R",13
"4S",104
"4F",4004
"4R",14
"HOFFSET",-120
"ReverseOriginPattern","X"
"StageID","XYB10"
"ShortName","XYB10"
"Name","ＸＹステージ　ＸＹＢ１０　μｍ"
"AxesCount",2
"StepPerPulse",5E-05
"Unit","μm"
"ReverseOriginPattern","XY"
"StageID","RT60"
"ShortName","回転"
"Name","RT60"
"StepPerPulse",0.0025
"Unit","deg"
"ClassEnd",""
"Class","CRZ40"
"ClassEnd",""
"Class","CUHD18"
"StageID","Z1"
"Name","Z1"
"ClassEnd",""
)";

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading the catalogue

TEST(StageCatalogueLoad, sectionsReadInFileOrder_afterTheFreeSettingEntry) {
    const Lists lists = loadCatalogue(kCatalogue);
    ASSERT_EQ(lists.size(), 3u);
    const CStagesList& rz80 = *lists[0];
    EXPECT_EQ(rz80.Class(), QStringLiteral("CRZ80"));
    // Long names, free-setting entry first, then the stages in file order.
    EXPECT_EQ(rz80.SetStageNameList(), (QStringList{QStringLiteral("--自由設定--"), QStringLiteral("自動ステージ XA05A"),
                                                    QStringLiteral("ＸＹステージ　ＸＹＢ１０　μｍ"), QStringLiteral("RT60")}));
    const StageInfo& xa = rz80.entry(1);
    EXPECT_EQ(xa.StageID, QStringLiteral("XA05A"));
    EXPECT_DOUBLE_EQ(xa.StepPerPulse, 0.002);
    EXPECT_EQ(xa.DivisionCount, 2);
    EXPECT_EQ(xa.HOFFSET, -120);
    // Speeds[0] holds HH, Speeds[1] holds HL and Speeds[2..5] hold levels 1 to 4, so Speeds[5].F
    // is "4F".
    EXPECT_EQ(xa.Speeds[0].S, 500);
    EXPECT_EQ(xa.Speeds[1].R, 50);
    EXPECT_EQ(xa.Speeds[5].F, 4004);
    EXPECT_EQ(rz80.entry(2).Unit, QStringLiteral("μm"));
    EXPECT_DOUBLE_EQ(rz80.entry(2).StepPerPulse, 5e-5);
    EXPECT_EQ(lists[1]->Class(), QStringLiteral("CRZ40"));
    EXPECT_EQ(lists[2]->Class(), QStringLiteral("CUHD18"));
    // Two entries: the free-setting entry and Z1.
    EXPECT_EQ(lists[2]->count(), 2);
}

TEST(StageCatalogueLoad, sectionWithoutStageID_offersOnlyFreeSetting) {
    const Lists lists = loadCatalogue(kCatalogue);
    const CStagesList& rz40 = *lists[1];
    EXPECT_EQ(rz40.SetStageNameList(), QStringList{QStringLiteral("--自由設定--")});
    EXPECT_EQ(rz40.GetLongestStageName(), QStringLiteral("--自由設定--"));
    EXPECT_EQ(rz40.entry(0).ShortName, QStringLiteral("--自由設定--"));
    EXPECT_EQ(rz40.entry(0).StageID, QString());
    // The free-setting entry reports 0 axes.
    EXPECT_EQ(rz40.GetStageAxesCountByListIndex(0), 0);
}

// An entry with no AxesCount reports 1 axis, and so does an unknown or empty stage ID.
TEST(StageCatalogueLoad, entryWithoutAxesCount_isSingleAxis) {
    const Lists lists = loadCatalogue(kCatalogue);
    const CStagesList& rz80 = *lists[0];
    EXPECT_EQ(rz80.GetStageAxesCountByListIndex(1), 1);
    EXPECT_EQ(rz80.GetStageAxesCountByListIndex(2), 2);
    EXPECT_EQ(rz80.GetStageAxesCountByListIndex(3), 1);
    EXPECT_EQ(rz80.GetStageAxesCountByStageID(QStringLiteral("XA05A")), 1);
    EXPECT_EQ(rz80.GetStageAxesCountByStageID(QStringLiteral("XYB10")), 2);
    // Unlisted and empty identifiers count as single-axis stages.
    EXPECT_EQ(rz80.GetStageAxesCountByStageID(QStringLiteral("NOSUCH")), 1);
    EXPECT_EQ(rz80.GetStageAxesCountByStageID(QString()), 1);
}

// The travel a run's preview checks against: optional, in the unit, either end on its own.
TEST(StageCatalogueLoad, travel_readWhereGivenAndAbsentOtherwise) {
    const Lists lists = loadCatalogue(R"("Class","CRZ80"
"StageID","A"
"TravelMin",-25.5
"TravelMax",25
"StageID","B"
"TravelMax",10
"StageID","C"
"ClassEnd","")");
    const CStagesList& l = *lists[0];
    // Each end is a std::optional filled only when its key appears; B has a maximum without a
    // minimum.
    EXPECT_EQ(l.entry(1).TravelMin, -25.5);
    EXPECT_EQ(l.entry(1).TravelMax, 25.0);
    EXPECT_FALSE(l.entry(2).TravelMin.has_value());
    EXPECT_EQ(l.entry(2).TravelMax, 10.0);
    EXPECT_FALSE(l.entry(3).TravelMin.has_value());
    EXPECT_FALSE(l.entry(3).TravelMax.has_value());
}

// The lookup returns ShortName, compares IDs case-sensitively and sees only its own class's
// stages. An empty ID gives the "(未選択)" text rather than an empty string.
TEST(StageCatalogueLoad, stageNameByID_unlistedIsEmptyAndEmptyIsNotChosen) {
    const Lists lists = loadCatalogue(kCatalogue);
    const CStagesList& rz80 = *lists[0];
    EXPECT_EQ(rz80.GetStageNameByStageID(QStringLiteral("XA05A")), QStringLiteral("XA05"));
    EXPECT_EQ(rz80.GetStageNameByStageID(QStringLiteral("RT60")), QStringLiteral("回転"));
    EXPECT_EQ(rz80.GetStageNameByStageID(QStringLiteral("xa05a")), QString()); // compared as written
    EXPECT_EQ(rz80.GetStageNameByStageID(QStringLiteral("Z1")), QString());    // another class's stage
    EXPECT_EQ(rz80.GetStageNameByStageID(QString()), QStringLiteral("(未選択)"));
}

// Only the first "D" is ever found, so the second entry's AxesCount of 2 is never reported.
TEST(StageCatalogueLoad, duplicateStageID_theFirstEntryAnswers) {
    const Lists lists = loadCatalogue(R"("Class","CRZ80"
"StageID","D"
"ShortName","first"
"StageID","D"
"ShortName","second"
"AxesCount",2
"ClassEnd",""
)");
    EXPECT_EQ(lists.at(0)->GetStageNameByStageID(QStringLiteral("D")), QStringLiteral("first"));
    EXPECT_EQ(lists.at(0)->GetStageAxesCountByStageID(QStringLiteral("D")), 1);
}

TEST(StageCatalogueLoad, longestName_countsCharactersAndTheFirstWinsATie) {
    const Lists lists = loadCatalogue(R"("Class","CRZ80"
"StageID","A"
"Name","ＸＹステージ１０"
"StageID","B"
"Name","ABCDEFGHIJ"
"StageID","C"
"Name","KLMNOPQRST"
"ClassEnd",""
)");
    // Eight full-width characters take sixteen bytes on disk but are shorter than ten letters.
    EXPECT_EQ(lists.at(0)->GetLongestStageName(), QStringLiteral("ABCDEFGHIJ"));
}

// Pairs before the first StageID fill entry 0, unknown keys are skipped, and entry 0's Unit does
// not carry into entry 1.
TEST(StageCatalogueLoad, valuesBeforeTheFirstStageID_applyToTheFreeSettingEntry) {
    const Lists lists = loadCatalogue(R"("Class","CRZ80"
"Name","--任意--"
"Unit","mm"
"UnknownKey",123
"StageID","A"
"Name","A"
"ClassEnd",""
)");
    const CStagesList& l = *lists.at(0);
    ASSERT_EQ(l.count(), 2);
    EXPECT_EQ(l.entry(0).Name, QStringLiteral("--任意--"));
    EXPECT_EQ(l.entry(0).Unit, QStringLiteral("mm"));
    EXPECT_EQ(l.entry(1).Unit, QString());
}

// LoadData stops right after "ClassEnd", so count 2 is the free-setting entry plus X, and the
// "After" pair is still unread.
TEST(StageCatalogueLoad, stopsAtClassEnd_leavingTheRestForTheCaller) {
    ConfigReader r{Cp932File(R"("StageID","X"
"ClassEnd",""
"After","yes"
)")};
    CStagesList l;
    l.LoadData(r, QStringLiteral("CRZ80"));
    EXPECT_EQ(l.count(), 2);
    ASSERT_FALSE(r.atEnd());
    const auto next = r.readPair();
    EXPECT_EQ(next.key, QStringLiteral("After"));
}

TEST(StageCatalogueLoad, sectionWithoutClassEnd_swallowsTheNextSection) {
    const Lists lists = loadCatalogue(R"("Class","CRZ80"
"StageID","A"
"Name","A"
"Class","CRZ40"
"StageID","B"
"Name","B"
"ClassEnd",""
"Class","CUHD18"
"ClassEnd",""
)");
    // The CRZ40 line is just an unknown key inside the CRZ80 section; its stage joins CRZ80.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]->Class(), QStringLiteral("CRZ80"));
    EXPECT_EQ(lists[0]->SetStageNameList(),
              (QStringList{QStringLiteral("--自由設定--"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(lists[1]->Class(), QStringLiteral("CUHD18"));
}

// A second LoadData discards the first load's entries and longest name, so the long name from the
// first file no longer counts.
TEST(StageCatalogueLoad, loadingAgain_startsFromTheFreeSettingEntryAlone) {
    CStagesList l;
    ConfigReader first{Cp932File("\"StageID\",\"A\"\n\"Name\",\"LONG NAME HERE\"\n\"ClassEnd\",\"\"\n")};
    l.LoadData(first, QStringLiteral("CRZ80"));
    ConfigReader second{Cp932File("\"StageID\",\"B\"\n\"Name\",\"B\"\n\"ClassEnd\",\"\"\n")};
    l.LoadData(second, QStringLiteral("CRZ40"));
    EXPECT_EQ(l.Class(), QStringLiteral("CRZ40"));
    EXPECT_EQ(l.SetStageNameList(), (QStringList{QStringLiteral("--自由設定--"), QStringLiteral("B")}));
    EXPECT_EQ(l.GetLongestStageName(), QStringLiteral("--自由設定--"));
}

// "many" for DivisionCount raises TypeMismatch. The free-setting entry and A, whose name was read
// before the bad value, stay; B is never reached.
TEST(StageCatalogueLoad, badNumber_raisesAndKeepsWhatWasRead) {
    ConfigReader r{Cp932File(R"("StageID","A"
"Name","ＡＡＡＡＡＡＡＡＡＡＡ"
"DivisionCount","many"
"StageID","B"
"ClassEnd",""
)")};
    CStagesList l;
    try {
        l.LoadData(r, QStringLiteral("CRZ80"));
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), VbError::TypeMismatch);
    }
    EXPECT_EQ(l.count(), 2);
    EXPECT_EQ(l.GetLongestStageName(), QStringLiteral("ＡＡＡＡＡＡＡＡＡＡＡ"));
}

// 3000000000 is above the largest qint32, the type the speed values are read back as.
TEST(StageCatalogueLoad, numberOutsideTheRange_raisesOverflow) {
    ConfigReader r{Cp932File("\"StageID\",\"A\"\n\"HHF\",3000000000\n\"ClassEnd\",\"\"\n")};
    CStagesList l;
    EXPECT_THROW(l.LoadData(r, QStringLiteral("CRZ80")), VbError);
}

// ---------------------------------------------------------------------------------------------
// Applying an entry to an axis

class StageApply : public ::testing::Test {
protected:
    // rz80 refers into lists, so lists must stay declared before it: members are initialised in
    // declaration order.
    StageApply() : lists(loadCatalogue(kCatalogue)), rz80(*lists.at(0)), controller(QStringLiteral("CRZ80")) {}

    Lists lists;
    const CStagesList& rz80;
    CTestController controller;
};

TEST_F(StageApply, entry_setsStepUnitSpeedsDivisionOffsetReverse_andWritesTheController) {
    CTestAxis& axis = *controller.axis(1);
    // Applies XA05A with false as the last argument, so the whole entry is applied, not only the
    // stage ID.
    rz80.SetStageInfoToAxisByListIndex(1, &axis, false);
    EXPECT_EQ(axis.StageID(), QStringLiteral("XA05A"));
    EXPECT_DOUBLE_EQ(axis.StepPerPulse(), 0.002);
    EXPECT_EQ(axis.Unit(), QStringLiteral("mm"));
    const qint32 expected[6][3] = {{500, 5000, 100}, {100, 500, 50},  {101, 1001, 11},
                                   {102, 2002, 12},  {103, 3003, 13}, {104, 4004, 14}};
    for (int level = 0; level < 6; ++level) {
        SCOPED_TRACE(level);
        qint32 S = 0, F = 0, R = 0;
        axis.GetSpeedLevelData(level, S, F, R);
        EXPECT_EQ(S, expected[level][0]);
        EXPECT_EQ(F, expected[level][1]);
        EXPECT_EQ(R, expected[level][2]);
    }
    EXPECT_EQ(axis.GetDivisionCount(), 2);
    // HOFFSET becomes the origin offset, and pattern "X" reverses axis 1.
    EXPECT_EQ(axis.mOriginOffset, -120);
    EXPECT_TRUE(axis.ReverseOrigin());
    // Applying the whole entry writes the device parameters once.
    EXPECT_EQ(axis.setDeviceParamCalls, 1);
}

// Values an entry leaves out are set to zero or false rather than kept, so nothing from XA05A
// survives applying RT60.
TEST_F(StageApply, entryWithoutValues_zeroesWhatTheAxisHad) {
    CTestAxis& axis = *controller.axis(1);
    rz80.SetStageInfoToAxisByListIndex(1, &axis, false); // reversed, offset, speeds
    rz80.SetStageInfoToAxisByListIndex(3, &axis, false); // RT60 names none of them
    EXPECT_EQ(axis.StageID(), QStringLiteral("RT60"));
    EXPECT_DOUBLE_EQ(axis.StepPerPulse(), 0.0025);
    EXPECT_EQ(axis.Unit(), QStringLiteral("deg"));
    EXPECT_FALSE(axis.ReverseOrigin());
    EXPECT_EQ(axis.mOriginOffset, 0);
    EXPECT_EQ(axis.GetDivisionCount(), 0);
    // Started at 1 so that a zero sum shows each value was overwritten.
    qint32 S = 1, F = 1, R = 1;
    axis.GetSpeedLevelData(0, S, F, R);
    EXPECT_EQ(S + F + R, 0);
    EXPECT_EQ(axis.setDeviceParamCalls, 2);
}

// With true only the stage ID changes: step 1.0, mm and division 1 are the axis's own values, and
// the device is not written.
TEST_F(StageApply, stageIDOnly_changesNothingElse) {
    CTestAxis& axis = *controller.axis(2);
    rz80.SetStageInfoToAxisByListIndex(2, &axis, true);
    EXPECT_EQ(axis.StageID(), QStringLiteral("XYB10"));
    EXPECT_DOUBLE_EQ(axis.StepPerPulse(), 1.0);
    EXPECT_EQ(axis.Unit(), QStringLiteral("mm"));
    EXPECT_FALSE(axis.ReverseOrigin());
    EXPECT_EQ(axis.GetDivisionCount(), 1);
    EXPECT_EQ(axis.setDeviceParamCalls, 0);
}

// Entry 0 clears only the stage ID; it keeps XA05A's step and reverse flag and makes no device
// write, so the count stays 1.
TEST_F(StageApply, freeSettingEntry_clearsOnlyTheStageID) {
    CTestAxis& axis = *controller.axis(1);
    rz80.SetStageInfoToAxisByListIndex(1, &axis, false);
    rz80.SetStageInfoToAxisByListIndex(0, &axis, false);
    EXPECT_EQ(axis.StageID(), QString());
    EXPECT_DOUBLE_EQ(axis.StepPerPulse(), 0.002);
    EXPECT_TRUE(axis.ReverseOrigin());
    EXPECT_EQ(axis.setDeviceParamCalls, 1);
}

// The pattern is compared whole and exactly: "X" reverses axis 1, "Y" axis 2 and "XY" both. Lower
// case, "YX" and a trailing blank reverse neither axis.
TEST_F(StageApply, ReverseOriginPattern_table) {
    struct Case {
        const char* pattern;
        bool axis1;
        bool axis2;
    };
    const Case cases[] = {
        {"X", true, false}, {"Y", false, true}, {"XY", true, true},  {"", false, false},
        {"xy", false, false}, {"YX", false, false}, {"X ", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string text = std::string("\"StageID\",\"S\"\n\"ReverseOriginPattern\",\"") + c.pattern +
                                 "\"\n\"ClassEnd\",\"\"\n";
        ConfigReader r{Cp932File(text.c_str())};
        CStagesList l;
        l.LoadData(r, QStringLiteral("CRZ80"));
        CTestController ctl(QStringLiteral("CRZ80"));
        // Start from the opposite, so the entry has to set each flag either way.
        ctl.axis(1)->SetReverseOrigin(!c.axis1);
        ctl.axis(2)->SetReverseOrigin(!c.axis2);
        l.SetStageInfoToAxisByListIndex(1, ctl.axis(1), false);
        l.SetStageInfoToAxisByListIndex(1, ctl.axis(2), false);
        EXPECT_EQ(ctl.axis(1)->ReverseOrigin(), c.axis1);
        EXPECT_EQ(ctl.axis(2)->ReverseOrigin(), c.axis2);
    }
}

// The list has entries 0 to 3, so -1, 4 and 100 all raise SubscriptOutOfRange, and the axis keeps
// its empty stage ID.
TEST_F(StageApply, indexOutsideTheList_raisesSubscriptOutOfRange9) {
    for (int index : {-1, 4, 100}) {
        SCOPED_TRACE(index);
        try {
            rz80.SetStageInfoToAxisByListIndex(index, controller.axis(1), false);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::SubscriptOutOfRange);
        }
        EXPECT_THROW(rz80.GetStageAxesCountByListIndex(index), VbError);
    }
    EXPECT_EQ(controller.axis(1)->StageID(), QString());
}

// ---------------------------------------------------------------------------------------------
// ModStage helpers

TEST(StageRecommendedValue, table) {
    struct Case {
        double step;
        double length;
        int result;
        double proposal; // when the result is 1
    };
    // A length that is a whole number of steps gives WholePulses; zero counts as one. Otherwise a
    // longer length is proposed: 0.7 with step 0.2 is 3.5 pulses and gives 0.8. A zero step, or
    // too many pulses, gives CheckFailed.
    const Case cases[] = {
        {0.1, 0.25, ModStage::Proposed, 0.3},
        {0.1, 0.3, ModStage::WholePulses, 0},
        {0.1, 0.0, ModStage::WholePulses, 0},
        {0.2, 0.5, ModStage::Proposed, 0.6}, // 2.5 pulses round to 2, so 3 pulses are proposed
        {0.2, 0.7, ModStage::Proposed, 0.8},
        {0.002, 1.001, ModStage::Proposed, 1.002},
        {0.0, 1.0, ModStage::CheckFailed, 0},
        {0.0, 0.0, ModStage::CheckFailed, 0},
        {0.001, 1e9, ModStage::CheckFailed, 0}, // more pulses than an axis can count
    };
    CTestController ctl;
    CTestAxis& axis = *ctl.axis(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " with step " << c.step);
        axis.SetStepPerPulse(c.step);
        double proposal = -1;
        EXPECT_EQ(ModStage::GetRecommendedValue(&axis, c.length, &proposal), c.result);
        if (c.result == ModStage::Proposed) {
            // The proposal is a floating product, so it is compared within a tolerance.
            EXPECT_NEAR(proposal, c.proposal, 1e-12);
        }
    }
    // A null axis gives CheckFailed without using the proposal pointer.
    EXPECT_EQ(ModStage::GetRecommendedValue(nullptr, 1.0, nullptr), ModStage::CheckFailed);
}

TEST(StageSpeedText, ParseSpeedText_table) {
    struct Case {
        const char* text;
        qint32 S, F, R;
    };
    // S, F and R must come in that order, upper or lower case, with blanks allowed and halves
    // rounding to even. F must not be below S and no value may be negative. Failure shows as R ==
    // -1.
    const Case cases[] = {
        {"s100f2000r50", 100, 2000, 50},
        {"S100F2000R50", 100, 2000, 50},
        {"S100F100R0", 100, 100, 0},           // F equal to S is fine, and so is a zero ramp
        {" S 100 F 2000 R 50 ", 100, 2000, 50}, // blanks around the numbers
        {"S1.5F2.5R3", 2, 2, 3},               // halves to even
        {"S2000F100R50", 2000, 100, -1},        // F smaller than S
        {"S100R50F2000", 100, 0, -1},           // R before F
        {"S-1F2R3", 0, 0, -1},
        {"S1F2R-3", 0, 0, -1},
        {"F2000S100R50", 0, 0, -1},
        {"S100F2000", 0, 0, -1},
        {"S100F2000R", 100, 0, -1},
        {"S100FR50", 100, 0, -1},
        {"SF2000R50", 0, 0, -1},
        {"SxF2R3", 0, 0, -1},
        {"S100F2000R50X", 100, 0, -1},
        {"S99999999999F1R1", 0, 0, -1},
        {"S1F99999999999R1", 1, 0, -1},
        {"", 0, 0, -1},
        {"H", 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = ModStage::ParseSpeedText(QString::fromLatin1(c.text));
        EXPECT_EQ(t.R, c.R);
        // On failure only R is checked; the S and F listed for failing rows are not compared.
        if (c.R >= 0) {
            EXPECT_EQ(t.S, c.S);
            EXPECT_EQ(t.F, c.F);
        }
    }
}
