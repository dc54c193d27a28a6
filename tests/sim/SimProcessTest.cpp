// trelvo-sim as a program: started in a fresh folder, spoken to through the project's serial layer.

#include "serial/CComPort.h"
#include "serial/ModMsComm.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace ModMsComm;

namespace {

// kCrLf is the default command and reply delimiter; kSub (character 0x1A) ends memory-switch data
// blocks, both in what the tests send and in what ask waits for.
const QString kCrLf = QStringLiteral("\r\n");
const QString kSub = QString(QChar(0x1A));

// One simulator in its own temporary folder; stopped with SIGTERM when the test ends.
class Sim {
public:
    // --link is always passed first, so each test's argument list is added after it;
    // TRELVO_SIM_PATH is a compile-time definition naming the simulator program.
    explicit Sim(const QStringList& args) {
        mLink = mDir.filePath(QStringLiteral("ttySIM0"));
        mProcess.setProgram(QStringLiteral(TRELVO_SIM_PATH));
        mProcess.setWorkingDirectory(mDir.path());
        mProcess.setArguments(QStringList{QStringLiteral("--link"), mLink} + args);
    }
    // Sends SIGTERM first and kills only if the process has not ended within 10 s; the second wait
    // collects the killed process so none outlives the test.
    ~Sim() {
        if (mProcess.state() == QProcess::NotRunning) return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(10000)) mProcess.kill();
        mProcess.waitForFinished(10000);
    }
    // Starts and waits for the "ready" line.
    bool start() {
        // If the start fails within 10 s the simulator never ran, and start reports false without
        // reading anything.
        mProcess.start();
        if (!mProcess.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        // Waits up to 20 s for one complete line, and gives up early if the process dies.
        while (!mProcess.canReadLine() && !deadline.hasExpired() && mProcess.state() == QProcess::Running)
            mProcess.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        // The first output line must be exactly "ready <link>" with a newline; any other first
        // line, or none, counts as a failed start.
        return mProcess.readLine() == QStringLiteral("ready %1\n").arg(mLink).toLocal8Bit();
    }
    bool stop() {
        mProcess.terminate();
        // Success needs a normal exit within 10 s; a crash or a time-out fails.
        return mProcess.waitForFinished(10000) && mProcess.exitStatus() == QProcess::NormalExit;
    }
    // Waits for the simulator to end on its own.
    bool finished() {
        // Waits up to 20 s; true only if the process ended without crashing, so the caller can
        // then check the exit code.
        if (mProcess.state() != QProcess::NotRunning) mProcess.waitForFinished(20000);
        return mProcess.state() == QProcess::NotRunning && mProcess.exitStatus() == QProcess::NormalExit;
    }
    // Only a symbolic link counts; a regular file at that path gives false.
    bool linkExists() const { return QFileInfo(mLink).isSymLink(); }
    QByteArray readFile(const QString& name) const {
        QFile f(file(name));
        // A missing or unreadable file gives an empty array, which the log-polling loop treats as
        // "not yet".
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString link() const { return mLink; }
    QString file(const QString& name) const { return mDir.filePath(name); }
    QProcess& process() { return mProcess; }
    // User plus system processor seconds the simulator has used so far.
    double cpuSeconds() const {
        // Linux per-process statistics; -1 if the file cannot be opened, for instance after the
        // process has gone.
        QFile f(QStringLiteral("/proc/%1/stat").arg(mProcess.processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray stat = f.readAll();
        // The process name inside the parentheses may contain spaces, so splitting starts two
        // characters after the last ')', past the ')' and the space; index 0 is then the state.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // After the name: state is field 3, utime 14 and stime 15 (1-based over the whole line).
        const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
        // The fields count clock ticks; dividing by ticks per second gives seconds.
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    // Members are destroyed in reverse order, so the folder is removed last, after ~Sim has
    // stopped the process.
    QTemporaryDir mDir;
    QString mLink;
    QProcess mProcess;
};

class SimProcessTest : public ::testing::Test {
protected:
    // Starts a simulator and opens the port on its link the way a controller does.
    void startSim(const QStringList& args) {
        // Replacing sim first destroys any earlier simulator, which stops it.
        sim = std::make_unique<Sim>(args);
        // The simulator's error output is shown if the ready line never came.
        ASSERT_TRUE(sim->start()) << sim->process().readAllStandardError().toStdString();
        port = std::make_unique<CComPort>(0);
        port->SetDevicePath(sim->link());
        // Opens the link like a controller port: 9600 baud, no parity, 8 data bits, 1 stop bit.
        // gCommError is the serial layer's global error code, printed on failure.
        ASSERT_TRUE(OpenComPort(port.get(), 9600, QStringLiteral("N"), 8, 1.0, 0)) << gCommError;
    }
    void send(const QString& text) {
        SendText(port.get(), text);
        // Checking the global error after each write stops the test at the first failed send.
        ASSERT_EQ(gCommError, 0);
    }
    QString ask(const QString& command, const QString& delimiter = kCrLf) {
        // CR LF always ends the command; only the reply's expected delimiter varies. The reply is
        // read with the short time-out that later tests call one to two seconds.
        SendText(port.get(), command + kCrLf);
        return ReceiveLine(port.get(), delimiter, 1);
    }
    // Polls "!:" until the controller is ready; false if it is not within `ms`.
    bool waitReady(int ms = 60000) {
        // Each ask blocks for at most its time-out, so the loop keeps asking until the deadline.
        // Any reply other than R, such as B while moving or an empty string on time-out, means ask
        // again.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            if (ask(QStringLiteral("!:")) == QStringLiteral("R")) return true;
        return false;
    }

    std::unique_ptr<Sim> sim;
    std::unique_ptr<CComPort> port;
};

// Both models must answer ready and give the 27-character position reply, then exit with code 0 on
// SIGTERM and remove their link.
TEST_F(SimProcessTest, ReadyAndPosition_bothModelsAnswerThroughTheSerialLayer) {
    for (const char* model : {"rz80", "rz40"}) {
        SCOPED_TRACE(model);
        startSim({QStringLiteral("--model"), QString::fromLatin1(model)});
        EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R"));
        EXPECT_EQ(gCommError, 0);
        const QString q = ask(QStringLiteral("Q:"));
        // 27 characters: two counts right-aligned in 10 characters, each followed by a comma (22),
        // then two status letters with commas (4) and the ready letter (1).
        EXPECT_EQ(q.size(), 27);
        EXPECT_EQ(q, QStringLiteral("         0,         0,K,K,R"));
        // The port closes before the simulator stops, so the stop does not happen under an open
        // client.
        port.reset();
        EXPECT_TRUE(sim->stop());
        EXPECT_EQ(sim->process().exitCode(), 0);
        EXPECT_FALSE(sim->linkExists()) << "the link goes with the simulator";
    }
}

TEST_F(SimProcessTest, Move_isBusyForItsRunTimeThenReadyOnTarget) {
    // 4,000,000 pulses at 20,000 pulses/s: 200 s of motion, 2 s at a hundred times the speed.
    for (const char* model : {"rz80", "rz40"}) {
        SCOPED_TRACE(model);
        // A time scale of 100 runs simulated time a hundred times faster, so the 200 s move takes
        // about 2 s.
        startSim({QStringLiteral("--model"), QString::fromLatin1(model), QStringLiteral("--time-scale"), QStringLiteral("100")});
        // The move ends at 4000000 on axis 1 and -2000000 on axis 2, as the final position reply
        // confirms; G: starts it.
        send(QStringLiteral("M:W+P4000000-P2000000\r\n"));
        QElapsedTimer run;
        // The timer starts before G: so that the elapsed time covers the whole run.
        run.start();
        send(QStringLiteral("G:\r\n"));
        EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("B"));
        const QString moving = ask(QStringLiteral("Q:"));
        ASSERT_EQ(moving.size(), 27);
        EXPECT_EQ(moving.at(26), QLatin1Char('B'));
        ASSERT_TRUE(waitReady());
        // A few milliseconds of slack for the difference between the test's clock and the
        // simulator's.
        EXPECT_GE(run.elapsed(), 2000 - 5) << "the move takes the time its speed gives";
        EXPECT_EQ(ask(QStringLiteral("Q:")), QStringLiteral("   4000000,  -2000000,K,K,R"));

        // A: sets absolute targets: from 4000000,-2000000 the axes end exactly at 0 and -5.
        send(QStringLiteral("A:W+P0-P5\r\n"));
        send(QStringLiteral("G:\r\n"));
        ASSERT_TRUE(waitReady());
        EXPECT_EQ(ask(QStringLiteral("Q:")), QStringLiteral("         0,        -5,K,K,R"));
        // The port is closed before the simulator is destroyed, and the next iteration starts both
        // afresh.
        port.reset();
        sim.reset();
    }
}

TEST_F(SimProcessTest, Stops_endAJogDeceleratingOrAtOnce) {
    startSim({QStringLiteral("--model"), QStringLiteral("rz40")});
    // Axis 1's count fills characters 0–9 of the position reply and axis 2's fills 11–20.
    const auto count = [this](int axis) { return ask(QStringLiteral("Q:")).mid(axis == 1 ? 0 : 11, 10).trimmed().toLongLong(); };
    // Waits until the axis cruises at its top speed (the ramp covers 2200 pulses).
    const auto cruising = [&](int axis) {
        QDeadlineTimer deadline(30000);
        qint64 c = 0;
        // Each count costs a serial round trip, so the loop does not spin idly. It returns the
        // last count, which may still be short of 5000 if the deadline passed; callers assert on
        // it.
        while (!deadline.hasExpired() && std::abs(c = count(axis)) < 5000) {
        }
        return c;
    };
    // Two commands in one write. The target is far enough away that the axis is still cruising
    // when the stop comes.
    send(QStringLiteral("M:1+P9999999\r\nG:\r\n"));
    const qint64 seen = cruising(1);
    ASSERT_GE(seen, 5000);
    send(QStringLiteral("L:1\r\n"));
    ASSERT_TRUE(waitReady(10000));
    const qint64 stopped = count(1);
    // A decelerating stop runs on for at least the ramp length beyond the last count seen while
    // cruising.
    EXPECT_GE(stopped, seen + 2200) << "slowed from 20,000 pulses/s over 200 ms";
    EXPECT_LT(stopped, 9999999);
    EXPECT_EQ(count(1), stopped) << "stands still";

    send(QStringLiteral("M:2-P9999999\r\nG:\r\n"));
    ASSERT_LE(cruising(2), -5000);
    send(QStringLiteral("L:E\r\n"));
    // After the emergency stop the very next ready query already answers R, with no ramp to wait
    // for.
    EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R")) << "an emergency stop is immediate";
    const QString q = ask(QStringLiteral("Q:"));
    // Axis 1 keeps its earlier stopped count; two equal position replies in a row show that axis 2
    // stands still as well.
    EXPECT_EQ(q.left(10).trimmed().toLongLong(), stopped);
    EXPECT_EQ(ask(QStringLiteral("Q:")), q);
}

TEST_F(SimProcessTest, Home_runsToTheSwitchesAndZeroesTheCounts) {
    // The home switches lie at 3000 and -2000 from the power-on position, and the limits are
    // counted from power-on too.
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--time-scale"), QStringLiteral("10"),
              QStringLiteral("--home"), QStringLiteral("3000,-2000"), QStringLiteral("--limits"), QStringLiteral("-50000,50000")});
    send(QStringLiteral("H:W-+\r\n"));
    ASSERT_TRUE(waitReady());
    // After homing both counts are zero and both axes show H.
    EXPECT_EQ(ask(QStringLiteral("Q:")), QStringLiteral("         0,         0,H,H,R"));
    send(QStringLiteral("A:W-P3000+P2000\r\nG:\r\n"));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(ask(QStringLiteral("Q:")), QStringLiteral("     -3000,      2000,K,K,R")) << "back at power-on position";
    // From -3000 a move of +60000 would reach 57000, but the limit at 50000 from power-on is 50000
    // - 3000 = 47000 in homed counts, so axis 1 stops there and shows L.
    send(QStringLiteral("M:1+P60000\r\nG:\r\n"));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(ask(QStringLiteral("Q:")), QStringLiteral("     47000,      2000,L,K,R")) << "the travel end stopped axis 1";
}

// Splits a comma-separated memory-switch list into its values.
QStringList switchList(const QString& reply) { return reply.split(QLatin1Char(',')); }

TEST_F(SimProcessTest, MemorySwitches_readWrittenAndResetThroughTheSerialLayer) {
    startSim({QStringLiteral("--model"), QStringLiteral("rz80")});
    // F:MU lists all switches, and its reply ends with SUB instead of CR LF, so ask waits for
    // kSub.
    QStringList values = switchList(ask(QStringLiteral("F:MU"), kSub));
    EXPECT_EQ(gCommError, 0);
    ASSERT_EQ(values.size(), 57);
    // A fixed slice of default values that later steps change and reset.
    EXPECT_EQ(values.mid(25, 8).join(QLatin1Char(',')), QStringLiteral("2000,20000,200,0,2000,20000,200,0"));

    // As the controller writes them: command line, the list without line end, SUB on its own.
    send(QStringLiteral("F:M5D\r\n"));
    send(QStringLiteral("OFF"));
    send(kSub);
    // The written value is read back with only SUB as its end.
    EXPECT_EQ(ask(QStringLiteral("F:M5U"), kSub), QStringLiteral("OFF"));
    // Switch numbers start at 1: list index 28 is switch 29, as the F:M29U read below shows, and
    // index 56 is switch 57, the last.
    values[28] = QStringLiteral("-1500");
    values[56] = QStringLiteral("75");
    send(QStringLiteral("F:MD\r\n"));
    send(values.join(QLatin1Char(',')));
    send(kSub);
    EXPECT_EQ(ask(QStringLiteral("F:MU"), kSub), values.join(QLatin1Char(',')));
    EXPECT_EQ(ask(QStringLiteral("F:M29U"), kSub), QStringLiteral("-1500"));

    // F:MI resets the switches: switch 29 returns to 0 and switch 5 to ON.
    send(QStringLiteral("F:MI\r\n"));
    EXPECT_EQ(switchList(ask(QStringLiteral("F:MU"), kSub)).value(28), QStringLiteral("0"));
    EXPECT_EQ(ask(QStringLiteral("F:M5U"), kSub), QStringLiteral("ON"));
}

TEST_F(SimProcessTest, PortsAndTrigger_ofTheLargerController) {
    // --inputs sets the value that the first I: query reports.
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--inputs"), QStringLiteral("5")});
    EXPECT_EQ(ask(QStringLiteral("I:")), QStringLiteral("5"));
    // Five commands in one write. @I: changes the simulated inputs, and the output and trigger
    // settings are then looked for in the @?: status line.
    send(QStringLiteral("@I:129\r\nO:66\r\nT:M\r\nT:P2P10\r\nC:20\r\n"));
    EXPECT_EQ(ask(QStringLiteral("I:")), QStringLiteral("129"));
    const QString status = ask(QStringLiteral("@?:"));
    EXPECT_TRUE(status.contains(QStringLiteral(" out=66 "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" hold=1,0 "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" trg=2,10 trgout=1 "))) << status.toStdString();
}

TEST_F(SimProcessTest, Delimiter_crRepliesEndWithCrAndAnyLineEndIsACommand) {
    // With the cr delimiter, replies end in CR alone, while a command may end in CR LF, CR or LF.
    startSim({QStringLiteral("--model"), QStringLiteral("rz40"), QStringLiteral("--delimiter"), QStringLiteral("cr")});
    const QString cr = QStringLiteral("\r");
    EXPECT_EQ(ask(QStringLiteral("!:"), cr), QStringLiteral("R")) << "a CR LF command";
    send(QStringLiteral("!:\r"));
    EXPECT_EQ(ReceiveLine(port.get(), cr, 1), QStringLiteral("R"));
    send(QStringLiteral("!:\n"));
    EXPECT_EQ(ReceiveLine(port.get(), cr, 1), QStringLiteral("R"));
    EXPECT_EQ(gCommError, 0);
}

// A raw client on the link: writes, flushes, reads a line.
class RawClient {
public:
    explicit RawClient(const QString& path) {
        // Non-blocking so that reads never hang, and without taking the terminal as a controlling
        // one. If the open fails, mFd stays -1 and ok() reports it.
        mFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        tcgetattr(mFd, &t);
        // Raw mode, so the terminal layer does not translate line ends or act on control
        // characters.
        cfmakeraw(&t);
        tcsetattr(mFd, TCSANOW, &t);
    }
    ~RawClient() {
        if (mFd >= 0) ::close(mFd);
    }
    bool ok() const { return mFd >= 0; }
    // A short or failed write fails the test.
    void write(const QByteArray& bytes) const { ASSERT_EQ(::write(mFd, bytes.constData(), bytes.size()), bytes.size()); }
    // Discards output written but not yet passed on, which is exactly what the flush test needs.
    void flushOutput() const { tcflush(mFd, TCOFLUSH); }
    // Reads up to and including `end`, at most 10 s.
    QByteArray readUntil(char end) const {
        QByteArray got;
        QDeadlineTimer deadline(10000);
        while (!got.endsWith(end) && !deadline.hasExpired()) {
            pollfd p{mFd, POLLIN, 0};
            // A time-out or a poll error ends the loop; what has arrived so far is returned,
            // possibly without `end` or empty.
            if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(mFd, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
        }
        return got;
    }

private:
    int mFd = -1;
};

// The connection test writes switch 5 (command, value, SUB) and then clears its buffers. On a
// pseudo-terminal that output flush discards what has not yet passed from the slave to the
// master: written and flushed at once, the value and its SUB are almost always lost (on a wire
// they would have been on their way). Either way the next command must be understood.
TEST_F(SimProcessTest, OutputFlush_losingTheEndOfADataBlockDoesNotSwallowTheNextCommands) {
    // The empty string runs without a baud option; "9600" adds wire emulation.
    for (const char* baud : {"", "9600"}) {
        SCOPED_TRACE(std::string("baud ") + baud);
        QStringList args{QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--log"), QStringLiteral("traffic.log")};
        if (*baud) args += {QStringLiteral("--baud"), QString::fromLatin1(baud)};
        sim = std::make_unique<Sim>(args);
        ASSERT_TRUE(sim->start());
        RawClient client(sim->link());
        ASSERT_TRUE(client.ok());
        client.write("F:M5D\r\n");
        QDeadlineTimer deadline(20000);
        // Waits until the log shows the command as received (marked "< "), so that the value
        // written next belongs inside the data block.
        while (!deadline.hasExpired() && !sim->readFile(QStringLiteral("traffic.log")).contains("< F:M5D"))
            QThread::msleep(5);
        // The value and its SUB are written and flushed at once.
        client.write("OFF\x1A");
        client.flushOutput();
        client.write("!:\r\n");
        EXPECT_EQ(client.readUntil('\n'), QByteArray("R\r\n"));
        client.write("F:M5U\r\n");
        const QByteArray value = client.readUntil('\x1A');
        const QByteArray log = sim->readFile(QStringLiteral("traffic.log"));
        // Either the flush lost the block, so switch 5 is still ON and the log notes the flush, or
        // the block arrived, so the switch is OFF and the log shows the value with SUB written as
        // \x1A.
        if (value == "ON\x1A") {
            EXPECT_TRUE(log.contains("# client flushed its output inside a data block")) << log.toStdString();
        } else {
            EXPECT_EQ(value, QByteArray("OFF\x1A")) << "the flush came too late to lose anything";
            EXPECT_TRUE(log.contains("< OFF\\x1A")) << log.toStdString();
        }
        sim.reset();
    }
}

TEST_F(SimProcessTest, HangUpAfter_dropsTheLineAfterThatManyCommandsAndExits) {
    // After three commands the simulator hangs up the line.
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--hangup-after"), QStringLiteral("3")});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R")) << i;
    QDeadlineTimer deadline(20000);
    qint32 error = 0;
    // Keeps reading until the serial layer reports the hang-up; time-outs before that leave other
    // error codes.
    while (!deadline.hasExpired() && error != CComPort::ErrHangUp) {
        ReceiveLine(port.get(), kCrLf, 1);
        error = gCommError;
    }
    EXPECT_EQ(error, CComPort::ErrHangUp);
    // The port closes itself, and the simulator then exits with code 0 and removes its link.
    EXPECT_FALSE(port->PortOpen()) << "the port closed itself on the hang-up";
    ASSERT_TRUE(sim->finished());
    EXPECT_EQ(sim->process().exitCode(), 0);
    EXPECT_FALSE(sim->linkExists());
}

// A fault started from outside at the moment a test chooses: the replies before SIGUSR1 are
// whole, those after it meet the fault.
TEST_F(SimProcessTest, FaultAfterSignal_startsTheFaultWithSigusr1) {
    // The garbage fault waits for SIGUSR1 instead of starting at once.
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--fault"), QStringLiteral("garbage"),
              QStringLiteral("--fault-after"), QStringLiteral("signal")});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R")) << i;
    ::kill(static_cast<pid_t>(sim->process().processId()), SIGUSR1);
    // The signal is taken before the next command is read.
    QDeadlineTimer deadline(20000);
    // Starts at R so that the loop runs at least once; it asks until a reply differs, since
    // replies given before the signal is taken are still R.
    QString reply = QStringLiteral("R");
    while (!deadline.hasExpired() && reply == QLatin1String("R")) reply = ask(QStringLiteral("!:"));
    EXPECT_NE(reply, QStringLiteral("R"));
    EXPECT_FALSE(reply.isEmpty()) << "junk, with its line end";
    EXPECT_NE(ask(QStringLiteral("!:")), QStringLiteral("R")) << "and from then on";
    ASSERT_TRUE(sim->stop());
}

