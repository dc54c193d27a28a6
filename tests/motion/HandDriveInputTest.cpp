// The shared hand-driving input against an RZ-80 on a scripted line, for the orderings that need
// an exact moment inside a wait: a press that arrives after a blocking action's motion ended but
// before its wait has seen it, a press during the stop of a jog, a release from the other source,
// the refresh tick that finds the press gone, closing while an axis moves or cannot be asked,
// and the input dropped in the middle of a blocking action.
#include "ScriptedComPort.h"
#include "ScriptedControllerLine.h"
#include "ScriptedDesktop.h"
#include "devices/IAxis.h"
#include "devices/rz80/CRZ80.h"
#include "motion/CControlAxis.h"
#include "motion/CHandDriveInput.h"
#include "motion/IControlAxisView.h"
#include "serial/CComPorts.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

using Source = CHandDriveInput::Source;
using Kind = CHandDriveInput::Kind;

class QuickDesktop : public ScriptedDesktop {
public:
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

class NoView : public IControlAxisView {
public:
    void ShowPositionText(int, const QString&) override {}
    void ShowUnitText(int, const QString&) override {}
    QString BlockSizeText(int) const override { return {}; }
    void ShowBlockSizeText(int, const QString&) override {}
    void SetWaitCursor(bool) override {}
};

std::string wire(const QStringList& texts) {
    QStringList shown;
    for (const QString& t : texts)
        shown << QString(t).remove(QStringLiteral("\r\n"));
    return shown.join(QStringLiteral(" | ")).toStdString();
}

bool sentJog(const QStringList& writes) {
    for (const QString& w : writes)
        if (w.contains(QLatin1String("P9999999"))) return true;
    return false;
}

class HandDriveInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = new ScriptedComPort(0);
        ports.ReplacePort(0, port);
        gComPorts = &ports;
        port->responder = [this](const QByteArray& w) {
            if (silent && w.startsWith("!:")) return QByteArray();
            return line(w);
        };
        rz = std::make_unique<CRZ80>();
        rz->SetKey(QStringLiteral("Dev1"));
        ASSERT_TRUE(rz->ConnectTest());
        rz->SetTimeOut(1);
        rz->Axes(1)->SetBlockMoveSize(30);
        rz->Axes(2)->SetBlockMoveSize(7);
        control = std::make_shared<CControlAxis>();
        control->Initiate(rz.get(), &timer, &view);
        input = std::make_unique<CHandDriveInput>();
        input->SetControl(control);
        input->SetPressProbe([this](Source s) { return s == Source::Key ? keyDown : buttonDown; });
        input->SetStatusSink([this](const QString& text) { statuses << text; });
        port->clearWrites();
    }
    void TearDown() override {
        input.reset();
        control.reset();
        rz.reset();
        gComPorts = nullptr;
    }
    QStringList writes() const { return port->writtenTexts(); }
    // Runs `what` in the wait of the motion under way, after its last busy reply: the motion has
    // ended on the controller, the wait has not seen it yet.
    void atTheEndOfTheMotion(std::function<void()> what) {
        line.duringMotion = [this, what] {
            if (line.remaining == 0) {
                QTimer::singleShot(0, what);
                line.duringMotion = nullptr; // drops this function: nothing of it is used after
            }
        };
    }

    QuickDesktop desktop;
    CComPorts ports;
    ScriptedComPort* port = nullptr;
    ScriptedControllerLine line;
    bool silent = false;
    std::unique_ptr<CRZ80> rz;
    QTimer timer;
    NoView view;
    std::shared_ptr<CControlAxis> control;
    std::unique_ptr<CHandDriveInput> input;
    bool keyDown = true, buttonDown = true;
    QStringList statuses;
};

