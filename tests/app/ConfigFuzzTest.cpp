// Damaged configuration files, made deterministically from a realistic one: every load must end,
// report through the operation's result and never let an exception or a crash through. Each case
// has its own seed (kSeed + case number), so a failing case can be replayed alone.

#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigValue.h"
#include "app/ConfigWriter.h"
#include "app/ModSystem.h"
#include "app/VbError.h"
#include "devices/CDevices.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "plans/IPlan.h"
#include "stages/CStagesList.h"

#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <memory>
#include <random>
#include <vector>

namespace {

// The undamaged configuration that every mutation starts from. Each record is a quoted key, a
// comma and a value. The "Delimiter" value runs across a line break, and the undamaged test
// expects it to read as "\r\n". The first axis of Dev1 repeats the AxisSlow, AxisFast and AxisRate
// triple six times. The plan names its axes as "Dev1->1" and "Dev2->2".
const char* const kConfig = R"("[Device]","CRZ80"
"DeviceKey","Dev1"
"Delimiter","
"
"CommandTimeOut",#00:00:01#
"COMPortNo",1
"COMSpeed",9600
"COMParity","N"
"COMDatabit",8
"COMStopbit",1
"COMHandshaking",2
"[AxisBegin]",""
"AxisSlow",500
"AxisFast",5000
"AxisRate",100
"AxisSlow",100
"AxisFast",500
"AxisRate",50
"AxisSlow",100
"AxisFast",1000
"AxisRate",100
"AxisSlow",100
"AxisFast",2000
"AxisRate",100
"AxisSlow",100
"AxisFast",4000
"AxisRate",150
"AxisSlow",100
"AxisFast",8000
"AxisRate",200
"AxisReverseOrigin",#FALSE#
"AxisStepPerPulse",.002
"AxisUnit","ｍｍ"
"AxisBlockMoveSize",1000
"AxisStageID","XA05A"
"[AxisEnd]",""
"[AxisBegin]",""
"AxisSlow",200
"AxisFast",2000
"AxisRate",100
"AxisReverseOrigin",#TRUE#
"AxisStepPerPulse",1E-05
"AxisUnit","μm"
"AxisBlockMoveSize",50.5
"[AxisEnd]",""
"AxisStopTimeOut",#00:01:00#
"[DeviceEnd]",""
"[Device]","CRZ40"
"DeviceKey","Dev2"
"Delimiter","
"
"CommandTimeOut",#00:00:05#
"COMPortNo",2
"COMSpeed",38400
"COMParity","E"
"COMDatabit",7
"COMStopbit",1.5
"COMHandshaking",0
"[AxisBegin]",""
"AxisStepPerPulse",0.0025
"AxisUnit","度"
"AxisStageID","回転ステージ～RT60"
"[AxisEnd]",""
"[AxisBegin]",""
"AxisStepPerPulse",.5
"AxisUnit","ｍｍ"
"[AxisEnd]",""
"AxisStopTimeOut",#00:00:30#
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"PlanRange",10.5
"PlanPitch",.5
"PlanOffset",-1.25
"PlanAxis","Dev2->2"
"PlanRange",3
"PlanPitch",0.1
"PlanOffset",0
"PlanStepStop",#TRUE#
"PlanStepStopWait",100
"PlanTriggerOUT1Type",1
"PlanTriggerWidth",10
"PlanTriggerAfterWait",0
"PlanOUT1Width",500
"[PlanEnd]",""
)";