// A reply held back past the client's time-out reaches the line later on its own, with and
// without wire emulation.
TEST_F(SimProcessTest, LateReply_arrivesAfterTheClientsTimeOut) {
    for (const QStringList& wire :
         {QStringList{}, QStringList{QStringLiteral("--baud"), QStringLiteral("9600")}}) {
        SCOPED_TRACE(wire.join(QLatin1Char(' ')).toStdString());
        // --late-reply holds back the reply to the first command for longer than ask's time-out.
        startSim(QStringList{QStringLiteral("--model"), QStringLiteral("rz80"),
                             QStringLiteral("--late-reply"), QStringLiteral("1,2500")} +
                 wire);
        EXPECT_EQ(ask(QStringLiteral("!:")), QString()) << "not within the time-out of one to two seconds";
        // A longer read of 5 receives the held-back reply.
        EXPECT_EQ(ReceiveLine(port.get(), kCrLf, 5), QStringLiteral("R")) << "but afterwards";
        EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R")) << "only that one reply was late";
        ASSERT_TRUE(sim->stop());
    }
}

TEST_F(SimProcessTest, NoReplyFault_leavesTheClientToItsTimeOutWhileTheSimulatorSleeps) {
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--fault"), QStringLiteral("no-reply"),
              QStringLiteral("--log"), QStringLiteral("traffic.log")});
    // Processor time is read before and after two time-outs; a rise under 0.1 s shows the
    // simulator blocks instead of polling.
    const double cpuBefore = sim->cpuSeconds();
    ASSERT_GE(cpuBefore, 0);
    EXPECT_EQ(ask(QStringLiteral("!:")), QString());
    // A time-out leaves the global error at -1.
    EXPECT_EQ(gCommError, -1);
    EXPECT_EQ(ask(QStringLiteral("Q:")), QString());
    // Two time-outs of one to two seconds: an idle simulator uses next to no processor time.
    EXPECT_LT(sim->cpuSeconds() - cpuBefore, 0.1);
    ASSERT_TRUE(sim->stop());
    QFile log(sim->file(QStringLiteral("traffic.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "written where the simulator was started";
    const QString text = QString::fromLatin1(log.readAll());
    // Each log line starts with seconds and six decimals; "< " marks what was received and " > "
    // what was sent.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{6} < !:$"), QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{6} < Q:$"), QRegularExpression::MultilineOption)));
    EXPECT_FALSE(text.contains(QStringLiteral(" > "))) << "nothing was sent";
}

TEST_F(SimProcessTest, GarbageAndNoDelimiterFaults_giveRepliesNoClientAccepts) {
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--fault"), QStringLiteral("garbage")});
    for (int i = 0; i < 10; ++i) {
        const QString r = ask(QStringLiteral("!:"));
        // Garbage replies still end in CR LF, so the read succeeds, but their text is not R and
        // the position reply is not 27 characters long.
        EXPECT_EQ(gCommError, 0);
        EXPECT_FALSE(r.isEmpty());
        EXPECT_FALSE(r.startsWith(QLatin1Char('R'))) << r.toStdString();
        EXPECT_NE(ask(QStringLiteral("Q:")).size(), 27);
    }
    port.reset();
    sim.reset();

    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--fault"), QStringLiteral("no-delimiter")});
    // Without its line end the reply text is still returned once the time-out comes, and the error
    // is -1.
    EXPECT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R")) << "what arrived before the time-out";
    EXPECT_EQ(gCommError, -1);
}

// Takes the vector by value so that sorting leaves the caller's samples alone. For the 21 and 5
// samples used here, index 10 and index 2 are the exact middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_F(SimProcessTest, WireTime_paces9600BaudLikeTheRealLine) {
    startSim({QStringLiteral("--model"), QStringLiteral("rz80"), QStringLiteral("--baud"), QStringLiteral("9600")});
    // Ten bits per character at 9600 baud: about 1.0417 ms.
    const double charMs = 10.0 * 1000 / 9600;
    std::vector<double> ready, position;
    // Many round trips: the minimum checks the lower bound, and the median ignores scheduling
    // outliers.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(ask(QStringLiteral("!:")), QStringLiteral("R"));
        ready.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(ask(QStringLiteral("Q:")).size(), 27);
        position.push_back(t.nsecsElapsed() / 1e6);
    }
    // "!:" CR LF and "R" CR LF: 7 characters, 7.29 ms; never faster, however fast the machine.
    EXPECT_GE(*std::min_element(ready.begin(), ready.end()), 7 * charMs - 0.01);
    // Scheduling adds to that; it does not multiply it.
    EXPECT_LT(median(ready), 7 * charMs + 15) << "about the wire time, not a multiple of it";
    // "Q:" CR LF and the 27-character reply with CR LF: 33 characters, 34.4 ms.
    EXPECT_GE(*std::min_element(position.begin(), position.end()), 33 * charMs - 0.01);
    EXPECT_LT(median(position), 33 * charMs + 15);
}