// The fault this guards against: a key-started block move, its key let go, and a jog key pressed
// just after the motion ended but before the wait saw it: the wait then waited for that jog, whose
// release was swallowed as one during a blocking action, and the jog ran on.
TEST_F(HandDriveInputTest, NothingStartsInsideABlockingAction_evenOnceItsMotionHasEnded) {
    struct Action {
        const char* what;
        std::function<void()> start;
    };
    const Action actions[] = {
        {"K key",
         [this] { input->PressKey(Kind::Blocking, 0, [](CControlAxis& ca) { ca.BlockMove(0, "+"); }); }},
        {"H key", [this] { input->PressKey(Kind::Blocking, 1, [](CControlAxis& ca) { ca.ReturnH(1); }); }},
        {"block button", [this] { input->Click([](CControlAxis& ca) { ca.BlockMove(0, "-"); }); }},
        {"both-axes home button", [this] { input->Click([](CControlAxis& ca) { ca.ReturnHAll(); }); }},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        line.busyPolls = 4;
        port->clearWrites();
        QList<bool> accepted;
        atTheEndOfTheMotion([&] {
            input->Release(Source::Key);
            accepted << input->PressJog(Source::Key, 0, 0, QStringLiteral("+"));
            accepted << input->PressJog(Source::Button, 1, 3, QStringLiteral("-"));
            accepted << input->Click([](CControlAxis& ca) { ca.BlockMove(1, "+"); });
            accepted << input->PressKey(Kind::Blocking, 1, [](CControlAxis& ca) { ca.ReturnR(1); });
            input->Release(Source::Key);
            input->Release(Source::Button);
        });
        a.start(); // returns when the action has ended
        EXPECT_EQ(accepted, QList<bool>({false, false, false, false}));
        EXPECT_FALSE(sentJog(writes())) << wire(writes());
        EXPECT_FALSE(writes().contains(QStringLiteral("M:2+P7\r\n"))) << wire(writes());
        EXPECT_FALSE(line.moving());
        EXPECT_EQ(input->BlockingDepth(), 0);
        EXPECT_FALSE(timer.isActive());
        input->Release(Source::Key);
        EXPECT_FALSE(input->IsHeld());
        // Free again afterwards.
        EXPECT_TRUE(input->PressJog(Source::Key, 0, 0, QStringLiteral("+")));
        EXPECT_TRUE(line.moving());
        input->Release(Source::Key);
        EXPECT_FALSE(line.moving());
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(HandDriveInputTest, AStopThatEndsAKeyBlockMove_letsNoJogStartBeforeTheMoveReturns) {
    line.busyPolls = 1000;
    bool stopped = false, accepted = true;
    line.duringMotion = [&] {
        if (stopped) return;
        stopped = true;
        QTimer::singleShot(0, [&] {
            input->Release(Source::Key);
            input->Stop(0); // its wait sees the stop's end; the outer wait sees it next
            accepted = input->PressJog(Source::Key, 0, 1, QStringLiteral("+"));
            input->Release(Source::Key);
        });
    };
    input->PressKey(Kind::Blocking, 0, [](CControlAxis& ca) { ca.BlockMove(0, "+"); });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(writes().contains(QStringLiteral("L:1\r\n")));
    EXPECT_FALSE(sentJog(writes())) << wire(writes());
    EXPECT_FALSE(line.moving());
    EXPECT_EQ(input->BlockingDepth(), 0);
}

TEST_F(HandDriveInputTest, APressDuringTheStopOfAJog_startsNothing) {
    ASSERT_TRUE(input->PressJog(Source::Key, 0, 0, QStringLiteral("+")));
    port->clearWrites();
    bool accepted = true;
    // The stop waits while the axis slows down; a press arrives meanwhile.
    line.duringMotion = [&] {
        QTimer::singleShot(0, [&] { accepted = input->PressJog(Source::Key, 1, 0, QStringLiteral("+")); });
        line.duringMotion = nullptr; // drops this function: nothing of it is used after
    };
    input->Release(Source::Key);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(sentJog(writes())) << wire(writes());
    EXPECT_FALSE(line.moving());
    EXPECT_FALSE(input->IsHeld());
    EXPECT_FALSE(timer.isActive());
}

TEST_F(HandDriveInputTest, AJogEndsWithThePressThatStartedIt_notWithTheOtherSource) {
    struct Case {
        Source press, other;
    };
    for (const Case c : {Case{Source::Key, Source::Button}, Case{Source::Button, Source::Key}}) {
        SCOPED_TRACE(c.press == Source::Key ? "key" : "button");
        ASSERT_TRUE(input->PressJog(c.press, 1, 2, QStringLiteral("-")));
        EXPECT_TRUE(writes().contains(QStringLiteral("M:2-P9999999\r\n"))) << wire(writes());
        EXPECT_FALSE(input->PressJog(c.other, 0, 0, QStringLiteral("+"))) << "one press holds at a time";
        EXPECT_FALSE(input->Click([](CControlAxis& ca) { ca.BlockMove(0, "+"); }))
            << "its end would stop the jog's refresh";
        port->clearWrites();
        input->Release(c.other);
        EXPECT_TRUE(line.moving());
        EXPECT_TRUE(writes().isEmpty()) << wire(writes());
        input->Release(c.press);
        EXPECT_EQ(writes().count(QStringLiteral("L:2\r\n")), 1) << wire(writes());
        EXPECT_FALSE(line.moving());
        port->clearWrites();
    }
}

TEST_F(HandDriveInputTest, TheTick_endsAJogWhosePressIsNoLongerDown) {
    struct Case {
        Source source;
        bool* down;
    };
    for (const Case c : {Case{Source::Key, &keyDown}, Case{Source::Button, &buttonDown}}) {
        SCOPED_TRACE(c.source == Source::Key ? "key" : "button");
        *c.down = true;
        ASSERT_TRUE(input->PressJog(c.source, 0, 0, QStringLiteral("+")));
        port->clearWrites();
        input->Tick();
        EXPECT_TRUE(line.moving()) << "still held";
        EXPECT_TRUE(input->HoldIsJog());
        // The release went to another window: the input never saw it, the window's tracking did.
        *c.down = false;
        input->Tick();
        EXPECT_EQ(writes().count(QStringLiteral("L:1\r\n")), 1) << wire(writes());
        EXPECT_FALSE(line.moving());
        EXPECT_FALSE(input->IsHeld());
        EXPECT_FALSE(timer.isActive());
        *c.down = true;
    }
}

TEST_F(HandDriveInputTest, TheStopButton_alsoEndsAJogHeldOnTheOtherAxis) {
    ASSERT_TRUE(input->PressJog(Source::Key, 0, 0, QStringLiteral("+")));
    port->clearWrites();
    input->Stop(1);
    const QStringList w = writes();
    EXPECT_TRUE(w.contains(QStringLiteral("L:1\r\n"))) << wire(w);
    EXPECT_TRUE(w.contains(QStringLiteral("L:2\r\n"))) << wire(w);
    EXPECT_FALSE(line.moving());
    EXPECT_FALSE(input->IsHeld());
}

TEST_F(HandDriveInputTest, Closing_isRefusedWithTheReason_whichClearsOnceTheAxesStop) {
    struct Case {
        const char* what;
        std::function<void()> make;
        QString status;
    };
    const Case cases[] = {
        {"an axis moves", [this] { line.busy = true; }, CHandDriveInput::kMovingText},
        {"the controller does not answer", [this] { silent = true; }, CHandDriveInput::kUnknownStateText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        c.make();
        EXPECT_FALSE(input->RequestClose());
        EXPECT_EQ(input->StatusText(), c.status);
        EXPECT_EQ(statuses, QStringList{c.status});
        input->RefreshStatus();
        EXPECT_EQ(input->StatusText(), c.status) << "not stopped yet";
        line.busy = false;
        silent = false;
        input->RefreshStatus();
        EXPECT_EQ(input->StatusText(), QString());
        EXPECT_TRUE(input->RequestClose());
    }
    // The next action clears it too.
    line.busy = true;
    EXPECT_FALSE(input->RequestClose());
    line.busy = false;
    input->PressKey(Kind::Instant, 0, [](CControlAxis&) {});
    EXPECT_EQ(input->StatusText(), QString());
    input->Release(Source::Key);

    // A jog held when closing ends first, and the window may close.
    ASSERT_TRUE(input->PressJog(Source::Button, 1, 0, QStringLiteral("+")));
    EXPECT_TRUE(input->RequestClose());
    EXPECT_FALSE(line.moving());
    EXPECT_FALSE(input->IsHeld());

    // Inside a blocking action: refused, and cleared when it has ended.
    line.busyPolls = 4;
    bool refused = false;
    atTheEndOfTheMotion([&] { refused = !input->RequestClose(); });
    input->Click([](CControlAxis& ca) { ca.ReturnH(0); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(statuses.value(statuses.size() - 2), CHandDriveInput::kMovingText);
    EXPECT_EQ(input->StatusText(), QString());
}

TEST_F(HandDriveInputTest, DroppedInTheMiddleOfABlockingAction_theActionEndsSafely) {
    line.busyPolls = 4;
    atTheEndOfTheMotion([this] { input.reset(); });
    CHandDriveInput* raw = input.get();
    raw->PressKey(Kind::Blocking, 0, [](CControlAxis& ca) { ca.BlockMove(0, "+"); });
    EXPECT_EQ(input, nullptr);
    EXPECT_FALSE(line.moving());
    EXPECT_FALSE(timer.isActive());
}

} // namespace
