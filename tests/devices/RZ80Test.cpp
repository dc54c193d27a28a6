// The RZ-80 controller and its axes against a scripted port: the exact text of every command
// written, the replies each operation reads and how it reads them, and the configuration record.

#include "ScriptedComPort.h"
#include "ScriptedControllerTest.h"
#include "ScriptedDesktop.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "app/VbError.h"
#include "devices/IAxisExcel.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "motion/StopAll.h"
#include "serial/CComPorts.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

// The ASCII SUB control character, sent as its own write after a memory-switch value. A scripted
// "F:MU" reply ends with the same byte, as '\x1A'.
const QString kSub = QString(QChar(0x1A));

// A desktop that notes the pauses asked of it, with the number of writes made before each,
// instead of sleeping them: the connection test's two-second pause is checked, not waited.
// Reply waits still take their real time (the scripted port waits as a silent line would).
class NotingDesktop : public ScriptedDesktop {
public:
    // Pauses of this length or longer are only noted, so the two-second pause of a connection test
    // costs no time. Shorter pauses are still slept, because a motion wait paces its polls with
    // them and the timing tests depend on real elapsed time.
    static constexpr int kLongPauseMs = 100;
    // One pause asked of the desktop, with the number of port writes made before it. The
    // connection test uses this to prove that its pause came before the first probe (writesBefore
    // 0).
    struct Pause {
        int ms;
        qsizetype writesBefore;
    };
    // Null until scriptReplies sets it. Until then every note records -1 instead of a write count.
    const ScriptedComPort* port = nullptr;
    QList<Pause> pauses;
    // The write count seen each time window messages ran. The entry is taken after the base
    // doEvents has run, so it counts the writes made before that run.
    QList<qsizetype> eventRunsAfterWrites;

    // Every pause is noted whatever its length. Only the long ones skip the real sleep.
    void sleep(int milliseconds) override {
        pauses.append({milliseconds, port ? port->writes.size() : -1});
        // Short pauses pace the polling of a motion wait: those are kept.
        if (milliseconds < kLongPauseMs) ScriptedDesktop::sleep(milliseconds);
    }
    // The base runs first and the count is taken afterwards. A wait that polls once after one busy
    // reply therefore notes {0, 1}: before the first poll no write has gone out, before the second
    // one has.
    void doEvents() override {
        ScriptedDesktop::doEvents();
        eventRunsAfterWrites.append(port ? port->writes.size() : -1);
    }
};

// The memory-switch table the scripted controller answers "F:MU" with: position p holds p × 10.
QStringList defaultMemsw() {
    // Fills CRZ80::MEMSWCount positions with p × 10 as text. Position 28 thus holds "280" and
    // position 32 holds "320", the origin offsets the tests expect after a connection.
    QStringList values;
    for (int p = 0; p < CRZ80::MEMSWCount; ++p) values << QString::number(p * 10);
    return values;
}

// Joins the values with bare commas and ends them with the SUB byte. For example {"0","10"}
// becomes "0,10" followed by 0x1A.
QByteArray memswReply(const QStringList& values) { return values.join(QLatin1Char(',')).toLatin1() + '\x1A'; }

// A 27-character "Q:" reply: two right-aligned 10-character counts, then ",0000R".
QByteArray positionReply(const QString& count1, const QString& count2) {
    // 10 + 1 + 10 + 6 characters, which is exactly the 27 that GetPosition accepts. For example
    // "100" is padded to seven blanks and then "100". Callers add the "\r\n" themselves.
    return (count1.rightJustified(10) + QLatin1Char(',') + count2.rightJustified(10) + QStringLiteral(",0000R")).toLatin1();
}

// Each test runs against a CRZ80 on a scripted port. The default replies make the controller ready
// to every "!:" and give it the defaultMemsw table on "F:MU".
class RZ80Test : public ScriptedControllerTest<CRZ80> {
protected:
    // Clears the notes, ties the desktop to the port so each pause carries a write count, and
    // installs the ready and memory-table replies. Tests replace these entries to script other
    // answers.
    void scriptReplies() override {
        connected();
        desktop.port = port;
        port->replies["!:"] = "R\r\n";
        port->replies["F:MU"] = memswReply(defaultMemsw());
    }
    // Drops the pauses and event runs noted so far. The checks on them then see only what the test
    // itself caused after connecting.
    void connected() override {
        desktop.pauses.clear();
        desktop.eventRunsAfterWrites.clear();
    }
    // Port open, but no longer Enabled: changing the line settings asks for a reconnection.
    bool connectThenInvalidate() {
        // The values given are the controller's own defaults (9600, 8, 1, "N", 2), so even
        // unchanged line settings clear Enabled. The helper succeeds only if the port stays open
        // while the controller is no longer Enabled, which is the state the "needs an open port
        // but not Enabled" tests rely on.
        if (!connect()) return false;
        rz->SetCommParam(9600, 8, 1.0, QStringLiteral("N"), 2);
        return port->PortOpen() && !rz->Enabled();
    }
    // Axis n of the controller as its concrete type, so tests can reach its speed table and
    // settings directly.
    CRZ80J* ax(int n) const { return rz->axis80(n); }

    // Notes pauses instead of sleeping the long ones, and records the write count at each run of
    // window messages.
    NotingDesktop desktop;
};

// ---- identity and interfaces ----

TEST_F(RZ80Test, newController_isOnCom1NotConnectedNotDirty_andServesItsInterfaces) {
    // The identity values every new controller starts with. It sits on port 1 ("COM1"), is not
    // Enabled, is not dirty, and is testable because a port object exists.
    IDevice* dev = rz.get();
    EXPECT_EQ(dev->ClassName(), QStringLiteral("CRZ80"));
    EXPECT_EQ(dev->Name(), QStringLiteral("RZ-80"));
    EXPECT_EQ(dev->GetPortNumber(), 1);
    EXPECT_EQ(dev->ConnectPort(), QStringLiteral("COM1"));
    EXPECT_FALSE(dev->Enabled());
    EXPECT_FALSE(dev->IsDirty());
    EXPECT_TRUE(dev->IsTestable());
    EXPECT_FALSE(port->PortOpen()) << "creating the controller must not open the port";

    // The default serial settings, in the same order the fixture's connectThenInvalidate passes
    // back to SetCommParam. TimeOut is in whole seconds (1).
    auto* rs = As<IRS232CDevice>(dev);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->COMObj(), port);
    EXPECT_EQ(rs->COMSpeed(), 9600);
    EXPECT_EQ(rs->Parity(), QStringLiteral("N"));
    EXPECT_EQ(rs->Databit(), 8);
    EXPECT_EQ(rs->Stopbit(), 1.0);
    EXPECT_EQ(rs->Handshaking(), 2);
    EXPECT_EQ(rs->TimeOut(), 1);

    // The two axes are numbered 1 and 2. Both 0 and 3 give null rather than wrapping or clamping.
    // StopTimeOut defaults to 60 seconds.
    auto* st = As<IStageController>(dev);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->AxesCount(), 2);
    EXPECT_EQ(st->StopTimeOut(), 60);
    EXPECT_EQ(st->Axes(0), nullptr);
    EXPECT_EQ(st->Axes(3), nullptr);

    // The key is set before the axes are looked at, because each axis ID is the device key, "->"
    // and the axis number: "Dev1" gives "Dev1->1" and "Dev1->2".
    dev->SetKey(QStringLiteral("Dev1"));
    EXPECT_FALSE(dev->IsDirty()) << "the key is set without marking the device changed";
    const struct {
        int n;
        const char* name;
        const char* id;
    } axes[] = {{1, "X軸", "Dev1->1"}, {2, "Y軸", "Dev1->2"}};
    for (const auto& a : axes) {
        SCOPED_TRACE(a.n);
        IAxis* axis = st->Axes(a.n);
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->Key(), a.n);
        EXPECT_EQ(axis->Name(), QString::fromUtf8(a.name));
        EXPECT_EQ(axis->AxisID(), QString::fromUtf8(a.id));
        EXPECT_EQ(axis->Parent(), st);
        auto* excel = As<IAxisExcel>(axis);
        ASSERT_NE(excel, nullptr);
        EXPECT_EQ(excel->ParentDevice(), dev);
        EXPECT_EQ(excel->AxisID(), QString::fromUtf8(a.id));
        // The same axis object also serves the spreadsheet interface. Through it the parent is the
        // device and the ID is the same string.
        EXPECT_TRUE(excel->HaveResult());
    }
}

