// The RZ-40 controller and its axes against a scripted port: what differs from the RZ-80 (the
// connection probe, the division counts, the home-return directions, the speed limits, the axis
// record) and what it must not do (trigger, ports).

#include "ScriptedComPort.h"
#include "ScriptedControllerTest.h"
#include "ScriptedDesktop.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "devices/IAxisExcel.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "serial/CComPorts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// A desktop that notes the pauses asked of it (and still sleeps them).
class NotingDesktop : public ScriptedDesktop {
public:
    // Each requested pause in milliseconds, in order, so a test can assert that none was asked
    // for.
    QList<int> pauses;
    void sleep(int milliseconds) override {
        pauses.append(milliseconds);
        ScriptedDesktop::sleep(milliseconds);
    }
};

// The RZ-40's "Q:" reply: 27 characters, the 27th "R" when ready.
const QByteArray kReady = "      +120,       -30,0000R";

// The default script answers a position query with the ready reply and the "!:" status poll with
// "R", both ending in CR+LF. Tests that change the delimiter or need busy replies overwrite these.
class RZ40Test : public ScriptedControllerTest<CRZ40> {
protected:
    void scriptReplies() override {
        port->replies["Q:"] = kReady + "\r\n";
        port->replies["!:"] = "R\r\n";
    }
    // Returns the RZ-40 axis type, so tests can call its own setters, such as SetDivisionCount and
    // SetStepPerPulse, without casting.
    CRZ40J* ax(int n) const { return rz->axis40(n); }

    NotingDesktop desktop;
};

// A new controller is disabled and clean on port 1. Axis IDs take the device key set afterwards
// ("Dev2" gives "Dev2->2"), and the division count starts at 10.
TEST_F(RZ40Test, newController_isAnRZ40OnCom1_withAxesXAndY) {
    IDevice* dev = rz.get();
    EXPECT_EQ(dev->ClassName(), QStringLiteral("CRZ40"));
    EXPECT_EQ(dev->Name(), QStringLiteral("RZ-40"));
    EXPECT_EQ(dev->GetPortNumber(), 1);
    EXPECT_FALSE(dev->Enabled());
    EXPECT_FALSE(dev->IsDirty());
    ASSERT_NE(As<IRS232CDevice>(dev), nullptr);
    auto* st = As<IStageController>(dev);
    ASSERT_NE(st, nullptr);
    dev->SetKey(QStringLiteral("Dev2"));
    EXPECT_EQ(st->Axes(1)->Name(), QStringLiteral("X軸"));
    EXPECT_EQ(st->Axes(2)->Name(), QStringLiteral("Y軸"));
    EXPECT_EQ(st->Axes(2)->AxisID(), QStringLiteral("Dev2->2"));
    EXPECT_EQ(st->Axes(1)->GetDivisionCount(), 10);
    ASSERT_NE(As<IAxisExcel>(st->Axes(1)), nullptr);
}

// ---- connection test ----

TEST_F(RZ40Test, connectTest_asksForThePosition_thenSendsBothDivisionCounts) {
    // The probe is "Q:", then one "S:<axis><count>" per axis. Axis 2 set to 1 before connecting
    // sends "S:21", while axis 1 keeps its default and sends "S:110".
    ax(2)->SetDivisionCount(1);
    port->clearWrites();
    EXPECT_TRUE(rz->ConnectTest());
    EXPECT_TRUE(rz->Enabled());
    EXPECT_EQ(rz->ErrMsg(), QString());
    EXPECT_EQ(show(writes()), show(lines({"Q:", "S:110", "S:21"})));
    EXPECT_EQ(port->openCount, 1);
    EXPECT_TRUE(desktop.pauses.isEmpty()) << "the RZ-40 answers at once: no pause after opening";
}

// Sending the stored counts during the connection does not mark the configuration dirty, but an
// explicit SetDivisionCount afterwards does.
TEST_F(RZ40Test, connectTest_resendingTheDivisionCounts_isNoChangeToSave) {
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w)); // a freshly saved configuration
    ASSERT_FALSE(rz->IsDirty());
    ASSERT_TRUE(rz->ConnectTest());
    EXPECT_FALSE(rz->IsDirty());
    ax(1)->SetDivisionCount(2);
    EXPECT_TRUE(rz->IsDirty()) << "an operator's choice still counts";
}

