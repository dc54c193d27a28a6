// The terminal window: typed commands to controllers simulated by trelvo-sim on
// pseudo-terminals, replies through the receive events of the real serial layer.
#include "serial/frmTerminal.h"
#include "WaitFor.h"

#include "PtyPair.h"
#include "QtPrinters.h"
#include "ScriptedComPort.h"
#include "ScriptedDesktop.h"
#include "SimulatedSystem.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "WindowChecks.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"
#include "serial/ModMsComm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The position reply: two counts of 10 characters, two axis letters and the ready letter.
const QRegularExpression kPositionReply(QStringLiteral("^[ -]*\\d+, *-?\\d+,[KMLH],[KMLH],[RB]$"));

void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

void pressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(w, &release);
}

// A system with its own folders and port slots; devices are added by each test.
class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatedSystem::Begin(appDir.path());
        SimulatedSystem::Initiate();
    }
    void TearDown() override {
        window.reset();
        SimulatedSystem::End();
    }

    template <class Device> Device* add(std::unique_ptr<Device> d, int com) {
        Device* raw = d.get();
        gDevices->AddDevice(std::move(d));
        raw->SetPortNumber(com);
        return raw;
    }
    // A controller of `model` on COMn, played by a simulator and connected.
    template <class Device> Device* connectSimulated(CSimulatorProcess& sim, const QString& model, int com) {
        return SimulatedSystem::ConnectSimulated<Device>(sim, model, appDir.path(), com);
    }

    void open(IDevice* preset) {
        window.reset(static_cast<frmTerminal*>(CreateTerminalWindow(preset, nullptr)));
        window->show();
        QApplication::processEvents();
    }
    QStringList entries() const {
        QStringList list;
        for (int i = 0; i < window->cmbDeviceName()->count(); ++i) list << window->cmbDeviceName()->itemText(i);
        return list;
    }
    void choose(int index) {
        window->cmbDeviceName()->setCurrentIndex(index);
        emit window->cmbDeviceName()->activated(index);
    }
    void send(const QString& text) {
        type(window->txtSendData(), text);
        pressEnter(window->txtSendData());
    }
    QString received() const { return window->txtReceiveData()->toPlainText(); }
    // Waits until the receive box holds `count` complete lines and gives them.
    QStringList waitForLines(int count) const {
        const bool ok = waitFor([&] { return received().count(QLatin1Char('\n')) >= count; });
        EXPECT_TRUE(ok) << "received: " << received().toStdString();
        QStringList lines = received().split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

    TempDir appDir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim80, sim40;
    std::unique_ptr<frmTerminal> window;
};

TEST_F(TerminalWindow, TypedCommand_showsTheSimulatedControllersReply) {
    CRZ80* rz80 = connectSimulated<CRZ80>(sim80, QStringLiteral("rz80"), 1);
    ASSERT_TRUE(rz80->Enabled());
    open(rz80);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ターミナル画面"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RZ-80 - COM1")});
    EXPECT_EQ(window->cmbDeviceName()->currentIndex(), 0);
    EXPECT_EQ(window->cmbDeviceName()->itemData(0).toInt(), 1);
    EXPECT_EQ(window->mobjDevice, rz80);
    EXPECT_EQ(rz80->COMObj()->RThreshold(), 0);

    // Typed in lower case: the controller only answers because it goes out upper-cased.
    send(QStringLiteral("q:"));
    EXPECT_EQ(window->txtSendData()->text(), QString());
    EXPECT_EQ(rz80->COMObj()->RThreshold(), 1);
    QStringList lines = waitForLines(2);
    ASSERT_EQ(lines.size(), 2);
    // What went out comes first, marked as sent, as the controller got it (upper case).
    EXPECT_EQ(lines[0], QStringLiteral("> Q:"));
    EXPECT_EQ(lines[1].size(), 27) << lines[1].toStdString();
    EXPECT_TRUE(kPositionReply.match(lines[1]).hasMatch()) << lines[1].toStdString();

    // The next send and its reply start lines of their own.
    ASSERT_TRUE(rz80->Move(1500, -20));
    send(QStringLiteral("Q:"));
    lines = waitForLines(4);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("> Q:"));
    EXPECT_EQ(lines[3], QStringLiteral("      1500,       -20,K,K,R"));
    EXPECT_TRUE(window->isVisible()) << "Enter must not reach a button";

    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("対象機器 "));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1(1)"))->text(), QStringLiteral("送信文字列 "));
    EXPECT_EQ(window->cmdExit()->text(), QStringLiteral("戻る(&X)"));
    EXPECT_TRUE(window->txtReceiveData()->isReadOnly());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    ExpectCaptionsFit(window.get());
    SaveScreenshot(window.get(), QStringLiteral("frmTerminal"));
}

