// The instruction-book command queue the serial controllers share: how one row's two axis cells
// become at most two controller commands, and how they are run one after the other.

#include "ScriptedComPort.h"
#include "ScriptedDesktop.h"
#include "app/VbError.h"
#include "devices/CSerialAxis.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "serial/CComPorts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

// The RZ-80's connection test pauses two seconds after opening the port; these tests skip
// long pauses and keep the short ones that pace a motion wait.
class QuickDesktop : public ScriptedDesktop {
public:
    // Pauses under 100 ms go through to the scripted desktop. Longer ones return at once, so the
    // two-second pause after opening the port costs nothing, while short pacing between motion
    // polls still happens.
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

template <class Controller>
class CommandQueueTest : public ::testing::Test {
protected:
    // Each typed test gets a fresh scripted port at index 0 inside the fixture's own CComPorts.
    // That registry becomes the global gComPorts before the controller is built, so the
    // controller's ConnectTest talks through it.
    void SetUp() override {
        port = new ScriptedComPort(0);
        ports.ReplacePort(0, port);
        gComPorts = &ports;
        // Canned replies for the connection test. "!:" answers with R, which the polling test
        // below treats as ready, and "Q:" returns a status line whose values are both 0.
        port->replies["!:"] = "R\r\n";
        port->replies["Q:"] = "         0,         0,0000R\r\n";
        port->replies["F:MU"] = "\x1A";
        controller = std::make_unique<Controller>();
        // Targets: axis 1 counts half units per pulse; axis 2 two units per pulse, reversed.
        controller->axis(1)->SetStepPerPulse(0.5);
        controller->axis(2)->SetStepPerPulse(2);
        // Reversing axis 2 flips the sign of its pulses: +7 gives -P4 and -7 gives +P4 in the
        // table below. Home commands are not affected.
        controller->axis(2)->SetReverseOrigin(true);
        QVariant unused;
        // The connection must succeed before any queue test runs; on failure the controller's
        // error message is printed and the test stops.
        ASSERT_TRUE(controller->ConnectTest(unused)) << controller->ErrMsg().toStdString();
        // Drops the connection traffic, so later assertions see only what the queue itself sends.
        port->clearWrites();
    }
    void TearDown() override {
        // The controller goes first, while gComPorts still points at the fixture's ports. The
        // global is then cleared so it does not outlive the ports member that is destroyed with
        // the fixture.
        controller.reset();
        gComPorts = nullptr;
    }

    // Either axis reaches the controller's one queue: rows are added through both cells, and the
    // tests run and poll through cell 1 or cell 2 alike.
    IAxisExcel* cell(int n) const { return controller->axis(n); }
    // One row: both cells queued through the axes, then parsed.
    void queueRow(const QVariant& axis1, const QVariant& axis2) {
        // CommandClear comes first because only it makes a started row ready to run again.
        // CommandAdd empties the parsed commands but leaves the row started.
        cell(1)->CommandClear();
        cell(1)->CommandAdd(axis1);
        cell(2)->CommandAdd(axis2);
        // Parsing runs only after both cells are in, because a row's commands come from the pair;
        // for example, two moves merge into one A:W command.
        cell(2)->CommandPerse();
    }
    QStringList takeWrites() {
        // Returns the texts written since the last clear and clears them, so each assertion sees
        // only its own step.
        const QStringList w = port->writtenTexts();
        port->clearWrites();
        return w;
    }