// Readiness is judged by the 27th character alone. Characters after it are accepted, a shorter
// reply fails even when it ends in R, "B" there means busy, and an empty line counts as no reply.
// Only one "Q:" is written, so there is no retry.
TEST_F(RZ40Test, connectTest_needsTheTwentySeventhCharacterToBeR_inOneAttempt) {
    const QString noReply = QStringLiteral("機器から応答がありません。");
    const QString notReady = QStringLiteral("機器からの応答が'R'(準備可)ではありません。");
    struct Case {
        const char* what;
        QByteArray reply;
        QString message; // empty: connects
    };
    const Case cases[] = {
        {"27 characters ending in R", kReady, {}},
        {"28 characters, the 27th R", kReady + "X", {}},
        {"26 characters", kReady.left(26), notReady},
        {"26 characters ending in R", kReady.left(25) + "R", notReady},
        // Still driving an axis: the operator is asked whether to stop it; the scripted desktop
        // does not say Yes.
        {"27 characters ending in B", kReady.left(26) + "B", QStringLiteral("機器が駆動中です。")},
        {"R alone", "R", notReady},
        {"an empty line", "", noReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        port->replies["Q:"] = c.reply + "\r\n";
        const bool ok = rz->ConnectTest();
        EXPECT_EQ(ok, c.message.isEmpty());
        EXPECT_EQ(rz->Enabled(), ok);
        EXPECT_EQ(rz->ErrMsg(), c.message);
        // On success both default counts follow the probe. On any failure no division count is
        // sent.
        EXPECT_EQ(show(writes()), show(ok ? lines({"Q:", "S:110", "S:210"}) : lines({"Q:"})));
    }
}

// A port that fails to open is reported before anything is written.
TEST_F(RZ40Test, connectTest_whenThePortWillNotOpen_reportsItAndSendsNothing) {
    port->openFails = true;
    EXPECT_FALSE(rz->ConnectTest());
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));
    EXPECT_FALSE(rz->Enabled());
    EXPECT_TRUE(port->writes.isEmpty());
}

// The saved text is edited so the first division count, which belongs to axis 1, becomes 5.
// Loading accepts 5 unchecked and leaves the controller clean. At connection only axis 2's count
// is sent: 5 is outside the sendable 1, 2 and 10, so it is kept but skipped.
TEST_F(RZ40Test, recordWithDivisionCountFive_loadsIt_andTheNextConnectionSendsNoCountForThatAxis) {
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w));
    QString text = w.text();
    const qsizetype first = text.indexOf(QStringLiteral("\"AxisDivisionCount\",10"));
    ASSERT_GE(first, 0);
    // 22 is the length of "AxisDivisionCount",10 with its quotes: 1 + 17 + 1 + 1 comma + 2 digits.
    text.replace(first, 22, QStringLiteral("\"AxisDivisionCount\",5"));

    CRZ40 other;
    ConfigReader r = ConfigReader::fromText(text);
    ASSERT_TRUE(other.ReadObject(r)) << other.ErrMsg().toStdString();
    EXPECT_EQ(other.axis(1)->GetDivisionCount(), 5);
    EXPECT_EQ(other.axis(2)->GetDivisionCount(), 10);
    EXPECT_FALSE(other.IsDirty());
    EXPECT_TRUE(port->writes.isEmpty()) << "a count read from the file reaches the controller only at connection";

    ASSERT_TRUE(other.ConnectTest());
    EXPECT_EQ(show(writes()), show(lines({"Q:", "S:210"})));
    EXPECT_EQ(other.axis(1)->GetDivisionCount(), 5);
}

// ---- moves, stop, home ----