TEST_F(TerminalWindow, SwitchingDevices_stopsTheEventsOfTheFirstAndClearsTheBox) {
    CRZ80* rz80 = connectSimulated<CRZ80>(sim80, QStringLiteral("rz80"), 1);
    CRZ40* rz40 = connectSimulated<CRZ40>(sim40, QStringLiteral("rz40"), 2);
    open(rz80);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RZ-80 - COM1"), QStringLiteral("RZ-40 - COM2")}));
    EXPECT_EQ(window->cmbDeviceName()->itemData(1).toInt(), 2);
    send(QStringLiteral("Q:"));
    ASSERT_EQ(waitForLines(2).size(), 2);
    EXPECT_EQ(rz80->COMObj()->RThreshold(), 1);

    choose(1);
    EXPECT_EQ(window->mobjDevice, rz40);
    EXPECT_EQ(rz80->COMObj()->RThreshold(), 0);
    EXPECT_EQ(received(), QString());

    ASSERT_TRUE(rz40->Move(-300, 40));
    send(QStringLiteral("Q:"));
    QStringList lines = waitForLines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("      -300,        40,K,K,R"));
    EXPECT_EQ(rz40->COMObj()->RThreshold(), 1);

    // The RZ-80's own reads are its own again: its reply no longer reaches the box.
    qint32 p1 = 1, p2 = 1;
    ASSERT_TRUE(rz80->GetPosition(p1, p2));
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(received().count(QLatin1Char('\n')), 2);

    // A port whose events are still on is shown too, whichever device is chosen.
    rz80->SendCommand(QStringLiteral("Q:"));
    lines = waitForLines(3);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("         0,         0,K,K,R"));
}

TEST_F(TerminalWindow, Closing_switchesEventsOffAndLeavesLaterRepliesInThePort) {
    CRZ80* rz80 = connectSimulated<CRZ80>(sim80, QStringLiteral("rz80"), 1);
    CRZ40* rz40 = connectSimulated<CRZ40>(sim40, QStringLiteral("rz40"), 2);
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        open(rz80);
        send(QStringLiteral("Q:"));
        ASSERT_EQ(waitForLines(2).size(), 2);
        rz40->SendCommand(QStringLiteral("!:")); // the other port's events on as well
        ASSERT_EQ(waitForLines(3).size(), 3);
        const QString shown = received();
        switch (how) {
        case 0:
            window->cmdExit()->click();
            break;
        case 1:
            window->close();
            break;
        default:
            window.reset();
            break; // deleted while open
        }
        if (window) {
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->mobjDevice, nullptr);
        }
        EXPECT_EQ(rz80->COMObj()->RThreshold(), 0);
        EXPECT_EQ(rz40->COMObj()->RThreshold(), 0);

        // A reply that comes later waits in the port for the controller's own read.
        CComPort* port = rz80->COMObj();
        ModMsComm::SendText(port, QStringLiteral("Q:\r\n"));
        ASSERT_TRUE(waitFor([&] { return port->InBufferCount() >= 29; }));
        QApplication::processEvents();
        EXPECT_EQ(port->TakeInput().size(), 29);
        if (window) {
            EXPECT_EQ(received(), shown);
        }
        // And the controller goes on as before.
        qint32 p1 = 1, p2 = 1;
        EXPECT_TRUE(rz80->GetPosition(p1, p2));
        EXPECT_EQ(p1, 0);
    }
}

