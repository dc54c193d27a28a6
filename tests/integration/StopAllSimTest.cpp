// The operator's stop of everything, the axis state markers and the go-to of the stage remote
// window, on controllers played by trelvo-sim (serial, through the real serial layer) and the
// simulated USB unit: the stop-all key ends a jog, a block move, a home return and a go-to while
// they run (the simulator's traffic log shows the stop; the action ends as a cancel does), the
// markers follow what the controller reports, and a go-to reaches its target exactly or refuses
// what it cannot reach.
#include "ScriptedDesktop.h"
#include "StageRemoteOnSimulator.h"
#include "WaitFor.h"
#include "WidgetInput.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "motion/AxisStateMarker.h"
#include "motion/CControlAxis.h"
#include "motion/StopAll.h"
#include "motion/frmSTRemote.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// The desktop of these tests: boxes from the script, and a millisecond tick that moves only when
// the test moves it, so that "within a second" never depends on how fast the machine is.
class ClockDesktop : public ScriptedDesktop {
public:
    quint32 tickCount() override { return tick; }
    quint32 tick = 100000;
};

class StopAllOnSimulator : public StageRemoteOnSimulator<ClockDesktop> {
protected:
    QStringList extraSimArgs() const override { return {QStringLiteral("--log"), logPath()}; }
    void SetUp() override {
        StageRemoteOnSimulator::SetUp();
        if (HasFatalFailure()) return;
        StopAll::ResetRule();
        gCancelRequested = false;
        reopen();
    }
    void TearDown() override {
        StageRemoteOnSimulator::TearDown();
        gCancelRequested = false;
        StopAll::ResetRule();
    }

    QString logPath() const { return dir.filePath(QStringLiteral("sim.log")); }
    bool serial() const { return model != QLatin1String("rz60"); }
    // The commands the simulator received so far, in order.
    QStringList commands() const {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList list;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int at = line.indexOf(" < ");
            if (at > 0) list << QString::fromLatin1(line.mid(at + 3));
        }
        return list;
    }
    // The commands after the last `head`.
    QStringList commandsAfterLast(const QString& head) const {
        const QStringList all = commands();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].startsWith(head)) return all.mid(i + 1);
        return {};
    }

    // The controller reports every axis at rest.
    bool atRest() const {
        return waitFor([this] { return !st->IsBusy(); }, 15000);
    }
    void pressStopKey(Qt::KeyboardModifiers mods = Qt::NoModifier) {
        sendKey(window.get(), QEvent::KeyPress, Qt::Key_Pause, mods);
        sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Pause, mods);
    }
};

// ---- stop-all ----

