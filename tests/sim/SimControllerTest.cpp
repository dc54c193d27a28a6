/*
 * Exercises SimController through its text commands, the way a host talks to the controller. Each
 * test builds a controller for one model with make() and sends command strings through ask(). It
 * moves the hand clock, then reads the effect back from the Q: position reply, the @?: status text
 * or the two axes the controller exposes. Motion starts only on G: after an M: or A: set-up, so
 * tests advance the clock or call runToRest between commands. Both models get the same command
 * text, and many cases check that a model ignores a command it lacks.
 */
#include "ManualClock.h"
#include "sim/SimController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using trelvo::sim::ControllerModel;
using trelvo::sim::ControllerSetup;
using trelvo::sim::MemorySwitches;
using trelvo::sim::SimController;

namespace {

// The SUB character that ends some replies. ask() appends it, so comparisons see the reply as it
// would travel.
const char kSub = '\x1A';

class SimControllerTest : public ::testing::Test {
protected:
    // Replaces any earlier controller with a fresh one on the shared clock. The model given here
    // overrides the one in setup.
    void make(ControllerModel model, ControllerSetup setup = {}) {
        setup.model = model;
        sim = std::make_unique<SimController>(clock, setup);
    }
    // The reply text as it would travel: SUB-ended replies keep their SUB; none is "(none)".
    std::string ask(const std::string& line) {
        // An empty result means the command drew no reply, whether it was accepted silently or
        // ignored.
        const auto r = sim->command(line);
        if (!r) return "(none)";
        return r->endsWithSub ? r->text + kSub : r->text;
    }
    void runToRest() {
        // Axes are visited in turn. Once the clock has passed axis 1's end, an earlier axis 2 end
        // is already behind and needs no jump.
        for (int i = 1; i <= 2; ++i)
            if (const auto end = sim->axis(i).motionEnds(); end && *end > clock.now())
                clock.advance(trelvo::sim::toSeconds(*end - clock.now()));
        ASSERT_FALSE(sim->anyAxisMoving());
    }
    // The status text is searched for space-delimited fields such as " hold=1,1 ", never compared
    // whole.
    std::string status() { return ask("@?:"); }