TEST_F(TerminalWindow, DeviceNotReady_isNotOfferedNorPreselected) {
    auto* ready = add(std::make_unique<CTestController>(), 1);
    auto* idle = add(std::make_unique<CTestController>(), 3);
    ready->SetName(QStringLiteral("接続済み"));
    QVariant message;
    ASSERT_TRUE(ready->ConnectTest(message));
    ASSERT_FALSE(idle->Enabled());
    open(idle);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("接続済み - COM1")});
    EXPECT_EQ(window->cmbDeviceName()->currentIndex(), -1);
    EXPECT_EQ(received(), QString());
    EXPECT_TRUE(desktop.errorReports.isEmpty());

    // Nothing preset: nothing chosen, and Enter sends nowhere.
    window.reset();
    open(nullptr);
    EXPECT_EQ(window->cmbDeviceName()->currentIndex(), -1);
    EXPECT_EQ(window->mobjDevice, nullptr);
    send(QStringLiteral("Q:"));
    EXPECT_EQ(received(), QString());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(TerminalWindow, ReceiveBox_appendsPiecesAndStartsEverySendOnANewLine) {
    auto* device = add(std::make_unique<CTestController>(), 1);
    QVariant message;
    ASSERT_TRUE(device->ConnectTest(message));
    auto* port = new ScriptedComPort(0);
    gComPorts->ReplacePort(0, port);
    port->Open(CComPort::Settings{});
    open(device);

    struct Step {
        const char* arrives; // bytes from the line, or null
        const char* typed;   // a send, or null
        const char* box;     // the receive box afterwards
    };
    const Step steps[] = {
        {"AB", nullptr, "AB"},
        {nullptr, "x", "AB\n"},                  // a send after a partial line begins a new one
        {nullptr, "y", "AB\n"},                  // at a line start it adds nothing
        {"CD\r\n", nullptr, "AB\nCD\n"},
        {"EF\r", nullptr, "AB\nCD\nEF\n"},       // a CR ends the line ...
        {"\nGH", nullptr, "AB\nCD\nEF\nGH"},     // ... and the LF after it is the same line end
        {"I\rJ\nK", nullptr, "AB\nCD\nEF\nGHI\nJ\nK"},
        {"\x82\xa0\x83\x41", nullptr, "AB\nCD\nEF\nGHI\nJ\nKあア"}, // CP932 from the wire
        {nullptr, "", "AB\nCD\nEF\nGHI\nJ\nKあア"}, // Enter on an empty box sends nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.box);
        if (s.arrives) {
            port->arrive(QByteArray(s.arrives));
            emit port->commEvent(0, 2);
        }
        if (s.typed) send(QString::fromUtf8(s.typed));
        EXPECT_EQ(received(), QString::fromUtf8(s.box));
        EXPECT_EQ(port->InBufferCount(), 0);
    }
    // Esc is not a way out of this window.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window->txtSendData(), &esc);
    EXPECT_TRUE(window->isVisible());

    // What arrives goes in at the caret, after the selected text.
    QTextCursor c = window->txtReceiveData()->textCursor();
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    window->txtReceiveData()->setTextCursor(c);
    port->arrive("--");
    emit port->commEvent(0, 2);
    EXPECT_TRUE(received().startsWith(QStringLiteral("AB--\nCD"))) << received().toStdString();

    // An event with nothing waiting, or from a closed port, changes nothing.
    const QString before = received();
    emit port->commEvent(0, 2);
    port->arrive("ZZ");
    port->Close();
    emit port->commEvent(0, 2);
    EXPECT_EQ(received(), before);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A reply that comes in pieces: what arrives while the receive event waits is read with the
// first piece, in the same event.
TEST_F(TerminalWindow, ReplyInPieces_theRestArrivingDuringTheWaitIsShownWithTheFirst) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto* device = add(std::make_unique<CTestController>(), 1);
    QVariant message;
    ASSERT_TRUE(device->ConnectTest(message));
    gComPorts->SetOverridePath(0, pty.slavePath());
    CComPort* port = gComPorts->Port(0);
    port->Open(CComPort::Settings{});
    port->SetRThreshold(1);

    // The rest of the reply reaches the port during the event's wait.
    class LineDuringWait : public ScriptedDesktop {
    public:
        explicit LineDuringWait(const PtyPair& line) : mLine(line) {}
        QByteArray rest;
        int waits = 0;
        void sleep(int) override {
            ++waits;
            if (rest.isEmpty()) return;
            mLine.write(rest);
            EXPECT_TRUE(mLine.waitForSlaveInput(rest.size()));
            rest.clear();
        }

    private:
        const PtyPair& mLine;
    } line(pty);
    line.rest = "       -30,K,K,R\r\n";

    open(device);
    pty.write("      +120,");
    const QString whole = QStringLiteral("      +120,       -30,K,K,R\n");
    ASSERT_TRUE(waitFor([&] { return received() == whole; })) << received().toStdString();
    EXPECT_EQ(line.waits, 1) << "the rest came in an event of its own";
    EXPECT_EQ(port->InBufferCount(), 0);
    EXPECT_TRUE(line.errorReports.isEmpty());
}

} // namespace