    QuickDesktop desktop;
    CComPorts ports;
    ScriptedComPort* port = nullptr;
    std::unique_ptr<CSerialController> controller;
};

struct FamilyNames {
    // Names each typed instance RZ80 or RZ40 in test output; any class other than CRZ80 is named
    // RZ40.
    template <class T> static std::string GetName(int) { return std::is_same_v<T, CRZ80> ? "RZ80" : "RZ40"; }
};
using Families = ::testing::Types<CRZ80, CRZ40>;
TYPED_TEST_SUITE(CommandQueueTest, Families, FamilyNames);

// Two moves become one A:W carrying both pulse counts, H+H and R+R become H:W and R:W, and RH is
// sent as an absolute move to zero. When axis 1 is R, the other axis's command runs first and R:1
// comes next. Halves round to even: -1.25/0.5 = -2.5 gives -P2, while 7/2 = 3.5 gives P4.
TYPED_TEST(CommandQueueTest, tokenTable_givesTheCurrentAndNextCommand) {
    // Axis 1: 10 units → 20 pulses. Axis 2 (reversed): 7 units → 3.5 → 4 pulses → -P4.
    struct Case {
        const char* tokens;
        QVariant axis1, axis2;
        const char* current;
        const char* next;
    };
    // A null QVariant is an empty workbook cell, kept apart from an empty QString in the cases.
    const QVariant none;
    const Case cases[] = {
        {"A+", QStringLiteral("10"), QString(), "A:1+P20", ""},
        {"A+A", QStringLiteral("10"), QStringLiteral("7"), "A:W+P20-P4", ""},
        {"A+H", QStringLiteral("-1.25"), QStringLiteral("H"), "A:1-P2", "H:2"},
        {"A+R", QStringLiteral("10"), QStringLiteral("R"), "A:1+P20", "R:2"},
        {"A+RH", QStringLiteral("10"), QStringLiteral("RH"), "A:1+P20", "A:2+P0"},
        {"H+", QStringLiteral("H"), QString(), "H:1", ""},
        {"H+A", QStringLiteral("H"), QStringLiteral("-7"), "H:1", "A:2+P4"},
        {"H+H", QStringLiteral("H"), QStringLiteral("H"), "H:W", ""},
        {"H+R", QStringLiteral("H"), QStringLiteral("R"), "H:1", "R:2"},
        {"H+RH", QStringLiteral("H"), QStringLiteral("RH"), "H:1", "A:2+P0"},
        {"R+", QStringLiteral("R"), QString(), "R:1", ""},
        {"R+A", QStringLiteral("R"), QStringLiteral("7"), "A:2-P4", "R:1"},
        {"R+H", QStringLiteral("R"), QStringLiteral("H"), "H:2", "R:1"},
        {"R+R", QStringLiteral("R"), QStringLiteral("R"), "R:W", ""},
        {"R+RH", QStringLiteral("R"), QStringLiteral("RH"), "A:2+P0", "R:1"},
        {"RH+", QStringLiteral("RH"), QString(), "A:1+P0", ""},
        {"RH+A", QStringLiteral("RH"), QStringLiteral("0"), "A:1+P0", "A:2+P0"},
        {"RH+H", QStringLiteral("RH"), QStringLiteral("H"), "A:1+P0", "H:2"},
        {"RH+R", QStringLiteral("RH"), QStringLiteral("R"), "A:1+P0", "R:2"},
        {"RH+RH", QStringLiteral("RH"), QStringLiteral("RH"), "A:W+P0+P0", ""},
        {"+A", QString(), QStringLiteral("7"), "A:2-P4", ""},
        {"+H", QString(), QStringLiteral("H"), "H:2", ""},
        {"+R", QString(), QStringLiteral("R"), "R:2", ""},
        {"+RH", QString(), QStringLiteral("RH"), "A:2+P0", ""},
        // Cells as the workbook gives them: numbers, empty cells, blanks, exponents.
        {"A+ from a number", QVariant(2.5), none, "A:1+P5", ""},
        {"A+A from numbers", QVariant(-3), QVariant(3.0), "A:W-P6-P2", ""},
        {"A+ with blanks", QStringLiteral(" 12 "), QString(), "A:1+P24", ""},
        {"A+ with a D exponent", QStringLiteral("1D1"), QString(), "A:1+P20", ""},
        {"A+ with an E exponent", QStringLiteral("1.5E1"), QString(), "A:1+P30", ""},
        // Anything else forms no command.
        {"nothing queued", QString(), none, "", ""},
        {"lower case", QStringLiteral("h"), QString(), "", ""},
        {"hold", QStringLiteral("HON"), QStringLiteral("H"), "", ""},
        {"speed text", QStringLiteral("S100F200R5"), QString(), "", ""},
        {"the letter A is no position", QStringLiteral("A"), QString(), "", ""},
        {"the letter A beside a number", QStringLiteral("10"), QStringLiteral("A"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        this->queueRow(c.axis1, c.axis2);
        // Cells may be numbers, or text with blanks or with a D or E exponent: " 12 " gives 24
        // pulses, and 1D1 is read as 10, giving 20.
        EXPECT_EQ(this->controller->CurrentCommand().toStdString(), c.current);
        EXPECT_EQ(this->controller->NextCommand().toStdString(), c.next);
        // Parsing only forms the commands; nothing reaches the port until CommandRun.
        EXPECT_EQ(show(this->takeWrites()), show({})) << "parsing sends nothing";
    }
}

TYPED_TEST(CommandQueueTest, homeCommands_ignoreTheAxesDirections) {
    // Axis 1 is now reversed too, yet each home command keeps the same unsigned form.
    this->controller->axis(1)->SetReverseOrigin(true);
    this->queueRow(QStringLiteral("H"), QStringLiteral("H"));
    EXPECT_EQ(this->controller->CurrentCommand(), QStringLiteral("H:W"));
    this->queueRow(QStringLiteral("H"), QString());
    EXPECT_EQ(this->controller->CurrentCommand(), QStringLiteral("H:1"));
    this->queueRow(QString(), QStringLiteral("H"));
    EXPECT_EQ(this->controller->CurrentCommand(), QStringLiteral("H:2"));
}

// A failed parse leaves both commands empty and sets ErrMsg as [class_CommandPerse]
// number:description. At 0.5 units per pulse, 1E10 needs 2E10 pulses, and at 2 units per pulse,
// -5E9 needs -2.5E9; both overflow. The letter A beside RH is a type mismatch.
TYPED_TEST(CommandQueueTest, aTargetThatCannotBeFormed_givesNoCommandAndSaysWhy) {
    struct Case {
        QVariant axis1, axis2;
        int error;
    };
    const Case cases[] = {
        {QStringLiteral("1E10"), QString(), VbError::Overflow},
        {QStringLiteral("H"), QStringLiteral("-5E9"), VbError::Overflow},
        {QStringLiteral("A"), QStringLiteral("RH"), VbError::TypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis1.toString().toStdString() + "+" + c.axis2.toString().toStdString());
        this->queueRow(c.axis1, c.axis2);
        EXPECT_EQ(this->controller->CurrentCommand().toStdString(), "");
        EXPECT_EQ(this->controller->NextCommand().toStdString(), "");
        EXPECT_EQ(this->controller->ErrMsg(), QStringLiteral("[%1_CommandPerse] %2:%3")
                                                  .arg(this->controller->ClassName())
                                                  .arg(c.error)
                                                  .arg(VbError::standardDescription(c.error)));
        // With no command formed, CommandRun sends nothing and the row already counts as finished.
        EXPECT_FALSE(this->cell(1)->CommandRun());
        EXPECT_TRUE(this->cell(1)->CommandIsFinshed());
        EXPECT_EQ(show(this->takeWrites()), show({}));
    }
}

TYPED_TEST(CommandQueueTest, axisOneNumericAndAxisTwoEmpty_runsOnce) {
    this->queueRow(QStringLiteral("10"), QString());
    EXPECT_EQ(this->controller->CurrentCommand(), QStringLiteral("A:1+P20"));
    EXPECT_EQ(this->controller->NextCommand(), QString());
    EXPECT_TRUE(this->cell(1)->CommandRun());
    // A move is sent as its A command followed by G:, both in one run.
    EXPECT_EQ(show(this->takeWrites()), show(lines({"A:1+P20", "G:"})));
    EXPECT_FALSE(this->cell(1)->CommandRun()) << "a started row does not start again";
    EXPECT_EQ(show(this->takeWrites()), show({}));

    // A new row after CommandClear runs again.
    this->queueRow(QStringLiteral("R"), QStringLiteral("R"));
    EXPECT_TRUE(this->cell(2)->CommandRun());
    EXPECT_EQ(show(this->takeWrites()), show(lines({"R:W"}))) << "only an A command is followed by G:";
}

TYPED_TEST(CommandQueueTest, commandRun_withoutACommand_sendsNothing) {
    // CommandRun returns false both with nothing ever queued and after a row that forms no
    // command.
    EXPECT_FALSE(this->cell(1)->CommandRun());
    this->queueRow(QStringLiteral("h"), QString());
    EXPECT_FALSE(this->cell(1)->CommandRun());
    EXPECT_EQ(show(this->takeWrites()), show({}));
}

TYPED_TEST(CommandQueueTest, commandAdd_emptiesCurrentAndNext_butLeavesTheRowStarted) {
    this->queueRow(QStringLiteral("10"), QStringLiteral("H"));
    ASSERT_EQ(this->controller->NextCommand(), QStringLiteral("H:2"));
    ASSERT_TRUE(this->cell(1)->CommandRun());
    this->takeWrites();

    // Replacing axis 2's cell empties both parsed commands, so a run finds nothing to send. Axis
    // 1's queued 10 is kept, as the reparse below shows.
    this->cell(2)->CommandAdd(QStringLiteral("R"));
    EXPECT_EQ(this->controller->CurrentCommand(), QString());
    EXPECT_EQ(this->controller->NextCommand(), QString());
    EXPECT_FALSE(this->cell(1)->CommandRun());

    // Reparsing forms A:1+P20 from the kept cell and R:2 from the new one, but the row is still
    // marked started from the earlier run.
    this->cell(1)->CommandPerse();
    EXPECT_EQ(this->controller->CurrentCommand(), QStringLiteral("A:1+P20"));
    EXPECT_EQ(this->controller->NextCommand(), QStringLiteral("R:2"));
    EXPECT_FALSE(this->cell(1)->CommandRun()) << "only CommandClear makes the queue ready to start again";
    EXPECT_EQ(show(this->takeWrites()), show({}));
}

// CommandIsFinshed polls with "!:". A B reply returns false. An R reply sends the next command
// when one is waiting (with G: after a move) and returns false; otherwise it returns true. Once
// finished, later calls return true without polling.
TYPED_TEST(CommandQueueTest, commandIsFinshed_waitsForReadyBetweenTheTwoCommands) {
    struct Step {
        QByteArray ready; // the reply to "!:", or nothing when no check is expected
        bool finished;
        QStringList writes;
    };
    struct Case {
        const char* what;
        QVariant axis1, axis2;
        QStringList run;
        QList<Step> steps;
    };
    const Case cases[] = {
        {"home, then an absolute move",
         QStringLiteral("H"),
         QStringLiteral("7"),
         lines({"H:1"}),
         {{"B\r\n", false, lines({"!:"})},
          {"R\r\n", false, lines({"!:", "A:2-P4", "G:"})},
          {"B\r\n", false, lines({"!:"})},
          {"R\r\n", true, lines({"!:"})},
          {{}, true, {}}}},
        {"an absolute move, then home",
         QStringLiteral("10"),
         QStringLiteral("H"),
         lines({"A:1+P20", "G:"}),
         {{"R\r\n", false, lines({"!:", "H:2"})}, {"R\r\n", true, lines({"!:"})}, {{}, true, {}}}},
        {"one command",
         QStringLiteral("RH"),
         QStringLiteral("RH"),
         lines({"A:W+P0+P0", "G:"}),
         {{"B\r\n", false, lines({"!:"})}, {"R\r\n", true, lines({"!:"})}, {{}, true, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->queueRow(c.axis1, c.axis2);
        ASSERT_TRUE(this->cell(1)->CommandRun());
        EXPECT_EQ(show(this->takeWrites()), show(c.run));
        QQueue<QByteArray> replies;
        // Only steps that expect a poll add a reply, and the scripted port hands the replies out
        // in order, one for each "!:" written.
        for (const Step& s : c.steps)
            if (!s.ready.isEmpty()) replies.enqueue(s.ready);
        this->port->replySequence["!:"] = replies;
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(++n);
            EXPECT_EQ(this->cell(2)->CommandIsFinshed(), s.finished);
            EXPECT_EQ(show(this->takeWrites()), show(s.writes));
        }
    }
}

} // namespace
