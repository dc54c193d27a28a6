/*
 * Drives a simulated controller's serial session and checks every byte it sends back. Each test
 * builds a SimController on the shared ManualClock and a SimSession over it with make(), then
 * sends reads through feed(). feed() passes the clock's current time to receive() and returns only
 * that read's replies, so tests join them when a line spans reads. The setups cover line framing,
 * the reply delimiter, data blocks that run to SUB, output flushes, overlong lines, injected
 * faults and their timing, late replies, hang-up after a count of commands, and the traffic log.
 * make() must run before feed(), which dereferences the session.
 */
#include "ManualClock.h"
#include "sim/SimController.h"
#include "sim/SimSession.h"
#include "sim/TrafficLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <string>

using trelvo::sim::ControllerModel;
using trelvo::sim::ControllerSetup;
using trelvo::sim::SessionSetup;
using trelvo::sim::SimController;
using trelvo::sim::SimFault;
using trelvo::sim::SimSession;
using trelvo::sim::TrafficLog;

namespace {

// Kept as a std::string so that expressions like "10" + kSub concatenate; two character literals
// cannot be added.
const std::string kSub = "\x1A";

class SimSessionTest : public ::testing::Test {
protected:
    // The session keeps the controller and the optional log passed here. A default SessionSetup,
    // the Rz80 model and no log give the plain session most tests use. Each call replaces both
    // objects, so a loop of cases starts every case without leftover input or controller state.
    void make(SessionSetup setup = {}, ControllerModel model = ControllerModel::Rz80, TrafficLog* log = nullptr) {
        ControllerSetup cs;
        cs.model = model;
        controller = std::make_unique<SimController>(clock, cs);
        session = std::make_unique<SimSession>(*controller, setup, log);
    }
    // Replies come back at once from receive(); a read that completes no line returns an empty
    // string.
    std::string feed(const std::string& bytes) { return session->receive(bytes, clock.now()); }