TEST_F(RZ80Test, settingsThatNeedAReconnection_clearEnabled_timeOutsOnlyMarkDirty) {
    // staysEnabled separates the settings that only mark the device changed from those that force
    // a new connection test before any motion.
    struct Case {
        const char* what;
        std::function<void(CRZ80&)> change;
        bool staysEnabled;
    };
    // The two time-outs keep Enabled. The delimiter, the line settings and a real port change all
    // clear it.
    const Case cases[] = {
        {"TimeOut", [](CRZ80& c) { c.SetTimeOut(3); }, true},
        {"StopTimeOut", [](CRZ80& c) { c.SetStopTimeOut(90); }, true},
        {"Delimiter", [](CRZ80& c) { c.SetDelimiter(QStringLiteral("\r")); }, false},
        {"SetCommParam", [](CRZ80& c) { c.SetCommParam(19200, 7, 2.0, QStringLiteral("E"), 0); }, false},
        {"SetPortNumber(2)", [](CRZ80& c) { c.SetPortNumber(2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller for each case, because a cleared Enabled flag or a dirty flag would
        // otherwise carry into the next case.
        fresh();
        ASSERT_TRUE(connect());
        ASSERT_FALSE(rz->IsDirty());
        c.change(*rz);
        EXPECT_TRUE(rz->IsDirty());
        EXPECT_EQ(rz->Enabled(), c.staysEnabled);
    }
}

TEST_F(RZ80Test, setPortNumberOutsideOneToEight_changesNothing) {
    ASSERT_TRUE(connect());
    // 0, 9 and -1 are all outside 1 to 8. Each is ignored whole: the number, the port object, the
    // open port, Enabled and the dirty flag all stay as they were.
    for (int n : {0, 9, -1}) {
        SCOPED_TRACE(n);
        rz->SetPortNumber(n);
        EXPECT_EQ(rz->GetPortNumber(), 1);
        EXPECT_EQ(rz->COMObj(), port);
        EXPECT_TRUE(port->PortOpen());
        EXPECT_TRUE(rz->Enabled());
        EXPECT_FALSE(rz->IsDirty());
    }
    // An accepted number moves the controller to ports.Port(n - 1), so port 3 is index 2. The port
    // given up is closed and the controller must be tested again.
    rz->SetPortNumber(3);
    EXPECT_EQ(rz->GetPortNumber(), 3);
    EXPECT_EQ(rz->COMObj(), ports.Port(2));
    EXPECT_FALSE(port->PortOpen()) << "the port given up is closed";
    EXPECT_FALSE(rz->Enabled());
}

// The write shows that the text is upper-cased ("q:" goes out as "Q:") and that the delimiter is
// appended.
TEST_F(RZ80Test, sendCommand_upperCasesAddsTheDelimiterAndTurnsOnReceiveEvents) {
    ASSERT_TRUE(connect());
    ASSERT_EQ(port->RThreshold(), 0);
    // SendCommand reads no reply, so it returns an empty string even though the port could answer.
    EXPECT_EQ(rz->SendCommand(QStringLiteral("q:")), QString());
    EXPECT_EQ(show(writes()), show(lines({"Q:"})));
    // The receive threshold is 0 after connecting and 1 after the first command, so receive events
    // are switched on by SendCommand itself.
    EXPECT_EQ(port->RThreshold(), 1);
}

// After Disconnect the port number is 0 and ConnectPort is empty, but the port object stays
// attached. A later connection test therefore still has something to open.
TEST_F(RZ80Test, disconnect_closesThePortKeepsTheObjectAndForgetsTheNumber) {
    ASSERT_TRUE(connect());
    EXPECT_TRUE(rz->Disconnect());
    EXPECT_FALSE(port->PortOpen());
    EXPECT_FALSE(rz->Enabled());
    EXPECT_EQ(rz->GetPortNumber(), 0);
    EXPECT_EQ(rz->ConnectPort(), QString());
    EXPECT_EQ(rz->COMObj(), port);
}

// ---- connection test ----

TEST_F(RZ80Test, connectTest_pausesProbesSwitchesOffCommReplies_andReadsTheMemorySwitches) {
    // Non-default line settings, so the checks below prove the port is opened with the device's
    // own values rather than the defaults.
    rz->SetCommParam(19200, 7, 2.0, QStringLiteral("E"), 3);
    ASSERT_TRUE(rz->ConnectTest());
    EXPECT_TRUE(rz->Enabled());
    // The write order is: the ready probe "!:", then "F:M5D" with the value "OFF" and SUB as two
    // separate writes without a delimiter, then "F:MU" to read the whole switch table.
    EXPECT_EQ(show(writes()), show(lines({"!:", "F:M5D"}) + QStringList{QStringLiteral("OFF"), kSub} + lines({"F:MU"})));

    // Opened with the device's five line settings.
    EXPECT_EQ(port->openCount, 1);
    // The five line settings the port was last opened with, exactly the ones given to SetCommParam
    // above.
    EXPECT_EQ(port->lastSettings.speed, 19200);
    EXPECT_EQ(port->lastSettings.parity, QStringLiteral("E"));
    EXPECT_EQ(port->lastSettings.databit, 7);
    EXPECT_EQ(port->lastSettings.stopbit, 2.0);
    EXPECT_EQ(port->lastSettings.handshaking, 3);

    // Two seconds of plain pause after opening, before the first probe.
    ASSERT_EQ(desktop.pauses.size(), 1);
    // There is exactly one long pause, 2000 ms, taken with no write made yet, so it lies between
    // opening the port and the first probe. Window messages also run after two writes, which is
    // after "!:" and "F:M5D" and before the switch value goes out.
    EXPECT_EQ(desktop.pauses[0].ms, 2000);
    EXPECT_EQ(desktop.pauses[0].writesBefore, 0);
    // Window messages run between the switch command and its value.
    EXPECT_TRUE(desktop.eventRunsAfterWrites.contains(2));

    // The table read during the connection is kept as it came. The origin offsets are copied from
    // positions 28 and 32, which hold 280 and 320.
    EXPECT_EQ(rz->MEMSWList(), defaultMemsw());
    EXPECT_EQ(ax(1)->OriginOffset(), 280);
    EXPECT_EQ(ax(2)->OriginOffset(), 320);
}

// The end of the process is asked for while the operator is being asked whether to stop a
// controller found driving: the axes are stopped all the same, nobody drives them any more.
TEST_F(RZ80Test, busyAtConnection_theEndAskedInsteadOfAnAnswer_stopsTheAxesAllTheSame) {
    // Every probe is answered busy, so the connection test reaches the question to the operator.
    // The scripted desktop never answers Yes.
    port->replies["!:"] = "B\r\n";
    for (const bool endAsked : {false, true}) {
        SCOPED_TRACE(endAsked);
        port->clearWrites();
        // Asks for the process to end before the connection test runs, so the question meets a
        // pending end instead of an answer.
        if (endAsked) Termination::Request(SIGTERM);
        EXPECT_FALSE(rz->ConnectTest());
        // Cleared after each case, so the pending end does not carry into the next case or into
        // later tests.
        Termination::Reset();
        EXPECT_EQ(rz->ErrMsg(), QStringLiteral("機器が駆動中です。"));
        // "L:W" (decelerating stop) goes out only when the end was asked. When the operator merely
        // declines, the axes are left running.
        EXPECT_EQ(writes().contains(QStringLiteral("L:W\r\n")), endAsked) << show(writes());
    }
}

// One reply per query: a reply that came after its time-out is still in the input when the next
// query is sent, and must not pass for that query's reply.
TEST_F(RZ80Test, staleReplyInTheInput_isNotTakenForTheNextQuerysReply) {
    ASSERT_TRUE(connect());
    port->replies["!:"] = "B\r\n";
    // The replies the queries should get. Each stale input below would give a different, wrong
    // answer if it were taken for the reply.
    port->replies["Q:"] = "       100,        40,K,K,R\r\n";
    port->replies["I:"] = "5\r\n";
    port->replies["F:M7U"] = "25\x1A";
    const struct {
        const char* what;
        QByteArray stale;
        std::function<bool()> rightAnswer;
    } cases[] = {
        {"ready check", "R\r\n", [&] { return rz->IsBusy(); }},
        {"position", "         7,         7,K,K,R\r\n",
         [&] {
             qint32 a = 0, b = 0;
             return rz->GetPosition(a, b) && a == 100 && b == 40;
         }},
        {"inputs", "9\r\n", [&] { return rz->GetIOStatus() == 5; }},
        {"trigger width", "90\x1A", [&] { return rz->GetTriggerWidth() == 25; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stale bytes are put in the input before the query is even written. The query only
        // gives the right answer if it drops input that was already waiting. For example a stale
        // "R" would make IsBusy false, although the real reply "B" makes it true.
        port->arrive(c.stale);
        EXPECT_TRUE(c.rightAnswer());
    }
}

TEST_F(RZ80Test, connectTest_probesTwiceAtMost_andReportsTheSecondReply) {
    // An empty reply makes the scripted port stay silent, so the probe waits out the full reply
    // time-out.
    const QByteArray silent; // nothing comes back: the reply wait runs out
    struct Case {
        const char* what;
        QByteArray first, second;
        bool ok;
        const char* message;
    };
    // The second probe's reply decides the result. "RDY" and "R12" pass because they begin with
    // 'R'. An empty line, "xR" and a lower-case "r" all fail, each with its own message.
    const Case cases[] = {
        {"only the second probe answered", silent, "R12\r\n", true, ""},
        {"busy, then ready", "B\r\n", "RDY\r\n", true, ""},
        {"ready at once", "R\r\n", "B\r\n", true, ""},
        {"nothing at all", silent, silent, false, "機器から応答がありません。"},
        // Still driving an axis: the operator is asked whether to stop it; the scripted desktop
        // does not say Yes.
        {"busy twice", "B\r\n", "B\r\n", false, "機器が駆動中です。"},
        {"busy, then an empty line", "B\r\n", "\r\n", false, "機器から応答がありません。"},
        {"an empty line, then garbage", "\r\n", "xR\r\n", false,
         "機器からの応答が'R'(準備可)ではありません。"},
        {"lower-case r", "r\r\n", "r\r\n", false, "機器からの応答が'R'(準備可)ではありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // The fixed reply is removed so that the queued sequence below answers the two probes in
        // order.
        port->replies.remove("!:");
        // The first probe gets c.first and the second gets c.second. A third probe would find the
        // queue empty.
        port->replySequence["!:"] = QQueue<QByteArray>({c.first, c.second});
        EXPECT_EQ(rz->ConnectTest(), c.ok);
        EXPECT_EQ(rz->Enabled(), c.ok);
        QStringList expected = lines({"!:"});
        // A second probe goes out only when the first reply does not begin with 'R'. In the "ready
        // at once" case its queued "B" is never used.
        if (!c.first.startsWith('R')) expected += lines({"!:"});
        if (c.ok) {
            // After a successful probe the same switch write and table read as in the plain
            // connection test follow, and the error message is empty.
            expected += lines({"F:M5D"}) + QStringList{QStringLiteral("OFF"), kSub} + lines({"F:MU"});
            EXPECT_EQ(rz->ErrMsg(), QString());
        } else {
            EXPECT_EQ(rz->ErrMsg(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(show(writes()), show(expected));
    }
}

// The port refuses to open. The connection test must report this before writing anything or
// pausing.
TEST_F(RZ80Test, connectTest_whenThePortWillNotOpen_reportsItAndSendsNothing) {
    port->openFails = true;
    EXPECT_FALSE(rz->ConnectTest());
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));
    EXPECT_FALSE(rz->Enabled());
    EXPECT_TRUE(port->writes.isEmpty());
    // The two-second pause belongs to an opened port only.
    EXPECT_TRUE(desktop.pauses.isEmpty()) << "no pause when the port did not open";
}

TEST_F(RZ80Test, connectTest_withoutAPortObject_failsWithoutAMessage) {
    rz.reset();
    // The global port collection is cleared before the controller is built, so the new controller
    // has no port object at all.
    gComPorts = nullptr;
    rz = std::make_unique<CRZ80>();
    // Without a port object the controller is not testable, and ConnectTest fails while leaving
    // ErrMsg empty.
    EXPECT_FALSE(rz->IsTestable());
    EXPECT_FALSE(rz->ConnectTest());
    EXPECT_FALSE(rz->Enabled());
    EXPECT_EQ(rz->ErrMsg(), QString());
}

// ---- moves, stop, home, reset ----

TEST_F(RZ80Test, movesOfBothAxes_writeSignedPulsesThenGo_andWait) {
    // reverse and step are set per axis before connecting. op runs one two-axis motion, and
    // expected is the exact sequence of writes it must make.
    struct Case {
        const char* what;
        bool reverse1, reverse2;
        double step1, step2;
        std::function<bool(CRZ80&)> op;
        QStringList expected;
    };
    // The command grammar, read from the cases: "M:W" for relative and "A:W" for absolute, then a
    // sign, "P" and the magnitude for each axis; then "G:" starts the move and "!:" polls for
    // ready. A reversed axis flips its sign. Move(0,0) sends nothing, but MoveA(0,0) still moves.
    // By-unit amounts are divided by the amount per pulse and halves go to the even pulse: 1.25 /
    // 0.5 = 2.5 gives P2, 10 / 2 = 5 on the reversed axis 2 gives -P5, and -0.3 / 0.1 gives -P3.
    const Case cases[] = {
        {"Move(0,0) is a no-op", false, false, 1, 1, [](CRZ80& c) { return c.Move(0, 0); }, {}},
        {"Move(0,0) reversed is a no-op", true, true, 1, 1, [](CRZ80& c) { return c.Move(0, 0); }, {}},
        {"MoveA(0,0) still moves", false, false, 1, 1, [](CRZ80& c) { return c.MoveA(0, 0); },
         lines({"A:W+P0+P0", "G:", "!:"})},
        {"Move(100,-20)", false, false, 1, 1, [](CRZ80& c) { return c.Move(100, -20); },
         lines({"M:W+P100-P20", "G:", "!:"})},
        {"Move(100,0), axis 1 reversed", true, false, 1, 1, [](CRZ80& c) { return c.Move(100, 0); },
         lines({"M:W-P100+P0", "G:", "!:"})},
        {"Move(0,-7), axis 2 reversed", false, true, 1, 1, [](CRZ80& c) { return c.Move(0, -7); },
         lines({"M:W+P0+P7", "G:", "!:"})},
        {"MoveA(-5,7), both reversed", true, true, 1, 1, [](CRZ80& c) { return c.MoveA(-5, 7); },
         lines({"A:W+P5-P7", "G:", "!:"})},
        {"Move of the largest counts the controller takes", false, false, 1, 1,
         [](CRZ80& c) { return c.Move(999999999, -999999999); }, lines({"M:W+P999999999-P999999999", "G:", "!:"})},
        {"MoveByUnit halves go to the even pulse", false, false, 1, 1, [](CRZ80& c) { return c.MoveByUnit(2.5, 3.5); },
         lines({"M:W+P2+P4", "G:", "!:"})},
        {"MoveByUnit below half a pulse each is a no-op", false, false, 1, 1,
         [](CRZ80& c) { return c.MoveByUnit(0.4, -0.5); }, {}},
        {"MoveByUnit divides by the amount per pulse", false, true, 0.5, 2, [](CRZ80& c) { return c.MoveByUnit(1.25, 10); },
         lines({"M:W+P2-P5", "G:", "!:"})},
        {"MoveAByUnit", true, false, 0.5, 0.1, [](CRZ80& c) { return c.MoveAByUnit(10, -0.3); },
         lines({"A:W-P20-P3", "G:", "!:"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // The axis settings are applied before connect(), so the connection's table read must not
        // overwrite reversal or step.
        ax(1)->SetReverseOrigin(c.reverse1);
        ax(2)->SetReverseOrigin(c.reverse2);
        ax(1)->SetStepPerPulse(c.step1);
        ax(2)->SetStepPerPulse(c.step2);
        ASSERT_TRUE(connect());
        EXPECT_TRUE(c.op(*rz));
        EXPECT_EQ(show(writes()), show(c.expected));
    }
}

// The ready poll is answered busy, busy and then ready. The wait must send exactly three polls and
// stop at the first reply that begins with 'R'.
TEST_F(RZ80Test, moveWait_pollsUntilReady) {
    ASSERT_TRUE(connect());
    port->replySequence["!:"] = QQueue<QByteArray>({"B\r\n", "B\r\n", "R\r\n"});
    EXPECT_TRUE(rz->Move(1, 2));
    EXPECT_EQ(show(writes()), show(lines({"M:W+P1+P2", "G:", "!:", "!:", "!:"})));
}

// Emergency stops go out as "L:E" and decelerating stops as "L:W". Each is followed by a single
// ready poll, which the default ready reply ends.
TEST_F(RZ80Test, driveStop_sendsEmergencyOrDeceleratingStop_waits_andResetsStatus) {
    for (bool emergency : {true, false}) {
        SCOPED_TRACE(emergency);
        fresh();
        ASSERT_TRUE(connect());
        rz->SetStatus(7);
        EXPECT_TRUE(rz->DriveStop(emergency));
        EXPECT_EQ(show(writes()), show(lines({emergency ? "L:E" : "L:W", "!:"})));
        // The status set to 7 before the stop is reset to 0 by it.
        EXPECT_EQ(rz->Status(), 0);
    }
}

// Resetting the count writes "R:W" only. There is no ready poll because nothing moves.
TEST_F(RZ80Test, resetPosition_sendsRW_withoutWaiting) {
    ASSERT_TRUE(connect());
    EXPECT_TRUE(rz->ResetPosition());
    EXPECT_EQ(show(writes()), show(lines({"R:W"})));
}

// Home return first selects speed level 0 on both axes, which sends each axis's level-0 "D:"
// speeds, and then homes with a direction suffix. The suffix is empty when no axis is reversed;
// otherwise it has one sign per axis, '-' for reversed and '+' for normal.
TEST_F(RZ80Test, returnH_selectsLevelZeroOnBothAxesThenHomesInTheAxesDirections) {
    struct Case {
        bool reverse1, reverse2;
        const char* command;
    };
    // Both reversed gives "H:W--". Only axis 1 reversed gives "H:W-+". Only axis 2 reversed gives
    // "H:W+-".
    const Case cases[] = {
        {false, false, "H:W"}, {true, true, "H:W--"}, {true, false, "H:W-+"}, {false, true, "H:W+-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fresh();
        ax(1)->SetReverseOrigin(c.reverse1);
        ax(2)->SetReverseOrigin(c.reverse2);
        // Axis 2's level 0 is changed before connecting, so its "D:2" line proves the stored
        // level-0 values are sent (300, 4000, 60) and not the defaults that axis 1 still sends.
        ax(2)->SetSpeedLevelData(0, 300, 4000, 60);
        ASSERT_TRUE(connect());
        // The levels are moved away from 0 and the writes cleared afterwards, so that any "D:"
        // line counted below comes from ReturnH itself.
        ax(1)->SetSpeedLevel(3);
        ax(2)->SetSpeedLevel(5);
        port->clearWrites();
        EXPECT_TRUE(rz->ReturnH());
        EXPECT_EQ(show(writes()), show(lines({"D:1S2000F20000R200", "D:2S300F4000R60", c.command, "!:"})));
        // After the return both axes report level 0 as current.
        EXPECT_EQ(ax(1)->GetSpeedLevel(), 0);
        EXPECT_EQ(ax(2)->GetSpeedLevel(), 0);
    }
}

// A home return that never reported ready is no success either.
TEST_F(RZ80Test, motionResults_areTheirWaitsResults) {
    ASSERT_TRUE(connect());
    // A one-second stop time-out with busy replies throughout, so every motion wait reaches its
    // deadline. Because the replies keep coming promptly, the controller is not given up as
    // silent.
    rz->SetStopTimeOut(1);
    port->replies["!:"] = "B\r\n"; // busy to the end: every wait runs out at its deadline
    rz->SetStatus(3);
    const struct {
        const char* what;
        std::function<bool()> op;
        bool result;
        const char* command;
    } cases[] = {
        {"Move", [&] { return rz->Move(1, 0); }, false, "M:W+P1+P0"},
        {"DriveStop", [&] { return rz->DriveStop(false); }, false, "L:W"},
        {"ReturnH", [&] { return rz->ReturnH(); }, false, "H:W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port->clearWrites();
        EXPECT_EQ(c.op(), c.result);
        const QStringList w = writes();
        EXPECT_TRUE(w.contains(QString::fromLatin1(c.command) + QStringLiteral("\r\n"))) << show(w);
        // At least two polls per operation show that the wait kept polling until its deadline
        // rather than giving up at the first busy reply.
        EXPECT_GE(w.count(QStringLiteral("!:\r\n")), 2) << show(w);
    }
    // The status set to 3 is still reset by DriveStop, even though that stop's wait ran out.
    EXPECT_EQ(rz->Status(), 0) << "a stop resets the status even when its wait runs out";
}

TEST_F(RZ80Test, notEnabled_motionAndPositionOperationsFailAndSendNothing) {
    // The port is open but the controller is not Enabled. Every operation listed below must refuse
    // on Enabled alone.
    ASSERT_TRUE(connectThenInvalidate());
    // A valid position reply is ready, so a GetPosition failure can only come from the Enabled
    // check.
    port->replies["Q:"] = positionReply(QStringLiteral("1"), QStringLiteral("2")) + "\r\n";
    // Non-zero starting values, so the checks at the end prove that a refused query leaves its
    // output arguments untouched.
    qint32 p1 = 11, p2 = 22;
    double u1 = 1.5, u2 = 2.5;
    const struct {
        const char* what;
        std::function<bool()> op;
    } cases[] = {
        {"Move", [&] { return rz->Move(1, 1); }},
        {"Move(0,0)", [&] { return rz->Move(0, 0); }},
        {"MoveA", [&] { return rz->MoveA(0, 0); }},
        {"MoveByUnit", [&] { return rz->MoveByUnit(1, 1); }},
        {"MoveAByUnit", [&] { return rz->MoveAByUnit(1, 1); }},
        {"DriveStop", [&] { return rz->DriveStop(true); }},
        {"ReturnH", [&] { return rz->ReturnH(); }},
        {"ResetPosition", [&] { return rz->ResetPosition(); }},
        {"WaitNotBusy", [&] { return rz->WaitNotBusy(); }},
        {"IsBusy", [&] { return rz->IsBusy(); }},
        {"GetPosition", [&] { return rz->GetPosition(p1, p2); }},
        {"GetPositionByUnit", [&] { return rz->GetPositionByUnit(u1, u2); }},
        {"SetMEMSW", [&] { return rz->SetMEMSW(); }},
        {"MoveDiagonalByUnitEx", [&] { return rz->MoveDiagonalByUnitEx(1, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.op());
        EXPECT_EQ(show(writes()), show({}));
    }
    EXPECT_EQ(p1, 11);
    EXPECT_EQ(p2, 22);
    EXPECT_EQ(u1, 1.5);
    EXPECT_EQ(u2, 2.5);
}

// ---- ready check, waits and time-outs ----

TEST_F(RZ80Test, isBusy_isFalseOnlyForAReplyBeginningWithR) {
    // Only the first character of the reply decides. "RB" counts as ready, while " R", with a
    // leading blank, and an empty line both count as busy. Each check sends a single "!:".
    ASSERT_TRUE(connect());
    const struct {
        QByteArray reply;
        bool busy;
    } cases[] = {{"R\r\n", false}, {"RB\r\n", false}, {"B\r\n", true}, {"\r\n", true}, {" R\r\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        port->clearWrites();
        port->replies["!:"] = c.reply;
        EXPECT_EQ(rz->IsBusy(), c.busy);
        EXPECT_EQ(show(writes()), show(lines({"!:"})));
    }
}

TEST_F(RZ80Test, silentController_isBusyAfterTheCommandTimeOut) {
    ASSERT_TRUE(connect());
    // With no reply to "!:", IsBusy must wait for the reply time-out (TimeOut, 1 s) and then
    // answer busy.
    port->replies.remove("!:");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(rz->IsBusy());
    const qint64 ms = clock.elapsed();
    // The wait measured is at least 990 ms, which allows a little clock slack under one second.
    EXPECT_GE(ms, 990) << "the reply is awaited for TimeOut (1 s)";
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(show(writes()), show(lines({"!:"})));
}

// A controller that gives no usable answer for the reply time-out (TimeOut, 1 s) cannot be
// watched: the wait ends then, not at StopTimeOut, one stop goes out and the controller counts as
// gone (port closed, no longer Enabled) until a new connection test.
TEST_F(RZ80Test, unanswerableLine_endsTheWaitAfterTheReplyTimeOut_stopsOnce_andIsGone) {
    // reply is given to every poll. None of them is a usable answer: silence, garbage, or a ready
    // letter whose line end never comes.
    struct Case {
        const char* what;
        QByteArray reply; // to every "!:"
    };
    const Case cases[] = {
        {"no reply", QByteArray()},
        {"garbage", "x?7\r\n"},
        {"ready without its line end", "R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ASSERT_TRUE(connect());
        // A 30-second stop time-out. An end after about one second shows that the wait ended at
        // the reply time-out and not at this one.
        rz->SetStopTimeOut(30);
        port->replies["!:"] = c.reply;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(rz->Move(100, 0));
        const qint64 ms = clock.elapsed();
        EXPECT_GE(ms, 990) << "a usable answer is awaited for the reply time-out";
        // 3500 ms allows for the one-second reply time-out plus the pacing of the polls, but stays
        // well below the 30-second StopTimeOut.
        EXPECT_LT(ms, 2000 + 1500) << "the reply time-out and one second, not StopTimeOut (30 s)";
        const QStringList w = writes();
        ASSERT_GE(w.size(), 4) << show(w);
        EXPECT_EQ(w.mid(0, 2), lines({"M:W+P100+P0", "G:"})) << show(w);
        // Every write other than the move, the go and the final stop is a poll, so the count of
        // "!:" writes is the total minus 3.
        EXPECT_EQ(w.count(QStringLiteral("!:\r\n")), w.size() - 3) << show(w);
        // The stop comes last and comes exactly once, after the polls. Nothing follows it on the
        // dead line.
        EXPECT_EQ(w.last(), QStringLiteral("L:W\r\n")) << "one stop, after the polls";
        EXPECT_EQ(rz->ErrMsg(),
                  QStringLiteral("[CRZ80_Move] 応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。"
                                 "通信が途絶えたものとして軸に停止を指令し、接続を切りました。"));
        EXPECT_FALSE(rz->Enabled());
        EXPECT_FALSE(port->PortOpen());
        // Nothing more goes out, and the next motion says why it cannot run.
        port->clearWrites();
        // After the controller is given up, an axis motion refuses with the "not connected"
        // message under its own name, and a controller stop also fails. Neither writes anything.
        EXPECT_FALSE(rz->axis(1)->Move(5));
        EXPECT_EQ(rz->axis(1)->ErrMsg(), QStringLiteral("[CRZ80J_Move] 機器が接続されていません。"));
        EXPECT_FALSE(rz->DriveStop(false));
        EXPECT_TRUE(port->writes.isEmpty()) << show(writes());
    }
}

// What the rule allows on a healthy line: bad replies that stop before the reply time-out has
// passed since the last usable one.
TEST_F(RZ80Test, strayBadReplies_doNotEndAWait) {
    // The responder is scripted per poll. It answers busy three times, then three junk replies, an
    // empty line, busy twice more, and finally ready on poll 10.
    ASSERT_TRUE(connect());
    int polls = 0;
    port->responder = [&](const QByteArray& w) -> QByteArray {
        if (w != "!:\r\n") return {};
        ++polls;
        if (polls <= 3) return "B\r\n";
        // The junk burst and the empty line end before a second passes since the last usable busy
        // reply. They are therefore tolerated and do not end the wait.
        if (polls <= 6) return "#garbage\r\n"; // a burst of junk
        if (polls == 7) return "\r\n";
        if (polls <= 9) return "B\r\n";
        return "R\r\n";
    };
    EXPECT_TRUE(rz->Move(100, 0)) << rz->ErrMsg().toStdString();
    // The wait ran through all ten polls and ended at the ready reply. Without a stop and without
    // losing Enabled, the move counts as a success.
    EXPECT_EQ(polls, 10);
    EXPECT_TRUE(rz->Enabled());
    EXPECT_FALSE(writes().contains(QStringLiteral("L:W\r\n")));
}

TEST_F(RZ80Test, busyController_waitNotBusyPollsUntilTheStopTimeOut) {
    ASSERT_TRUE(connect());
    // Prompt busy replies to every poll. Only the one-second stop time-out can end this wait.
    rz->SetStopTimeOut(1);
    port->replies["!:"] = "B\r\n";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rz->WaitNotBusy());
    const qint64 ms = clock.elapsed();
    EXPECT_GE(ms, 990) << "prompt busy replies do not end the wait before StopTimeOut (1 s)";
    EXPECT_LT(ms, 10000);
    const QStringList w = writes();
    EXPECT_GE(w.size(), 3);
    // All writes except the last are polls. There are at least three writes in total, so at least
    // two polls went out.
    EXPECT_EQ(w.count(QStringLiteral("!:\r\n")), w.size() - 1) << show(w);
    // When the wait runs out it stops the axes, because no one watches them any more.
    EXPECT_EQ(w.last(), QStringLiteral("L:W\r\n")) << "an axis nobody waits for any more is stopped";
}

TEST_F(RZ80Test, lineThatGoesDeadDuringAWait_endsItAtOnce_andTheControllerIsNoLongerEnabled) {
    ASSERT_TRUE(connect());
    int polls = 0;
    // The third poll closes the port from inside the responder, the way the far end hanging up
    // would. That poll is still answered busy.
    port->responder = [&](const QByteArray& w) -> QByteArray {
        if (w == "!:\r\n" && ++polls == 3) port->Close(); // the other end hangs up
        return w == "!:\r\n" ? "B\r\n" : QByteArray();
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rz->Move(10, 0));
    EXPECT_LT(clock.elapsed(), 10000) << "not the whole StopTimeOut (60 s)";
    // Exactly three polls went out. The wait saw the closed port at its next look and did not poll
    // on until StopTimeOut.
    EXPECT_EQ(show(writes()), show(lines({"M:W+P10+P0", "G:", "!:", "!:", "!:"})));
    EXPECT_FALSE(rz->Enabled());
    // IsBusy on the dead line answers false, and a new Move fails. The poll count staying at 3
    // shows that neither of them wrote to the closed port.
    EXPECT_FALSE(rz->IsBusy());
    EXPECT_FALSE(rz->Move(1, 1));
    EXPECT_EQ(polls, 3) << "nothing more goes to a dead line";
}

// A stop-all arrives inside a wait (a key or button handled while the wait lets window messages
// run): the wait ends at its next look, without polling on until the axes are at rest, and the run
// around it sees a cancel.
TEST_F(RZ80Test, aStopAllDuringAMoveWait_endsTheWaitAtOnce_asACancel) {
    // Busy replies throughout, so only the stop-all can end this wait before StopTimeOut (60 s).
    ASSERT_TRUE(connect());
    port->replies["!:"] = "B\r\n"; // the axes never come to rest by themselves
    // The global cancel flag is cleared first, so the check below proves it was set by this wait.
    gCancelRequested = false;
    int polls = 0;
    port->responder = [&](const QByteArray& w) -> QByteArray {
        if (w != "!:\r\n") return {};
        // The third look finds the stop-all already sent (as a key handler between two looks would).
        if (++polls == 2) {
            // On the second poll a stop is sent and a stop-all is asked for, the way a key handler
            // between two looks would. The wait must notice at its next look and send no further
            // poll.
            EXPECT_TRUE(rz->SendStop(false));
            StopAll::Request(false);
        }
        return "B\r\n";
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rz->Move(100, 0));
    EXPECT_LT(clock.elapsed(), 10000) << "not the whole StopTimeOut (60 s)";
    // The writes end with the stop sent from the responder. No third poll follows it.
    EXPECT_EQ(show(writes()), show(lines({"M:W+P100+P0", "G:", "!:", "!:", "L:W"})));
    EXPECT_TRUE(gCancelRequested);
    EXPECT_TRUE(rz->ErrMsg().contains(QStringLiteral("全軸停止"))) << rz->ErrMsg().toStdString();

    // The next motion waits as usual: the stop-all ended only the waits it found.
    port->responder = nullptr;
    // The responder is removed and ready replies restored. The next move polls once and succeeds,
    // which shows the stop-all is not left pending.
    port->replies["!:"] = "R\r\n";
    port->clearWrites();
    EXPECT_TRUE(rz->Move(1, 0));
    EXPECT_EQ(show(writes()), show(lines({"M:W+P1+P0", "G:", "!:"})));
    // The global cancel flag is put back so that later tests start clear.
    gCancelRequested = false;
}

// SendStop writes only the stop, "L:E" or "L:W", and never polls, even while the axes answer busy.
// It still resets the status from 7 to 0.
TEST_F(RZ80Test, sendStop_writesTheStopWithoutWaiting) {
    for (bool emergency : {false, true}) {
        SCOPED_TRACE(emergency);
        fresh();
        ASSERT_TRUE(connect());
        port->replies["!:"] = "B\r\n";
        rz->SetStatus(7);
        EXPECT_TRUE(rz->SendStop(emergency));
        EXPECT_EQ(show(writes()), show(lines({emergency ? "L:E" : "L:W"}))) << "no ready poll";
        EXPECT_EQ(rz->Status(), 0);
    }
    fresh();
    // A new controller that has not been connected refuses SendStop and writes nothing.
    EXPECT_FALSE(rz->SendStop(false)) << "not connected";
    EXPECT_TRUE(writes().isEmpty());
}

// The letters of the position reply: M moving, L stopped at a travel end, H stopped on the home
// switch by a home return (remembered until the count is reset), K otherwise.
TEST_F(RZ80Test, positionReplyLetters_giveEachAxisState_andHomeIsRememberedUntilAReset) {
    ASSERT_TRUE(connect());
    struct Step {
        const char* reply;
        const char* action; // "" or "reset1" / "resetW" before the query
        AxisState a1, a2;
    };
    // Builds the expected axis state from its four flags, in the order known, moving, limit,
    // homed.
    auto st = [](bool known, bool moving, bool limit, bool homed) {
        return AxisState{known, moving, limit, homed};
    };
    // The steps run in order and share state. The 'H' seen on axis 1 in the fourth step keeps it
    // homed through the 'M' that follows. "reset1" clears axis 1 only, while axis 2 stays homed.
    // "resetW" clears both, but the same reply's 'H' marks axis 1 again. A 27-character reply
    // ending in "0000R" has no letters and makes both axes unknown, although the query itself
    // still succeeds.
    const Step steps[] = {
        {"         0,         0,K,K,R", "", st(true, false, false, false), st(true, false, false, false)},
        {"       100,       -20,M,K,B", "", st(true, true, false, false), st(true, false, false, false)},
        {"       100,     -5000,K,L,R", "", st(true, false, false, false), st(true, false, true, false)},
        {"         0,     -5000,H,L,R", "", st(true, false, false, true), st(true, false, true, false)},
        {"       300,     -5000,M,K,B", "", st(true, true, false, true), st(true, false, false, false)},
        {"       300,         0,K,H,R", "", st(true, false, false, true), st(true, false, false, true)},
        {"         0,         0,K,K,R", "reset1", st(true, false, false, false),
         st(true, false, false, true)},
        {"         0,         0,H,K,R", "resetW", st(true, false, false, true),
         st(true, false, false, false)},
        {"         0,         0,0000R", "resetW", st(false, false, false, false),
         st(false, false, false, false)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.reply) + " " + s.action);
        // The resets happen before the query, so the reply that follows is read against the
        // cleared home flags.
        if (std::string(s.action) == "reset1") ax(1)->ResetPosition();
        if (std::string(s.action) == "resetW") rz->ResetPosition();
        port->replies["Q:"] = QByteArray(s.reply) + "\r\n";
        qint32 p1 = 0, p2 = 0;
        ASSERT_TRUE(rz->GetPosition(p1, p2));
        for (int n : {1, 2}) {
            const AxisState got = ax(n)->State();
            const AxisState& want = n == 1 ? s.a1 : s.a2;
            EXPECT_EQ(got.known, want.known) << n;
            EXPECT_EQ(got.moving, want.moving) << n;
            EXPECT_EQ(got.limit, want.limit) << n;
            EXPECT_EQ(got.homed, want.homed) << n;
        }
    }
    // A new connection knows nothing of a home return before it.
    port->replies["Q:"] = "         0,         0,H,H,R\r\n";
    // Both axes report 'H', so axis 1 is homed before the reconnection. After connect() axis 1 is
    // no longer homed and axis 2 is no longer known.
    qint32 p1 = 0, p2 = 0;
    ASSERT_TRUE(rz->GetPosition(p1, p2));
    ASSERT_TRUE(ax(1)->State().homed);
    ASSERT_TRUE(connect());
    EXPECT_FALSE(ax(1)->State().homed);
    EXPECT_FALSE(ax(2)->State().known);
}

TEST_F(RZ80Test, waitNotBusy_letsWindowMessagesRunBeforeEveryPoll) {
    // One busy reply, then ready. Window messages must have run before each of the two polls and
    // not after the last one: the noted counts are 0 and 1.
    ASSERT_TRUE(connect());
    port->replySequence["!:"] = QQueue<QByteArray>({"B\r\n", "R\r\n"});
    EXPECT_TRUE(rz->WaitNotBusy());
    EXPECT_EQ(desktop.eventRunsAfterWrites, (QList<qsizetype>{0, 1}));
}

// ---- position ----

TEST_F(RZ80Test, getPosition_readsBothCountsFromATwentySevenCharacterReplyOnly) {
    // The reply must be exactly 27 characters. Blanks, a leading sign and leading zeros are
    // allowed. Halves go to the even count, so 12.5 gives 12 and 13.5 gives 14. A failed read
    // leaves the outputs at 11 and 22.
    ASSERT_TRUE(connect());
    struct Case {
        const char* what;
        QByteArray reply;
        bool ok;
        qint32 p1, p2;
    };
    const Case cases[] = {
        {"signed, leading blanks", "      +100,     -2000,0000R", true, 100, -2000},
        {"leading zeros", "-000000012,+000000000,0000R", true, -12, 0},
        {"halves go to the even count", "      12.5,      13.5,0000R", true, 12, 14},
        {"widest counts", "2147483647,-999999999,0000R", true, 2147483647, -999999999},
        {"26 characters", "      +100,     -2000,000R", false, 11, 22},
        {"28 characters", "      +100,     -2000,00000R", false, 11, 22},
        {"empty line", "", false, 11, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This guard checks the table itself: a case meant to pass must have a 27-character reply.
        ASSERT_EQ(c.reply.size() == 27, c.ok) << "the case's reply has the wrong length";
        port->clearWrites();
        port->replies["Q:"] = c.reply + "\r\n";
        qint32 p1 = 11, p2 = 22;
        EXPECT_EQ(rz->GetPosition(p1, p2), c.ok);
        EXPECT_EQ(p1, c.p1);
        EXPECT_EQ(p2, c.p2);
        EXPECT_EQ(show(writes()), show(lines({"Q:"})));
    }
}

TEST_F(RZ80Test, getPosition_ignoresReversal_whileTheAxisAppliesIt) {
    // Axis 2 is reversed and the two axes have different amounts per pulse. The controller's own
    // reads must ignore reversal, while the axes' reads apply it.
    ax(2)->SetReverseOrigin(true);
    ax(1)->SetStepPerPulse(0.5);
    ax(2)->SetStepPerPulse(2);
    ASSERT_TRUE(connect());
    port->replies["Q:"] = positionReply(QStringLiteral("100"), QStringLiteral("-40")) + "\r\n";
    qint32 p1 = 0, p2 = 0;
    // The controller returns the raw counts (100 and -40). By unit it multiplies by the amount per
    // pulse with no reversal: 100 × 0.5 = 50 and -40 × 2 = -80.
    ASSERT_TRUE(rz->GetPosition(p1, p2));
    EXPECT_EQ(p1, 100);
    EXPECT_EQ(p2, -40);
    double u1 = 0, u2 = 0;
    ASSERT_TRUE(rz->GetPositionByUnit(u1, u2));
    EXPECT_EQ(u1, 50);
    EXPECT_EQ(u2, -80);
    // The axis flips the reversed count, so axis 2 reads 40 and then 40 × 2 = 80 by unit.
    EXPECT_EQ(ax(1)->GetPosition(), 100);
    EXPECT_EQ(ax(2)->GetPosition(), 40);
    EXPECT_EQ(ax(2)->GetPositionByUnit(), 80);
}

TEST_F(RZ80Test, axisGetPosition_readsZeroWhenTheQueryFails_andReportsAnUnreadableCount) {
    ASSERT_TRUE(connect());
    // A five-character reply fails the length check. The axis reads 0 and reports the length it
    // got (5).
    port->replies["Q:"] = "short\r\n";
    EXPECT_EQ(ax(1)->GetPosition(), 0);
    EXPECT_EQ(ax(1)->ErrMsg(),
              QStringLiteral("[CRZ80J_GetPosition] 位置の応答が正しくありません（5文字）。"));

    // The reply has the right length, but the first count is not a number. The axis reads 0 and
    // reports error 13 with its standard description.
    port->replies["Q:"] = "      abcd,      +100,0000R\r\n";
    EXPECT_EQ(ax(2)->GetPosition(), 0);
    EXPECT_EQ(ax(2)->ErrMsg(), QStringLiteral("[CRZ80J_GetPosition] 13:") + VbError::standardDescription(13));
}

// ---- trigger, trigger width, ports ----

TEST_F(RZ80Test, setTrigger_checksTheIntervalBeforeTheAxis) {
    ASSERT_TRUE(connect());
    // The interval message and the axis message. When both values are wrong, the interval check
    // comes first.
    const QString interval = QStringLiteral("[CRZ80_SetTrigger] トリガ間隔が1～65535の範囲に収まっていません。");
    const QString axisMsg = QStringLiteral("[CRZ80_SetTrigger] トリガ用軸が1,2以外で指定されています。");
    struct Case {
        bool enabled;
        qint32 axis, pitch;
        bool ok;
        QString message;
        QStringList expected;
    };
    // Axis 3 with pitch 0 reports the interval, axis 0 with pitch 100 reports the axis, and axis 3
    // with the valid pitch 65535 reports the axis. Accepted settings go out as
    // "T:P<axis>P<pitch>". Switching the trigger off sends "T:S" and ignores its other arguments,
    // even invalid ones.
    const Case cases[] = {
        {true, 3, 0, false, interval, {}},
        {true, 1, 65536, false, interval, {}},
        {true, 0, 100, false, axisMsg, {}},
        {true, 3, 65535, false, axisMsg, {}},
        {true, 2, 500, true, {}, lines({"T:P2P500"})},
        {true, 1, 1, true, {}, lines({"T:P1P1"})},
        {true, 1, 65535, true, {}, lines({"T:P1P65535"})},
        {false, 9, 0, true, {}, lines({"T:S"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " axis " << c.axis << " pitch " << c.pitch);
        // A new controller for each case, because the message from a refused case would otherwise
        // still be there when an accepted case expects an empty ErrMsg.
        fresh(); // a fresh message for each case
        ASSERT_TRUE(connect());
        EXPECT_EQ(rz->SetTrigger(c.enabled, c.axis, c.pitch), c.ok);
        EXPECT_EQ(rz->ErrMsg(), c.message);
        EXPECT_EQ(show(writes()), show(c.expected));
    }
}

TEST_F(RZ80Test, stageControllerTrigger_countsChannelsFromZero) {
    ASSERT_TRUE(connect());
    IStageController* st = rz.get();
    // The stage-controller form counts channels from zero, so channel 1 is axis 2 and goes out as
    // "T:P2P500". Its third argument (5) does not appear in the command.
    EXPECT_TRUE(st->SetTrigger(true, 1, 5, 500));
    // A single trigger pulse is written as "T:M".
    EXPECT_TRUE(st->TriggerOut());
    EXPECT_TRUE(st->SetTrigger(false, 0, 0, 0));
    EXPECT_EQ(show(writes()), show(lines({"T:P2P500", "T:M", "T:S"})));
}

TEST_F(RZ80Test, setTriggerWidth_acceptsTenToOneHundredThousand_asASingleSwitchWrite) {
    ASSERT_TRUE(connect());
    // Widths from 10 to 100000 are accepted, and 9, 100001 and -10 are refused without a write. An
    // accepted width goes out as "F:M7D", then the number and SUB as separate writes.
    const struct {
        qint32 width;
        bool ok;
        QStringList expected;
    } cases[] = {
        {9, false, {}},
        {100001, false, {}},
        {-10, false, {}},
        {10, true, lines({"F:M7D"}) + QStringList{QStringLiteral("10"), kSub}},
        {100000, true, lines({"F:M7D"}) + QStringList{QStringLiteral("100000"), kSub}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        port->clearWrites();
        EXPECT_EQ(rz->SetTriggerWidth(c.width), c.ok);
        EXPECT_EQ(show(writes()), show(c.expected));
    }
    // The stored table still holds the value read at connection: writing one switch does not touch
    // the local list.
    EXPECT_EQ(rz->MEMSW(6), QStringLiteral("60")) << "single switch writes leave the list as it was";
}

TEST_F(RZ80Test, getTriggerWidth_readsTheReplyUpToSub) {
    ASSERT_TRUE(connect());
    // The reply is taken up to the SUB byte, so "250" gives 250. Blanks around the number, as in "
    // 1500 ", are trimmed.
    port->replies["F:M7U"] = "250\x1A";
    EXPECT_EQ(rz->GetTriggerWidth(), 250);
    EXPECT_EQ(show(writes()), show(lines({"F:M7U"})));

    port->replies["F:M7U"] = " 1500 \x1A";
    EXPECT_EQ(rz->GetTriggerWidth(), 1500);

    // A reply that is not a number gives 0 and error 13 with its standard description.
    port->replies["F:M7U"] = "ON\x1A";
    EXPECT_EQ(rz->GetTriggerWidth(), 0);
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("[CRZ80_GetTriggerWidth] 13:") + VbError::standardDescription(13));
}

TEST_F(RZ80Test, getIOStatus_readsTheInputPortsAsBits) {
    ASSERT_TRUE(connect());
    // 37 = 1 + 4 + 32, which is bits 0, 2 and 5. Port n is bit n - 1, so ports 1, 3 and 6 are on.
    port->replies["I:"] = "37\r\n"; // ports 1, 3 and 6
    EXPECT_EQ(rz->GetIOStatus(), 37);
    EXPECT_EQ(show(writes()), show(lines({"I:"})));
    const struct {
        int port;
        bool on;
    } bits[] = {{1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {7, false}, {8, false}};
    for (const auto& b : bits) {
        SCOPED_TRACE(b.port);
        EXPECT_EQ(rz->GetIOStatusEx(b.port), b.on);
    }
    port->clearWrites();
    // Port numbers outside 1 to 8 answer false without sending "I:".
    EXPECT_FALSE(rz->GetIOStatusEx(0));
    EXPECT_FALSE(rz->GetIOStatusEx(9));
    EXPECT_EQ(show(writes()), show({})) << "a port number outside 1..8 asks nothing";

    // A reply that is not a number, or an empty line, reads as 0.
    port->replies["I:"] = "none\r\n";
    EXPECT_EQ(rz->GetIOStatus(), 0);
    port->replies["I:"] = "\r\n";
    EXPECT_EQ(rz->GetIOStatus(), 0);
}

TEST_F(RZ80Test, setIOStatus_writesZeroTo255_andSetIOStatusExBuildsOnWhatWasLastWritten) {
    ASSERT_TRUE(connect());
    // The steps share the last value written, which starts at 0. Port 3 on gives 4, port 1 on
    // gives 5, port 3 off gives 1. After 255 is written directly, port 8 off clears bit 7 and
    // gives 127. Out-of-range ports (0, 9) and values (-1, 256) write nothing.
    const struct {
        const char* what;
        std::function<bool()> op;
        bool ok;
        QStringList expected;
    } steps[] = {
        {"port 9", [&] { return rz->SetIOStatusEx(9, true); }, false, {}},
        {"port 0", [&] { return rz->SetIOStatusEx(0, true); }, false, {}},
        {"port 3 on, first after start-up", [&] { return rz->SetIOStatusEx(3, true); }, true, lines({"O:4"})},
        {"port 1 on", [&] { return rz->SetIOStatusEx(1, true); }, true, lines({"O:5"})},
        {"port 3 off", [&] { return rz->SetIOStatusEx(3, false); }, true, lines({"O:1"})},
        {"256", [&] { return rz->SetIOStatus(256); }, false, {}},
        {"-1", [&] { return rz->SetIOStatus(-1); }, false, {}},
        {"255", [&] { return rz->SetIOStatus(255); }, true, lines({"O:255"})},
        {"port 8 off", [&] { return rz->SetIOStatusEx(8, false); }, true, lines({"O:127"})},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        port->clearWrites();
        EXPECT_EQ(s.op(), s.ok);
        EXPECT_EQ(show(writes()), show(s.expected));
    }
}

TEST_F(RZ80Test, portAndTriggerOperations_needAnOpenPortButNotEnabled) {
    // Closed port: nothing goes out and the answers are the refusals.
    EXPECT_EQ(rz->GetIOStatus(), 0);
    // With the port closed, every port operation refuses and OutputState reads 0.
    EXPECT_FALSE(rz->SetIOStatus(1));
    EXPECT_FALSE(rz->SetIOStatusEx(1, true));
    EXPECT_EQ(rz->OutputState(), 0);

    // The port is open but the controller is not Enabled. The port and trigger operations still go
    // out, which shows they check the open port and not Enabled.
    ASSERT_TRUE(connectThenInvalidate());
    port->replies["I:"] = "2\r\n";
    EXPECT_EQ(rz->GetIOStatus(), 2);
    EXPECT_TRUE(rz->SetIOStatus(8));
    EXPECT_TRUE(rz->SetTrigger(true, 1, 10));
    EXPECT_TRUE(rz->TriggerOut());
    EXPECT_TRUE(rz->SetTriggerWidth(20));
    EXPECT_EQ(show(writes()), show(lines({"I:", "O:8", "T:P1P10", "T:M", "F:M7D"}) + QStringList{QStringLiteral("20"), kSub}));
}

// ---- memory switches ----

TEST_F(RZ80Test, memswList_readsEmptyOutsideItsPositions_andAWriteCreatesAllFiftySeven) {
    // Before any table has been read or set, the list is empty and every position reads as empty.
    EXPECT_TRUE(rz->MEMSWList().isEmpty());
    EXPECT_EQ(rz->MEMSW(0), QString());
    rz->SetMEMSW(3, QStringLiteral("STOP"));
    // Setting any position of an empty list creates all 57 entries. Only the position set holds a
    // value, so position 2 reads empty.
    ASSERT_EQ(rz->MEMSWList().size(), 57);
    EXPECT_EQ(rz->MEMSW(3), QStringLiteral("STOP"));
    EXPECT_EQ(rz->MEMSW(2), QString());
    // Positions 57, -1 and 100 lie outside 0 to 56. Reading them gives empty, and writing them
    // changes nothing. The final check confirms that no "x" was stored anywhere.
    for (int i : {57, -1, 100}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rz->MEMSW(i), QString());
        rz->SetMEMSW(i, QStringLiteral("x"));
        EXPECT_EQ(rz->MEMSWList().size(), 57);
    }
    EXPECT_EQ(rz->MEMSWList().count(QStringLiteral("x")), 0);
    // Changes to the local list never write to the port.
    EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(RZ80Test, memswNamesAndValueLists_areAddressedBySwitchNumber) {
    // Switch names are numbered from 1 to 57. Both 0 and 58 give an empty name.
    EXPECT_EQ(CRZ80::MEMSWName(0), QString());
    EXPECT_EQ(CRZ80::MEMSWName(58), QString());
    EXPECT_EQ(CRZ80::MEMSWName(1), QStringLiteral("J_SPEED SEL"));
    EXPECT_EQ(CRZ80::MEMSWName(5), QStringLiteral("COMM RES"));
    EXPECT_EQ(CRZ80::MEMSWName(7), QStringLiteral("TRG WIDTH"));
    EXPECT_EQ(CRZ80::MEMSWName(29), QStringLiteral("ORG1(OFFSET)"));
    EXPECT_EQ(CRZ80::MEMSWName(33), QStringLiteral("ORG2(OFFSET)"));
    EXPECT_EQ(CRZ80::MEMSWName(57), QStringLiteral("2_SPEED4(R)"));
    // Each value list is the allowed values joined by '|'. A switch that takes a free number, such
    // as 7 (the trigger width), or a number outside 1 to 57 has an empty list.
    const struct {
        int n;
        const char* values;
    } lists[] = {{1, "1|2|3|4"}, {4, "PC|FUNC|OUT1|STOP"}, {5, "ON|OFF"}, {6, "HI|LO"}, {7, ""},
                 {8, "NC|NO|NOT"}, {13, "NC|NO|NOT"}, {14, ""}, {20, "0|1"}, {21, "0|1"}, {23, ""},
                 {24, "1|2|3|4|5"}, {25, "1|2|3|4|5"}, {26, ""}, {0, ""}, {58, ""}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.n);
        EXPECT_EQ(CRZ80::MEMSWValueNameList(l.n), QString::fromLatin1(l.values));
    }
    EXPECT_EQ(rz->MEMSWCount, 57);
}

TEST_F(RZ80Test, memswReplyWithBlanks_readsWithoutThem_andWritesBackWithBareCommas) {
    QStringList values = defaultMemsw();
    values[3] = QStringLiteral("PC");
    values[4] = QStringLiteral("ON");
    QByteArray spaced;
    // Every value after the first is prefixed with ", " and the first with a blank, and positions
    // divisible by 5 also get two trailing blanks. Position 0 thus reads " 0  " and position 1
    // reads ", 10".
    for (int p = 0; p < values.size(); ++p) spaced += (p ? ", " : " ") + values[p].toLatin1() + (p % 5 ? "" : "  ");
    port->replies["F:MU"] = spaced + '\x1A';
    ASSERT_TRUE(connect());
    // The values are read without the blanks, so the list equals the plain values, including the
    // texts "PC" and "ON" set above.
    EXPECT_EQ(rz->MEMSWList(), values);

    EXPECT_TRUE(rz->WriteSettingsToDevice());
    // The whole table is written back as "F:MD", then all values joined with bare commas, then
    // SUB.
    EXPECT_EQ(show(writes()), show(lines({"F:MD"}) + QStringList{values.join(QLatin1Char(',')), kSub}));
}

TEST_F(RZ80Test, writeSettingsToDevice_withAnEmptyList_sendsNothing) {
    // A reply with nothing before SUB gives an empty table, but the connection still succeeds.
    port->replies["F:MU"] = "\x1A";
    ASSERT_TRUE(connect()) << "an empty table does not spoil the connection";
    EXPECT_TRUE(rz->MEMSWList().isEmpty());
    // An empty table is not written, and WriteSettingsToDevice reports failure.
    EXPECT_FALSE(rz->WriteSettingsToDevice());
    EXPECT_EQ(show(writes()), show({}));
}

TEST_F(RZ80Test, initSettingsOfDevice_initialisesPausesAndReadsTheTableAgain) {
    ASSERT_TRUE(connect());
    QStringList fresh = defaultMemsw();
    // The table given after the initialisation carries axis 1's origin offset, -5, at position 28.
    fresh[28] = QStringLiteral("-5");
    port->replies["F:MU"] = memswReply(fresh);
    EXPECT_TRUE(rz->InitSettingsOfDevice());
    // "F:MI" initialises the switches, then the table is read again with "F:MU".
    EXPECT_EQ(show(writes()), show(lines({"F:MI", "F:MU"})));
    ASSERT_EQ(desktop.pauses.size(), 1);
    // One 500 ms pause, taken after the "F:MI" write and before "F:MU".
    EXPECT_EQ(desktop.pauses[0].ms, 500);
    EXPECT_EQ(desktop.pauses[0].writesBefore, 1);
    EXPECT_EQ(ax(1)->OriginOffset(), -5);
}

TEST_F(RZ80Test, setMEMSW_disconnected_failsAndSendsNothing) {
    // SetMEMSW refuses both on a controller that was never connected and on one that is open but
    // not Enabled. The axis path through SetDeviceParam refuses as well.
    EXPECT_FALSE(rz->SetMEMSW());
    ASSERT_TRUE(connectThenInvalidate());
    EXPECT_FALSE(rz->SetMEMSW());
    EXPECT_FALSE(ax(1)->SetDeviceParam());
    EXPECT_EQ(show(writes()), show({}));
}

TEST_F(RZ80Test, setMEMSW_copiesSpeedsAndOffsetsToTheirPositions_andWritesTheWholeTable) {
    ASSERT_TRUE(connect());
    // Level 0 of each axis maps to that axis's home-return speeds. Level 1 has no switch position,
    // so its values never reach the table.
    ax(1)->SetSpeedLevelData(0, 111, 222, 33);
    ax(2)->SetSpeedLevelData(5, 444, 555, 66);
    ax(2)->SetSpeedLevelData(1, 9, 9, 9); // level 1 has no switch
    ax(1)->SetOriginOffset(7);
    ax(2)->SetOriginOffset(-8);

    QStringList expected = defaultMemsw();
    const struct {
        int pos;
        // The layout of the positions. Axis 1 has home-return S, F, R at 25 to 27, its offset at
        // 28, and levels 2 to 5 at 33 to 44, three values each. Axis 2 has 29 to 32 and 45 to 56.
        // Unlisted positions keep the values read at connection.
        const char* value;
    } changed[] = {
        // axis 1: origin return S, F, R, origin offset, drive speeds 1..4
        {25, "111"}, {26, "222"}, {27, "33"}, {28, "7"},
        {33, "1000"}, {34, "1000"}, {35, "0"}, {36, "1000"}, {37, "5000"}, {38, "50"},
        {39, "2000"}, {40, "10000"}, {41, "100"}, {42, "2000"}, {43, "20000"}, {44, "150"},
        // axis 2
        {29, "2000"}, {30, "20000"}, {31, "200"}, {32, "-8"},
        {45, "1000"}, {46, "1000"}, {47, "0"}, {48, "1000"}, {49, "5000"}, {50, "50"},
        {51, "2000"}, {52, "10000"}, {53, "100"}, {54, "444"}, {55, "555"}, {56, "66"},
    };
    // Positions not listed keep their p × 10 defaults.
    for (const auto& c : changed) expected[c.pos] = QString::fromLatin1(c.value);

    // Through the axis interface, as the stage catalogue reaches it.
    IAxis* axis = ax(2);
    // A call on axis 2 alone copies the speeds and offsets of both axes and writes the whole
    // table.
    EXPECT_TRUE(axis->SetDeviceParam());
    EXPECT_EQ(rz->MEMSWList(), expected);
    EXPECT_EQ(show(writes()), show(lines({"F:MD"}) + QStringList{expected.join(QLatin1Char(',')), kSub}));
}

TEST_F(RZ80Test, setDriveSpeedToMEMSW_fillsLevelsZeroAndTwoToFiveFromTheirPositions) {
    ASSERT_TRUE(connect());
    // The copy into the axes is local and sends nothing.
    EXPECT_TRUE(rz->SetDriveSpeedToMEMSW());
    EXPECT_EQ(show(writes()), show({})) << "the copy is local";
    const struct {
        int axis, level;
        qint32 S, F, R;
    } cases[] = {
        {1, 0, 250, 260, 270}, {1, 1, 1000, 1000, 0}, {1, 2, 330, 340, 350}, {1, 3, 360, 370, 380},
        {1, 4, 390, 400, 410}, {1, 5, 420, 430, 440}, {2, 0, 290, 300, 310}, {2, 1, 1000, 1000, 0},
        {2, 2, 450, 460, 470}, {2, 3, 480, 490, 500}, {2, 4, 510, 520, 530}, {2, 5, 540, 550, 560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " level " << c.level);
        EXPECT_EQ(ax(c.axis)->SpeedSlow(c.level), c.S);
        EXPECT_EQ(ax(c.axis)->SpeedFast(c.level), c.F);
        EXPECT_EQ(ax(c.axis)->SpeedRate(c.level), c.R);
    }
    EXPECT_EQ(ax(1)->OriginOffset(), 280);
    EXPECT_EQ(ax(2)->OriginOffset(), 320);

    // And back: the table is unchanged by a copy of the same values.
    EXPECT_TRUE(rz->SetMEMSWToDriveSpeed());
    // Copying the same values back into the table leaves it equal to what was read.
    EXPECT_TRUE(rz->SetMEMSWToOriginOffset());
    EXPECT_EQ(rz->MEMSWList(), defaultMemsw());
}

TEST_F(RZ80Test, shortOrEmptyTable_failsWithAMessageInsteadOfAnUnexpectedError) {
    struct Case {
        const char* what;
        QByteArray reply;
        bool readOk;
    };
    // An empty table fails the read. 32 values stop before position 32 (axis 2's offset) and also
    // fail. 40 values hold both offsets, so the read succeeds, but the drive speeds at positions
    // 41 to 56 are missing.
    const Case cases[] = {
        {"empty reply", "\x1A", false},
        {"32 values, no axis-2 offset", memswReply(defaultMemsw().mid(0, 32)), false},
        {"40 values: offsets read, speeds missing", memswReply(defaultMemsw().mid(0, 40)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // Offsets other than the table's 280 and 320, so the checks show whether the read replaced
        // them.
        ax(1)->SetOriginOffset(5);
        ax(2)->SetOriginOffset(6);
        port->replies["F:MU"] = c.reply;
        ASSERT_TRUE(connect()) << "the connection stands whatever the table read gave";

        // Starts at the opposite of the expected result, so the check proves the call set it.
        bool read = !c.readOk;
        EXPECT_NO_THROW(read = rz->ReadSettingsFromDevice());
        EXPECT_EQ(read, c.readOk);
        EXPECT_EQ(ax(1)->OriginOffset(), c.readOk ? 280 : 5);
        EXPECT_EQ(ax(2)->OriginOffset(), c.readOk ? 320 : 6);
        const QStringList before = rz->MEMSWList();
        port->clearWrites();

        // Each copy between the table and the axes must fail with its own prefix and not throw.
        // SetMEMSW reports under the SetMEMSWToDriveSpeed prefix, the first step it runs.
        const struct {
            const char* what;
            const char* prefix;
            std::function<bool()> run;
        } copies[] = {
            {"SetMEMSWToDriveSpeed", "[CRZ80_SetMEMSWToDriveSpeed] ", [&] { return rz->SetMEMSWToDriveSpeed(); }},
            {"SetMEMSWToOriginOffset", "[CRZ80_SetMEMSWToOriginOffset] ", [&] { return rz->SetMEMSWToOriginOffset(); }},
            {"SetDriveSpeedToMEMSW", "[CRZ80_SetDriveSpeedToMEMSW] ", [&] { return rz->SetDriveSpeedToMEMSW(); }},
            {"SetMEMSW", "[CRZ80_SetMEMSWToDriveSpeed] ", [&] { return rz->SetMEMSW(); }},
        };
        for (const auto& op : copies) {
            SCOPED_TRACE(op.what);
            bool result = true;
            EXPECT_NO_THROW(result = op.run());
            EXPECT_FALSE(result);
            EXPECT_TRUE(rz->ErrMsg().startsWith(QString::fromLatin1(op.prefix))) << rz->ErrMsg().toStdString();
        }
        // A refused copy leaves the list unchanged, keeps axis 1's level-0 slow speed at its
        // default of 2000, and writes nothing.
        EXPECT_EQ(rz->MEMSWList(), before);
        EXPECT_EQ(ax(1)->SpeedSlow(0), 2000) << "the axes keep their speeds";
        EXPECT_EQ(show(writes()), show({}));
    }
}

TEST_F(RZ80Test, tableWithAnUnreadableOffset_failsTheReadWithAMessage_andKeepsTheOffsets) {
    QStringList values = defaultMemsw();
    // Position 32 (axis 2's origin offset) holds text that is not a number.
    values[32] = QStringLiteral("ORG");
    port->replies["F:MU"] = memswReply(values);
    ax(1)->SetOriginOffset(5);
    ax(2)->SetOriginOffset(6);
    ASSERT_TRUE(connect());
    // The connection succeeds, and the table read's message is not left in ErrMsg.
    EXPECT_EQ(rz->ErrMsg(), QString())
        << "the connection stands: the table read's message is not kept for later";
    EXPECT_FALSE(rz->ReadSettingsFromDevice());
    EXPECT_TRUE(rz->ErrMsg().startsWith(QStringLiteral("[CRZ80_ReadSettingsFromDevice] "))) << rz->ErrMsg().toStdString();
    // A failed read still keeps the table as it came, so a later write sends the same values back.
    EXPECT_EQ(rz->MEMSWList(), values) << "what came is kept, so a later write sends it back as it was";
    // Neither offset is changed, not even axis 1's readable 280 at position 28.
    EXPECT_EQ(ax(1)->OriginOffset(), 5);
    EXPECT_EQ(ax(2)->OriginOffset(), 6);
}

// ---- configuration record ----

TEST_F(RZ80Test, writeObject_writesTheDeviceLinesAndBothAxisRecordsInOrder) {
    rz->SetKey(QStringLiteral("Dev1"));
    ax(2)->SetStageID(QStringLiteral("ST-20"));
    // The changes above mark the device dirty. WriteObject clears the flag on the device and on
    // both axes.
    ASSERT_TRUE(rz->IsDirty());
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w));
    EXPECT_FALSE(rz->IsDirty()) << "writing clears the device's and the axes' dirty flags";

    QString axisRecord;
    // The default speed table, levels 0 to 5, each as slow, fast and rate. Each level becomes
    // three record lines.
    const int speeds[6][3] = {{2000, 20000, 200}, {1000, 1000, 0}, {1000, 1000, 0},
                              {1000, 5000, 50},   {2000, 10000, 100}, {2000, 20000, 150}};
    for (const auto& s : speeds)
        axisRecord += QStringLiteral("\"AxisSlow\",%1\r\n\"AxisFast\",%2\r\n\"AxisRate\",%3\r\n").arg(s[0]).arg(s[1]).arg(s[2]);
    // The axis settings follow the speed table. Reversal is written as #FALSE#, the step as 1, the
    // unit as "μm" and the block size as 1000.
    axisRecord += QStringLiteral("\"AxisReverseOrigin\",#FALSE#\r\n"
                                 "\"AxisStepPerPulse\",1\r\n"
                                 "\"AxisUnit\",\"μm\"\r\n"
                                 "\"AxisBlockMoveSize\",1000\r\n");
    // The device lines come first. The delimiter line carries the raw CR LF inside its quotes, and
    // the command time-out is a time value, #00:00:01#. Then come both axis records, the stage ID
    // only on axis 2, the stop time-out #00:01:00# (60 s) after the axes, and [DeviceEnd].
    const QString expected = QStringLiteral("\"DeviceKey\",\"Dev1\"\r\n"
                                            "\"Delimiter\",\"\r\n\"\r\n"
                                            "\"CommandTimeOut\",#00:00:01#\r\n"
                                            "\"COMPortNo\",1\r\n"
                                            "\"COMSpeed\",9600\r\n"
                                            "\"COMParity\",\"N\"\r\n"
                                            "\"COMDatabit\",8\r\n"
                                            "\"COMStopbit\",1\r\n"
                                            "\"COMHandshaking\",2\r\n"
                                            "\"[AxisBegin]\",\"\"\r\n") +
                             axisRecord + QStringLiteral("\"[AxisEnd]\",\"\"\r\n\"[AxisBegin]\",\"\"\r\n") + axisRecord +
                             QStringLiteral("\"AxisStageID\",\"ST-20\"\r\n"
                                            "\"[AxisEnd]\",\"\"\r\n"
                                            "\"AxisStopTimeOut\",#00:01:00#\r\n"
                                            "\"[DeviceEnd]\",\"\"\r\n");
    EXPECT_EQ(w.text(), expected);
}

TEST_F(RZ80Test, record_readsBackIntoANewController) {
    rz->SetKey(QStringLiteral("Dev3"));
    rz->SetDelimiter(QStringLiteral("\r"));
    rz->SetTimeOut(3);
    rz->SetStopTimeOut(90);
    rz->SetCommParam(19200, 7, 2.0, QStringLiteral("E"), 3);
    rz->SetPortNumber(4);
    ax(1)->SetReverseOrigin(true);
    ax(1)->SetStepPerPulse(0.25);
    ax(2)->SetUnit(QStringLiteral("deg"));
    ax(2)->SetBlockMoveSize(250);
    ax(2)->SetSpeedLevelData(4, 11, 22, 33);
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w));

    // The reader is connected on COM1; the record moves it to COM4.
    rz.reset();
    // A second controller is connected on COM1 first, to show that reading a record disconnects it
    // and moves it to the record's port.
    CRZ80 other;
    ASSERT_TRUE(other.ConnectTest());
    // A pair after the record must be left unread: ReadObject stops at [DeviceEnd].
    ConfigReader r = ConfigReader::fromText(w.text() + QStringLiteral("\"After\",1\r\n"));
    ASSERT_TRUE(other.ReadObject(r)) << other.ErrMsg().toStdString();
    EXPECT_EQ(r.readPair().key, QStringLiteral("After")) << "reading stops at [DeviceEnd]";
    // After reading, the controller is disconnected, the COM1 port is closed and the device is not
    // dirty.
    EXPECT_FALSE(other.Enabled()) << "reading a record leaves the device disconnected";
    EXPECT_FALSE(port->PortOpen());
    EXPECT_FALSE(other.IsDirty());
    EXPECT_EQ(other.Key(), QStringLiteral("Dev3"));
    EXPECT_EQ(other.Delimiter(), QStringLiteral("\r"));
    EXPECT_EQ(other.TimeOut(), 3);
    EXPECT_EQ(other.StopTimeOut(), 90);
    EXPECT_EQ(other.COMSpeed(), 19200);
    EXPECT_EQ(other.Databit(), 7);
    EXPECT_EQ(other.Stopbit(), 2.0);
    EXPECT_EQ(other.Parity(), QStringLiteral("E"));
    EXPECT_EQ(other.Handshaking(), 3);
    EXPECT_EQ(other.GetPortNumber(), 4);
    // Port 4 from the record maps to ports.Port(3), since the index is zero-based.
    EXPECT_EQ(other.COMObj(), ports.Port(3));
    EXPECT_TRUE(other.axis(1)->ReverseOrigin());
    EXPECT_EQ(other.axis(1)->StepPerPulse(), 0.25);
    EXPECT_EQ(other.axis(2)->Unit(), QStringLiteral("deg"));
    EXPECT_EQ(other.axis(2)->BlockMoveSize(), 250);
    EXPECT_EQ(other.axis(2)->SpeedFast(4), 22);
    // Axis 2 was not reversed in the record and must not take axis 1's reversal.
    EXPECT_FALSE(other.axis(2)->ReverseOrigin());
}

// A record's port is the one it names. A record without a port (0, as a disconnect leaves it,
// a number outside 1 to 8, or no port line) gives a device without a port: not testable, shown
// and saved without a port, and its connection test sends nothing to COM1.
TEST_F(RZ80Test, readObject_takesThePortTheRecordNames_andNoneWhenItNamesNone) {
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w));
    const QString record = w.text();
    // The record written for a new controller names port 1. Each case replaces that line.
    ASSERT_TRUE(record.contains(QStringLiteral("\"COMPortNo\",1\r\n")));
    const struct {
        const char* what;
        QString portLine;
        qint32 port;
    } cases[] = {
        {"port 0", QStringLiteral("\"COMPortNo\",0\r\n"), 0},
        {"port 9", QStringLiteral("\"COMPortNo\",9\r\n"), 0},
        {"port -1", QStringLiteral("\"COMPortNo\",-1\r\n"), 0},
        {"no port line", QString(), 0},
        {"port 3", QStringLiteral("\"COMPortNo\",3\r\n"), 3},
        {"port 1", QStringLiteral("\"COMPortNo\",1\r\n"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        QString text = record;
        // An empty replacement removes the port line altogether.
        text.replace(QStringLiteral("\"COMPortNo\",1\r\n"), c.portLine);
        ConfigReader r = ConfigReader::fromText(text);
        ASSERT_TRUE(rz->ReadObject(r)) << rz->ErrMsg().toStdString();
        EXPECT_EQ(rz->GetPortNumber(), c.port);
        // A named port n gives ports.Port(n - 1). No usable port gives no port object, which also
        // makes the device not testable and leaves ConnectPort empty.
        EXPECT_EQ(rz->COMObj(), c.port ? ports.Port(c.port - 1) : nullptr);
        EXPECT_EQ(rz->IsTestable(), c.port != 0);
        EXPECT_EQ(rz->ConnectPort(), c.port ? QStringLiteral("COM%1").arg(c.port) : QString());
        EXPECT_FALSE(rz->IsDirty());

        ConfigWriter again;
        ASSERT_TRUE(rz->WriteObject(again));
        // Writing the record again keeps the port read, including 0 for a device without a port.
        EXPECT_TRUE(again.text().contains(QStringLiteral("\"COMPortNo\",%1\r\n").arg(c.port))) << again.text().toStdString();
        // Port 1 is the scripted port itself, so its connection test would reach the controller
        // and is skipped.
        if (c.port == 1) continue;
        EXPECT_FALSE(rz->ConnectTest());
        EXPECT_FALSE(rz->Enabled());
        EXPECT_TRUE(port->writes.isEmpty()) << "nothing reaches the controller on COM1";
        EXPECT_FALSE(port->PortOpen());
    }
}

TEST_F(RZ80Test, readObject_withAThirdAxisRecord_failsWithTheSubscriptError) {
    ConfigWriter w;
    ASSERT_TRUE(rz->WriteObject(w));
    QString text = w.text();
    // A third empty axis record is inserted before the stop time-out. Reading it must fail with
    // error 9 under the ReadObject name.
    text.replace(QStringLiteral("\"AxisStopTimeOut\""),
                 QStringLiteral("\"[AxisBegin]\",\"\"\r\n\"[AxisEnd]\",\"\"\r\n\"AxisStopTimeOut\""));
    CRZ80 other;
    ConfigReader r = ConfigReader::fromText(text);
    EXPECT_FALSE(other.ReadObject(r));
    EXPECT_EQ(other.ErrMsg(), QStringLiteral("[CRZ80_ReadObject] 9:") + VbError::standardDescription(9));
}

// ---- the axis ----

class RZ80AxisTest : public RZ80Test {};

TEST_F(RZ80AxisTest, axisOperations_writeTheirCommandsWithKeyAndDirection) {
    struct Case {
        const char* what;
        int axis;
        bool reverse;
        std::function<bool(CRZ80J&)> op;
        QStringList expected;
    };
    // The command grammar per axis: "M:<axis>" or "A:<axis>", a sign, "P" and the magnitude.
    // Reversal flips the sign, so MoveA(-30) reversed gives +P30. Halves go to the even pulse, so
    // 2.5 gives P2, 3.5 gives P4 and 0.5 sends nothing. MoveStart drives 9999999 pulses, plus only
    // for "+" and minus for any other text. MoveBlock uses the block size of 250. DriveStart and
    // MoveByUnitEx do not poll. An emergency stop is "L:E" without the axis number. Hold is
    // "C:<axis><1|0>". Home is "H:<axis>", with "-" added when reversed.
    const Case cases[] = {
        {"Move(0)", 1, false, [](CRZ80J& a) { return a.Move(0); }, {}},
        {"Move(0) reversed", 2, true, [](CRZ80J& a) { return a.Move(0); }, {}},
        {"MoveA(0)", 1, false, [](CRZ80J& a) { return a.MoveA(0); }, lines({"A:1+P0", "G:", "!:"})},
        {"MoveA(0) reversed", 2, true, [](CRZ80J& a) { return a.MoveA(0); }, lines({"A:2+P0", "G:", "!:"})},
        {"Move(100) reversed", 2, true, [](CRZ80J& a) { return a.Move(100); }, lines({"M:2-P100", "G:", "!:"})},
        {"Move(-100)", 2, false, [](CRZ80J& a) { return a.Move(-100); }, lines({"M:2-P100", "G:", "!:"})},
        {"MoveA(-30) reversed", 1, true, [](CRZ80J& a) { return a.MoveA(-30); }, lines({"A:1+P30", "G:", "!:"})},
        {"MoveByUnit(2.5)", 1, false, [](CRZ80J& a) { return a.MoveByUnit(2.5); }, lines({"M:1+P2", "G:", "!:"})},
        {"MoveByUnit(3.5)", 1, false, [](CRZ80J& a) { return a.MoveByUnit(3.5); }, lines({"M:1+P4", "G:", "!:"})},
        {"MoveByUnit(0.5)", 1, false, [](CRZ80J& a) { return a.MoveByUnit(0.5); }, {}},
        {"MoveAByUnit(-2.5) reversed", 2, true, [](CRZ80J& a) { return a.MoveAByUnit(-2.5); },
         lines({"A:2+P2", "G:", "!:"})},
        {"MoveStart(+)", 1, false, [](CRZ80J& a) { return a.MoveStart(QStringLiteral("+")); },
         lines({"M:1+P9999999", "G:"})},
        {"MoveStart(-)", 1, false, [](CRZ80J& a) { return a.MoveStart(QStringLiteral("-")); },
         lines({"M:1-P9999999", "G:"})},
        {"MoveStart(+) reversed", 2, true, [](CRZ80J& a) { return a.MoveStart(QStringLiteral("+")); },
         lines({"M:2-P9999999", "G:"})},
        {"MoveStart(-) reversed", 2, true, [](CRZ80J& a) { return a.MoveStart(QStringLiteral("-")); },
         lines({"M:2+P9999999", "G:"})},
        {"MoveStart(other text) goes minus", 1, false, [](CRZ80J& a) { return a.MoveStart(QStringLiteral("F")); },
         lines({"M:1-P9999999", "G:"})},
        {"MoveBlock(+)", 1, false, [](CRZ80J& a) { return a.MoveBlock(QStringLiteral("+")); },
         lines({"M:1+P250", "G:", "!:"})},
        {"MoveBlock(-)", 1, false, [](CRZ80J& a) { return a.MoveBlock(QStringLiteral("-")); },
         lines({"M:1-P250", "G:", "!:"})},
        {"MoveBlock(+) reversed", 2, true, [](CRZ80J& a) { return a.MoveBlock(QStringLiteral("+")); },
         lines({"M:2-P250", "G:", "!:"})},
        {"DriveStart(0)", 1, false, [](CRZ80J& a) { return a.DriveStart(0); }, {}},
        {"DriveStart(7) does not wait", 1, true, [](CRZ80J& a) { return a.DriveStart(7); }, lines({"M:1-P7", "G:"})},
        {"MoveByUnitEx(1.5)", 2, false, [](CRZ80J& a) { return a.MoveByUnitEx(1.5); }, lines({"M:2+P2", "G:"})},
        {"DriveStop(false)", 2, false, [](CRZ80J& a) { return a.DriveStop(false); }, lines({"L:2", "!:"})},
        {"DriveStop(true)", 2, false, [](CRZ80J& a) { return a.DriveStop(true); }, lines({"L:E", "!:"})},
        {"SetHold(true)", 1, false, [](CRZ80J& a) { return a.SetHold(true); }, lines({"C:11"})},
        {"SetHold(false)", 2, false, [](CRZ80J& a) { return a.SetHold(false); }, lines({"C:20"})},
        {"ResetPosition", 2, true, [](CRZ80J& a) { return a.ResetPosition(); }, lines({"R:2"})},
        {"ReturnH", 1, false, [](CRZ80J& a) { return a.ReturnH(); }, lines({"H:1", "!:"})},
        {"ReturnH reversed", 2, true, [](CRZ80J& a) { return a.ReturnH(); }, lines({"H:2-", "!:"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ax(c.axis)->SetReverseOrigin(c.reverse);
        // Block moves use this size, so MoveBlock drives 250 pulses.
        ax(c.axis)->SetBlockMoveSize(250);
        ASSERT_TRUE(connect());
        // Each case runs on the axis chosen for it after a new controller has been connected.
        EXPECT_TRUE(c.op(*ax(c.axis)));
        EXPECT_EQ(show(writes()), show(c.expected));
    }
}

TEST_F(RZ80AxisTest, returnH_makesLevelZeroCurrentWithoutSendingIt) {
    ASSERT_TRUE(connect());
    // Selecting level 4 sends its speeds. The writes are cleared so only the home return's writes
    // are checked.
    ASSERT_TRUE(ax(1)->SetSpeedLevel(4));
    port->clearWrites();
    EXPECT_TRUE(ax(1)->ReturnH());
    // The axis home return sends no "D:" line, unlike the controller's ReturnH, yet afterwards
    // level 0 counts as current.
    EXPECT_EQ(show(writes()), show(lines({"H:1", "!:"})));
    EXPECT_EQ(ax(1)->GetSpeedLevel(), 0);
}

TEST_F(RZ80AxisTest, axisMotion_goesOutWhileThePortIsOpen_butItsWaitFailsWhenNotEnabled) {
    ASSERT_TRUE(connectThenInvalidate());
    // Move still writes "M:1+P5" and "G:" to the open port, but then fails because its wait needs
    // Enabled. ResetPosition needs no wait and succeeds.
    EXPECT_FALSE(ax(1)->Move(5));
    EXPECT_TRUE(ax(1)->ResetPosition());
    EXPECT_EQ(show(writes()), show(lines({"M:1+P5", "G:", "R:1"})));
}

// A command without a reply that cannot go out is no success: each says so under its own name.
TEST_F(RZ80AxisTest, axisCommands_withThePortClosed_failWithTheReason_andSendNothing) {
    const QString closed = QStringLiteral("機器が接続されていません。");
    // Each command refuses with the "not connected" message under its own method name.
    EXPECT_FALSE(ax(1)->SetSpeed(100, 200, 10));
    EXPECT_EQ(ax(1)->ErrMsg(), QStringLiteral("[CRZ80J_SetSpeed] ") + closed);
    EXPECT_FALSE(ax(1)->SetHold(true));
    EXPECT_EQ(ax(1)->ErrMsg(), QStringLiteral("[CRZ80J_SetHold] ") + closed);
    EXPECT_FALSE(ax(1)->ResetPosition());
    EXPECT_EQ(ax(1)->ErrMsg(), QStringLiteral("[CRZ80J_ResetPosition] ") + closed);
    EXPECT_FALSE(ax(1)->DriveStart(5));
    EXPECT_EQ(ax(1)->ErrMsg(), QStringLiteral("[CRZ80J_DriveStart] ") + closed);
    EXPECT_FALSE(ax(1)->Move(5));
    EXPECT_FALSE(ax(1)->ReturnH());
    // Move and ReturnH refuse too, and nothing at all reaches the port.
    EXPECT_TRUE(port->writes.isEmpty());
}

// The moves of both axes refuse amounts of more than nine digits before anything is sent: the
// controller would ignore such a command and the move would seem done.
TEST_F(RZ80Test, movesBeyondNineDigits_areRefusedWithTheRange_andSendNothing) {
    ASSERT_TRUE(connect());
    // 2147483647 is beyond 999,999,999, so the move is refused with the drive-amount range before
    // anything is sent.
    EXPECT_FALSE(rz->Move(2147483647, 0));
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("[CRZ80_Move] 駆動量の指定可能範囲-999,999,999～999,999,999を超えています。"));
    ax(2)->SetReverseOrigin(true);
    // The smallest qint32 on the reversed axis 2 is refused with the position range. The absolute
    // form gives its own message.
    EXPECT_FALSE(rz->MoveA(0, -2147483647 - 1));
    EXPECT_EQ(rz->ErrMsg(), QStringLiteral("[CRZ80_MoveA] 位置の指定可能範囲-999,999,999～999,999,999を超えています。"));
    EXPECT_TRUE(writes().isEmpty()) << show(writes());
}

TEST_F(RZ80AxisTest, setSpeed_checksRangesInOrder_andSendsTheSpeedCommand) {
    ASSERT_TRUE(connect());
    const QString minMsg = QStringLiteral("[CRZ80J_SetSpeed] 最小速度の設定可能範囲1～500,000を超えています。");
    const QString maxMsg = QStringLiteral("[CRZ80J_SetSpeed] 最大速度の設定可能範囲1～500,000を超えています。");
    const QString rateMsg = QStringLiteral("[CRZ80J_SetSpeed] 加減速時間の設定可能範囲0～1000を超えています。");
    const QString orderMsg = QStringLiteral("[CRZ80J_SetSpeed] S <= F にしてください。");
    struct Case {
        qint32 S, F, R;
        QString message; // empty: accepted
        const char* command;
    };
    // The checks run in a fixed order: S in 1 to 500000, then F in 1 to 500000, then R in 0 to
    // 1000, and only then S <= F. So {0, 0, 2000} reports the slow speed, and {200, 100, 1001}
    // reports the rate rather than the order.
    const Case cases[] = {
        {0, 100, 10, minMsg, nullptr},
        {500001, 500001, 0, minMsg, nullptr},
        {0, 0, 2000, minMsg, nullptr},
        {1, 0, 10, maxMsg, nullptr},
        {1, 500001, 10, maxMsg, nullptr},
        {200, 100, 1001, rateMsg, nullptr},
        {100, 100, 1001, rateMsg, nullptr},
        {100, 100, -1, rateMsg, nullptr},
        {200, 100, 10, orderMsg, nullptr},
        {500000, 500000, 1000, {}, "D:1S500000F500000R1000"},
        {1, 1, 0, {}, "D:1S1F1R0"},
        {1000, 5000, 50, {}, "D:1S1000F5000R50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << "," << c.F << "," << c.R);
        fresh();
        ASSERT_TRUE(connect());
        // Accepted speeds go out as "D:<axis>S<S>F<F>R<R>". Refused ones send nothing.
        EXPECT_EQ(ax(1)->SetSpeed(c.S, c.F, c.R), c.message.isEmpty());
        EXPECT_EQ(ax(1)->ErrMsg(), c.message);
        EXPECT_EQ(show(writes()), show(c.command ? lines({c.command}) : QStringList{}));
        // SetSpeed sends speeds without storing them. Level 2 keeps its slow speed of 1000.
        EXPECT_EQ(ax(1)->SpeedSlow(2), 1000) << "the speed table is not changed";
    }
}

TEST_F(RZ80AxisTest, speedLevels_selectSendAndRemember) {
    ASSERT_TRUE(connect());
    CRZ80J& a = *ax(2);
    // Selecting level 3 sends its stored speeds, 1000, 5000, 50, and makes it current.
    EXPECT_TRUE(a.SetSpeedLevel(3));
    EXPECT_EQ(a.GetSpeedLevel(), 3);
    EXPECT_EQ(show(writes()), show(lines({"D:2S1000F5000R50"})));

    // A level whose stored values the controller cannot take is not current: the axis goes on at
    // the level it has, and the next selection tries again.
    port->clearWrites();
    // Storing zeros is accepted, but selecting them fails the SetSpeed range check. Level 3 stays
    // current and nothing is sent.
    EXPECT_TRUE(a.SetSpeedLevelData(4, 0, 0, 0));
    EXPECT_FALSE(a.SetSpeedLevel(4));
    EXPECT_EQ(a.GetSpeedLevel(), 3);
    EXPECT_EQ(show(writes()), show({}));

    // Levels outside 0 to 5 give error 9 for both selecting and storing. Reading such a level
    // gives 0.
    EXPECT_FALSE(a.SetSpeedLevel(6));
    EXPECT_EQ(a.ErrMsg(), QStringLiteral("[CRZ80J_SetSpeedLevel] 9:") + VbError::standardDescription(9));
    EXPECT_EQ(a.GetSpeedLevel(), 3);
    EXPECT_FALSE(a.SetSpeedLevelData(-1, 1, 2, 3));
    EXPECT_EQ(a.ErrMsg(), QStringLiteral("[CRZ80J_SetSpeedLevelData] 9:") + VbError::standardDescription(9));
    EXPECT_EQ(a.SpeedSlow(6), 0);
    EXPECT_EQ(a.SpeedRate(-1), 0);
    EXPECT_EQ(show(writes()), show({}));
}

TEST_F(RZ80AxisTest, setSpeedLevelData_onTheCurrentLevel_makesLevelZeroCurrent) {
    ASSERT_TRUE(connect());
    CRZ80J& a = *ax(1);
    ASSERT_TRUE(a.SetSpeedLevel(5));
    port->clearWrites();
    ASSERT_FALSE(a.IsDirty());

    // Changing another level keeps level 5 current but marks the axis dirty.
    EXPECT_TRUE(a.SetSpeedLevelData(3, 10, 20, 30));
    EXPECT_EQ(a.GetSpeedLevel(), 5) << "another level leaves the current one";
    EXPECT_TRUE(a.IsDirty());
    // Changing the current level makes level 0 current and sends nothing.
    EXPECT_TRUE(a.SetSpeedLevelData(5, 100, 2000, 300));
    EXPECT_EQ(a.GetSpeedLevel(), 0);
    EXPECT_EQ(show(writes()), show({})) << "storing a level sends nothing";
    qint32 S = 0, F = 0, R = 0;
    a.GetSpeedLevelData(5, S, F, R);
    EXPECT_EQ(S, 100);
    EXPECT_EQ(F, 2000);
    EXPECT_EQ(R, 300);
    // GetSpeed keeps nothing: the outputs stay as they are.
    a.GetSpeed(S, F, R);
    // GetSpeed leaves its outputs as they were, so S still holds the 100 read just before.
    EXPECT_EQ(S, 100);
}

TEST_F(RZ80AxisTest, doCommand_runsOneInstructionCell) {
    port->replies["Q:"] = positionReply(QStringLiteral("40"), QStringLiteral("-6")) + "\r\n";
    struct Case {
        const char* what;
        QVariant command;
        QStringList expected;
        QVariant result; // invalid: none
        const char* message = "";
    };
    // How a cell is read. "hon" and "HOFF" set the hold, in either case. A speed text sends "D:1…"
    // in upper case. A speed text with S > F, or one that is not a speed at all, is dropped
    // without a message. A number is an absolute move in units: 12.5 / 0.5 = 25 pulses and -3
    // gives -6. "h" homes and "r" resets. "Rh" moves absolutely to 0. Blanks around a number are
    // trimmed, but " H" is not taken as a command. Every motion ends with "Q:", and the position
    // returned is 40 × 0.5 = 20.
    const Case cases[] = {
        {"hon", QStringLiteral("hon"), lines({"C:11"}), {}},
        {"HOFF", QStringLiteral("HOFF"), lines({"C:10"}), {}},
        {"speed text", QStringLiteral("S100F2000R50"), lines({"D:1S100F2000R50"}), {}},
        {"speed text, lower case", QStringLiteral("s100f2000r0"), lines({"D:1S100F2000R0"}), {}},
        {"speed text with S > F", QStringLiteral("S300F200R5"), {}, {}},
        {"speed text the controller refuses", QStringLiteral("S0F200R5"), {}, {},
         "[CRZ80J_SetSpeed] 最小速度の設定可能範囲1～500,000を超えています。"},
        {"not a speed text", QStringLiteral("FAST"), {}, {}},
        {"a number", QStringLiteral("12.5"), lines({"A:1+P25", "G:", "!:", "Q:"}), 20.0},
        {"a number value", QVariant(-3.0), lines({"A:1-P6", "G:", "!:", "Q:"}), 20.0},
        {"an empty cell", QVariant(), {}, {}},
        {"an empty text", QString(), {}, {}},
        {"blanks around a number", QStringLiteral(" 12.5 "), lines({"A:1+P25", "G:", "!:", "Q:"}), 20.0},
        {"blanks around a command", QStringLiteral(" H"), {}, {}},
        {"h", QStringLiteral("h"), lines({"H:1", "!:", "Q:"}), 20.0},
        {"r", QStringLiteral("r"), lines({"R:1", "Q:"}), 20.0},
        {"RH", QStringLiteral("Rh"), lines({"A:1+P0", "G:", "!:", "Q:"}), 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // The position reply gives axis 1 the count 40, which is 20 units at 0.5 per pulse.
        port->replies["Q:"] = positionReply(QStringLiteral("40"), QStringLiteral("-6")) + "\r\n";
        ax(1)->SetStepPerPulse(0.5);
        ASSERT_TRUE(connect());
        IAxisExcel* cell = ax(1);
        // Only the position of the command's result is checked. It is invalid when the cell ran no
        // motion.
        const QVariant r = cell->DoCommand(c.command, nullptr).position;
        EXPECT_EQ(show(writes()), show(c.expected));
        EXPECT_EQ(ax(1)->ErrMsg(), QString::fromUtf8(c.message)) << "a text that is no speed is ignored quietly";
        EXPECT_EQ(r.isValid(), c.result.isValid());
        if (c.result.isValid()) {
            EXPECT_EQ(r.toDouble(), c.result.toDouble());
        }
    }
}

TEST_F(RZ80AxisTest, axisInterface_hasNoDivisionCount_andTakesTheOriginOffset) {
    IAxis* a = ax(1);
    // The division count always reads 0, even after 2 is set.
    EXPECT_EQ(a->GetDivisionCount(), 0);
    a->SetDivisionCount(2);
    EXPECT_EQ(a->GetDivisionCount(), 0);
    a->SetOriginOffset(-12);
    EXPECT_EQ(ax(1)->OriginOffset(), -12);
    // Unlike the speed levels, the origin offset and the block size leave the dirty flag alone and
    // write nothing to the port.
    EXPECT_FALSE(ax(1)->IsDirty()) << "the origin offset and block size do not mark the axis changed";
    a->SetBlockMoveSize(5);
    EXPECT_FALSE(ax(1)->IsDirty());
    EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(RZ80AxisTest, writeObject_writesTheSpeedTableThenTheSettings_andTheStageOnlyWhenSet) {
    for (const char* stage : {"", "ST-01"}) {
        SCOPED_TRACE(stage);
        fresh();
        CRZ80J& a = *ax(1);
        a.SetReverseOrigin(true);
        a.SetStepPerPulse(0.5);
        a.SetUnit(QStringLiteral("mm"));
        a.SetBlockMoveSize(250);
        a.SetSpeedLevelData(3, 1, 2, 3);
        a.SetStageID(QString::fromLatin1(stage));
        ConfigWriter w;
        // Writing an axis record clears the axis's dirty flag.
        ASSERT_TRUE(a.WriteObject(w));
        EXPECT_FALSE(a.IsDirty());
        QString expected = QStringLiteral("\"AxisSlow\",2000\r\n\"AxisFast\",20000\r\n\"AxisRate\",200\r\n"
                                          "\"AxisSlow\",1000\r\n\"AxisFast\",1000\r\n\"AxisRate\",0\r\n"
                                          "\"AxisSlow\",1000\r\n\"AxisFast\",1000\r\n\"AxisRate\",0\r\n"
                                          "\"AxisSlow\",1\r\n\"AxisFast\",2\r\n\"AxisRate\",3\r\n"
                                          "\"AxisSlow\",2000\r\n\"AxisFast\",10000\r\n\"AxisRate\",100\r\n"
                                          "\"AxisSlow\",2000\r\n\"AxisFast\",20000\r\n\"AxisRate\",150\r\n"
                                          "\"AxisReverseOrigin\",#TRUE#\r\n"
                                          "\"AxisStepPerPulse\",0.5\r\n"
                                          "\"AxisUnit\",\"mm\"\r\n"
                                          "\"AxisBlockMoveSize\",250\r\n");
        // The stage line is written only when a stage ID is set. [AxisEnd] always closes the
        // record.
        if (*stage) expected += QStringLiteral("\"AxisStageID\",\"ST-01\"\r\n");
        expected += QStringLiteral("\"[AxisEnd]\",\"\"\r\n");
        EXPECT_EQ(w.text(), expected);
    }
}

TEST_F(RZ80AxisTest, readObject_fillsSpeedLevelsInTurn_ignoresASeventhLine_andStopsAtAxisEnd) {
    CRZ80J& a = *ax(2);
    a.SetUnit(QStringLiteral("deg")); // absent from the record: kept
    // Each AxisSlow line fills the next level in turn, so six lines give levels 0 to 5. A seventh
    // line is ignored. The single AxisFast and AxisRate lines fill level 0 only. An unknown key is
    // skipped, and reading stops at [AxisEnd].
    ConfigReader r = ConfigReader::fromText(QStringLiteral("\"AxisSlow\",1\r\n\"AxisSlow\",2\r\n\"AxisSlow\",3\r\n"
                                                           "\"AxisFast\",10\r\n\"AxisRate\",7\r\n"
                                                           "\"AxisSlow\",4\r\n\"AxisSlow\",5\r\n\"AxisSlow\",6\r\n"
                                                           "\"AxisSlow\",7\r\n"
                                                           "\"Unknown\",\"x\"\r\n"
                                                           "\"AxisReverseOrigin\",#TRUE#\r\n"
                                                           "\"AxisStageID\",\"ST-9\"\r\n"
                                                           "\"[AxisEnd]\",\"\"\r\n"
                                                           "\"AxisSlow\",99\r\n"));
    ASSERT_TRUE(a.ReadObject(r)) << a.ErrMsg().toStdString();
    // The slow speeds of the six AxisSlow lines, in the order they came.
    const qint32 slow[6] = {1, 2, 3, 4, 5, 6};
    for (int level = 0; level < 6; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(a.SpeedSlow(level), slow[level]);
    }
    // Level 0's fast speed and rate come from the single AxisFast and AxisRate lines. Level 1
    // keeps its default.
    EXPECT_EQ(a.SpeedFast(0), 10);
    EXPECT_EQ(a.SpeedFast(1), 1000) << "one AxisFast line fills level 0 only";
    EXPECT_EQ(a.SpeedRate(0), 7);
    EXPECT_TRUE(a.ReverseOrigin());
    EXPECT_EQ(a.StageID(), QStringLiteral("ST-9"));
    EXPECT_EQ(a.Unit(), QStringLiteral("deg"));
    EXPECT_FALSE(a.IsDirty());
    // The pair after [AxisEnd] is still unread, which proves the read stopped there.
    const auto next = r.readPair();
    EXPECT_EQ(next.key, QStringLiteral("AxisSlow"));
    EXPECT_EQ(next.value.toLong(), 99);
}

} // namespace

namespace {
// A whole position reply, CR LF included, with the given first count right-aligned in ten
// characters and the second count 0. For example 5 gives nine blanks and "5", then the fixed tail.
QByteArray positionReply(int p1) { return QByteArray::number(p1).rightJustified(10, ' ') + ",         0,K,K,R\r\n"; }
} // namespace

// What arrives unasked (a reply after its time-out, the rest of a garbled reply, what the line
// held before the connection) is dropped before the next query and never passes for its reply;
// a line where every reply came whole in its time is not cleared before each query.
TEST_F(RZ80Test, StrayInput_isDroppedBeforeTheNextQuery_onlyWhereTheLineMayHoldIt) {
    // Three ways stray input reaches the line: a reply that came after its time-out, the rest of a
    // garbled reply, and bytes waiting before the connection.
    const struct Case {
        const char* what;
        QList<QByteArray> firstReplies; // to the "Q:" before the stray input comes
        bool connectAfterStray;
    } cases[] = {
        {"a reply after its time-out", {QByteArray()}, false},
        {"the rest of a garbled reply", {QByteArray("x?7,\r\n")}, false},
        {"what the line held before the connection", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // In the third case the stray bytes arrive before connecting, so the connection itself
        // must drop them.
        if (!c.connectAfterStray) {
            ASSERT_TRUE(connect());
        }
        // The first queries fail, one by timing out on an empty reply and one on a garbled reply.
        // Either failure leaves the line possibly holding input.
        for (const QByteArray& r : c.firstReplies) {
            port->replySequence["Q:"].enqueue(r);
            qint32 p1 = 0, p2 = 0;
            EXPECT_FALSE(rz->GetPosition(p1, p2));
        }
        // Without its line end (still on its way): taken with the next reply it would spoil it.
        port->arrive(positionReply(5).chopped(2));
        // The stray reply for count 5 arrives without its "\r\n", so it would merge with the next
        // reply unless it is dropped.
        if (c.connectAfterStray) {
            ASSERT_TRUE(connect());
        }
        // The next reply gives count 7. Reading 7 rather than 5 shows the stray bytes were dropped
        // before the query.
        port->replies["Q:"] = positionReply(7);
        qint32 p1 = 0, p2 = 0;
        ASSERT_TRUE(rz->GetPosition(p1, p2)) << rz->ErrMsg().toStdString();
        EXPECT_EQ(p1, 7) << "the stray reply was taken";
    }

    fresh();
    ASSERT_TRUE(connect());
    port->replies["Q:"] = positionReply(7);
    // Counts the port's discards from here on. Twenty rounds of a position query and a move on a
    // clean line may clear the input at most once.
    const int before = port->discards;
    for (int i = 0; i < 20; ++i) {
        qint32 p1 = 0, p2 = 0;
        ASSERT_TRUE(rz->GetPosition(p1, p2));
        ASSERT_TRUE(rz->Move(10, 0)) << rz->ErrMsg().toStdString();
    }
    EXPECT_LE(port->discards - before, 1) << "a clean line is not cleared before every query";
}