// SetUp writes this catalogue as Stage.ini. Each class section runs from "Class" to "ClassEnd",
// and the CRZ80 section holds two StageID entries. The undamaged test expects two stage lists
// after a load, one for each class here.
const char* const kCatalogue = R"("Class","CRZ80"
"StageID","XA05A"
"ShortName","XA05"
"Name","自動ステージ XA05A ｍｍ"
"StepPerPulse",.002
"Unit","mm"
"DivisionCount",2
"HHS",500
"HHF",5000
"HHR",100
"1S",100
"1F",1000
"1R",100
"4S",100
"4F",8000
"4R",200
"HOFFSET",-120
"ReverseOriginPattern","X"
"StageID","XYB10"
"Name","ＸＹステージ μｍ"
"AxesCount",2
"StepPerPulse",5E-05
"Unit","μm"
"ReverseOriginPattern","XY"
"ClassEnd",""
"Class","CRZ40"
"StageID","RT60"
"Name","回転～RT60"
"StepPerPulse",0.0025
"ClassEnd",""
)";

// Numbers and times at and beyond the edges of what the values can hold.
const char* const kHugeValues[] = {
    "1E308", "1E309", "-1E309", "1E-999", "99999999999999999999", "2147483648", "-2147483649", "32768",
    "4.9E-324", ".", "-", "1E", "#99:99:99#", "#9999-12-31 23:59:59#", "#0000-00-00#", "#", "##",
    "1" "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"};

// These are section markers, class names and catalogue keys. replaceMarker swaps one of them for
// another or deletes it, which breaks the nesting of sections while leaving the records themselves
// well formed.
const char* const kMarkers[] = {"[Device]", "[AxisBegin]", "[AxisEnd]", "[DeviceEnd]", "[DevicesEnd]",
                                "[Plan]",   "[PlanEnd]",   "CRZ80",     "CRZ40",       "CPlanXY",
                                "CPlanExcelStep", "Class", "ClassEnd", "StageID"};

// Makes one damaged copy of `base`: one to four mutations of the kinds that real damage and
// careless hand editing produce.
class Mutator {
public:
    // All randomness comes from mRng, so the same seed always gives the same damaged bytes, and
    // any case can be rebuilt from its number.
    explicit Mutator(unsigned seed) : mRng(seed) {}

    // Works on its own copy of the input. The one to four rounds each choose one of eleven kinds
    // with equal chance, and each round damages the result of the round before it.
    QByteArray mutate(QByteArray b) {
        const int rounds = pick(1, 4);
        for (int i = 0; i < rounds; ++i) {
            switch (pick(0, 10)) {
            case 0: flipBits(b); break;
            case 1: truncate(b); break;
            // This adds one to three section openings that have no matching "[AxisEnd]".
            case 2: insertLine(b, QByteArray("\"[AxisBegin]\",\"\"\r\n"), pick(1, 3)); break;
            case 3: insertRandomBytes(b); break;
            case 4: insertBadShiftJis(b); break;
            case 5: replaceNumber(b); break;
            case 6: shuffleLines(b); break;
            case 7: toggleQuote(b); break;
            case 8: replaceMarker(b); break;
            // One choice is made for the whole file, so every CRLF becomes either LF alone or CR
            // alone.
            case 9: b.replace("\r\n", pick(0, 1) ? QByteArray("\n") : QByteArray("\r")); break;
            // This inserts a fragment containing a key with no value, a line of empty fields, a
            // bare comma and a lone quote that never closes.
            case 10: insertLine(b, QByteArray("\"Key\",\r\n\"\",,,\r\n,\r\n\"\r\n"), 1); break;
            }
        }
        return b;
    }

private:
    // Both bounds are inclusive, so pick(1, 4) can return 1, 2, 3 or 4.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRng); }
    // The result can equal size(), which is the position just past the last byte, so an insert
    // there appends. An empty buffer gives 0 without drawing a number.
    qsizetype pos(const QByteArray& b) { return b.isEmpty() ? 0 : std::uniform_int_distribution<qsizetype>(0, b.size())(mRng); }
    char byte() { return static_cast<char>(pick(0, 255)); }