    // make() does not reset it, so advances add up over the whole test.
    ManualClock clock;
    std::unique_ptr<SimController> controller;
    std::unique_ptr<SimSession> session;
};

// One framing case: the reads as they arrive, and the concatenation of every reply to them.
struct FramingCase {
    const char* name;
    std::vector<std::string> chunks; // as the reads deliver them
    std::string replies;             // everything sent back
};

// The cases show that a line ends at CR or LF alone. An empty line between two line ends, as after
// LF CR, produces nothing, and a read with no line end leaves its bytes waiting for a later read.
// In the several-commands case a Q: reply is the two padded counts and three letters, and I:
// answers 0.
TEST_F(SimSessionTest, Framing_acceptsCrLfCrOrLfAndLinesSplitAcrossReads) {
    const FramingCase cases[] = {
        {"CR LF", {"!:\r\n"}, "R\r\n"},
        {"CR alone", {"!:\r"}, "R\r\n"},
        {"LF alone", {"!:\n"}, "R\r\n"},
        {"LF CR is two line ends, one command", {"!:\n\r"}, "R\r\n"},
        {"split in every place", {"!", ":", "\r", "\n"}, "R\r\n"},
        {"several commands in one read", {"!:\r\nQ:\r\nI:\r\n"}, "R\r\n         0,         0,K,K,R\r\n0\r\n"},
        {"empty lines are skipped", {"\r\n\r\n\n\r!:\r\n\r\n"}, "R\r\n"},
        {"no line end yet: nothing", {"!:"}, ""},
        {"a stray SUB between commands is ignored", {"\x1A!:\r\n"}, "R\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        std::string got;
        // In the split case only the chunk holding "\r" completes the command, so the whole reply
        // comes from that read; the final "\n" adds nothing.
        for (const auto& chunk : c.chunks) got += feed(chunk);
        EXPECT_EQ(got, c.replies);
    }
}

// Incoming lines still end in CR LF or CR alone here: the configured delimiter shapes replies
// only. A fresh controller's switch 7 reads back 10, the value this test and later ones rely on.
TEST_F(SimSessionTest, ReplyDelimiter_isTheConfiguredOne) {
    const std::pair<std::string, std::string> delimiters[] = {{"\r\n", "R\r\n"}, {"\r", "R\r"}, {"\n", "R\n"}};
    for (const auto& [delimiter, reply] : delimiters) {
        SessionSetup s;
        s.delimiter = delimiter;
        make(s);
        EXPECT_EQ(feed("!:\r\n"), reply);
        EXPECT_EQ(feed("F:M7U\r"), "10" + kSub) << "memory-switch replies end with SUB whatever the delimiter";
    }
}

TEST_F(SimSessionTest, DataBlocks_runToSubAcrossReadsAndLineEnds) {
    make();
    // As the connection test writes switch 5: the command line, the value, then SUB alone.
    EXPECT_EQ(feed("F:M5D\r\n"), "");
    EXPECT_EQ(feed("OF"), "");
    EXPECT_EQ(feed("F"), "");
    EXPECT_EQ(feed(kSub), "");
    // Reading switch 5 back as OFF proves that the value bytes from separate reads were joined.
    EXPECT_EQ(feed("F:M5U\r\n"), "OFF" + kSub);
    // Line ends and blanks inside a block are not part of it; a command after SUB works.
    EXPECT_EQ(feed("F:M7D\r\n 2\r\n5 " + kSub + "F:M7U\r\n"), "25" + kSub);
    // F:MD with the controller's own listText writes every switch in one block. The only reply is
    // the R of "!:", so neither F:MD nor any line of the list ran as a command.
    EXPECT_EQ(feed("F:MD\r\n" + controller->memorySwitches().listText() + kSub + "!:\r\n"), "R\r\n");
}

struct FlushCase {
    const char* name;
    std::string before;   // received before the client's flush
    std::string after;    // received after it
    std::string replies;  // everything sent back
};

// A flush of the client's output on a pseudo-terminal discards what the simulator has not read
// yet; on a wire those bytes were already on their way.
TEST_F(SimSessionTest, OutputFlush_insideADataBlockLetsTheNextCommandEndIt) {
    // After a flush, the cases show that a line forming a command ends the pending block with the
    // value received so far, and that command is then answered. Bytes that only continue the
    // value, such as "5" + SUB, keep the block whole. Outside a block, a flush drops only a
    // partial command line.
    const FlushCase cases[] = {
        {"the SUB was lost: the next command ends the block", "F:M7D\r\n25", "F:M7U\r\n", "25" + kSub},
        {"the simulator's own commands too", "F:M7D\r\n25", "@?:\r\nF:M7U\r\n",
         "model=rz80 in=0 out=0 hold=1,1 div=10,10 trg=off trgout=0 trgpitch=0 speed1=2000,20000,200 "
         "speed2=2000,20000,200\r\n25" + kSub},
        {"value and SUB lost: the switch keeps its value", "F:M7D\r\n", "!:\r\nF:M7U\r\n", "R\r\n10" + kSub},
        {"a block that goes on after the flush is whole", "F:M7D\r\n2", "5" + kSub + "F:M7U\r\n", "25" + kSub},
        {"a partial command line is dropped", "Q:", "!:\r\n", "R\r\n"},
        {"outside blocks nothing changes", "!:\r\n", "!:\r\n", "R\r\nR\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        std::string got = feed(c.before);
        // Called between the two reads, with the clock's time, as the host does when the client
        // flushes.
        session->outputFlushed(clock.now());
        got += feed(c.after);
        EXPECT_EQ(got, c.replies);
        // However the block ended, none may stay open.
        EXPECT_FALSE(controller->expectsData());
    }
}

TEST_F(SimSessionTest, DataBlocks_withoutAFlushTakeEverythingUpToSub) {
    make();
    // Compare the flush cases: without a flush, "1:2" stays whole as the stored value.
    EXPECT_EQ(feed("F:M7D\r\n1:2" + kSub + "F:M7U\r\n"), "1:2" + kSub) << "no flush: a ':' is data";
}

TEST_F(SimSessionTest, OverlongLines_areDroppedUpToTheNextLineEnd) {
    make();
    // Appended rather than concatenated: g++ 12 warns falsely (-Warray-bounds) on the operator+.
    std::string overlong(300, 'Q');
    overlong += "!:\r\n";
    // The 300 Qs and the "!:" form a single line, so the command at its end is thrown away with
    // them; the session resumes only at the line end.
    EXPECT_EQ(feed(overlong), "");
    // The next line is answered, so dropping a line leaves no partial state behind.
    EXPECT_EQ(feed("!:\r\n"), "R\r\n");
}

TEST_F(SimSessionTest, NoReplyFault_answersNothingButCommandsStillAct) {
    SessionSetup s;
    s.fault = SimFault::NoReply;
    make(s);
    EXPECT_EQ(feed("!:\r\nQ:\r\nF:MU\r\nM:W+P10+P20\r\nG:\r\n"), "");
    // Only the replies are suppressed, not the commands: M:W+P10+P20 and G: still move axis 1 by
    // 10 and axis 2 by 20 once the clock has run 10 units.
    clock.advance(10);
    EXPECT_EQ(controller->axis(1).count(), 10);
    EXPECT_EQ(controller->axis(2).count(), 20);
}

TEST_F(SimSessionTest, NoDelimiterFault_dropsTheLineEndAndTheSub) {
    SessionSetup s;
    s.fault = SimFault::NoDelimiter;
    make(s);
    // Only the line end is removed: "R\r\n" becomes "R", and the switch reply loses its SUB.
    EXPECT_EQ(feed("!:\r\n"), "R");
    EXPECT_EQ(feed("F:M7U\r\n"), "10");
    EXPECT_EQ(feed("M:W+P10+P20\r\n"), "") << "commands without a reply still send nothing";
}

TEST_F(SimSessionTest, GarbageFault_answersJunkThatCannotPassForAReply) {
    SessionSetup s;
    s.fault = SimFault::Garbage;
    // A fixed seed makes the junk the same on every run.
    s.seed = 7;
    make(s);
    for (int i = 0; i < 200; ++i) {
        const std::string r = feed(i % 2 ? "!:\r\n" : "Q:\r\n");
        // The junk must be at least one character followed by CR LF.
        ASSERT_GE(r.size(), 3u);
        ASSERT_EQ(r.substr(r.size() - 2), "\r\n");
        const std::string line = r.substr(0, r.size() - 2);
        // A Q: reply is 10 + 1 + 10 + 1 + 1 + 1 + 1 + 1 + 1 = 27 characters, and an "!:" reply
        // starts with R. Junk of that length or with that first letter could pass for a real
        // reply.
        EXPECT_NE(line[0], 'R') << line;
        EXPECT_NE(line[0], 'B') << line;
        EXPECT_NE(line.size(), 27u) << line;
        // The junk contains no CR, LF or SUB, so it stays one line that ends where a real reply's
        // delimiter would.
        EXPECT_EQ(line.find_first_of("\r\n\x1A"), std::string::npos) << line;
    }
    EXPECT_EQ(feed("G:\r\n"), "") << "no junk where there is no reply";
}

// A client connects first and then meets the fault: the commands up to the N-th are answered
// as usual.
TEST_F(SimSessionTest, FaultAfter_touchesOnlyTheRepliesToLaterCommands) {
    struct Case {
        SimFault fault;
        std::string laterReply;
    };
    // Both faults share the same count; laterReply is what each fault turns R\r\n into.
    for (const Case& c : {Case{SimFault::NoReply, ""}, Case{SimFault::NoDelimiter, "R"}}) {
        SessionSetup s;
        s.fault = c.fault;
        s.faultAfter = 2;
        make(s);
        // faultAfter counts commands, not replies. M:W+P10+P0 answers nothing, yet it is the
        // second command, so the next "!:" is the first to meet the fault.
        EXPECT_EQ(feed("!:\r\nM:W+P10+P0\r\n"), "R\r\n");
        EXPECT_EQ(feed("!:\r\n"), c.laterReply) << "the third command meets the fault";
        EXPECT_EQ(feed("!:\r\n"), c.laterReply);
    }
}

// Armed by "--fault-after signal": nothing meets the fault until it starts; then every reply.
TEST_F(SimSessionTest, StartFault_touchesTheRepliesFromThenOn) {
    SessionSetup s;
    s.fault = SimFault::NoReply;
    // With faultAfter at the int maximum the count never reaches it, so only startFault() arms the
    // fault; faultFor 1 limits it to one reply.
    s.faultAfter = std::numeric_limits<int>::max();
    s.faultFor = 1;
    make(s);
    EXPECT_EQ(feed("!:\r\n!:\r\n"), "R\r\nR\r\n");
    session->startFault(clock.now());
    EXPECT_EQ(feed("!:\r\n"), "") << "the next command meets the fault";
    EXPECT_EQ(feed("!:\r\n"), "R\r\n") << "and a burst of one ends after it";
}

// A passing burst: only the replies to the commands inside it meet the fault.
TEST_F(SimSessionTest, FaultFor_endsTheFaultAfterThatManyReplies) {
    SessionSetup s;
    s.fault = SimFault::NoReply;
    // Command 1 is answered, commands 2 and 3 meet the fault, and command 4 is answered again.
    s.faultAfter = 1;
    s.faultFor = 2;
    make(s);
    EXPECT_EQ(feed("!:\r\n"), "R\r\n");
    EXPECT_EQ(feed("!:\r\n!:\r\n"), "") << "the second and third commands meet the fault";
    EXPECT_EQ(feed("!:\r\n"), "R\r\n") << "the fourth is answered again";
}

// A reply that comes after the client gave up on it: held back, and not holding up the replies
// to later commands.
TEST_F(SimSessionTest, LateReply_isHeldBackForItsTimeAndOnlyThatOne) {
    SessionSetup s;
    // The reply to the second command is held for 2500. The clock advances by 2.4 (still held) and
    // then by 0.2 more (released at 2.6), which shows the delay counts in thousandths of a clock
    // unit.
    s.lateReply = std::make_pair(2, 2500);
    make(s);
    EXPECT_EQ(feed("Q:\r\n"), "         0,         0,K,K,R\r\n");
    EXPECT_EQ(feed("!:\r\n"), "") << "the second command's reply is held back";
    ASSERT_TRUE(session->nextLateReply().has_value());
    // I: is answered at once while the held reply waits.
    EXPECT_EQ(feed("I:\r\n"), "0\r\n") << "later replies are not held up";
    clock.advance(2.4);
    // takeLateReplies() returns only replies whose time has come, and it removes them once taken.
    EXPECT_EQ(session->takeLateReplies(clock.now()), "");
    clock.advance(0.2);
    EXPECT_EQ(session->takeLateReplies(clock.now()), "R\r\n");
    EXPECT_FALSE(session->nextLateReply().has_value());
    EXPECT_EQ(session->takeLateReplies(clock.now()), "") << "sent once";
}

TEST_F(SimSessionTest, HangUpAfter_takesExactlyThatManyCommands) {
    SessionSetup s;
    s.hangUpAfter = 2;
    make(s);
    // The empty line does not count, so "!:" is command 1.
    EXPECT_EQ(feed("\r\n!:\r\n"), "R\r\n") << "empty lines are not commands";
    EXPECT_FALSE(session->finished());
    // The unknown X: gets no reply but counts as command 2. The session then finishes, so the two
    // "!:" after it in the same read are neither answered nor counted.
    EXPECT_EQ(feed("X:\r\n!:\r\n!:\r\n"), "") << "the unknown X: was the second command";
    EXPECT_TRUE(session->finished());
    EXPECT_EQ(session->commandsTaken(), 2);
}

TEST_F(SimSessionTest, TrafficLog_recordsCommandsRepliesAndEvents) {
    QTemporaryDir dir;
    const QString path = dir.filePath("traffic.log");
    TrafficLog log;
    // The log opens at the clock's start and the commands arrive 1.5 later, so every entry is
    // stamped 1.500000.
    ASSERT_TRUE(log.open(path.toStdString(), clock.now()));
    SessionSetup s;
    s.hangUpAfter = 4;
    make(s, ControllerModel::Rz80, &log);
    clock.advance(1.5);
    // hangUpAfter 4 counts !:, F:M7U, F:M7D and X:. The block "12" + SUB is logged as received but
    // is not a command, so X: triggers the hang-up.
    feed("!:\r\nF:M7U\r\nF:M7D\r\n12" + kSub + "X:\r\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Received lines are logged after "<" without their line end, replies after ">" with their
    // control bytes escaped, and events after "#".
    EXPECT_EQ(text, QByteArray("1.500000 < !:\n"
                               "1.500000 > R\\r\\n\n"
                               "1.500000 < F:M7U\n"
                               "1.500000 > 10\\x1A\n"
                               "1.500000 < F:M7D\n"
                               "1.500000 < 12\\x1A\n"
                               "1.500000 < X:\n"
                               "1.500000 # hang-up after 4 commands\n"));
}

} // namespace