TEST_F(RZ40Test, returnH_homesBothTogetherOrOneAfterTheOther_byTheAxesDirections) {
    struct Case {
        bool reverse1, reverse2;
        QStringList expected;
    };
    const Case cases[] = {
        {false, false, lines({"H:W", "!:"})},
        {true, true, lines({"H:W+", "!:"})},
        {true, false, lines({"H:2", "!:", "H:1+", "!:"})},
        {false, true, lines({"H:1", "!:", "H:2+", "!:"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reverse1 << c.reverse2);
        fresh();
        ax(1)->SetReverseOrigin(c.reverse1);
        ax(2)->SetReverseOrigin(c.reverse2);
        ASSERT_TRUE(connect());
        ASSERT_TRUE(ax(1)->SetSpeedLevel(3));
        ASSERT_TRUE(ax(2)->SetSpeedLevel(4));
        port->clearWrites();
        EXPECT_TRUE(rz->ReturnH());
        EXPECT_EQ(show(writes()), show(c.expected)) << "no speed level is selected before a home return";
        EXPECT_EQ(ax(1)->GetSpeedLevel(), 3);
        EXPECT_EQ(ax(2)->GetSpeedLevel(), 4);
    }
}

TEST_F(RZ40Test, returnH_isTrueAfterAJointHome_andNeedsBothAxesAfterSeparateOnes) {
    // Each wait either sees the controller ready or runs out after StopTimeOut (1 s) of busy
    // replies; which one is decided by what was sent last.
    struct Case {
        const char* what;
        bool reverse1, reverse2;
        const char* readyAfter; // "!:" answers ready once this command was sent; null: never
        bool result;
        QStringList homes;
    };
    const Case cases[] = {
        // A wait that runs out stops the axes ("L:W") and fails the home return.
        {"joint home, wait runs out", false, false, nullptr, false, lines({"H:W", "L:W"})},
        // A failed first home return ends it: the second axis is not driven after a failure.
        {"axis 2 home fails, axis 1 is not homed after it", true, false, "H:1+", false, lines({"H:2", "L:W"})},
        {"axis 2 home runs out last", false, true, "H:1", false, lines({"H:1", "H:2+", "L:W"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ax(1)->SetReverseOrigin(c.reverse1);
        ax(2)->SetReverseOrigin(c.reverse2);
        ASSERT_TRUE(connect());
        // Shortens the wait so each run-out case ends after about one second.
        rz->SetStopTimeOut(1);
        QByteArray last;
        const QByteArray readyAfter = c.readyAfter ? QByteArray(c.readyAfter) + "\r\n" : QByteArray();
        // Remembers the last command other than the poll and gives no reply to it. The poll gets
        // "R" only when that command equals readyAfter, whose CR+LF matches the default delimiter
        // of the written lines.
        port->responder = [&](const QByteArray& w) -> QByteArray {
            if (w != "!:\r\n") {
                last = w;
                return {};
            }
            return !readyAfter.isEmpty() && last == readyAfter ? "R\r\n" : "B\r\n";
        };
        EXPECT_EQ(rz->ReturnH(), c.result);
        QStringList homes = writes();
        // The polls are removed because how many busy polls fit in the timeout is not fixed. Only
        // the commands are compared.
        homes.removeAll(QStringLiteral("!:\r\n"));
        EXPECT_EQ(show(homes), show(c.homes));
    }
}

// Absolute and relative moves send "A:" or "M:" with signed pulses, then "G:" to start, then a
// "!:" poll. DriveStop(true) sends "L:E" and DriveStop(false) sends "L:W". ResetPosition sends
// "R:W" and does not poll.
TEST_F(RZ40Test, commands_endWithTheDelimiterInForce) {
    struct Case {
        const char* what;
        const char* delimiter;
        std::function<bool(CRZ40&)> op;
        std::initializer_list<const char*> expected;
    };
    const Case cases[] = {
        {"MoveA(5,0)", "\r\n", [](CRZ40& c) { return c.MoveA(5, 0); }, {"A:W+P5+P0", "G:", "!:"}},
        {"MoveA(5,0), CR", "\r", [](CRZ40& c) { return c.MoveA(5, 0); }, {"A:W+P5+P0", "G:", "!:"}},
        {"MoveA(5,0), LF", "\n", [](CRZ40& c) { return c.MoveA(5, 0); }, {"A:W+P5+P0", "G:", "!:"}},
        {"Move(0,-3)", "\r", [](CRZ40& c) { return c.Move(0, -3); }, {"M:W+P0-P3", "G:", "!:"}},
        {"DriveStop(true)", "\r", [](CRZ40& c) { return c.DriveStop(true); }, {"L:E", "!:"}},
        {"DriveStop(false)", "\n", [](CRZ40& c) { return c.DriveStop(false); }, {"L:W", "!:"}},
        {"ResetPosition", "\r", [](CRZ40& c) { return c.ResetPosition(); }, {"R:W"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const QString d = QString::fromLatin1(c.delimiter);
        rz->SetDelimiter(d);
        // The scripted replies are rewritten to end with the same delimiter the commands use in
        // this case.
        port->replies["Q:"] = kReady + c.delimiter;
        port->replies["!:"] = QByteArray("R") + c.delimiter;
        ASSERT_TRUE(rz->ConnectTest());
        EXPECT_EQ(show(writes()), show(lines({"Q:", "S:110", "S:210"}, d)));
        port->clearWrites();
        EXPECT_TRUE(c.op(*rz));
        EXPECT_EQ(show(writes()), show(lines(c.expected, d)));
    }
}

// One "Q:" reply carries both positions, +120 and -30. Axis 1 at 0.5 per pulse gives 120 × 0.5 =
// 60 units, and reversed axis 2 reports the raw -30 as 30. connect() leaves no writes behind, so
// each of the three reads sends its own "Q:".
TEST_F(RZ40Test, position_isReadFromTheSameTwentySevenCharacterReply) {
    ax(2)->SetReverseOrigin(true);
    ax(1)->SetStepPerPulse(0.5);
    ASSERT_TRUE(connect());
    qint32 p1 = 0, p2 = 0;
    ASSERT_TRUE(rz->GetPosition(p1, p2));
    EXPECT_EQ(p1, 120);
    EXPECT_EQ(p2, -30);
    EXPECT_EQ(ax(1)->GetPositionByUnit(), 60);
    EXPECT_EQ(ax(2)->GetPosition(), 30);
    EXPECT_EQ(show(writes()), show(lines({"Q:", "Q:", "Q:"})));
}

// The RZ-40 has no trigger or I/O port and no diagonal move. These report 0 or false and write
// nothing.
TEST_F(RZ40Test, triggerPortsAndDiagonalMoves_areRefusedWithoutSending) {
    ASSERT_TRUE(connect());
    IStageController* st = rz.get();
    EXPECT_EQ(st->GetIOStatus(), 0);
    EXPECT_FALSE(st->TriggerOut());
    EXPECT_FALSE(st->SetTrigger(true, 0, 0, 100));
    EXPECT_FALSE(st->SetTrigger(false, 0, 0, 0));
    EXPECT_FALSE(st->MoveDiagonalByUnitEx(1, 1));
    EXPECT_EQ(show(writes()), show({}));
}

// Changing the delimiter after connecting disables the controller until the next ConnectTest, even
// though the port stays open. Homes, moves and stops then fail without writing anything.
TEST_F(RZ40Test, notEnabled_homeAndMovesFailAndSendNothing) {
    ASSERT_TRUE(connect());
    rz->SetDelimiter(QStringLiteral("\r\n")); // asks for a reconnection; the port stays open
    ASSERT_TRUE(port->PortOpen());
    ASSERT_FALSE(rz->Enabled());
    ax(1)->SetReverseOrigin(true);
    EXPECT_FALSE(rz->ReturnH());
    EXPECT_FALSE(rz->MoveA(1, 1));
    EXPECT_FALSE(rz->DriveStop(false));
    // A stop that cannot be sent says why, so a shutdown that reports it has a reason to show.
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("[CRZ40_DriveStop] 機器が接続されていません。"));
    EXPECT_EQ(show(writes()), show({}));
}

// ---- the axis ----

class RZ40AxisTest : public RZ40Test {};

// Slow and fast speeds must be 1 to 20000, the rate 0 to 1000, and slow must not exceed fast. The
// checks run in that order, so 20001,20001 reports the slow-speed range, not the fast one. A
// rejected setting writes nothing. An accepted one sends "D:<axis>S..F..R..".
TEST_F(RZ40AxisTest, setSpeed_allowsUpToTwentyThousand) {
    ASSERT_TRUE(connect());
    const QString minMsg = QStringLiteral("[CRZ40J_SetSpeed] 最小速度の設定可能範囲1～20,000を超えています。");
    const QString maxMsg = QStringLiteral("[CRZ40J_SetSpeed] 最大速度の設定可能範囲1～20,000を超えています。");
    const QString rateMsg = QStringLiteral("[CRZ40J_SetSpeed] 加減速時間の設定可能範囲0～1000を超えています。");
    const QString orderMsg = QStringLiteral("[CRZ40J_SetSpeed] S <= F にしてください。");
    struct Case {
        qint32 S, F, R;
        QString message;
        const char* command;
    };
    const Case cases[] = {
        {20000, 20000, 1000, {}, "D:2S20000F20000R1000"},
        {20001, 20001, 0, minMsg, nullptr},
        {0, 100, 0, minMsg, nullptr},
        {1, 20001, 0, maxMsg, nullptr},
        {1, 1, 1001, rateMsg, nullptr},
        {300, 200, 0, orderMsg, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << "," << c.F << "," << c.R);
        port->clearWrites();
        EXPECT_EQ(ax(2)->SetSpeed(c.S, c.F, c.R), c.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(ax(2)->ErrMsg(), c.message);
        }
        EXPECT_EQ(show(writes()), show(c.command ? lines({c.command}) : QStringList{}));
    }
}

// Only 1, 2 and 10 are sent, as "S:<axis><count>". Any other value, including 0 and negatives, is
// dropped and the previous count kept. The cases share one controller in order, so axis 2 keeps 1
// after the earlier "S:21" when asked for 3.
TEST_F(RZ40AxisTest, setDivisionCount_sendsOnlyOneTwoOrTen_andKeepsTheCountOtherwise) {
    ASSERT_TRUE(connect());
    struct Case {
        int axis;
        qint32 count;
        qint32 kept;
        const char* command;
    };
    const Case cases[] = {
        {1, 5, 10, nullptr}, {1, 0, 10, nullptr},  {1, -2, 10, nullptr}, {2, 2, 2, "S:22"},
        {2, 1, 1, "S:21"},   {2, 3, 1, nullptr},   {1, 10, 10, "S:110"}, {1, 1, 1, "S:11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " count " << c.count);
        port->clearWrites();
        IAxis* a = ax(c.axis);
        a->SetDivisionCount(c.count);
        EXPECT_EQ(a->GetDivisionCount(), c.kept);
        EXPECT_EQ(show(writes()), show(c.command ? lines({c.command}) : QStringList{}));
    }
}

// With the port closed, the count is stored and marked as a change. The next connection sends
// "S:12" for it.
TEST_F(RZ40AxisTest, setDivisionCount_isRememberedAsAChange_andSentAtTheNextConnection) {
    ax(1)->SetDivisionCount(2);
    EXPECT_TRUE(port->writes.isEmpty()) << "the port is closed: the count is only stored";
    EXPECT_EQ(ax(1)->GetDivisionCount(), 2);
    EXPECT_TRUE(rz->IsDirty());
    ASSERT_TRUE(rz->ConnectTest());
    EXPECT_EQ(show(writes()), show(lines({"Q:", "S:12", "S:210"})));
}

// A single-axis home sends "H:<axis>", with "+" when reversed, and then polls. It leaves the
// selected speed level unchanged.
TEST_F(RZ40AxisTest, returnH_reversedHomesWithPlus_andKeepsTheSpeedLevel) {
    ax(1)->SetReverseOrigin(true);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(ax(1)->SetSpeedLevel(2));
    port->clearWrites();
    EXPECT_TRUE(ax(1)->ReturnH());
    EXPECT_EQ(show(writes()), show(lines({"H:1+", "!:"})));
    EXPECT_EQ(ax(1)->GetSpeedLevel(), 2);

    port->clearWrites();
    EXPECT_TRUE(ax(2)->ReturnH());
    EXPECT_EQ(show(writes()), show(lines({"H:2", "!:"})));
}

// Reversed axis 2 flips the sign of its moves, so Move(100) sends "-P100". Move(0) writes nothing
// yet succeeds. MoveStart("+") on the reversed axis sends a far "-P9999999" move and "G:" without
// polling. The axis stop sends "L:2" and then polls.
TEST_F(RZ40AxisTest, axisMoves_areTheSharedOnes) {
    ax(2)->SetReverseOrigin(true);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(ax(2)->Move(100));
    EXPECT_TRUE(ax(2)->Move(0));
    EXPECT_TRUE(ax(1)->MoveA(0));
    EXPECT_TRUE(ax(2)->MoveStart(QStringLiteral("+")));
    EXPECT_TRUE(ax(2)->DriveStop(false));
    EXPECT_EQ(show(writes()), show(lines({"M:2-P100", "G:", "!:", "A:1+P0", "G:", "!:", "M:2-P9999999", "G:", "L:2", "!:"})));
}

// SetOriginOffset writes nothing, and SetDeviceParam fails without writing.
TEST_F(RZ40AxisTest, axisHasNoOriginOffsetOrDeviceParameters) {
    ASSERT_TRUE(connect());
    IAxis* a = ax(1);
    a->SetOriginOffset(25);
    EXPECT_FALSE(a->SetDeviceParam());
    EXPECT_EQ(show(writes()), show({}));
}

// The axis record holds six slow, fast and rate triples, then reverse origin, step per pulse,
// unit, division count, block move size, the stage ID only when it is set, and the end marker.
// Writing it clears the axis's dirty flag.
TEST_F(RZ40AxisTest, writeObject_putsTheDivisionCountBetweenUnitAndBlockMoveSize) {
    for (const char* stage : {"", "ST-40"}) {
        SCOPED_TRACE(stage);
        fresh();
        CRZ40J& a = *ax(2);
        a.SetDivisionCount(2);
        a.SetStepPerPulse(2);
        a.SetBlockMoveSize(500);
        a.SetStageID(QString::fromLatin1(stage));
        ConfigWriter w;
        ASSERT_TRUE(a.WriteObject(w));
        EXPECT_FALSE(a.IsDirty());
        QString expected = QStringLiteral("\"AxisSlow\",2000\r\n\"AxisFast\",20000\r\n\"AxisRate\",200\r\n"
                                          "\"AxisSlow\",1000\r\n\"AxisFast\",1000\r\n\"AxisRate\",0\r\n"
                                          "\"AxisSlow\",1000\r\n\"AxisFast\",1000\r\n\"AxisRate\",0\r\n"
                                          "\"AxisSlow\",1000\r\n\"AxisFast\",5000\r\n\"AxisRate\",50\r\n"
                                          "\"AxisSlow\",2000\r\n\"AxisFast\",10000\r\n\"AxisRate\",100\r\n"
                                          "\"AxisSlow\",2000\r\n\"AxisFast\",20000\r\n\"AxisRate\",150\r\n"
                                          "\"AxisReverseOrigin\",#FALSE#\r\n"
                                          "\"AxisStepPerPulse\",2\r\n"
                                          "\"AxisUnit\",\"μm\"\r\n"
                                          "\"AxisDivisionCount\",2\r\n"
                                          "\"AxisBlockMoveSize\",500\r\n");
        // An empty stage ID leaves its line out entirely.
        if (*stage) expected += QStringLiteral("\"AxisStageID\",\"ST-40\"\r\n");
        expected += QStringLiteral("\"[AxisEnd]\",\"\"\r\n");
        EXPECT_EQ(w.text(), expected);
    }
}

// Keys are taken in any order. The count 7 is stored even though SetDivisionCount would drop it.
// The first "AxisSlow" fills speed level 0.
TEST_F(RZ40AxisTest, readObject_takesTheDivisionCountAnywhereWithoutCheckingIt) {
    CRZ40J& a = *ax(1);
    ConfigReader r = ConfigReader::fromText(QStringLiteral("\"AxisDivisionCount\",7\r\n"
                                                           "\"AxisSlow\",3\r\n"
                                                           "\"AxisUnit\",\"mm\"\r\n"
                                                           "\"[AxisEnd]\",\"\"\r\n"));
    ASSERT_TRUE(a.ReadObject(r));
    EXPECT_EQ(a.GetDivisionCount(), 7);
    EXPECT_EQ(a.SpeedSlow(0), 3);
    EXPECT_EQ(a.Unit(), QStringLiteral("mm"));
}

} // namespace