// Up and Down in the send box bring back what was sent, newest first; Down past the newest gives
// back what was being typed. A send that could not go out (port closed) is not echoed.
TEST_F(TerminalWindow, SendBox_upAndDownRecallEarlierCommands_andOnlyWhatWentOutIsEchoed) {
    CRZ80* rz80 = connectSimulated<CRZ80>(sim80, QStringLiteral("rz80"), 1);
    open(rz80);
    QLineEdit* box = window->txtSendData();
    auto key = [box](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        return box->text();
    };
    EXPECT_EQ(key(Qt::Key_Up), QString()) << "nothing sent yet";
    send(QStringLiteral("q:"));
    ASSERT_EQ(waitForLines(2).size(), 2);
    send(QStringLiteral("!:"));
    ASSERT_EQ(waitForLines(4).size(), 4);
    send(QStringLiteral("!:")); // the same again is kept once
    ASSERT_EQ(waitForLines(6).size(), 6);

    type(box, QStringLiteral("i"));
    EXPECT_EQ(key(Qt::Key_Up), QStringLiteral("!:"));
    EXPECT_EQ(key(Qt::Key_Up), QStringLiteral("q:")) << "as typed; the echo shows it as sent";
    EXPECT_EQ(key(Qt::Key_Up), QStringLiteral("q:")) << "the oldest stays";
    EXPECT_EQ(key(Qt::Key_Down), QStringLiteral("!:"));
    EXPECT_EQ(key(Qt::Key_Down), QStringLiteral("i")) << "back to the line being typed";
    EXPECT_EQ(key(Qt::Key_Down), QStringLiteral("i"));

    // A recalled command goes out as typed.
    box->clear();
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    pressEnter(box);
    QStringList lines = waitForLines(8);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[6], QStringLiteral("> Q:"));
    EXPECT_TRUE(kPositionReply.match(lines[7]).hasMatch()) << lines[7].toStdString();

    // The line went away: nothing went out, so nothing is echoed as sent.
    rz80->COMObj()->Close();
    send(QStringLiteral("Q:"));
    QApplication::processEvents();
    EXPECT_EQ(received().count(QStringLiteral("> ")), 4) << received().toStdString();
    EXPECT_EQ(key(Qt::Key_Up), QStringLiteral("Q:")) << "still kept for sending again";
}