    // Always holds 0, so callers can pick an index from it even for an empty buffer. A '\n' that
    // ends the buffer adds no start. For example, "a\nb\n" gives {0, 2}.
    std::vector<qsizetype> lineStarts(const QByteArray& b) {
        std::vector<qsizetype> starts{0};
        for (qsizetype i = 0; i < b.size(); ++i)
            if (b.at(i) == '\n' && i + 1 < b.size()) starts.push_back(i + 1);
        return starts;
    }

    // Flips one to eight single bits at random positions.
    void flipBits(QByteArray& b) {
        if (b.isEmpty()) return;
        for (int n = pick(1, 8); n > 0; --n) {
            // pos can return size(), and the modulo wraps that value to 0 so the index stays in
            // range. For example, with size 10 a draw of 10 becomes 0.
            const qsizetype p = pos(b) % b.size();
            b[p] = static_cast<char>(b.at(p) ^ (1 << pick(0, 7)));
        }
    }
    // Since pos ranges over 0 to size(), this can empty the buffer or leave it whole.
    void truncate(QByteArray& b) { b.truncate(pos(b)); }
    void insertLine(QByteArray& b, const QByteArray& line, int copies) {
        for (; copies > 0; --copies) {
            // Line starts are recomputed on every copy because the previous insert shifted all
            // offsets after it.
            const auto starts = lineStarts(b);
            b.insert(starts[static_cast<size_t>(pick(0, static_cast<int>(starts.size()) - 1))], line);
        }
    }
    // Inserts one to thirty-two arbitrary bytes, which may include NUL, quotes and line ends.
    void insertRandomBytes(QByteArray& b) {
        QByteArray junk;
        for (int n = pick(1, 32); n > 0; --n) junk.append(byte());
        b.insert(pos(b), junk);
    }
    void insertBadShiftJis(QByteArray& b) {
        // A lead byte followed by a byte that cannot be its trail, a byte no text uses, or a lead
        // byte at the very end.
        static const char leads[] = {'\x81', '\x9f', '\xe0', '\xfc', '\x85', '\xeb'};
        static const char trails[] = {'\x00', '\x22', '\x2c', '\x0d', '\x0a', '\x7f', '\x20', '\xfd'};
        static const char never[] = {'\x80', '\xa0', '\xfd', '\xfe', '\xff'};
        switch (pick(0, 2)) {
        case 0:
            b.insert(pos(b), QByteArray(1, leads[pick(0, 5)]) + QByteArray(1, trails[pick(0, 7)]));
            break;
        case 1: b.insert(pos(b), QByteArray(1, never[pick(0, 4)])); break;
        // Appends a lead byte, so the buffer ends halfway through a two-byte character.
        case 2: b.append(leads[pick(0, 5)]); break;
        }
    }
    void replaceNumber(QByteArray& b) {
        // The value after a comma that starts with a digit, a point, a sign or "#".
        std::vector<qsizetype> starts;
        // The bound i + 1 < size() keeps the look-ahead at(i + 1) inside the buffer.
        for (qsizetype i = 0; i + 1 < b.size(); ++i) {
            const char c = b.at(i + 1);
            if (b.at(i) == ',' && (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '#'))
                starts.push_back(i + 1);
        }
        if (starts.empty()) return;
        const qsizetype s = starts[static_cast<size_t>(pick(0, static_cast<int>(starts.size()) - 1))];
        qsizetype e = s;
        while (e < b.size() && b.at(e) != '\r' && b.at(e) != '\n' && b.at(e) != ',') ++e;
        // The replacement is one of kHugeValues, which include incomplete forms such as ".", "#"
        // and "1E" as well as out-of-range numbers.
        b.replace(s, e - s, kHugeValues[pick(0, static_cast<int>(std::size(kHugeValues)) - 1)]);
    }
    void shuffleLines(QByteArray& b) {
        // The split is on '\n' only, so any '\r' stays at the end of its line.
        QList<QByteArray> lines = b.split('\n');
        if (lines.size() < 2) return;
        // a and c may be equal. A swap then changes nothing, while an insert still duplicates the
        // line.
        const int a = pick(0, static_cast<int>(lines.size()) - 1);
        const int c = pick(0, static_cast<int>(lines.size()) - 1);
        switch (pick(0, 2)) {
        case 0: lines.swapItemsAt(a, c); break;
        case 1: lines.removeAt(a); break;
        // Inserts a copy of line c in front of line a.
        case 2: lines.insert(a, lines.at(c)); break;
        }
        // Joining with '\n' puts back exactly the separators the split removed.
        b = lines.join('\n');
    }
    void toggleQuote(QByteArray& b) {
        const qsizetype p = pos(b);
        const qsizetype q = b.indexOf('"', p);
        // Removes the first quote at or after p half the time. If there is no such quote, or on
        // the other half, a new quote is inserted at p.
        if (q >= 0 && pick(0, 1)) b.remove(q, 1);
        else b.insert(p, '"');
    }
    // One time in four the marker is deleted outright. Otherwise it is replaced by a marker drawn
    // from the same list, possibly the same one.
    void replaceMarker(QByteArray& b) {
        const QByteArray from = kMarkers[pick(0, static_cast<int>(std::size(kMarkers)) - 1)];
        const QByteArray to = pick(0, 3) ? QByteArray(kMarkers[pick(0, static_cast<int>(std::size(kMarkers)) - 1)])
                                         : QByteArray();
        // The search starts from half of a random position, so it begins in the first half of the
        // buffer. Only the first match from there is changed; if there is no match, the buffer
        // stays as it was.
        const qsizetype at = b.indexOf(from, pos(b) / 2);
        if (at >= 0) b.replace(at, from.size(), to);
    }