    ManualClock clock;
    std::unique_ptr<SimController> sim;
};

TEST_F(SimControllerTest, ReadyAndPosition_repliesOfANewController) {
    for (const auto model : {ControllerModel::Rz80, ControllerModel::Rz40}) {
        make(model);
        EXPECT_EQ(ask("!:"), "R");
        const std::string q = ask("Q:");
        // The reply holds two counts right-aligned in ten characters each, one letter per axis and
        // the ready letter, all separated by commas: 27 characters. Axis 1's letter sits at index
        // 22, axis 2's at 24 and the ready letter at 26.
        EXPECT_EQ(q, "         0,         0,K,K,R");
        EXPECT_EQ(q.size(), 27u);
    }
}

TEST_F(SimControllerTest, MoveBothAxes_waitsForGoThenRunsBusyUntilOnTarget) {
    make(ControllerModel::Rz80);
    // M: only stores the set-up. Nothing moves until G:, and neither command draws a reply.
    EXPECT_EQ(ask("M:W+P100-P20"), "(none)");
    clock.advance(10);
    EXPECT_EQ(ask("Q:"), "         0,         0,K,K,R") << "nothing moves before G:";
    EXPECT_EQ(ask("G:"), "(none)");
    // While any axis moves, the ready reply is B and each moving axis shows M.
    EXPECT_EQ(ask("!:"), "B");
    EXPECT_EQ(ask("Q:"), "         0,         0,M,M,B");
    runToRest();
    EXPECT_EQ(ask("!:"), "R");
    EXPECT_EQ(ask("Q:"), "       100,       -20,K,K,R");
    // The first G: uses up the set-up, so a second G: has nothing to run.
    EXPECT_EQ(ask("G:"), "(none)");
    clock.advance(10);
    EXPECT_EQ(ask("Q:"), "       100,       -20,K,K,R") << "a second G: does not repeat the move";
}

struct MoveCase {
    const char* name;
    std::vector<std::string> commands; // each followed by running to rest
    std::string position;              // Q: reply after all of them
};

TEST_F(SimControllerTest, Moves_relativeAbsoluteAndSingleAxis) {
    // W addresses both axes, 1 or 2 a single axis, and +P/-P give signed pulse counts. "The last
    // set-up wins" shows that a new set-up replaces the old one instead of merging with it. The
    // malformed set-ups have a missing second value, a missing P, axis 3, a ten-digit count,
    // trailing text or a blank, and none of them moves anything.
    const MoveCase cases[] = {
        {"relative both", {"M:W+P100-P20", "G:"}, "       100,       -20,K,K,R"},
        {"absolute both", {"M:W+P500+P500", "G:", "A:W-P300+P0", "G:"}, "      -300,         0,K,K,R"},
        {"axis 1 relative", {"M:1+P500", "G:"}, "       500,         0,K,K,R"},
        {"axis 2 absolute", {"A:2-P5", "G:"}, "         0,        -5,K,K,R"},
        {"zero moves", {"M:W+P0+P0", "G:", "A:W+P0+P0", "G:"}, "         0,         0,K,K,R"},
        {"the last set-up wins", {"M:1+P500", "M:2+P7", "G:"}, "         0,         7,K,K,R"},
        {"jog distance", {"M:1-P9999999", "G:"}, "  -9999999,         0,K,K,R"},
        {"reset both", {"M:W+P10+P20", "G:", "R:W"}, "         0,         0,K,K,R"},
        {"reset one", {"M:W+P10+P20", "G:", "R:2"}, "        10,         0,K,K,R"},
        {"absolute after a reset", {"M:1+P1000", "G:", "R:1", "A:1-P1000", "G:"}, "     -1000,         0,K,K,R"},
        {"malformed set-ups are ignored",
         {"M:W+P10", "M:W+10+P1", "M:3+P1", "M:1+P1234567890", "M:1+P1X", "M:1 +P1", "G:"},
         "         0,         0,K,K,R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(ControllerModel::Rz80);
        for (const auto& cmd : c.commands) {
            // Every command here answers with nothing. runToRest after each one lets a G: finish
            // before the next command.
            EXPECT_EQ(ask(cmd), "(none)") << cmd;
            runToRest();
        }
        EXPECT_EQ(ask("Q:"), c.position);
    }
}

TEST_F(SimControllerTest, Go_whileAnAxisMovesLeavesThatAxisAlone) {
    make(ControllerModel::Rz40);
    // Axis 1 is 1 s into a 100000-pulse move when the new set-up and G: arrive. Only axis 2, at
    // rest, takes its 5 pulses.
    ask("M:1+P100000");
    ask("G:");
    clock.advance(1);
    ask("M:W+P5+P5");
    ask("G:");
    runToRest();
    EXPECT_EQ(ask("Q:"), "    100000,         5,K,K,R");
}

TEST_F(SimControllerTest, Stops_deceleratingPerAxisOrImmediate) {
    make(ControllerModel::Rz80);
    ask("M:W+P9999999-P9999999");
    ask("G:");
    clock.advance(1.2); // both cruise at 20000 pulses/s, 22200 pulses out
    // L:1 slows axis 1 alone over the 0.2 s ramp, 2200 pulses on to 24400. Axis 2 cruises on
    // another 0.2 · 20000 = 4000 pulses to -26200.
    ask("L:1");
    clock.advance(0.2);
    EXPECT_EQ(ask("Q:"), "     24400,    -26200,K,M,B") << "axis 1 slowed down over the ramp, axis 2 runs on";
    // L:E halts every axis where it stands, with no slow-down.
    ask("L:E");
    EXPECT_EQ(ask("Q:"), "     24400,    -26200,K,K,R") << "L:E stops at once";

    ask("M:W+P9999999+P9999999");
    ask("G:");
    clock.advance(1.2);
    // After 1.2 s more, axis 1 is at 46600 and axis 2 at -4000. L:W slows both, and each adds 2200
    // more.
    ask("L:W");
    EXPECT_EQ(ask("!:"), "B");
    runToRest();
    EXPECT_EQ(ask("Q:"), "     48800,     -1800,K,K,R");
}

TEST_F(SimControllerTest, Hold_andDivisionCount_areStored) {
    make(ControllerModel::Rz80);
    EXPECT_NE(status().find(" hold=1,1 "), std::string::npos) << status();
    // The status afterwards reads hold=0,1: axis 1 took C:10, while C:2, which has no value, and
    // C:31, for a third axis, left the flags as they were.
    ask("C:10");
    ask("C:21");
    ask("C:2");
    ask("C:31");
    EXPECT_NE(status().find(" hold=0,1 "), std::string::npos) << status();
    ask("S:11");
    EXPECT_NE(status().find(" div=10,10 "), std::string::npos) << "the larger controller has no division count";

    make(ControllerModel::Rz40);
    // Only the end state is checked: axis 1 keeps the 1 from S:11 through S:15, and axis 2 ends at
    // 10.
    for (const char* cmd : {"S:11", "S:22", "S:15", "S:210", "S:3"}) ask(cmd);
    EXPECT_NE(status().find(" div=1,10 "), std::string::npos) << status();
}

struct HomeCase {
    ControllerModel model;
    const char* command;
    // Pulses each axis travels; -1 when the command leaves the axis alone. The switches are at
    // +5000 and the travel ends at ±10000: a normal (minus) search from 0 goes to -10000 and back
    // (25000 pulses), a reversed (plus) search goes straight to the switch (5000).
    std::int64_t axis1;
    std::int64_t axis2;
};

TEST_F(SimControllerTest, Home_commandsOfEachModelChooseTheSearchDirections) {
    const std::int64_t kNormal = 25000, kReversed = 5000, kNone = -1;
    // On Rz80 a '-' picks the reversed search and '+' is refused; on Rz40 '+' picks it and '-' is
    // refused. With W, Rz80 takes one sign per axis, as in H:W-+, while Rz40 takes one sign for
    // both.
    const HomeCase cases[] = {
        {ControllerModel::Rz80, "H:W", kNormal, kNormal},
        {ControllerModel::Rz80, "H:W--", kReversed, kReversed},
        {ControllerModel::Rz80, "H:W-+", kReversed, kNormal},
        {ControllerModel::Rz80, "H:W+-", kNormal, kReversed},
        {ControllerModel::Rz80, "H:1", kNormal, kNone},
        {ControllerModel::Rz80, "H:2", kNone, kNormal},
        {ControllerModel::Rz80, "H:1-", kReversed, kNone},
        {ControllerModel::Rz80, "H:2-", kNone, kReversed},
        {ControllerModel::Rz80, "H:W+", kNone, kNone},
        {ControllerModel::Rz80, "H:1+", kNone, kNone},
        {ControllerModel::Rz80, "H:3", kNone, kNone},
        {ControllerModel::Rz40, "H:W", kNormal, kNormal},
        {ControllerModel::Rz40, "H:W+", kReversed, kReversed},
        {ControllerModel::Rz40, "H:1", kNormal, kNone},
        {ControllerModel::Rz40, "H:1+", kReversed, kNone},
        {ControllerModel::Rz40, "H:2+", kNone, kReversed},
        {ControllerModel::Rz40, "H:W--", kNone, kNone},
        {ControllerModel::Rz40, "H:W-+", kNone, kNone},
        {ControllerModel::Rz40, "H:1-", kNone, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model == ControllerModel::Rz80 ? "rz80 " : "rz40 ") + c.command);
        ControllerSetup setup;
        setup.homeSwitch = {5000, 5000};
        setup.travelLimits = std::make_pair(-10000, 10000);
        make(c.model, setup);
        EXPECT_EQ(ask(c.command), "(none)");
        runToRest();
        // Untouched axes never moved, so their count is 0 as well. Only the homed axes must stand
        // on the switch.
        const std::int64_t expected[] = {c.axis1, c.axis2};
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(sim->axis(i).count(), 0) << "axis " << i;
            if (expected[i - 1] < 0) {
                EXPECT_EQ(sim->axis(i).travelled(), 0) << "axis " << i;
            } else {
                EXPECT_EQ(sim->axis(i).travelled(), expected[i - 1]) << "axis " << i;
                EXPECT_EQ(sim->axis(i).mechanicalPosition(), 5000) << "axis " << i;
            }
        }
        const std::string q = ask("Q:");
        // H marks a homed axis in the position reply; an axis left alone keeps K.
        EXPECT_EQ(q[22], expected[0] < 0 ? 'K' : 'H') << q;
        EXPECT_EQ(q[24], expected[1] < 0 ? 'K' : 'H') << q;
    }
}

