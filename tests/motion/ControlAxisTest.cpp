// The axis operation controller against an RZ-80 on a scripted line: the exact commands each
// operation sends (busy checks, speed levels only when they change, jog, stop, block move, home
// and return moves), the refresh timer and the wait pointer around the blocking calls, the block
// size conversion, the two display modes and the error reports.
#include "ScriptedComPort.h"
#include "ScriptedControllerLine.h"
#include "ScriptedDesktop.h"
#include "TestDevice.h"
#include "app/ModCommon.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "motion/CControlAxis.h"
#include "motion/IControlAxisView.h"
#include "serial/CComPorts.h"

#include "../widgets/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

// Skips the connection test's pause; motion waits keep their short pauses.
class QuickDesktop : public ScriptedDesktop {
public:
    // A pause under 100 ms is passed on to the scripted desktop; one of 100 ms or longer returns
    // at once. With 99 the base class sleeps, and with 100 or more nothing happens.
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

// What the controller shows, recorded.
class RecordingView : public IControlAxisView {
public:
    // Position labels start as "?" so a test can tell a slot the controller never wrote from one
    // it emptied. Unit and block texts start as empty strings. Every slot index passed in later
    // must be below count.
    explicit RecordingView(int count = 2) : position(count, QStringLiteral("?")), unit(count), block(count) {}
    QStringList position, unit, block;
    QList<bool> cursor; // every SetWaitCursor call, in order
    // Counts ShowPositionText calls, so a test can prove that set-up writes no position at all.
    int positionWrites = 0;

    void ShowPositionText(int slot, const QString& text) override {
        position[slot] = text;
        ++positionWrites;
    }
    void ShowUnitText(int slot, const QString& text) override { unit[slot] = text; }
    // Stands in for the text the operator typed into the block size box: SetBlockMoveSize reads it
    // from here, and the test places it in block beforehand.
    QString BlockSizeText(int slot) const override { return block.at(slot); }
    void ShowBlockSizeText(int slot, const QString& text) override { block[slot] = text; }
    void SetWaitCursor(bool on) override { cursor << on; }
};

// Texts joined for readable failures: "M:1+P250 | G: | ..." (line ends left out).
std::string wire(const QStringList& texts) {
    // Each text is copied before remove, because remove changes its string in place and the loop's
    // texts are const.
    QStringList shown;
    for (const QString& t : texts)
        shown << QString(t).remove(QStringLiteral("\r\n"));
    return shown.join(QStringLiteral(" | ")).toStdString();
}

// A list of on / off states as text ("on off"); also keeps empty lists away from QList's
// comparison, which hands null data to memcmp.
std::string states(const QList<bool>& list) {
    std::string out;
    for (bool b : list)
        out += out.empty() ? (b ? "on" : "off") : (b ? " on" : " off");
    return out;
}

class ControlAxisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing the scripted port in slot 0 and pointing gComPorts at the table lets the
        // RZ-80 open it like a real line. Every written command goes to line, which scripts the
        // reply.
        port = new ScriptedComPort(0);
        ports.ReplacePort(0, port);
        gComPorts = &ports;
        port->responder = [this](const QByteArray& w) { return line(w); };
        rz = std::make_unique<CRZ80>();
        rz->SetKey(QStringLiteral("Dev1"));
        // Connection traffic goes through the scripted line too; clearWrites below discards it so
        // tests see only their own commands.
        ASSERT_TRUE(rz->ConnectTest());
        // Known speed tables: level 2 slow, 5 fast.
        for (int n = 1; n <= 2; ++n) {
            IAxis* a = rz->Axes(n);
            a->SetSpeedLevelData(2, 1000, 1000, 0);
            a->SetSpeedLevelData(3, 1000, 5000, 50);
            a->SetSpeedLevelData(4, 2000, 10000, 100);
            a->SetSpeedLevelData(5, 2000, 20000, 150);
            // Level 0 is current on both axes and has no data set here, so the first jog at any
            // level 2 to 5 has to send its speed command.
            a->SetSpeedLevel(0);
        }
        port->clearWrites();
    }
    void TearDown() override {
        // The controller is destroyed while gComPorts still points at the scripted ports; only
        // afterwards is the global cleared.
        rz.reset();
        gComPorts = nullptr;
    }

    void initiate() {
        ca.Initiate(rz.get(), &timer, &view);
        // Clearing after Initiate makes every expected command list start with the operation under
        // test. In the case loops it also drops the previous case's traffic.
        port->clearWrites();
    }
    QStringList writes() const { return port->writtenTexts(); }
    QStringList reports() const { return desktop.errorReports; }

    QuickDesktop desktop;
    CComPorts ports;
    ScriptedComPort* port = nullptr;
    ScriptedControllerLine line;
    std::unique_ptr<CRZ80> rz;
    QTimer timer;
    RecordingView view;
    // Members are destroyed in reverse order, so ca goes before the view, timer and controller it
    // was handed.
    CControlAxis ca;
};