    std::mt19937 mRng;
};

// The base seed. Each test adds its own case number, and the tests use separate ranges (0, 100000,
// 200000 and 400000 onward), so no two cases share a seed.
constexpr unsigned kSeed = 20240611u;

// Reads every pair and converts every value every way. Only classic errors may come out, the
// reader must move on at every field, and it may report the end of the data only at the end.
void readEverything(const QByteArray& bytes, int caseNo) {
    // The reader gets one buffer, and every pair in it is read and every value is converted every
    // way.
    ConfigReader r{bytes};
    // Caps the field count at two more than the byte count. For example, 10 bytes allow 12 fields.
    // A reader that stops advancing then trips the assertion instead of looping forever.
    const qsizetype limit = bytes.size() + 2;
    qsizetype fields = 0;
    try {
        while (!r.atEnd()) {
            // A failed ASSERT returns from this function only. The tests check HasFatalFailure
            // afterwards.
            ASSERT_LE(++fields, limit) << "case " << caseNo << ": the reader does not move on";
            ConfigValue v;
            try {
                v = r.readField();
            } catch (const VbError& e) {
                // The only error allowed from reading is InputPastEnd, and only when the reader
                // really is at its end.
                EXPECT_EQ(e.number(), VbError::InputPastEnd) << "case " << caseNo;
                EXPECT_TRUE(r.atEnd()) << "case " << caseNo << ": end of data reported before the end";
                return;
            }
            (void)v.toText();
            // The whole-number and truth conversions go through the number; when that fails,
            // they fail the same way, so they are tried only for values that are numbers.
            try {
                (void)v.toDouble();
                // A value can parse as a number yet be too large for a whole number, for example
                // "99999999999999999999". Overflow is then the only error allowed.
                try {
                    (void)v.toLong();
                } catch (const VbError& e) {
                    EXPECT_EQ(e.number(), VbError::Overflow) << "case " << caseNo;
                }
                try {
                    (void)v.toInteger();
                } catch (const VbError& e) {
                    EXPECT_EQ(e.number(), VbError::Overflow) << "case " << caseNo;
                }
                (void)v.toBool();
            } catch (const VbError& e) {
                // A failure here means the value is not a number, so TypeMismatch is the only
                // error allowed.
                EXPECT_EQ(e.number(), VbError::TypeMismatch) << "case " << caseNo;
            }
            // Any VbError from the time conversion is tolerated. Other exceptions reach the outer
            // catch.
            try {
                (void)v.toTimeSeconds();
            } catch (const VbError&) {
            }
        }
    } catch (const std::exception& e) {
        // Any std::exception other than a VbError that reached this point counts as a failure.
        ADD_FAILURE() << "case " << caseNo << ": " << e.what();
    }
}