TEST_F(SimControllerTest, TravelEnd_showsInThePositionReply) {
    ControllerSetup setup;
    setup.travelLimits = std::make_pair(-100, 100);
    make(ControllerModel::Rz40, setup);
    // Travel ends are at ±100. Axis 1 is cut off at 100 and shows L. Axis 2 ends its 50 pulses
    // inside the range and shows K.
    ask("M:W+P500-P50");
    ask("G:");
    runToRest();
    EXPECT_EQ(ask("Q:"), "       100,       -50,L,K,R");
}

struct SpeedCase {
    ControllerModel model;
    const char* command;
    const char* speed1; // status after the command
};

TEST_F(SimControllerTest, Speed_acceptsTheModelsRangesOnly) {
    // The form is D:<axis>S<start>F<top>R<ramp ms>. Rz80 accepts speeds from 1 to 500000 and ramps
    // up to 1000 ms. A start above the top, a missing R or any value out of range leaves the
    // default 2000,20000,200. The axis-2 command leaves speed1 alone, and Rz40 tops out at 20000
    // with the start allowed to equal the top.
    const SpeedCase cases[] = {
        {ControllerModel::Rz80, "D:1S1000F5000R50", "1000,5000,50"},
        {ControllerModel::Rz80, "D:1S1F500000R1000", "1,500000,1000"},
        {ControllerModel::Rz80, "D:1S1F500001R0", "2000,20000,200"},
        {ControllerModel::Rz80, "D:1S0F100R0", "2000,20000,200"},
        {ControllerModel::Rz80, "D:1S100F100R1001", "2000,20000,200"},
        {ControllerModel::Rz80, "D:1S200F100R10", "2000,20000,200"},
        {ControllerModel::Rz80, "D:1S100F200", "2000,20000,200"},
        {ControllerModel::Rz80, "D:2S100F200R0", "2000,20000,200"},
        {ControllerModel::Rz40, "D:1S20000F20000R1000", "20000,20000,1000"},
        {ControllerModel::Rz40, "D:1S1000F20001R0", "2000,20000,200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        make(c.model);
        ask(c.command);
        EXPECT_NE(status().find(std::string(" speed1=") + c.speed1 + " "), std::string::npos) << status();
    }
}

TEST_F(SimControllerTest, Speed_setsHowLongTheNextMoveTakes) {
    make(ControllerModel::Rz80);
    // Axis 2 runs at a constant 1000 pulses/s, so half of its 1000 pulses are done after 0.5 s.
    ask("D:2S1000F1000R0");
    ask("M:2+P1000");
    ask("G:");
    clock.advance(0.5);
    EXPECT_EQ(ask("Q:"), "         0,       500,K,M,B");
    clock.advance(0.5);
    EXPECT_EQ(ask("Q:"), "         0,      1000,K,K,R");
}

TEST_F(SimControllerTest, InputsAndOutputs_ofTheLargerController) {
    ControllerSetup setup;
    setup.inputs = 5;
    make(ControllerModel::Rz80, setup);
    // I: reports the inputs given in the set-up. @I: overwrites them, while @I:256 is refused. O:
    // accepts 4 and 255 but refuses 256 and -1.
    EXPECT_EQ(ask("I:"), "5");
    EXPECT_EQ(ask("@I:200"), "(none)");
    EXPECT_EQ(ask("I:"), "200");
    ask("@I:256");
    EXPECT_EQ(ask("I:"), "200");
    EXPECT_EQ(ask("O:4"), "(none)");
    EXPECT_NE(status().find(" out=4 "), std::string::npos);
    ask("O:256");
    ask("O:-1");
    EXPECT_NE(status().find(" out=4 "), std::string::npos);
    ask("O:255");
    EXPECT_NE(status().find(" out=255 "), std::string::npos);

    // Rz40 gives no input reply and ignores O:, so out stays 0.
    make(ControllerModel::Rz40, setup);
    EXPECT_EQ(ask("I:"), "(none)");
    ask("O:4");
    EXPECT_NE(status().find(" out=0 "), std::string::npos);
}

TEST_F(SimControllerTest, Trigger_countsManualPulsesAndPitchPulsesWhileOn) {
    make(ControllerModel::Rz80);
    // Each T:M counts one manual pulse. T:P<axis>P<pitch> turns on pitch pulses for that axis.
    ask("T:M");
    ask("T:M");
    ask("T:P1P100");
    EXPECT_NE(status().find(" trg=1,100 trgout=2 trgpitch=0 "), std::string::npos) << status();
    // Axis 1 covers 1050 pulses, which is 10 whole pitches of 100. Axis 2's 5000 pulses are not
    // counted.
    ask("M:W+P1050+P5000");
    ask("G:");
    runToRest();
    EXPECT_NE(status().find(" trgpitch=10 "), std::string::npos) << "every 100 pulses of axis 1";
    // T:S turns the trigger off, so the return move adds no pitch pulses.
    ask("T:S");
    ask("M:1-P1000");
    ask("G:");
    runToRest();
    EXPECT_NE(status().find(" trg=off trgout=2 trgpitch=10 "), std::string::npos) << status();
    // A pitch of 65535 is accepted. A pitch of 65536 or 0 and axis 3 are refused, leaving the
    // status at 2,65535.
    ask("T:P2P65535");
    ask("T:P1P65536");
    ask("T:P3P10");
    ask("T:P1P0");
    EXPECT_NE(status().find(" trg=2,65535 "), std::string::npos) << status();

    make(ControllerModel::Rz40);
    ask("T:M");
    ask("T:P1P100");
    EXPECT_NE(status().find(" trg=off trgout=0 "), std::string::npos) << "the smaller controller has no trigger";
}

TEST_F(SimControllerTest, MemorySwitches_tableHasTheDefaultsOfANewController) {
    make(ControllerModel::Rz80);
    // F:MU reads all 57 switches as one comma list ended by SUB.
    const std::string reply = ask("F:MU");
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), kSub);
    std::vector<std::string> values;
    std::string cur;
    // The reply is split on commas after dropping the trailing SUB. The last value has no comma
    // after it, so it is pushed after the loop.
    for (char c : reply.substr(0, reply.size() - 1)) {
        if (c == ',') {
            values.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    values.push_back(cur);
    ASSERT_EQ(values.size(), 57u);
    // values is zero-based, so switch n is values[n − 1].
    EXPECT_EQ(values[4], "ON") << "COMM RES";
    EXPECT_EQ(values[6], "10") << "trigger width";
    EXPECT_EQ(values[28], "0") << "origin offset 1";
    EXPECT_EQ(values[32], "0") << "origin offset 2";
    // Speed switches: axis 1 then axis 2, origin return (26-28, 30-32) and drive speeds 1-4.
    const std::vector<std::string> origin{"2000", "20000", "200"};
    const std::vector<std::string> drive{"1000", "1000", "0",     "1000", "5000",  "50",
                                         "2000", "10000", "100", "2000", "20000", "150"};
    EXPECT_EQ(std::vector<std::string>(values.begin() + 25, values.begin() + 28), origin);
    EXPECT_EQ(std::vector<std::string>(values.begin() + 29, values.begin() + 32), origin);
    EXPECT_EQ(std::vector<std::string>(values.begin() + 33, values.begin() + 45), drive);
    EXPECT_EQ(std::vector<std::string>(values.begin() + 45, values.begin() + 57), drive);
    // Each value is checked against the table's own default, with switch numbers starting at 1.
    for (int n = 1; n <= 57; ++n) EXPECT_EQ(values[n - 1], MemorySwitches::defaultValue(n)) << n;
    EXPECT_EQ(MemorySwitches::name(5), "COMM RES");
    EXPECT_EQ(MemorySwitches::name(57), "2_SPEED4(R)");
}

TEST_F(SimControllerTest, MemorySwitches_singleAndBulkWritesAndTheReset) {
    make(ControllerModel::Rz80);
    // F:M<n>U reads one switch. F:M<n>D writes it, taking the value from the next data block.
    EXPECT_EQ(ask("F:M7U"), std::string("10") + kSub);
    EXPECT_EQ(ask("F:M7D"), "(none)");
    ASSERT_TRUE(sim->expectsData());
    // While a block is awaited, commands draw no reply.
    EXPECT_EQ(ask("F:M7U"), "(none)") << "a data block is awaited";
    sim->data("250");
    EXPECT_FALSE(sim->expectsData());
    EXPECT_EQ(ask("F:M7U"), std::string("250") + kSub);
    ask("F:M5D");
    sim->data("OFF");
    EXPECT_EQ(ask("F:M5U"), std::string("OFF") + kSub);

    MemorySwitches table;
    table.setValue(29, "-1234");
    table.setValue(57, "99");
    ask("F:MD");
    // The whole list text of a second table goes in as one block, after which switch 29 reads
    // -1234.
    sim->data(" " + table.listText() + "\r\n"); // blanks and line ends are ignored
    EXPECT_EQ(ask("F:M29U"), std::string("-1234") + kSub);
    EXPECT_EQ(ask("F:MU"), table.listText() + kSub);

    std::string shortList = table.listText();
    // Dropping the last value leaves 56, and the whole list is refused.
    shortList.erase(shortList.rfind(','));
    ask("F:MD");
    sim->data(shortList);
    EXPECT_EQ(ask("F:M57U"), std::string("99") + kSub) << "a list of 56 values is refused";

    // F:MI restores the defaults of a new controller.
    EXPECT_EQ(ask("F:MI"), "(none)");
    EXPECT_EQ(ask("F:M29U"), std::string("0") + kSub);
    EXPECT_EQ(ask("F:M7U"), std::string("10") + kSub);
    // Switch numbers outside 1..57, a non-numeric number, a missing U or D and a missing M all
    // draw no reply.
    for (const char* bad : {"F:M0U", "F:M58U", "F:MX", "F:M7", "F:U"}) EXPECT_EQ(ask(bad), "(none)") << bad;

    make(ControllerModel::Rz40);
    // Rz40 has no memory switches: reads get nothing, and F:MD starts no wait for data.
    EXPECT_EQ(ask("F:MU"), "(none)");
    EXPECT_EQ(ask("F:M7U"), "(none)");
    ask("F:MD");
    EXPECT_FALSE(sim->expectsData());
}

TEST_F(SimControllerTest, UnknownCommands_getNoReplyAndChangeNothing) {
    for (const auto model : {ControllerModel::Rz80, ControllerModel::Rz40}) {
        make(model);
        // The cases are lower case, extra or missing arguments, a missing colon, axis 3, W where
        // it is not taken, an empty ramp value and a second command run onto the first.
        for (const char* cmd : {"X:", "q:", "!:X", "!", "Q:1", "", ":", "G:W", "L:3", "L:", "R:", "C:13", "D:1S1F2R",
                                "@X:", "@?", "M:W+P1+P1G:"}) {
            EXPECT_EQ(ask(cmd), "(none)") << cmd;
        }
        runToRest();
        // After all of them, nothing has moved or shifted its zero.
        EXPECT_EQ(ask("Q:"), "         0,         0,K,K,R");
    }
}

TEST_F(SimControllerTest, PositionReply_keepsItsWidthForLargeCounts) {
    make(ControllerModel::Rz80);
    // Both axes run at a constant 500000 pulses/s, so each 999999999-pulse leg takes about 2000 s
    // of clock time.
    ask("D:1S500000F500000R0");
    ask("D:2S500000F500000R0");
    for (int i = 0; i < 3; ++i) {
        ask("M:W+P999999999-P999999999");
        ask("G:");
        runToRest();
    }
    // Axis 1 reaches 2999999997, exactly ten characters. Axis 2 would read -2999999997, eleven
    // characters, and shows -999999999 instead.
    const std::string q = ask("Q:");
    EXPECT_EQ(q, "2999999997,-999999999,K,K,R") << "counts beyond ten characters are clamped";
    EXPECT_EQ(q.size(), 27u);
}

} // namespace