TEST_P(StopAllOnSimulator, TheStopKey_endsAJogABlockMoveAHomeReturnAndAGoTo_whileTheyRun) {
    // Runs `step` at every turn of the event loop inside the window's blocking action.
    QTimer inside;
    inside.setInterval(0);
    std::function<bool()> step;
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (!step) return;
        const std::function<bool()> current = step;
        if (current()) {
            step = nullptr;
            inside.stop();
        }
    });
    auto stopOnceMoving = [&](std::function<bool(qint32)> far) {
        step = [this, far] {
            if (window->Input().BlockingDepth() == 0 || !far(position(1))) return false;
            pressStopKey();
            return true;
        };
        inside.start();
    };

    struct Action {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> run; // returns once the action has ended
        std::function<bool(qint32)> stoppedShort;
    };
    const Action actions[] = {
        {"a key jog (the key still held)", [] {},
         [&] {
             sendKey(window.get(), QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
             ASSERT_TRUE(waitFor([this] { return position(1) > 2000; }));
             // Only the press: a key let go would end the jog by itself.
             sendKey(window.get(), QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier);
             EXPECT_TRUE(atRest()) << "the jog runs on although its key is still down";
             EXPECT_TRUE(window->Input().IsHeld()) << "stopped by the stop-all, not by a release";
             sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Pause, Qt::NoModifier);
             sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
         },
         [](qint32 p) { return p > 2000 && p < 9000000; }},
        {"a block move from its button", [this] { st->Axes(1)->SetBlockMoveSize(400000); },
         [&] {
             stopOnceMoving([](qint32 p) { return p > 2000; });
             click(child(QStringLiteral("cmdBlockMove_1")));
         },
         [](qint32 p) { return p > 2000 && p < 400000; }},
        {"a home return by its key", [this] { ASSERT_TRUE(st->Move(400000, 0)); },
         [&] {
             stopOnceMoving([](qint32 p) { return p < 398000; });
             sendKey(window.get(), QEvent::KeyPress, Qt::Key_H, Qt::ShiftModifier);
             sendKey(window.get(), QEvent::KeyRelease, Qt::Key_H, Qt::ShiftModifier);
         },
         [](qint32 p) { return p > 0 && p < 398000; }},
        {"a go-to from its box", [] {},
         [&] {
             child<QLineEdit>(QStringLiteral("txtTarget_0"))->setText(QStringLiteral("400000"));
             stopOnceMoving([](qint32 p) { return p > 2000; });
             click(child(QStringLiteral("cmdMoveTo_0")));
         },
         [](qint32 p) { return p > 2000 && p < 400000; }},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        ASSERT_TRUE(st->MoveA(0, 0));
        a.prepare();
        reopen();
        gCancelRequested = false;
        desktop.tick += 5000; // each action's stop is a first press
        const quint64 stopsBefore = StopAll::Count();
        a.run();
        inside.stop();
        step = nullptr;
        EXPECT_EQ(StopAll::Count(), stopsBefore + 1);
        EXPECT_EQ(window->Input().BlockingDepth(), 0) << "the action ended";
        EXPECT_TRUE(gCancelRequested) << "a run around it ends as a cancel";
        ASSERT_TRUE(atRest());
        const qint32 stopped = position(1);
        EXPECT_TRUE(a.stoppedShort(stopped)) << stopped;
        EXPECT_EQ(position(1), stopped) << "still where it stopped";
        if (serial()) {
            // The decelerating stop of both axes went out, and nothing drove after it.
            EXPECT_TRUE(waitFor([this] { return commands().contains(QStringLiteral("L:W")); }));
            for (const QString& c : commandsAfterLast(QStringLiteral("L:W")))
                EXPECT_FALSE(c.startsWith(QLatin1String("G:")) || c.startsWith(QLatin1String("H:")))
                    << c.toStdString();
        }
        // The markers come to rest with the axis.
        EXPECT_TRUE(waitFor([this] { return !window->Marker(0)->Moving() && !window->Settling(); }));
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
        EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    }
}