// Each test runs against a fresh CSystem whose base path and application path point into a
// temporary directory.
class ConfigFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        // The current global paths are saved so that TearDown can put them back.
        mPreviousBase = gBasePath;
        mPreviousApp = ModSystem::AppPath();
        gBasePath = mDir.path();
        ModSystem::SetAppPath(mDir.path());
        // The catalogue is written before CSystem is created and initiated, so it is already in
        // the directory that both paths now name.
        mDir.write(QStringLiteral("Stage.ini"), Cp932File(kCatalogue));
        gSystem = new CSystem;
        gSystem->Initiate();
    }
    void TearDown() override {
        // The system is deleted before the paths are restored, so it never runs against paths it
        // did not start with.
        delete gSystem;
        gSystem = nullptr;
        gBasePath = mPreviousBase;
        ModSystem::SetAppPath(mPreviousApp);
    }

    // Loads `bytes` through the system as the open command does. Exceptions must stay inside.
    bool load(const QByteArray& bytes, int caseNo) {
        // Every case overwrites the same fuzz.kvt, which keeps the directory at two files.
        const QString path = mDir.write(QStringLiteral("fuzz.kvt"), bytes);
        try {
            // Returns the load's own result. The catches below record an escaped exception as a
            // failure and return false.
            return gSystem->LoadFromFile(path);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "case " << caseNo << ": exception escaped: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "case " << caseNo << ": unknown exception escaped";
        }
        return false;
    }

    // What was loaded can be looked at: every device, axis and the plan answer.
    static void touchLoaded() {
        CDevices* devices = gSystem->Devices();
        ASSERT_NE(devices, nullptr);
        // Touches each device's key and dirty flag, and goes through the axes of any device that
        // is a stage controller.
        for (IDevice* d : devices->Devices()) {
            (void)d->Key();
            (void)d->IsDirty();
            if (auto* st = dynamic_cast<IStageController*>(d)) {
                // Axes are numbered from 1 through AxesCount().
                for (qint32 n = 1; n <= st->AxesCount(); ++n) {
                    IAxis* a = st->Axes(n);
                    ASSERT_NE(a, nullptr);
                    (void)a->StepPerPulse();
                    (void)a->Unit();
                    (void)devices->GetAxisObject(a->AxisID());
                }
            }
        }
        // A load may leave no current plan, so the plan is only looked at when one exists.
        if (IPlan* plan = gSystem->GetCurrentPlan()) {
            (void)plan->PlanInfo();
            for (qint32 n = 1; n <= plan->AxesCount(); ++n) (void)plan->Axes(n);
        }
        (void)gSystem->IsDirty();
    }

    TempDir mDir;
    ScriptedDesktop mDesktop;
    // Registers the two classes named in kConfig. The undamaged test expects devices of these
    // classes to be CTestController objects.
    ScopedTestDeviceClasses mClasses{{QStringLiteral("CRZ80"), QStringLiteral("CRZ40")}};
    // Both strings hold what SetUp saved.
    QString mPreviousBase;
    QString mPreviousApp;
};

} // namespace