// A dangling link is replaced; a regular file at the link path makes the simulator exit with 1 and
// leaves the file intact; an unknown model exits with 2 before any link is made.
TEST(SimProcessLink, StaleLinkIsReplacedAndAnythingElseRefused) {
    {
        Sim sim({QStringLiteral("--model"), QStringLiteral("rz80")});
        // A link to a target that does not exist, which the simulator must replace with one to a
        // pseudo-terminal.
        ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/pts/99"), sim.link()));
        ASSERT_TRUE(sim.start());
        EXPECT_TRUE(QFileInfo(sim.link()).symLinkTarget().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_TRUE(sim.stop());
        EXPECT_FALSE(sim.linkExists());
    }
    {
        Sim sim({QStringLiteral("--model"), QStringLiteral("rz80")});
        QFile keep(sim.link());
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep me");
        keep.close();
        EXPECT_FALSE(sim.start());
        ASSERT_TRUE(sim.finished());
        EXPECT_EQ(sim.process().exitCode(), 1);
        EXPECT_TRUE(sim.process().readAllStandardError().contains("not a link"));
        QFile f(sim.link());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    }
    {
        Sim sim({QStringLiteral("--model"), QStringLiteral("rz99")});
        EXPECT_FALSE(sim.start());
        ASSERT_TRUE(sim.finished());
        EXPECT_EQ(sim.process().exitCode(), 2) << "usage error";
        EXPECT_FALSE(sim.linkExists());
    }
}

TEST(SimProcessLink, SimulatorEndsWithItsParent) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM0"));
    // A shell starts the simulator in the background, reports its pid and waits for its own input
    // to close; then the shell ends and the simulator loses its parent.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" --model rz80 --link \"$1\" & echo $!; read x"),
                 QStringLiteral(TRELVO_SIM_PATH), link});
    ASSERT_TRUE(shell.waitForStarted(10000));
    // The shell's "echo $!" and the simulator's "ready" line come in either order.
    QByteArray out;
    qint64 pid = 0;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && (pid == 0 || !out.contains("ready"))) {
        shell.waitForReadyRead(1000);
        out += shell.readAllStandardOutput();
        // Re-parses all output so far on each pass; only the pid line parses as a positive number,
        // and the ready line gives 0.
        for (const QByteArray& line : out.split('\n'))
            if (line.toLongLong() > 0) pid = line.toLongLong();
    }
    ASSERT_TRUE(out.contains("ready " + link.toLocal8Bit())) << out.toStdString();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    // Closing the input ends "read", the shell exits, and the simulator loses its parent.
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));
    QDeadlineTimer gone(20000);
    while (QFileInfo(link).isSymLink() && !gone.hasExpired()) QThread::msleep(20);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the simulator removed its link on the way out";
    // It removes the link just before it exits: then it is gone, or a zombie waiting for a
    // parent that reaps.
    const auto ended = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray s = stat.readAll();
        // The first character after ") " is the state, and Z means a zombie; an unreadable or
        // empty stat file means the process is gone.
        return s.isEmpty() || s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
    };
    while (!ended() && !gone.hasExpired()) QThread::msleep(20);
    EXPECT_TRUE(ended());
}

} // namespace
