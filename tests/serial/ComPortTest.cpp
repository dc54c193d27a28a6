/*
 * Exercises the serial-port layer against a pseudo-terminal pair: the fixture points a CComPort at
 * the pty's slave end, the ModMsComm functions open, send, receive and close it, and each test
 * reads and writes the master end in the controller's place. Results are checked through return
 * values and the shared gCommError, which is read right after the call it belongs to, since the
 * next call sets it again. Open failures are also checked through the OpenFailure text. The
 * PortAccess tests check the permission advice built from file and group facts without opening a
 * device. The last tests cover a hang-up of the master and the commEvent signal, which needs the
 * Qt event loop pumped.
 */
#include "PtyPair.h"
#include "TempDir.h"
#include "app/Cp932Codec.h"
#include "serial/CComPort.h"
#include "serial/ModMsComm.h"
#include "serial/PortAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ModMsComm;

namespace {

class ComPortTest : public ::testing::Test {
protected:
    // The ASSERT ends the test if the pty could not be made, and the device path must be set
    // before any open.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.SetDevicePath(pty.slavePath());
    }
    // Every open here uses 9600 baud and no parity; tests vary only handshaking, data bits and
    // stop bits.
    bool open(qint32 handshaking = 0, qint16 databit = 8, double stopbit = 1) {
        return OpenComPort(&port, 9600, QStringLiteral("N"), databit, stopbit, handshaking);
    }
    PtyPair pty;
    // Index 0 is the slot that messages name COM1, as the no-device-path case below shows.
    CComPort port{0};
};