// Runs the undamaged configuration through the same load path used for the damaged cases.
TEST_F(ConfigFuzz, undamagedConfiguration_loadsBothDevicesAndThePlan) {
    // The damaged copies are only worth something if the original reads as intended.
    ASSERT_TRUE(load(Cp932File(kConfig), -1)) << gSystem->ErrMsg().toStdString();
    CDevices* devices = gSystem->Devices();
    ASSERT_EQ(devices->Count(), 2);
    auto* dev1 = dynamic_cast<CTestController*>(devices->GetDevice(QStringLiteral("Dev1")));
    auto* dev2 = dynamic_cast<CTestController*>(devices->GetDevice(QStringLiteral("Dev2")));
    ASSERT_NE(dev1, nullptr);
    ASSERT_NE(dev2, nullptr);
    EXPECT_EQ(dev1->ErrMsg(), QString());
    EXPECT_EQ(dev2->ErrMsg(), QString());
    EXPECT_EQ(dev1->ClassName(), QStringLiteral("CRZ80"));
    // The value's line break reads back as CRLF.
    EXPECT_EQ(dev1->Delimiter(), QStringLiteral("\r\n"));
    EXPECT_EQ(dev2->COMSpeed(), 38400);
    EXPECT_DOUBLE_EQ(dev2->Stopbit(), 1.5);
    EXPECT_EQ(dev1->axis(1)->Unit(), QStringLiteral("ｍｍ"));
    // The exponent form 1E-05 reads as 1e-5.
    EXPECT_DOUBLE_EQ(dev1->axis(2)->StepPerPulse(), 1e-5);
    EXPECT_EQ(dev2->axis(1)->StageID(), QStringLiteral("回転ステージ～RT60"));
    ASSERT_NE(gSystem->GetCurrentPlan(), nullptr);
    EXPECT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanXY"));
    // One stage list for each of the catalogue's two classes.
    EXPECT_EQ(gDevices->StagesListCount(), 2);
}

TEST_F(ConfigFuzz, damagedConfigurations_loadWithoutCrashOrEscapingErrors) {
    const QByteArray base = Cp932File(kConfig);
    constexpr int kCases = 1500;
    int loaded = 0;
    for (int i = 0; i < kCases; ++i) {
        // Each case damages a fresh copy of the same base, so damage never builds up from one case
        // to the next.
        const QByteArray bytes = Mutator(kSeed + static_cast<unsigned>(i)).mutate(base);
        if (load(bytes, i)) {
            ++loaded;
            touchLoaded();
        } else {
            // A load that fails must leave a message in ErrMsg.
            EXPECT_FALSE(gSystem->ErrMsg().isEmpty()) << "case " << i << ": failed without a message";
        }
        // Stops the loop after an ASSERT failed inside touchLoaded.
        if (HasFatalFailure()) return;
    }
    // Most damage is local: a generator that broke every file would test only the first line.
    EXPECT_GT(loaded, kCases / 4);
    // Nothing but the catalogue, the damaged file and no leftovers from saving.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(ConfigFuzz, damagedConfigurationThatLoads_savesAndReloadsToTheSameDevices) {
    // What the application accepted it must be able to write back, and that file must read back
    // to the same devices. The plan part is left out of the comparison: its record lists the
    // numbers of a slot only when the slot has an axis, while reading fills the numbers slot by
    // slot, so a plan whose first axis was lost reads its second slot's numbers into the first.
    auto devicesPart = [](const QByteArray& file) {
        // Cuts the file at the first "[DevicesEnd]" marker. If the marker is missing, the whole
        // file is compared.
        const qsizetype end = file.indexOf("\"[DevicesEnd]\"");
        return end < 0 ? file : file.left(end);
    };
    const QByteArray base = Cp932File(kConfig);
    constexpr int kCases = 150;
    const QString first = mDir.file(QStringLiteral("first.kvt"));
    const QString second = mDir.file(QStringLiteral("second.kvt"));
    for (int i = 0; i < kCases; ++i) {
        // Case numbers start at 100000 so the seeds differ from those in the test above.
        const int caseNo = 100000 + i;
        const QByteArray bytes = Mutator(kSeed + static_cast<unsigned>(caseNo)).mutate(base);
        if (!load(bytes, caseNo)) continue;
        // A save failure is accepted only with the system's own message prefix.
        if (!gSystem->SaveToFile(first)) {
            EXPECT_TRUE(gSystem->ErrMsg().startsWith(QStringLiteral("[CSystem_SaveToFile] "))) << "case " << caseNo;
            continue;
        }
        // The written file must load again and save again. The two saved files are compared, not
        // the damaged input, so the check is that saving and then reloading does not change the
        // devices.
        ASSERT_TRUE(gSystem->LoadFromFile(first)) << "case " << caseNo << ": " << gSystem->ErrMsg().toStdString();
        ASSERT_TRUE(gSystem->SaveToFile(second)) << "case " << caseNo << ": " << gSystem->ErrMsg().toStdString();
        ASSERT_EQ(devicesPart(mDir.read(first)), devicesPart(mDir.read(second))) << "case " << caseNo;
    }
}