TEST_P(StopAllOnSimulator, ASecondPressWithinASecond_orShift_isAnEmergencyStop) {
    if (!serial()) GTEST_SKIP() << "the wire text is the serial controllers'";
    struct Case {
        const char* what;
        std::function<void()> presses;
        QStringList stops;
    };
    const Case cases[] = {
        {"two presses 999 ms apart",
         [&] {
             pressStopKey();
             desktop.tick += 999;
             pressStopKey();
         },
         {QStringLiteral("L:W"), QStringLiteral("L:E")}},
        {"two presses a second apart",
         [&] {
             pressStopKey();
             desktop.tick += 1000;
             pressStopKey();
         },
         {QStringLiteral("L:W"), QStringLiteral("L:W")}},
        {"Shift+Pause", [&] { pressStopKey(Qt::ShiftModifier); }, {QStringLiteral("L:E")}},
        {"the button with Shift",
         [&] {
             QPushButton* b = child(QStringLiteral("cmdStopAll"));
             EXPECT_EQ(b->text(), QStringLiteral("全軸停止"));
             EXPECT_TRUE(b->toolTip().contains(QStringLiteral("Pause"))) << b->toolTip().toStdString();
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(b->rect().center()),
                               b->mapToGlobal(QPointF(b->rect().center())), Qt::LeftButton, Qt::LeftButton,
                               Qt::ShiftModifier);
             QApplication::sendEvent(b, &press);
             QMouseEvent release(QEvent::MouseButtonRelease, QPointF(b->rect().center()),
                                 b->mapToGlobal(QPointF(b->rect().center())), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier);
             QApplication::sendEvent(b, &release);
         },
         {QStringLiteral("L:E")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(st->MoveA(0, 0));
        reopen();
        desktop.tick += 5000;
        sendKey(window.get(), QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([this] { return position(1) < -2000; }));
        const qsizetype before = commands().size();
        c.presses();
        sendKey(window.get(), QEvent::KeyRelease, Qt::Key_W, Qt::ShiftModifier);
        ASSERT_TRUE(atRest());
        ASSERT_TRUE(waitFor([&] { return commands().size() > before; }));
        QStringList stops;
        for (const QString& cmd : commands().mid(before))
            if (cmd.startsWith(QLatin1String("L:W")) || cmd.startsWith(QLatin1String("L:E"))) stops << cmd;
        // The release of the jog key sends the axis's own stop ("L:1") afterwards: not counted.
        EXPECT_EQ(stops, c.stops);
    }
}

// ---- markers ----

TEST_P(StopAllOnSimulator, Markers_showMovingWhileAJogRuns_andHomedAfterAHomeReturn) {
    AxisStateMarker* x = window->Marker(0);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->Known());
    EXPECT_FALSE(x->Moving());
    EXPECT_FALSE(x->Homed()) << "no home return since the connection";

    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([x] { return x->Moving(); })) << x->toolTip().toStdString();
    EXPECT_FALSE(window->Marker(1)->Moving()) << "the other axis stands";
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_FALSE(x->Moving());

    click(child(QStringLiteral("cmdReturnH_0")));
    EXPECT_EQ(position(1), 0);
    EXPECT_TRUE(x->Homed());
    EXPECT_FALSE(x->Moving());
    EXPECT_FALSE(window->Marker(1)->Homed()) << "only the first axis went home";

    // Still homed after a move; a reset of the count forgets it.
    st->Axes(1)->SetBlockMoveSize(500);
    click(child(QStringLiteral("cmdBlockMove_1")));
    EXPECT_TRUE(x->Homed());
    click(child(QStringLiteral("cmdReset_0")));
    EXPECT_FALSE(x->Homed());
    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
}

// ---- go-to ----

TEST_P(StopAllOnSimulator, GoTo_reachesTheTargetExactly_andRefusesWhatNoPulseCountReaches) {
    IAxis* ax = st->Axes(1);
    ax->SetStepPerPulse(0.002);
    ax->SetUnit(QStringLiteral("mm"));
    reopen();
    auto* box = child<QLineEdit>(QStringLiteral("txtTarget_0"));
    auto* label = child<QLabel>(QStringLiteral("lblPosition_0"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblTargetUnit_0"))->text(), QStringLiteral("mm"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblBlockUnit_0"))->text(), QStringLiteral("mm"));

    box->setFocus();
    box->setText(QStringLiteral("1.234"));
    click(child(QStringLiteral("cmdMoveTo_0"))); // returns when the axis is there
    EXPECT_EQ(position(1), 617);
    EXPECT_EQ(label->text(), QStringLiteral("1.234"));
    EXPECT_EQ(position(2), 0);

    // Enter in the box does the same.
    box->setFocus();
    box->setText(QStringLiteral("-0.5"));
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(position(1), -250);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();

    struct Refused {
        const char* text;
        const char* message; // a part of the warning
        const char* after;   // what the box holds afterwards
    };
    const Refused refused[] = {
        {"1.2345", "最も近い移動できる位置は 1.234mm です。", "1.234"},
        {"0.001", "最も近い移動できる位置は 0mm です。", "0"},
        {"abc", "目標位置には数字を入力してください。", "abc"},
        {"", "目標位置には数字を入力してください。", ""},
        {"1e12", "範囲", "1e12"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        desktop.boxes.clear();
        box->setFocus();
        box->setText(QString::fromUtf8(r.text));
        const QStringList before = commands();
        click(child(QStringLiteral("cmdMoveTo_0")));
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_TRUE(desktop.boxes[0].text.contains(QString::fromUtf8(r.message)))
            << desktop.boxes[0].text.toStdString();
        EXPECT_EQ(desktop.boxes[0].icon, IDesktop::Icon::Warning);
        EXPECT_EQ(box->text(), QString::fromUtf8(r.after));
        EXPECT_EQ(position(1), -250) << "nothing moved";
        if (serial()) {
            for (const QString& c : commands().mid(before.size()))
                EXPECT_FALSE(c.startsWith(QLatin1String("A:")) || c.startsWith(QLatin1String("G:")))
                    << c.toStdString();
        }
    }
    // The axis's own stop button ends a go-to too (the other axis and the stop count stay).
    {
        const quint64 stops = StopAll::Count();
        QTimer inside;
        inside.setInterval(0);
        bool stopped = false;
        QObject::connect(&inside, &QTimer::timeout, [&] {
            if (window->Input().BlockingDepth() == 0 || position(1) < 2000) return;
            inside.stop();
            click(child(QStringLiteral("cmdStop_0"))); // returns when the axis has stopped
            stopped = true;
        });
        box->setFocus();
        box->setText(QStringLiteral("800"));
        inside.start();
        click(child(QStringLiteral("cmdMoveTo_0")));
        inside.stop();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(window->Input().BlockingDepth(), 0);
        EXPECT_FALSE(st->IsBusy());
        EXPECT_GT(position(1), 2000);
        EXPECT_LT(position(1), 400000) << "stopped short of 800 mm";
        EXPECT_EQ(StopAll::Count(), stops);
        ASSERT_TRUE(st->MoveA(-250, 0));
    }

    // The offered value goes with Enter.
    desktop.boxes.clear();
    box->setFocus();
    box->setText(QStringLiteral("1.2345"));
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(box->text(), QStringLiteral("1.234"));
    box->setFocus();
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(position(1), 617);
    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
}

