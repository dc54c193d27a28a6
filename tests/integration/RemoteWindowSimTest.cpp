// The stage remote window driving controllers played by trelvo-sim, through the real serial
// layer: a held jog moves the axis until it is released and the position display follows it; a
// block move moves exactly the block size; the home returns end at zero.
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
#include "motion/frmSTRemote.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The number a position label shows; NaN while it shows none.
double shown(const QLabel* label) {
    double v = 0;
    return VbConvert::ParseNumber(label->text(), &v) ? v : std::numeric_limits<double>::quiet_NaN();
}

class RemoteWindowOnSimulator : public StageRemoteOnSimulator<> {
protected:
    void SetUp() override {
        StageRemoteOnSimulator::SetUp();
        if (HasFatalFailure()) return;
        reopen();
    }
};

TEST_P(RemoteWindowOnSimulator, AHeldJog_movesTheAxisUntilItIsReleased_andTheDisplayFollows) {
    const qint32 start = position(1);
    auto* label = child<QLabel>(QStringLiteral("lblPosition_0"));
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier); // first axis, "+" by default

    // While the key is held the display keeps moving.
    ASSERT_TRUE(waitFor([&] { return shown(label) > start + 100; })) << label->text().toStdString();
    const double seen = shown(label);
    ASSERT_TRUE(waitFor([&] { return shown(label) > seen + 100; }))
        << "the display stopped following the jog";
    EXPECT_TRUE(st->IsBusy());

    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
    // The release stops the axis and waits for it.
    EXPECT_FALSE(st->IsBusy());
    const qint32 stopped = position(1);
    EXPECT_GT(stopped, start + 200);
    EXPECT_LT(stopped, start + 9999999);
    EXPECT_EQ(shown(label), stopped);
    EXPECT_EQ(position(2), 0) << "the other axis stayed";
    EXPECT_EQ(position(1), stopped) << "still where it stopped";
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_P(RemoteWindowOnSimulator, AButtonJog_endsWhenTheWindowLosesTheActivation) {
    QWidget other;
    other.resize(80, 80);
    QPushButton* right = child(QStringLiteral("cmdMoveB_0"));
    const QPointF pos(right->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, pos, right->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(right, &press);
    ASSERT_TRUE(waitFor([&] { return position(1) > 100; }));

    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitFor([&] { return !st->IsBusy(); })) << "the axis runs on";
    const qint32 stopped = position(1);

    // The release that comes late changes nothing.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, right->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(right, &release);
    EXPECT_FALSE(st->IsBusy());
    EXPECT_EQ(position(1), stopped);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_P(RemoteWindowOnSimulator, ABlockMove_movesExactlyTheBlockSize_inEitherDirection) {
    auto* box = child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"));
    box->setFocus();
    box->setText(QStringLiteral("250"));
    const qint32 start = position(1);

    click(child(QStringLiteral("cmdBlockMove_1"))); // right: "+" by default; returns when done
    EXPECT_EQ(st->Axes(1)->BlockMoveSize(), 250);
    EXPECT_EQ(position(1), start + 250);
    EXPECT_EQ(shown(child<QLabel>(QStringLiteral("lblPosition_0"))), start + 250);

    click(child(QStringLiteral("cmdBlockMove_0")));
    EXPECT_EQ(position(1), start);

    // The second axis by key: Ctrl+K moves it forward by its own block size.
    st->Axes(2)->SetBlockMoveSize(123);
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(position(2), 123);
    EXPECT_EQ(position(1), start);
    EXPECT_FALSE(st->IsBusy());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_P(RemoteWindowOnSimulator, HomeReturns_endAtZero) {
    ASSERT_TRUE(st->Move(1500, -800));
    ASSERT_EQ(position(1), 1500);

    click(child(QStringLiteral("cmdReturnH_0")));
    EXPECT_EQ(position(1), 0);
    EXPECT_EQ(position(2), -800) << "one axis only";
    EXPECT_EQ(shown(child<QLabel>(QStringLiteral("lblPosition_0"))), 0);

    ASSERT_TRUE(st->Move(700, 0));
    click(child(QStringLiteral("cmdReturnHAll")));
    EXPECT_EQ(position(1), 0);
    EXPECT_EQ(position(2), 0);
    EXPECT_EQ(shown(child<QLabel>(QStringLiteral("lblPosition_1"))), 0);

    // And by key: Ctrl+H homes the second axis.
    ASSERT_TRUE(st->Move(0, 400));
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier);
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(position(2), 0);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// Sequences of presses, releases, focus and activation changes, closing and the end of blocking
// actions, in the orders that once left a jog running: each must end with every axis stopped, as
// the controller itself tells.
TEST_P(RemoteWindowOnSimulator, HandDrivingSequences_leaveEveryAxisStopped) {
    QWidget other;
    other.resize(80, 80);
    // Runs `step` at every turn of the event loop inside the window's blocking action, until it
    // answers true.
    QTimer inside;
    inside.setInterval(0); // at every turn: the first turn inside the wait already sees it
    std::function<bool()> step;
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (!window || window->Input().BlockingDepth() == 0 || !step) return;
        const std::function<bool()> current = step; // a step may put the next one in its place
        if (current()) inside.stop();
    });
    auto key = [this](QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
        sendKey(window.get(), type, k, mods);
    };
    auto mouse = [](QWidget* w, QEvent::Type type) {
        const QPointF pos(w->rect().center());
        QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    auto jogging = [this] { return waitFor([this] { return position(1) > 200; }); };
    // A jog key pressed and let go once the blocking action's motion has ended, before its wait
    // has seen that.
    int latePresses = 0;
    auto jogKeyAfterTheMotion = [&] {
        if (st->IsBusy()) return false;
        ++latePresses;
        key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
        key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
        return true;
    };

    struct Sequence {
        const char* what;
        std::function<void()> run;
        qint32 expected = -1; // the first axis's position afterwards, where it is known
        int latePresses = 0;  // jog presses inside the wait once its motion had ended
    };
    const Sequence sequences[] = {
        {"Shift+K, K let go, Shift+Q after the block move ended",
         [&] {
             step = [&] {
                 step = nullptr;
                 key(QEvent::KeyRelease, Qt::Key_K, Qt::ShiftModifier);
                 // Still inside the move's wait, which cannot look again before this returns.
                 EXPECT_TRUE(waitFor([this] { return !st->IsBusy(); }));
                 return jogKeyAfterTheMotion();
             };
             inside.start();
             key(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier);
         },
         3000, 1},
        {"Shift+K, the stop button, Shift+Q after the stop",
         [&] {
             st->Axes(1)->SetBlockMoveSize(5000000);
             step = [&] {
                 if (position(1) < 100) return false;
                 step = nullptr; // once: the stop's own wait turns the loop again
                 key(QEvent::KeyRelease, Qt::Key_K, Qt::ShiftModifier);
                 click(child(QStringLiteral("cmdStop_0"))); // returns when the axis has stopped
                 return jogKeyAfterTheMotion();
             };
             inside.start();
             key(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier);
         },
         -1, 1},
        {"Shift+H, the stop button, Shift+Q after the stop",
         [&] {
             ASSERT_TRUE(st->Move(4000000, 0));
             step = [&] {
                 step = nullptr;
                 key(QEvent::KeyRelease, Qt::Key_H, Qt::ShiftModifier);
                 click(child(QStringLiteral("cmdStop_0"))); // returns when the axis has stopped
                 return jogKeyAfterTheMotion();
             };
             inside.start();
             key(QEvent::KeyPress, Qt::Key_H, Qt::ShiftModifier);
         },
         -1, 1},
        {"block button, a jog button pressed and let go after the move ended",
         [&] {
             step = [&] {
                 step = nullptr;
                 EXPECT_TRUE(waitFor([this] { return !st->IsBusy(); }));
                 ++latePresses;
                 mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonPress);
                 mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonRelease);
                 return true;
             };
             inside.start();
             click(child(QStringLiteral("cmdBlockMove_1")));
         },
         3000, 1},
        {"key jog, the focus moves to a box, then the release",
         [&] {
             key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
             ASSERT_TRUE(jogging());
             child<QLineEdit>(QStringLiteral("txtBlockMoveSize_1"))->setFocus();
             key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
         }},
        {"button jog, another window activated, then the release",
         [&] {
             mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonPress);
             ASSERT_TRUE(jogging());
             other.show();
             other.activateWindow();
             QApplication::setActiveWindow(&other);
             mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonRelease);
         }},
        {"key jog, its release goes to another window",
         [&] {
             key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
             ASSERT_TRUE(jogging());
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
             QApplication::sendEvent(&other, &release);
         }},
        {"button jog, its release goes to another window",
         [&] {
             mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonPress);
             ASSERT_TRUE(jogging());
             mouse(&other, QEvent::MouseButtonRelease);
         }},
        {"key jog, the close box",
         [&] {
             key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
             ASSERT_TRUE(jogging());
             EXPECT_TRUE(window->close());
         }},
        {"button jog, Esc: the stop of every axis, and the window stays",
         [&] {
             mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonPress);
             ASSERT_TRUE(jogging());
             key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             EXPECT_TRUE(window->isVisible());
             EXPECT_TRUE(waitFor([this] { return !st->IsBusy(); }, 10000)) << "the jog runs on";
             mouse(child(QStringLiteral("cmdMoveB_0")), QEvent::MouseButtonRelease);
             gCancelRequested = false;
         }},
        {"key jog, the window deleted",
         [&] {
             key(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier);
             ASSERT_TRUE(waitFor([this] { return position(1) < -200; }));
             window.reset();
         }},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(st->MoveA(0, 0));
        st->Axes(1)->SetBlockMoveSize(3000);
        reopen();
        step = nullptr;
        latePresses = 0;
        s.run();
        EXPECT_EQ(latePresses, s.latePresses);
        inside.stop();
        other.hide();
        EXPECT_TRUE(waitFor([this] { return !st->IsBusy(); }, 10000)) << "an axis runs on";
        const qint32 stopped = position(1);
        if (s.expected >= 0) {
            EXPECT_EQ(stopped, s.expected);
        }
        EXPECT_FALSE(st->IsBusy());
        EXPECT_EQ(position(1), stopped) << "still where it stopped";
        EXPECT_EQ(position(2), 0);
        if (window) {
            EXPECT_EQ(window->Input().BlockingDepth(), 0);
        }
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothSerialControllers, RemoteWindowOnSimulator, ::testing::Values("rz80", "rz40"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The RZ-60 through its driver library on the simulated unit: the same hand-driving behaviour.
INSTANTIATE_TEST_SUITE_P(UsbController, RemoteWindowOnSimulator, ::testing::Values("rz60"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