// Tests the reader alone, first on damaged configurations and then on random bytes.
TEST(ConfigFuzzReader, damagedBytes_readToTheEndWithOnlyClassicErrors) {
    const QByteArray base = Cp932File(kConfig);
    for (int i = 0; i < 1000; ++i) {
        const int caseNo = 200000 + i;
        readEverything(Mutator(kSeed + static_cast<unsigned>(caseNo)).mutate(base), caseNo);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Pure noise, too.
    std::mt19937 rng(kSeed);
    for (int i = 0; i < 300; ++i) {
        // Noise runs from 0 to 400 bytes, so the empty buffer is included.
        QByteArray noise(std::uniform_int_distribution<int>(0, 400)(rng), '\0');
        for (char& c : noise) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        // One rng runs across all noise cases. The numbers from 300000 only label the cases in
        // failure messages.
        readEverything(noise, 300000 + i);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Tests the stage lists alone, each loaded from a damaged catalogue.
TEST(ConfigFuzzCatalogue, damagedCatalogue_keepsTheFreeSettingEntryAndAConsistentLongestName) {
    const QByteArray base = Cp932File(kCatalogue);
    // Provides axes 1 and 2 as targets for every catalogue entry.
    CTestController controller(QStringLiteral("CRZ80"));
    for (int i = 0; i < 1500; ++i) {
        const int caseNo = 400000 + i;
        ConfigReader r{Mutator(kSeed + static_cast<unsigned>(caseNo)).mutate(base)};
        std::vector<std::unique_ptr<CStagesList>> lists;
        try {
            while (!r.atEnd()) {
                // Each "Class" key starts a new list. That list reads its section from the same
                // reader, named by the key's value.
                const auto [key, value] = r.readPair();
                if (key == QLatin1String("Class")) {
                    lists.push_back(std::make_unique<CStagesList>());
                    lists.back()->LoadData(r, value.toText());
                }
            }
        } catch (const VbError&) {
            // The registry keeps the sections read so far; so do we.
        } catch (const std::exception& e) {
            ADD_FAILURE() << "case " << caseNo << ": " << e.what();
        }
        for (const auto& l : lists) {
            // Every list, whatever damage it read, starts with an entry whose StageID is empty.
            ASSERT_GE(l->count(), 1) << "case " << caseNo;
            EXPECT_EQ(l->entry(0).StageID, QString()) << "case " << caseNo;
            qsizetype longest = 0;
            // The longest name is computed directly over all entries, for comparison with the
            // list's own answer.
            for (int n = 0; n < l->count(); ++n) longest = std::max(longest, l->entry(n).Name.size());
            EXPECT_EQ(l->GetLongestStageName().size(), longest) << "case " << caseNo;
            for (int n = 0; n < l->count(); ++n) {
                for (int axis = 1; axis <= 2; ++axis) {
                    // Applying any entry to either axis must not throw.
                    EXPECT_NO_THROW(l->SetStageInfoToAxisByListIndex(n, controller.axis(axis), false))
                        << "case " << caseNo;
                }
            }
        }
    }
}