// A picture of the window for a look by eye (TRELVO_SCREENSHOT_DIR): markers, axis labels, units,
// go-to boxes, the key map and the stop button.
TEST_P(StopAllOnSimulator, Window_showsLabelsUnitsTooltipsAndTheKeyMap) {
    IAxis* ax = st->Axes(1);
    ax->SetStepPerPulse(0.001);
    ax->SetUnit(QStringLiteral("mm"));
    reopen();
    click(child(QStringLiteral("cmdReturnH_0")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblAxis_0"))->text(), QStringLiteral("X"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblAxis_1"))->text(), QStringLiteral("Y"));
    // Read as the operator reads it: without the joiners and no-break spaces that keep an entry
    // on one line.
    QString keys = child<QLabel>(QStringLiteral("lblKeyMap"))->text();
    keys.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
    for (const char* part : {"Shift: X", "Ctrl: Y", "Q/W", "K/L", "H: 原点復帰", "Pause"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(part))) << part;
    // Every panel button names its key; with the default drive options the right jog buttons
    // of the first axis drive "+", which Q and F1..F4 drive too.
    EXPECT_TRUE(child(QStringLiteral("cmdMoveB_0"))->toolTip().contains(QStringLiteral("Shift+F4")))
        << child(QStringLiteral("cmdMoveB_0"))->toolTip().toStdString();
    EXPECT_TRUE(child(QStringLiteral("cmdMoveF_3"))->toolTip().contains(QStringLiteral("Shift+F8")))
        << child(QStringLiteral("cmdMoveF_3"))->toolTip().toStdString();
    EXPECT_TRUE(child(QStringLiteral("cmdBlockMove_1"))->toolTip().contains(QStringLiteral("Shift+K")));
    EXPECT_TRUE(child(QStringLiteral("cmdReturnH_1"))->toolTip().contains(QStringLiteral("Ctrl+H")));
    EXPECT_TRUE(child(QStringLiteral("cmdReset_1"))->toolTip().contains(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(child(QStringLiteral("cmdReturnR_0"))->toolTip().contains(QStringLiteral("Shift+R")));
    EXPECT_FALSE(child(QStringLiteral("cmdStop_0"))->toolTip().isEmpty());
    child<QLineEdit>(QStringLiteral("txtTarget_0"))->setText(QStringLiteral("12.5"));
    // Nothing clipped: every label is as wide as its text needs.
    for (QLabel* l : window->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
        EXPECT_GE(l->width(), l->minimumSizeHint().width()) << l->objectName().toStdString();
    }
    const QString shots = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        window->grab().save(QDir(shots).filePath(QStringLiteral("remote-window-%1.png").arg(model)));
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, StopAllOnSimulator, ::testing::Values("rz80", "rz40", "rz60"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