// Whether a program of another user could open the line now. The exclusive mode of a terminal
// does not hold against root, so as root the open is tried by a child that becomes "nobody".
bool openableByAnotherUser(const QString& path) {
    const QByteArray p = path.toLocal8Bit();
    if (::geteuid() != 0) {
        // O_NONBLOCK keeps the open from waiting on the line and O_NOCTTY keeps it from becoming
        // the controlling terminal, so a success means only that the line is not held exclusively.
        const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    ::chmod(p.constData(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, because after setuid the process may no longer
        // change its group; exit status 3 keeps this failure apart from a refused open (1).
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that could not switch users fails the test, yet the function still answers false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become another user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ReceiveCase {
    const char* name;
    QByteArray arrives;
    QString delimiter;
    QString expected;
    qint32 expectedError;
};

TEST_F(ComPortTest, ReceiveLine_followsTheDelimiterRules) {
    // Each case gives what the controller sends, the delimiter, and the text and gCommError
    // expected after a 1 s time-out; -1 shows where no delimiter ended the data in time, and only
    // the last delimiter is stripped, so two whole lines come back joined by the first.
    const ReceiveCase cases[] = {
        {"reply with its delimiter", "OK\r\n", QStringLiteral("\r\n"), QStringLiteral("OK"), 0},
        {"two whole lines stay together", "A\r\nB\r\n", QStringLiteral("\r\n"), QStringLiteral("A\r\nB"), 0},
        {"a line and the start of the next", "A\r\nB", QStringLiteral("\r\n"), QStringLiteral("B"), -1},
        {"empty delimiter returns what came", "XYZ", QString(), QStringLiteral("XYZ"), 0},
        {"nothing within the time-out", "", QStringLiteral("\r\n"), QString(), -1},
        {"CR delimiter", "R\r", QStringLiteral("\r"), QStringLiteral("R"), 0},
        {"SUB ends a memory switch", "100\x1a", QString(QChar(0x1A)), QStringLiteral("100"), 0},
    };
    ASSERT_TRUE(open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps anything left from the previous case, such as the "B" of the
        // partial line, out of this one.
        ClearComBuffers(&port);
        pty.write(c.arrives);
        EXPECT_EQ(ReceiveLine(&port, c.delimiter, 1), c.expected);
        EXPECT_EQ(gCommError, c.expectedError);
    }
}

TEST_F(ComPortTest, ReceiveLine_timeOutLastsBetweenTAndTPlusOneSeconds) {
    ASSERT_TRUE(open());
    QElapsedTimer t;
    t.start();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(ReceiveLine(&port, QStringLiteral("\r\n"), 1), QString());
    getrusage(RUSAGE_SELF, &after);
    EXPECT_GE(t.elapsed(), 900); // whole-second clock: at least the rest of this second plus one
    EXPECT_LE(t.elapsed(), 4000) << "T+1 at most, with room for a loaded machine";
    // The wait sleeps in poll(): nowhere near a second of processor time.
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.5);
}

TEST_F(ComPortTest, SendText_writesCp932BytesInOrder) {
    ASSERT_TRUE(open());
    SendText(&port, QStringLiteral("M:W+P100-P20\r\n"));
    // Full-width letters are multi-byte in CP932, so the expected bytes come from the codec rather
    // than a literal.
    SendText(&port, QStringLiteral("ｍｍ"));
    EXPECT_EQ(gCommError, 0);
    QByteArray kana;
    ASSERT_TRUE(Cp932Codec::encode(QStringLiteral("ｍｍ"), &kana));
    const QByteArray expected = QByteArray("M:W+P100-P20\r\n") + kana;
    // Both writes must reach the master end in the order they were sent.
    EXPECT_EQ(pty.read(expected.size()), expected);
}

TEST_F(ComPortTest, ClearComBuffers_keepsWhatWasSentButNotYetRead) {
    // A memory-switch value goes out without a line end and the next command clears the buffers
    // at once: the controller must still get the value.
    ASSERT_TRUE(open());
    // The value ends in SUB alone, with no CR LF after it.
    SendText(&port, QStringLiteral("OFF\x1a"));
    ClearComBuffers(&port);
    EXPECT_EQ(pty.read(4), QByteArray("OFF\x1a"));
}

TEST_F(ComPortTest, OpenComPort_refusesWhatThePortCannotDo) {
    // A failed open must leave the port closed and set ErrSettings, shown here for a stop-bit
    // count and below for a baud rate that is not offered.
    EXPECT_FALSE(open(0, 8, 1.5)) << "1.5 stop bits exist only with 5 data bits";
    EXPECT_EQ(gCommError, CComPort::ErrSettings);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_FALSE(OpenComPort(&port, 12345, QStringLiteral("N"), 8, 1, 0));
    EXPECT_EQ(gCommError, CComPort::ErrSettings);
    EXPECT_TRUE(open(3)) << "RTS/CTS and XON/XOFF together";
    // The settings text carries baud, parity, data bits and stop bits only, so handshaking 3 does
    // not show in it.
    EXPECT_EQ(port.SettingsText(), QStringLiteral("9600,N,8,1"));
}

TEST_F(ComPortTest, ExclusiveUse_endsWithTheOpenWhetherItSucceededOrNot) {
    ASSERT_TRUE(open());
    EXPECT_FALSE(openableByAnotherUser(pty.slavePath())) << "an open port is this program's alone";
    CloseComPort(&port);
    EXPECT_TRUE(openableByAnotherUser(pty.slavePath()));
    // A refused setting fails that one open: the line stays open to the next attempt.
    EXPECT_FALSE(open(0, 8, 1.5));
    EXPECT_EQ(gCommError, CComPort::ErrSettings);
    EXPECT_TRUE(openableByAnotherUser(pty.slavePath()));
}

TEST_F(ComPortTest, Close_keepsWhatWasSentButNotYetRead) {
    ASSERT_TRUE(open());
    SendText(&port, QStringLiteral("L:W\r\n"));
    CloseComPort(&port);
    // The bytes must still reach the master after the close, so the close waits for the output to
    // drain.
    EXPECT_EQ(pty.read(5), QByteArray("L:W\r\n"));
}

TEST_F(ComPortTest, OpenComPort_missingDeviceFails) {
    port.SetDevicePath(QStringLiteral("/dev/nonexistent-serial-port"));
    EXPECT_FALSE(open());
    EXPECT_EQ(gCommError, CComPort::ErrInvalidPort);
}

TEST_F(ComPortTest, OpenComPort_secondUserOfTheSameDeviceIsRefused) {
    ASSERT_TRUE(open());
    // A second port object with index 1 is pointed at the same slave device.
    CComPort other(1);
    other.SetDevicePath(pty.slavePath());
    EXPECT_FALSE(OpenComPort(&other, 9600, QStringLiteral("N"), 8, 1, 0));
    EXPECT_EQ(gCommError, CComPort::ErrPortInUse);
    // The refusal names the path and says another program is using it.
    EXPECT_EQ(other.OpenFailure(), pty.slavePath() + QStringLiteral(" は他のプログラムが使用中です"));
    CloseComPort(&port);
    EXPECT_TRUE(OpenComPort(&other, 9600, QStringLiteral("N"), 8, 1, 0)) << "the lock goes with the close";
    // A successful open clears the failure text left by the refused one.
    EXPECT_EQ(other.OpenFailure(), QString()) << "nothing failed this time";
}

// A failed open says which device path it tried and what the system said, so that an operator
// can tell a missing adapter from a missing permission or a wrong setting.
TEST_F(ComPortTest, OpenFailure_namesThePathAndTheSystemsReason) {
    TempDir dir;
    // A plain file opens but is not a terminal, so the failure reported is ENOTTY rather than
    // ENOENT.
    const QString plainFile = dir.write(QStringLiteral("not-a-port"), "x");
    const QString missing = QStringLiteral("/dev/nonexistent-serial-port");
    // The system's wording comes from strerror, so the expected text follows the locale the test
    // runs in.
    const auto systemSays = [](int err) { return QString::fromLocal8Bit(std::strerror(err)); };
    const struct {
        const char* what;
        QString path;
        double stopbit;
        qint32 error;
        QString reason;
    } cases[] = {
        {"missing device", missing, 1, CComPort::ErrInvalidPort, missing + QStringLiteral(": ") + systemSays(ENOENT)},
        {"not a terminal", plainFile, 1, CComPort::ErrInvalidPort, plainFile + QStringLiteral(": ") + systemSays(ENOTTY)},
        {"setting refused", pty.slavePath(), 1.5, CComPort::ErrSettings,
         pty.slavePath() + QStringLiteral(": 通信設定を適用できません ストップビット 1.5 (データビット 8)")},
        {"no device path", QString(), 1, CComPort::ErrInvalidPort, QStringLiteral("COM1 に装置のパスが設定されていません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port.SetDevicePath(c.path);
        EXPECT_FALSE(open(0, 8, c.stopbit));
        EXPECT_EQ(gCommError, c.error);
        EXPECT_EQ(port.OpenFailure(), c.reason);
    }
}

// The advice for a device the user may not open, from the facts of the device and the user. This
// proves the wording and which case gets which; the facts from a real device, and the message an
// operator gets through the real open, are tested with trelvo-cli running as another user.
TEST(PortAccess, Advice_namesTheGroupThatOwnsTheDevice_andTheNextLogin) {
    using PortAccess::Facts;
    // Each case starts from the same user, group and group read/write bit; the remaining flags
    // keep their defaults until set below.
    const auto facts = [](int error) {
        Facts f;
        f.error = error;
        f.user = QStringLiteral("tanaka");
        f.group = QStringLiteral("uucp");
        f.groupMayReadWrite = true;
        return f;
    };
    const QString join =
        QStringLiteral("このポートを使うには、ユーザー tanaka をグループ uucp に入れて (sudo usermod -aG uucp tanaka)、"
                       "ログインし直してください");
    struct Case {
        const char* name;
        Facts facts;
        QString advice;
    };
    Case cases[] = {
        {"not in the group", facts(EACCES), join},
        {"refused as EPERM", facts(EPERM), join},
        {"in the group since this login began", facts(EACCES),
         QStringLiteral("ユーザー tanaka はグループ uucp に入っていますが、今のログインにはまだ効いていません。"
                        "ログインし直してください")},
        {"the group may not write", facts(EACCES),
         QStringLiteral("このデバイスはグループ uucp にも読み書きを許していません。管理者に権限の設定を頼んでください")},
        {"has the group: something else refuses", facts(EACCES), QString()},
        {"owns the device: its owner's bits refuse", facts(EACCES), QString()},
        {"not a permission", facts(ENOENT), QString()},
    };
    // Each index matches its row in the table, so reordering the rows means changing these lines
    // too.
    cases[2].facts.memberOnRecord = true;
    cases[3].facts.groupMayReadWrite = false;
    cases[4].facts.memberNow = true;
    cases[5].facts.userOwnsDevice = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortAccess::Advice(c.facts), c.advice);
    }
}

// The facts come from the device file: its group and permissions, and this process's groups.
TEST(PortAccess, LookUp_readsTheGroupOfTheFile) {
    TempDir dir;
    const QString file = dir.write(QStringLiteral("ttyX"), "");
    // Mode 0660 gives the group read and write; the checks that follow expect the file to belong
    // to this process's user and effective group.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
    const PortAccess::Facts f = PortAccess::LookUp(file, EACCES);
    const group* mine = ::getgrgid(::getegid());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(f.group, QString::fromLocal8Bit(mine->gr_name));
    EXPECT_TRUE(f.groupMayReadWrite);
    EXPECT_TRUE(f.userOwnsDevice);
    EXPECT_TRUE(f.memberNow);
    EXPECT_FALSE(f.user.isEmpty());
    // Mode 0640 leaves the group read-only, which must clear groupMayReadWrite.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    EXPECT_FALSE(PortAccess::LookUp(file, EACCES).groupMayReadWrite);
}

TEST_F(ComPortTest, HangUp_endsTheWaitAtOnceAndClosesThePort) {
    ASSERT_TRUE(open());
    pty.releaseSlave();
    pty.write("PARTIAL");
    // Waiting until the bytes have reached the port puts the partial line in hand before the
    // master closes.
    ASSERT_TRUE(port.WaitForInput(5000));
    pty.closeMaster();
    QElapsedTimer t;
    t.start();
    // The 5 s time-out is far longer than the 2 s allowed, so only noticing the hang-up can pass.
    const QString got = ReceiveLine(&port, QStringLiteral("\r\n"), 5);
    EXPECT_LT(t.elapsed(), 2000) << "a dead line is noticed, not waited out";
    EXPECT_EQ(got, QStringLiteral("PARTIAL"));
    EXPECT_EQ(gCommError, CComPort::ErrHangUp);
    EXPECT_FALSE(port.PortOpen());
    SendText(&port, QStringLiteral("!:\r\n"));
    // The port stays closed, so a send after the hang-up sets the same error again.
    EXPECT_EQ(gCommError, CComPort::ErrHangUp) << "later commands fail, and say why";
}

TEST_F(ComPortTest, ReceiveEvents_reportArrivalsOnlyWhileSwitchedOn) {
    ASSERT_TRUE(open());
    QList<int> events;
    QObject::connect(&port, &CComPort::commEvent, [&](int index, int kind) {
        // Only events of kind 2 are counted, each recorded by the port index it carries.
        if (kind == 2) events << index;
    });
    pty.write("before");
    port.WaitForInput(2000);
    QCoreApplication::processEvents();
    // Before any threshold is set, input that arrives raises no event.
    EXPECT_TRUE(events.isEmpty());

    port.SetRThreshold(1);
    pty.write("Q:reply\r\n");
    QDeadlineTimer deadline(5000);
    while (events.isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), 0);
    // The bytes that came before the threshold was set are still buffered and are taken together
    // with the reply.
    EXPECT_EQ(port.TakeInput(), QByteArray("beforeQ:reply\r\n")) << "events leave the characters to the reader";
}

} // namespace