// ---- set-up ----

TEST_F(ControlAxisTest, Initiate_takesBothAxes_setsTheRefreshInterval_showsUnitsAndBlockSizes) {
    IAxis* x = rz->Axes(1);
    IAxis* y = rz->Axes(2);
    x->SetStepPerPulse(0.5);
    x->SetUnit(QStringLiteral("mm"));
    x->SetBlockMoveSize(1000);
    y->SetStepPerPulse(0.001);
    y->SetUnit(QStringLiteral("deg"));
    y->SetBlockMoveSize(2500);
    // Any interval other than 200 would do here: the check below proves that Initiate sets its own
    // refresh interval.
    timer.setInterval(1000);

    ca.Initiate(rz.get(), &timer, &view);

    EXPECT_TRUE(ca.IsControllerMode());
    EXPECT_EQ(ca.Controller(), rz.get());
    EXPECT_EQ(ca.AxesCount(), 2);
    EXPECT_EQ(ca.Axis(0), x);
    EXPECT_EQ(ca.Axis(1), y);
    EXPECT_EQ(ca.CurrentAxis(), 0);
    EXPECT_EQ(timer.interval(), 200);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(wire(view.unit), wire(QStringList{QStringLiteral("mm"), QStringLiteral("deg")}));
    // The block size is shown in the axis's unit, pulses times travel per pulse: 1000 × 0.5 = 500,
    // and 2500 × 0.001 = 2.5.
    EXPECT_EQ(wire(view.block), wire(QStringList{QStringLiteral("500"), QStringLiteral("2.5")}));
    EXPECT_EQ(view.positionWrites, 0) << "the window shows the positions itself after set-up";
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(ControlAxisTest, InitiateAxesCount_makesEmptySlots_InitiateAxisFillsOne) {
    RecordingView three(3);
    // Set to 50 so that reading 200 afterwards shows InitiateAxesCount overrides the interval just
    // as Initiate does.
    timer.setInterval(50);
    ca.InitiateAxesCount(3, &timer, &three);
    EXPECT_FALSE(ca.IsControllerMode());
    EXPECT_EQ(ca.AxesCount(), 3);
    EXPECT_EQ(timer.interval(), 200);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(ca.Axis(s), nullptr);

    rz->Axes(2)->SetUnit(QStringLiteral("μm"));
    rz->Axes(2)->SetStepPerPulse(0.1);
    rz->Axes(2)->SetBlockMoveSize(30);
    ca.InitiateAxis(2, rz->Axes(2));
    EXPECT_EQ(ca.Axis(2), rz->Axes(2));
    EXPECT_EQ(wire(three.unit), wire(QStringList{QString(), QString(), QStringLiteral("μm")}));
    // Only slot 2 is filled: 30 pulses × 0.1 gives "3". Slots 0 and 1 keep the empty texts they
    // started with.
    EXPECT_EQ(wire(three.block), wire(QStringList{QString(), QString(), QStringLiteral("3")}));
}

// ---- jog ----

TEST_F(ControlAxisTest, MoveStart_sendsTheLevelOnlyWhenItChanges_thenAContinuousDrive) {
    struct Case {
        int slot, speedIndex;
        const char* direction;
        int levelBefore;
        QStringList expected;
    };
    // A speed index maps to level index + 2, and the D: line carries that level's data from SetUp.
    // Index 1 is level 3, which is S1000 F5000 R50. A D: line appears only when the axis is not
    // already at that level, as the last two cases show.
    const Case cases[] = {
        {0, 0, "+", 0, lines({"!:", "D:1S1000F1000R0", "M:1+P9999999", "G:"})},
        {0, 1, "-", 2, lines({"!:", "D:1S1000F5000R50", "M:1-P9999999", "G:"})},
        {1, 2, "+", 5, lines({"!:", "D:2S2000F10000R100", "M:2+P9999999", "G:"})},
        // Already at level 5: no speed command.
        {1, 3, "-", 5, lines({"!:", "M:2-P9999999", "G:"})},
        {0, 0, "+", 2, lines({"!:", "M:1+P9999999", "G:"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "slot " << c.slot << " speed " << c.speedIndex << " " << c.direction);
        // Axes are numbered from 1 and slots from 0, so slot 0 is axis 1 and appears as "1" in the
        // commands.
        rz->Axes(c.slot + 1)->SetSpeedLevel(c.levelBefore);
        initiate();
        // The previous case left the refresh timer running; stopping it lets the check below prove
        // this jog started it.
        timer.stop();
        line.remaining = 0; // the previous jog has ended
        ca.MoveStart(c.slot, c.speedIndex, QString::fromLatin1(c.direction));
        EXPECT_EQ(wire(writes()), wire(c.expected));
        EXPECT_EQ(rz->Axes(c.slot + 1)->GetSpeedLevel(), c.speedIndex + 2);
        EXPECT_TRUE(timer.isActive()) << "the display refreshes while the jog runs";
        EXPECT_EQ(ca.CurrentAxis(), c.slot);
        EXPECT_TRUE(view.cursor.isEmpty());
    }
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(ControlAxisTest, MoveStart_onAMovingAxis_doesNothing) {
    initiate();
    line.busy = true;
    ca.MoveStart(1, 3, QStringLiteral("+"));
    // Only the busy check goes out. The level is not changed and the slot does not become current.
    EXPECT_EQ(wire(writes()), wire(lines({"!:"}))) << "no level, no drive";
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(ca.CurrentAxis(), 0);
}

TEST_F(ControlAxisTest, MoveEnd_stopsWithDeceleration_waits_stopsTheTimer_andShowsBothPositions) {
    rz->Axes(1)->SetStepPerPulse(0.5);
    initiate();
    ca.MoveStart(1, 0, QStringLiteral("+"));
    port->clearWrites();
    // p1 and p2 are the positions the scripted line reports for axis 1 and axis 2.
    line.p1 = 150;
    line.p2 = -20;
    line.busyPolls = 3; // the axis still slows down when the stop arrives
    line.remaining = 3;

    ca.MoveEnd(1);

    // MoveEnd(1) stops axis 2 with L:2, then polls busy while the axis slows down. It ends with
    // one position query per label.
    EXPECT_EQ(wire(writes()), wire(lines({"L:2", "!:", "!:", "Q:", "Q:"})));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(ca.CurrentAxis(), 1);
    // Each with the decimals of its axis's travel per pulse (0.5 and 1).
    EXPECT_EQ(wire(view.position), wire(QStringList{QStringLiteral("75.0"), QStringLiteral("-20")}));
    EXPECT_TRUE(view.cursor.isEmpty());
}

// ---- blocking operations ----

struct BlockingCase {
    const char* name;
    std::function<void(CControlAxis&)> run;
    QStringList expected;
    // Tells whether the refresh timer must run during the motion. current is the slot expected to
    // be current afterwards.
    bool usesTimer;
    int current;
};

TEST_F(ControlAxisTest, BlockingOperations_sendTheirCommands_withTheWaitPointerAndTheTimerOnlyWhileTheyRun) {
    // Block moves and the return to position zero (A:…P0) switch to level 5 (S2000 F20000 R150)
    // from level 2. ReturnHAll sends level 0's data, R200, for both axes before H:W. Reset only
    // clears and queries.
    const BlockingCase cases[] = {
        {"BlockMove + slot 0", [](CControlAxis& c) { c.BlockMove(0, QStringLiteral("+")); },
         lines({"!:", "D:1S2000F20000R150", "M:1+P250", "G:", "!:", "!:", "!:", "Q:", "Q:"}), true, 0},
        {"BlockMove - slot 1", [](CControlAxis& c) { c.BlockMove(1, QStringLiteral("-")); },
         lines({"!:", "D:2S2000F20000R150", "M:2-P40", "G:", "!:", "!:", "!:", "Q:", "Q:"}), true, 1},
        {"ReturnR slot 1", [](CControlAxis& c) { c.ReturnR(1); },
         lines({"!:", "D:2S2000F20000R150", "A:2+P0", "G:", "!:", "!:", "!:", "Q:", "Q:"}), true, 1},
        // The home return runs at the axis's home level, chosen by the axis itself.
        {"ReturnH slot 1", [](CControlAxis& c) { c.ReturnH(1); },
         lines({"!:", "H:2", "!:", "!:", "!:", "Q:", "Q:"}), true, 1},
        {"ReturnHAll", [](CControlAxis& c) { c.ReturnHAll(); },
         lines({"!:", "D:1S2000F20000R200", "D:2S2000F20000R200", "H:W", "!:", "!:", "!:", "Q:", "Q:"}), true,
         0},
        // Clearing the position does not touch the timer.
        {"Reset slot 1", [](CControlAxis& c) { c.Reset(1); }, lines({"!:", "R:2", "Q:", "Q:"}), false, 1},
    };
    rz->Axes(1)->SetBlockMoveSize(250);
    rz->Axes(2)->SetBlockMoveSize(40);
    rz->Axes(1)->SetSpeedLevelData(0, 2000, 20000, 200);
    // Level 0 gets its own data here so that ReturnHAll's speed commands (R200) can be told apart
    // from level 5's (R150).
    rz->Axes(2)->SetSpeedLevelData(0, 2000, 20000, 200);
    for (const BlockingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 1; n <= 2; ++n)
            rz->Axes(n)->SetSpeedLevel(2);
        // A fresh view puts both labels back to "?", so the last check proves the operation wrote
        // both positions itself.
        view = RecordingView();
        initiate();
        // MoveEnd makes the other slot current first, so each case proves that its own operation
        // switches the current slot. Its commands are cleared just below.
        ca.MoveEnd(1 - c.current); // the other slot is current before
        ASSERT_EQ(ca.CurrentAxis(), 1 - c.current);
        port->clearWrites();
        view.cursor.clear();
        QList<bool> timerDuringMotion, cursorDuringMotion;
        line.duringMotion = [&] {
            timerDuringMotion << timer.isActive();
            // Counts as on only if the last SetWaitCursor call so far was on, that is, the wait
            // pointer is showing at that moment.
            cursorDuringMotion << (!view.cursor.isEmpty() && view.cursor.last());
        };
        line.p1 = 7;
        line.p2 = 9;

        c.run(ca);

        // The hook captures this iteration's locals by reference, so it is removed before they go
        // out of scope.
        line.duringMotion = nullptr;
        EXPECT_EQ(wire(writes()), wire(c.expected));
        EXPECT_EQ(states(view.cursor), "on off") << "wait pointer on, then normal";
        EXPECT_FALSE(timer.isActive());
        if (c.usesTimer) {
            EXPECT_EQ(states(timerDuringMotion), "on on") << "the timer runs while the motion runs";
            EXPECT_EQ(states(cursorDuringMotion), "on on");
        }
        EXPECT_EQ(ca.CurrentAxis(), c.current);
        EXPECT_EQ(wire(view.position), wire(QStringList{QStringLiteral("7"), QStringLiteral("9")}));
    }
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(ControlAxisTest, Reset_leavesARunningTimerRunning) {
    initiate();
    timer.start();
    ca.Reset(0);
    // Reset leaves the timer as it found it: a timer that was running before still runs
    // afterwards.
    EXPECT_TRUE(timer.isActive());
}

TEST_F(ControlAxisTest, BusyChecks_keepEveryMotionFromStartingOnAMovingController) {
    const std::pair<const char*, std::function<void(CControlAxis&)>> ops[] = {
        {"BlockMove", [](CControlAxis& c) { c.BlockMove(0, QStringLiteral("+")); }},
        {"ReturnH", [](CControlAxis& c) { c.ReturnH(1); }},
        {"ReturnR", [](CControlAxis& c) { c.ReturnR(0); }},
        {"Reset", [](CControlAxis& c) { c.Reset(1); }},
        {"ReturnHAll", [](CControlAxis& c) { c.ReturnHAll(); }},
    };
    initiate();
    line.busy = true;
    for (const auto& [name, run] : ops) {
        SCOPED_TRACE(name);
        port->clearWrites();
        run(ca);
        // With the controller busy, each operation sends only its busy check. It shows no wait
        // pointer, starts no timer and keeps slot 0 current.
        EXPECT_EQ(wire(writes()), wire(lines({"!:"})));
        EXPECT_TRUE(view.cursor.isEmpty());
        EXPECT_FALSE(timer.isActive());
    }
    EXPECT_EQ(ca.CurrentAxis(), 0);
}

TEST_F(ControlAxisTest, StopJ_stopsWithoutABusyCheck_andRestoresTheNormalPointer) {
    initiate();
    ca.MoveStart(0, 0, QStringLiteral("+"));
    port->clearWrites();
    // Slot 1 is axis 2, hence L:2. No "!:" precedes the stop, and the wait pointer is only
    // switched off, never on.
    ca.StopJ(1); // the jog runs on axis 1: axis 2 is stopped all the same, and the wait sees it slow down
    EXPECT_EQ(wire(writes()), wire(lines({"L:2", "!:", "!:", "Q:", "Q:"})));
    EXPECT_EQ(ca.CurrentAxis(), 1);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(states(view.cursor), "off");
}

TEST_F(ControlAxisTest, StopFromInsideABlockMove_endsItAndTheBlockMoveStillFinishesItsSteps) {
    // A block of 100000 pulses and 1000 busy polls keep the motion waiting long enough for the
    // queued stop to arrive during the wait.
    rz->Axes(1)->SetBlockMoveSize(100000);
    initiate();
    line.busyPolls = 1000;
    bool stopped = false;
    line.duringMotion = [&] {
        // The stop button acts from a message run inside the wait.
        if (!stopped) {
            stopped = true;
            // A zero-delay single shot runs only when the wait processes events. This is how a
            // button click reaches StopJ during a blocking move.
            QTimer::singleShot(0, [&] { ca.StopJ(0); });
        }
    };
    ca.BlockMove(0, QStringLiteral("+"));
    line.duringMotion = nullptr;
    const QStringList w = writes();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(w.contains(QStringLiteral("L:1\r\n"))) << w.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(view.cursor.last(), false);
    EXPECT_TRUE(reports().isEmpty());
}

// ---- block size ----

TEST_F(ControlAxisTest, SetBlockMoveSize_takesTheNearestWholePulseCount_orPutsBackThePresentSize) {
    struct Case {
        double step;
        const char* text;
        double pulses;     // BlockMoveSize afterwards
        const char* shown; // the text box afterwards
    };
    // The cases run in order on one axis: a text that cannot be read ("abc", "") expects the size
    // the previous case left. Sizes are text ÷ travel per pulse rounded: 10.3 ÷ 0.5 = 20.6 gives
    // 21, shown as 21 × 0.5 = 10.5. The halves 20.5, 21.5, 1234.5 and 3.5 become 20, 22, 1234 and
    // 4.
    const Case cases[] = {
        {0.5, "10.3", 21, "10.5"}, {0.5, "abc", 21, "10.5"}, // keeps the previous size
        {0.5, "10.25", 20, "10"},                            // 20.5 pulses: halves go to the even neighbour
        {0.5, "10.75", 22, "11"},                            // 21.5 → 22
        {1, "-3", -3, "-3"},       {0.1, "0.3", 3, "0.3"},
        {0.1, "", 3, "0.3"},       {0.001, "1.2345", 1234, "1.234"}, // 1234.5 → 1234
        {2, " 7 ", 4, "8"},                                          // 3.5 → 4
    };
    initiate();
    IAxis* y = rz->Axes(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        y->SetStepPerPulse(c.step);
        view.block[1] = QString::fromUtf8(c.text);
        // Slot 1 is the second axis, y. The size comes from the text in view.block[1], and the box
        // is rewritten from the size that results.
        ca.SetBlockMoveSize(1);
        EXPECT_EQ(y->BlockMoveSize(), c.pulses);
        EXPECT_EQ(view.block[1], QString::fromLatin1(c.shown));
    }
    // Changing the block size is kept on the axis only; nothing goes to the controller.
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(ControlAxisTest, SetBlockMoveSize_onAnEmptySlotDoesNothing) {
    RecordingView two;
    ca.InitiateAxesCount(2, &timer, &two);
    ca.InitiateAxis(0, rz->Axes(1));
    two.block[1] = QStringLiteral("12");
    // An empty slot counts as a success: no size is set, the text stays and no box opens.
    EXPECT_TRUE(ca.SetBlockMoveSize(1));
    EXPECT_EQ(two.block[1], QStringLiteral("12"));
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

// More pulses than a 32-bit count holds is a typing mistake: the operator gets the range in the
// axis's unit, the present size comes back, and nothing is sent.
TEST_F(ControlAxisTest, SetBlockMoveSize_pastThePulseCount_warnsWithTheRange_andKeepsThePresentSize) {
    struct Case {
        double step;
        const char* text;
        bool taken;
        double pulses; // the size afterwards
        const char* shown;
    };
    // At 0.001 per pulse, 2147483.648 would be 2147483648 pulses, one past the limit. The range is
    // symmetric at ±2147483647, so −2147483648 is refused as well. Each refused case shows the
    // size of 10 pulses put back, 10 × 0.001 = "0.01".
    const Case cases[] = {
        {0.001, "9999999", false, 10, "0.01"},
        {0.001, "2147483.648", false, 10, "0.01"},
        {0.001, "-2147483.648", false, 10, "0.01"},
        {1, "9999999999", false, 10, "10"},
        {0.001, "2147483.647", true, 2147483647, "2147483.647"},
        {0.001, "-2147483.647", true, -2147483647, "-2147483.647"},
    };
    initiate();
    IAxis* x = rz->Axes(1);
    x->SetUnit(QStringLiteral("ｍｍ"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        x->SetStepPerPulse(c.step);
        // Each case starts from 10 pulses, so a refusal can be seen restoring that size.
        x->SetBlockMoveSize(10);
        desktop.boxes.clear();
        port->clearWrites();
        view.block[0] = QString::fromLatin1(c.text);
        EXPECT_EQ(ca.SetBlockMoveSize(0), c.taken);
        EXPECT_EQ(x->BlockMoveSize(), c.pulses);
        EXPECT_EQ(view.block[0], QString::fromLatin1(c.shown));
        EXPECT_TRUE(reports().isEmpty()) << "not a program fault";
        EXPECT_TRUE(writes().isEmpty()) << wire(writes());
        if (c.taken) {
            EXPECT_TRUE(desktop.boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(desktop.boxes.size(), 1);
        // The range in the warning is written in the axis's unit with its decimals: 2147483647 ×
        // 0.001 gives 2147483.647, and with 1 per pulse no decimals.
        const QString range = c.step == 1 ? QStringLiteral("2147483647") : QStringLiteral("2147483.647");
        EXPECT_EQ(desktop.boxes.first().text,
                  QStringLiteral("ブロック移動量は-%1～%1ｍｍの範囲の数字を入力してください。").arg(range));
        EXPECT_EQ(desktop.boxes.first().icon, IDesktop::Icon::Warning);
        EXPECT_EQ(desktop.boxes.first().buttons, IDesktop::Buttons::Ok);
    }
}

// ---- display modes ----

TEST_F(ControlAxisTest, ControllerMode_aClosedControllerEmptiesBothLabels) {
    initiate();
    line.p1 = 12;
    line.p2 = 34;
    ca.ShowPosition();
    EXPECT_EQ(wire(view.position), wire(QStringList{QStringLiteral("12"), QStringLiteral("34")}));
    rz->Disconnect();
    port->clearWrites();
    // Once the controller is closed, both position displays clear their labels without sending any
    // query.
    ca.ShowPosition();
    EXPECT_EQ(wire(view.position), wire(QStringList{QString(), QString()}));
    ca.ShowPositionAll();
    EXPECT_EQ(wire(view.position), wire(QStringList{QString(), QString()}));
    EXPECT_TRUE(writes().isEmpty());
}

// A label shows what the axis reports now: a position reply that cannot be read leaves it empty,
// never "0" nor the last number read.
TEST_F(ControlAxisTest, PositionThatCannotBeRead_showsNoNumber) {
    initiate();
    line.p1 = 12;
    line.p2 = 34;
    ca.ShowPosition();
    EXPECT_EQ(wire(view.position), wire(QStringList{QStringLiteral("12"), QStringLiteral("34")}));
    port->responder = [this](const QByteArray& w) -> QByteArray {
        // Only position queries get the short reply; every other command still goes to the
        // scripted line.
        if (w.startsWith("Q:")) return "12,34\r\n"; // cut short: no position
        return line(w);
    };
    ca.ShowPosition();
    EXPECT_EQ(wire(view.position), wire(QStringList{QString(), QString()}));
    // A reply that cannot be read is not counted as motion either.
    EXPECT_FALSE(ca.ShownMoving());
}

// A motion the axis reports as failed is said, with the axis's reason, in a box that does not wait,
// and the operation's result is false: a stop time-out in a block move, a go-to whose speed never
// reached a controller gone meanwhile (and then no move is sent either).
TEST_F(ControlAxisTest, FailedMotions_sayWhy_andReturnFalse) {
    initiate();
    // A one-second stop time-out, named in the notice text, keeps the failing wait short.
    rz->SetStopTimeOut(1);
    rz->Axes(1)->SetBlockMoveSize(100);
    line.busy = true; // never ready again
    EXPECT_FALSE(ca.BlockMove(0, QStringLiteral("+"))) << "busy: nothing starts";
    line.busy = false;
    // The line turns busy as soon as the motion starts and stays busy, so the stop wait runs out
    // its time-out.
    line.duringMotion = [this] { line.busy = true; };
    EXPECT_FALSE(ca.BlockMove(0, QStringLiteral("+")));
    ASSERT_EQ(desktop.notices.size(), 1);
    EXPECT_TRUE(desktop.notices[0].text.startsWith(QStringLiteral("[CRZ80J_Move] 停止待ちの時間（1秒）内に準備可の応答がありませんでした。")))
        << desktop.notices[0].text.toStdString();
    EXPECT_FALSE(timer.isActive());
    // Only the last state matters here: the wait pointer ends off after the failed move.
    EXPECT_EQ(states(view.cursor).substr(states(view.cursor).size() - 3), "off");

    line.busy = false;
    line.duringMotion = nullptr;
    rz->Disconnect();
    port->clearWrites();
    // The controller is closed, so the go-to fails while setting its speed; no move command is
    // written and a second notice follows.
    EXPECT_FALSE(ca.MoveTo(1, 5000));
    ASSERT_EQ(desktop.notices.size(), 2);
    EXPECT_EQ(desktop.notices[1].text, QStringLiteral("[CRZ80J_SetSpeed] 機器が接続されていません。"));
    EXPECT_TRUE(writes().isEmpty()) << wire(writes());
    EXPECT_TRUE(reports().isEmpty()) << "a failure the axis reports is no program fault";
}

TEST_F(ControlAxisTest, AxesMode_refreshesTheCurrentSlotOnly_andShowPositionAllEveryConnectedOne) {
    CTestController other;
    QVariant message;
    ASSERT_TRUE(other.ConnectTest(message));
    // Travel per pulse 0.25 gives two decimals, so a cleared position shows "0.00" and 6 pulses
    // show "1.50".
    other.axis(1)->SetStepPerPulse(0.25);
    other.axis(1)->Move(8);
    RecordingView two;
    ca.InitiateAxesCount(2, &timer, &two);
    // Slot 0 holds the RZ-80's axis 2, so its label follows line.p2. Slot 1 holds the test
    // controller's axis.
    ca.InitiateAxis(0, rz->Axes(2));
    ca.InitiateAxis(1, other.Axes(1));
    line.p2 = 55;

    ca.Reset(1);
    // Reset refreshes only the slot it acted on; slot 0 still shows the "?" it started with.
    EXPECT_EQ(wire(two.position), wire(QStringList{QStringLiteral("?"), QStringLiteral("0.00")}))
        << "slot 1 only";
    EXPECT_EQ(ca.CurrentAxis(), 1);

    other.axis(1)->Move(6);
    ca.ShowPositionAll();
    EXPECT_EQ(wire(two.position), wire(QStringList{QStringLiteral("55"), QStringLiteral("1.50")}));

    // A slot whose controller is closed keeps its last text.
    rz->Disconnect();
    line.p2 = 77;
    // MoveEnd on the closed controller's slot leaves that slot's label as it was.
    ca.MoveEnd(0);
    EXPECT_EQ(wire(two.position), wire(QStringList{QStringLiteral("55"), QStringLiteral("1.50")}));
    ca.ShowPositionAll();
    EXPECT_EQ(wire(two.position), wire(QStringList{QStringLiteral("55"), QStringLiteral("1.50")}));
}

TEST_F(ControlAxisTest, AxesMode_ReturnHAllDoesNothing) {
    RecordingView two;
    ca.InitiateAxesCount(2, &timer, &two);
    ca.InitiateAxis(0, rz->Axes(1));
    ca.InitiateAxis(1, rz->Axes(2));
    // ReturnHAll acts on a whole controller, so with separate axis slots nothing is sent and no
    // wait pointer appears.
    ca.ReturnHAll();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(two.cursor.isEmpty());
}

TEST_F(ControlAxisTest, IsExistMoveAxis_asksTheFilledSlots) {
    RecordingView three(3);
    ca.InitiateAxesCount(3, &timer, &three);
    EXPECT_FALSE(ca.IsExistMoveAxis());
    // No axis is filled yet, so no busy check is sent and the answer is false.
    EXPECT_TRUE(writes().isEmpty()) << "empty slots are not asked";
    ca.InitiateAxis(1, rz->Axes(2));
    EXPECT_FALSE(ca.IsExistMoveAxis());
    line.busy = true;
    // The filled slot's busy check now reports motion, which is enough for true.
    EXPECT_TRUE(ca.IsExistMoveAxis());
}

TEST_F(ControlAxisTest, TheViewIsLeftAloneOnceItsWindowsTimerIsGone) {
    auto* windowTimer = new QTimer;
    ca.Initiate(rz.get(), windowTimer, &view);
    // The timer is deleted after Initiate, as when the window that owned it closes.
    delete windowTimer;
    view.position = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    ca.ShowPosition();
    ca.BlockMove(0, QStringLiteral("+"));
    // With its timer gone, neither the position display nor the block move touches the view:
    // labels and pointer stay as they were.
    EXPECT_EQ(wire(view.position), wire(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(view.cursor.isEmpty());
}

// ---- failures ----

TEST_F(ControlAxisTest, UnexpectedFailures_areReportedUnderTheOperation_withTimerAndPointerRestored) {
    struct Case {
        const char* label;
        std::function<void(CControlAxis&)> run;
        bool stopsTimer;
        // The SetWaitCursor calls expected during the case, in order.
        QList<bool> cursor;
        // The axis caught the failure in its speed selection and gave its reason: the motion
        // does not start and the reason is told, not reported as a program fault.
        bool toldByTheAxis = false;
    };
    // Axis 1 has lost its controller: its commands fail inside the operation.
    const Case onDetachedAxis[] = {
        {"CControlAxis_MoveStart", [](CControlAxis& c) { c.MoveStart(0, 0, QStringLiteral("+")); }, true, {}, true},
        {"CControlAxis_BlockMove",
         [](CControlAxis& c) { c.BlockMove(0, QStringLiteral("+")); },
         true,
         {true, false},
         true},
        {"CControlAxis_ReturnR", [](CControlAxis& c) { c.ReturnR(0); }, true, {true, false}, true},
        {"CControlAxis_Reset", [](CControlAxis& c) { c.Reset(0); }, false, {true, false}},
    };
    initiate();
    // Detaching axis 1 makes its commands fail inside the operations.
    rz->axis(1)->Detach();
    for (const Case& c : onDetachedAxis) {
        SCOPED_TRACE(c.label);
        desktop.errorReports.clear();
        desktop.notices.clear();
        view.cursor.clear();
        // Starting the timer before each case lets the check below tell whether the operation
        // stopped it.
        timer.start();
        c.run(ca);
        if (c.toldByTheAxis) {
            EXPECT_TRUE(reports().isEmpty());
            ASSERT_EQ(desktop.notices.size(), 1);
            // These operations fail in the axis's speed level selection, and the axis's own notice
            // is shown. Reset, which sets no speed, instead yields a report headed with the
            // operation's name.
            EXPECT_TRUE(desktop.notices[0].text.startsWith(QStringLiteral("[CRZ80J_SetSpeedLevel] 91:")))
                << desktop.notices[0].text.toStdString();
            EXPECT_EQ(timer.isActive(), !c.stopsTimer);
            EXPECT_EQ(states(view.cursor), states(c.cursor));
            continue;
        }
        ASSERT_EQ(reports().size(), 1);
        EXPECT_TRUE(reports().first().startsWith(QStringLiteral("【") + QLatin1String(c.label) +
                                                 QStringLiteral("】\r\n91  ")))
            << reports().first().toStdString();
        EXPECT_EQ(timer.isActive(), !c.stopsTimer);
        EXPECT_EQ(states(view.cursor), states(c.cursor));
    }

    // Empty slots in axes mode: every slot operation reports, none lets the failure out.
    const Case onEmptySlot[] = {
        {"CControlAxis_MoveStart", [](CControlAxis& c) { c.MoveStart(1, 0, QStringLiteral("+")); }, true, {}},
        {"CControlAxis_MoveEnd", [](CControlAxis& c) { c.MoveEnd(1); }, true, {}},
        {"CControlAxis_BlockMove",
         [](CControlAxis& c) { c.BlockMove(1, QStringLiteral("-")); },
         true,
         {false}},
        {"CControlAxis_StopJ", [](CControlAxis& c) { c.StopJ(1); }, true, {false}},
        {"CControlAxis_ReturnH", [](CControlAxis& c) { c.ReturnH(1); }, true, {false}},
        {"CControlAxis_ReturnR", [](CControlAxis& c) { c.ReturnR(1); }, true, {false}},
        {"CControlAxis_Reset", [](CControlAxis& c) { c.Reset(1); }, false, {false}},
        {"CControlAxis_MoveStart", [](CControlAxis& c) { c.MoveStart(5, 0, QStringLiteral("+")); }, true, {}},
    };
    RecordingView two;
    CControlAxis axes;
    axes.InitiateAxesCount(2, &timer, &two);
    // Only slot 0 is filled, so every case below that works on slot 1, or on slot 5, has no axis
    // to act on.
    axes.InitiateAxis(0, rz->Axes(2));
    for (const Case& c : onEmptySlot) {
        SCOPED_TRACE(c.label);
        desktop.errorReports.clear();
        two.cursor.clear();
        timer.start();
        c.run(axes);
        ASSERT_EQ(reports().size(), 1);
        EXPECT_TRUE(reports().first().startsWith(QStringLiteral("【") + QLatin1String(c.label) +
                                                 QStringLiteral("】\r\n")))
            << reports().first().toStdString();
        EXPECT_EQ(timer.isActive(), !c.stopsTimer);
        // Jogs show no pointer change. Every other slot operation only switches the pointer back
        // off, never on.
        EXPECT_EQ(states(two.cursor), states(c.cursor));
    }
}

TEST_F(ControlAxisTest, DisplayAndSetUpFailures_goToTheCaller) {
    RecordingView two;
    ca.InitiateAxesCount(2, &timer, &two);
    // Unlike slot operations, these failures are thrown to the caller rather than reported.
    EXPECT_ANY_THROW(ca.ShowPosition()) << "the current slot is empty";
    EXPECT_ANY_THROW(ca.ShowPositionAll());
    // Slot 2 lies past the two slots created above.
    EXPECT_ANY_THROW(ca.InitiateAxis(2, rz->Axes(1)));
    EXPECT_ANY_THROW(ca.Initiate(nullptr, &timer, &two));
    // The thrown failures are not also reported.
    EXPECT_TRUE(reports().isEmpty());
}

} // namespace
