// The stage remote window and the drive options dialog, offscreen, on an RZ-80 and an RZ-40 whose
// lines are scripted: which axis each button and key drives, in which direction and at which
// speed; the blocking key actions that a key release must not stop; the jog that a lost release
// ends; closing; the block-size box; the drive options saved into the system settings; and the
// look of both windows.
#include "QtPrinters.h"
#include "ScriptedComPort.h"
#include "ScriptedControllerLine.h"
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IRS232CDevice.h"
#include "devices/IStageController.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "motion/CControlAxis.h"
#include "motion/frmOptionAxesDrive.h"
#include "motion/StopAll.h"
#include "motion/frmSTRemote.h"
#include "serial/CComPorts.h"
#include "ui/RegisterWindows.h"
#include "ui/main/MenuWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace {

// Skips the RZ-80 connection test's pause; motion waits keep their short pauses.
class QuickDesktop : public ScriptedDesktop {
public:
    // Pauses of 100 ms or more return at once; shorter ones still go to the scripted desktop, so
    // the wait loops of a motion keep pacing their polls.
    void sleep(int milliseconds) override {
        if (milliseconds < 100) ScriptedDesktop::sleep(milliseconds);
    }
};

// Makes the widget the active window, then waits until Qt reports it as active; the result is
// false if that never happens within waitFor's limit, and callers turn that into a failed
// expectation.
bool activate(QWidget* w) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return waitFor([w] { return QApplication::activeWindow() == w; });
}

// A key goes where the keyboard focus is, as a real one would.
void sendKey(QWidget* fallback, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
             const QString& text = {}, bool autoRepeat = false) {
    // The event is built on the stack and sent synchronously, so the handlers, and any wait loop
    // they run, have finished when this returns; the auto-repeat flag lets callers imitate the
    // repeats of a held key.
    QKeyEvent e(type, key, mods, text, autoRepeat);
    // With no focus widget anywhere the event goes to the fallback, so a key still reaches the
    // remote window when nothing inside it holds the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QApplication::sendEvent(target, &e);
}

void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
    // The centre of the widget, so the press lands inside it whatever its size; the global
    // position is derived from the same point.
    const QPointF pos(w->rect().center());
    // A release reports no button still held and a press reports the pressed one, which is the
    // button state a real mouse gives after each event.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press followed at once by its release on the same widget, both delivered synchronously, so a
// clicked slot has run before the caller's next line.
void click(QWidget* w) {
    sendMouse(w, QEvent::MouseButtonPress);
    sendMouse(w, QEvent::MouseButtonRelease);
}

// Texts joined for readable failures: "M:1+P250 | G: | ..." (line ends left out).
std::string wire(const QStringList& texts) {
    // Only the line ends are stripped; an empty list gives an empty string, so two empty write
    // lists compare equal.
    QStringList shown;
    for (const QString& t : texts)
        shown << QString(t).remove(QStringLiteral("\r\n"));
    return shown.join(QStringLiteral(" | ")).toStdString();
}

// Appends the line end each command carries on the wire, so {"!:", "G:"} becomes "!:\r\n" and
// "G:\r\n", ready to compare with writtenTexts.
QStringList lines(std::initializer_list<QString> commands) {
    QStringList out;
    for (const QString& c : commands)
        out << c + QStringLiteral("\r\n");
    return out;
}

// Speed commands of levels 2..5 per axis, as the fixture sets the tables.
QString speedCommand(int axis, int level) {
    // Indexed by level minus 2: level 4 on axis 1 gives "D:1S2000F10000R100", the text of
    // SetSpeedLevelData(4, 2000, 10000, 100) in SetUp; a level outside 2..5 would index past the
    // table.
    static const char* const kSpeeds[] = {"S1000F1000R0", "S1000F5000R50", "S2000F10000R100",
                                          "S2000F20000R150"};
    return QStringLiteral("D:%1").arg(axis) + QLatin1String(kSpeeds[level - 2]);
}

QString jogCommand(int axis, const QString& direction) {
    // A jog is a move by the largest pulse count the window sends, for example axis 2 with "+"
    // gives "M:2+P9999999"; the direction string is inserted as given.
    return QStringLiteral("M:%1%2P9999999").arg(axis).arg(direction);
}

// Every caption of a shown window in full, every control inside the window, no two controls of
// one parent overlapping.
void ExpectTidyLayout(QWidget* window) {
    // Pending layout and show events are handled first, so geometries and label texts are settled
    // before they are measured.
    QApplication::processEvents();
    const QRect inside = window->rect();
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Hidden controls and child windows such as popups are not part of the window's face; they
        // are skipped here and again as partners in the overlap check.
        if (!w->isVisibleTo(window) || w->isWindow()) continue;
        const std::string name =
            w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
        // The control's rectangle, mapped into window coordinates, must lie wholly within the
        // window's own rect.
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            << name << " lies outside the window";
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The caption and the picture with a few pixels of frame on each side (the style's
            // preferred width of a text button is larger still, and need not be met).
            const QString caption = QString(b->text()).remove(QLatin1Char('&'));
            // The mnemonic ampersand takes no room; a 60-pixel caption with a 16-pixel icon needs
            // 60 + 16 + 4 + 8 = 88 pixels, and without an icon 68.
            const int needed = b->fontMetrics().horizontalAdvance(caption) +
                               (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
            EXPECT_GE(b->width(), needed) << "caption cut: " << name << " " << caption.toStdString();
            // The height must hold the taller of one text line and the icon, plus 6 pixels of
            // frame.
            EXPECT_GE(b->height(),
                      qMax(b->fontMetrics().height(), b->icon().isNull() ? 0 : b->iconSize().height()) + 6)
                << "caption cut: " << name;
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            // A label is measured against one line of its text; an empty label is skipped by the
            // condition above.
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
                << "caption cut: " << l->text().toStdString();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            // A group box may be neither narrower than its own minimum size hint nor narrower than
            // its title.
            EXPECT_GE(g->width(), g->minimumSizeHint().width())
                << "frame too narrow: " << g->title().toStdString();
            EXPECT_GE(g->width(), g->fontMetrics().horizontalAdvance(g->title())) << g->title().toStdString();
        }
        // Only siblings are compared, so a control lying on its group box is not an overlap; each
        // pair is checked from both sides, so one overlap yields two failures.
        for (QWidget* other : all) {
            if (other == w || other->parentWidget() != w->parentWidget() || !other->isVisibleTo(window) ||
                other->isWindow())
                continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name << " overlaps " << other->objectName().toStdString();
        }
    }
}

// With TRELVO_SCREENSHOT_DIR set, the window as NAME.png there, for a look by eye.
void SaveForReview(QWidget* window, const QString& name) {
    // Without the variable nothing is written and nothing is checked.
    const QString folder = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    // The folder is created first; a failed save counts as a failure only when a folder was asked
    // for.
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// Each run gets fresh temporary folders for the application and base paths, three scripted ports,
// and a new CSystem holding two connected controllers whose speed levels 2..5 match speedCommand.
class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both global paths point into temporary folders, so saved settings stay out of any real
        // installation and vanish with the fixture.
        ModSystem::SetAppPath(appDir.path());
        gBasePath = baseDir.path();
        gComPorts = &ports;
        // Ports 0..2 are replaced before any device connects; each responder is bound to this
        // fixture's line of the same index, so a test changes a controller's answers through
        // line[i].
        for (int i = 0; i < 3; ++i) {
            port[i] = new ScriptedComPort(i);
            ports.ReplacePort(i, port[i]);
            port[i]->responder = [this, i](const QByteArray& w) { return line[i](w); };
        }
        // The system is created and initiated before any device is added, since gDevices is used
        // right after.
        gSystem = new CSystem;
        gSystem->Initiate();
        // Added in this order, the RZ-80 is named Dev1 and the RZ-40, moved to port 2, Dev2, which
        // device(n) relies on.
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto rz40 = std::make_unique<CRZ40>();
        rz40->SetPortNumber(2);
        gDevices->AddDevice(std::move(rz40));
        // Both controllers must pass their connection test here, or every test would start
        // unconnected; QuickDesktop drops that test's long pause.
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(device(n)->ConnectTest(message)) << device(n)->ErrMsg().toStdString();
        // The same four levels for both axes of both controllers, so speedCommand(axis, level)
        // holds for either controller.
        for (int n = 1; n <= 2; ++n) {
            for (int a = 1; a <= 2; ++a) {
                IAxis* axis = st(n)->Axes(a);
                axis->SetSpeedLevelData(2, 1000, 1000, 0);
                axis->SetSpeedLevelData(3, 1000, 5000, 50);
                axis->SetSpeedLevelData(4, 2000, 10000, 100);
                axis->SetSpeedLevelData(5, 2000, 20000, 150);
            }
        }
        // The connection exchange is forgotten, so each test sees only the writes its own actions
        // cause.
        clearWrites();
    }

    void TearDown() override {
        // The window goes first, while gSystem and the ports it may still write to on destruction
        // exist; the globals are then cleared so the next test starts without them.
        window.reset();
        delete gSystem;
        gSystem = nullptr;
        gComPorts = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
    }

    // Devices are named by the order they were added: Dev1, Dev2, Dev3.
    IDevice* device(int n) const { return gDevices->GetDevice(QStringLiteral("Dev%1").arg(n)); }
    IStageController* st(int n) const { return As<IStageController>(device(n)); }
    void clearWrites() {
        for (auto* p : port)
            p->clearWrites();
    }
    // Index 0 is the RZ-80's line and index 1 the RZ-40's, as the ports were wired in SetUp.
    QStringList writes(int i = 0) const { return port[i]->writtenTexts(); }
    // Both axes back at level 0: every jog then sends its speed.
    void levelsToZero(int n = 1) {
        for (int a = 1; a <= 2; ++a)
            st(n)->Axes(a)->SetSpeedLevel(0);
        clearWrites();
    }

    // Replaces any window still held, so calling open twice destroys the first window before the
    // second is shown.
    frmSTRemote* open(int n) {
        window = std::make_unique<frmSTRemote>();
        window->SetMobjST(st(n));
        window->show();
        // Keys are delivered to the focus widget, so the window must be active and hold the focus
        // itself before any key is sent.
        EXPECT_TRUE(activate(window.get()));
        EXPECT_TRUE(waitFor([this] { return window->hasFocus(); }))
            << "the window itself starts with the focus";
        // Whatever binding and showing wrote, such as a position read, is dropped.
        clearWrites();
        return window.get();
    }
    // A missing control is reported by name, and null is returned.
    template <class W = QPushButton> W* child(const QString& name) const {
        W* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // The window's position refresh timer, found by its object name.
    QTimer* timer() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods, bool autoRepeat = false) {
        sendKey(window.get(), type, k, mods, QString(), autoRepeat);
    }
    // Press then release with the same modifiers, with no wait between them.
    void tap(int k, Qt::KeyboardModifiers mods) {
        key(QEvent::KeyPress, k, mods);
        key(QEvent::KeyRelease, k, mods);
    }

    // The scripted desktop whose recorded message boxes and error reports the tests inspect; as
    // the first member it is constructed first and destroyed last.
    QuickDesktop desktop;
    TempDir appDir, baseDir;
    CComPorts ports;
    // The ports handed to ports.ReplacePort in SetUp, kept so tests can read each port's writes.
    std::array<ScriptedComPort*, 3> port{};
    // One scripted controller per port; a test sets positions, busy state and the calls made
    // during a motion here.
    std::array<ScriptedControllerLine, 3> line;
    QVariant message;
    std::unique_ptr<frmSTRemote> window;
};

// ---- opening and the controller list ----

TEST_F(RemoteWindowTest, Opening_listsTheConnectedControllers_selectsTheBoundOne_andShowsItsAxes) {
    // A third controller on port 3 that never passes a connection test, so the list must leave it
    // out.
    auto third = std::make_unique<CRZ80>();
    third->SetPortNumber(3); // never connected: not in the list
    gDevices->AddDevice(std::move(third));
    IAxis* x = st(2)->Axes(1);
    // Half a unit per pulse: 20 pulses of block size show as 10, and a position of 40 shows as
    // 20.0.
    x->SetStepPerPulse(0.5);
    x->SetUnit(QStringLiteral("mm"));
    x->SetBlockMoveSize(20);
    st(2)->Axes(2)->SetUnit(QStringLiteral("deg"));
    st(2)->Axes(2)->SetBlockMoveSize(7);
    line[1].p1 = 40;
    line[1].p2 = -3;

    open(2);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("手動駆動"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblST"))->text(), QStringLiteral("コントローラ "));
    EXPECT_EQ(child(QStringLiteral("cmdReturnHAll"))->toolTip(), QStringLiteral("両軸機械原点復帰"));
    EXPECT_EQ(child(QStringLiteral("cmdReset_0"))->text(), QStringLiteral("座標値クリア"));
    EXPECT_EQ(child(QStringLiteral("cmdReturnR_1"))->text(), QStringLiteral("座標値0に戻る"));
    auto* list = child<QComboBox>(QStringLiteral("cmbST"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("RZ-80 - COM1"));
    EXPECT_EQ(list->itemData(0).toInt(), 1);
    EXPECT_EQ(list->itemText(1), QStringLiteral("RZ-40 - COM2"));
    EXPECT_EQ(list->itemData(1).toInt(), 2);
    // Index 1 holds the RZ-40, the controller the window was bound to; itemData carries the device
    // number, not the list position.
    EXPECT_EQ(list->currentIndex(), 1);
    ASSERT_NE(window->ControlAxis(), nullptr);
    EXPECT_EQ(window->ControlAxis()->Controller(), st(2));
    EXPECT_EQ(window->mobjST(), st(2));
    // A 200 ms refresh that stays idle until a jog starts.
    EXPECT_EQ(timer()->interval(), 200);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblPosition_0"))->text(), QStringLiteral("20.0")) << "0.5 per pulse";
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblPosition_1"))->text(), QStringLiteral("-3"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblUnit_0"))->text(), QStringLiteral("mm"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblUnit_1"))->text(), QStringLiteral("deg"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"))->text(), QStringLiteral("10"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("txtBlockMoveSize_1"))->text(), QStringLiteral("7"));
    // The second block box accepts at most seven characters.
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("txtBlockMoveSize_1"))->maxLength(), 7);
    // With a connected controller bound, every button is usable.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(RemoteWindowTest, AControllerThatIsNotConnected_leavesTheWindowInert_untilAConnectedOneIsChosen) {
    auto third = std::make_unique<CRZ80>();
    third->SetPortNumber(3);
    gDevices->AddDevice(std::move(third));
    // Dev3 is bound although it never connected, so the list has no entry for it.
    open(3);
    auto* list = child<QComboBox>(QStringLiteral("cmbST"));
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(window->ControlAxis(), nullptr);
    // The stop of every connected controller does not depend on the chosen one: it stays.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        EXPECT_EQ(b->isEnabled(), b->objectName() == QLatin1String("cmdStopAll"))
            << b->objectName().toStdString();
    EXPECT_FALSE(child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"))->isEnabled());
    // An inert window drives nothing.
    sendMouse(child(QStringLiteral("cmdMoveF_0")), QEvent::MouseButtonPress);
    sendMouse(child(QStringLiteral("cmdMoveF_0")), QEvent::MouseButtonRelease);
    tap(Qt::Key_Q, Qt::ShiftModifier);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(writes(i).isEmpty());

    // The position the first controller reports once it is chosen.
    line[0].p1 = 5;
    list->setCurrentIndex(0);
    ASSERT_NE(window->ControlAxis(), nullptr);
    EXPECT_EQ(window->ControlAxis()->Controller(), st(1));
    for (QPushButton* b : window->findChildren<QPushButton*>())
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblPosition_0"))->text(), QStringLiteral("5"));
}

TEST_F(RemoteWindowTest, ChoosingAnotherController_drivesThatOne) {
    // Starts on the RZ-80 and then picks the RZ-40 from the list; the RZ-40's levels are reset so
    // its speed is sent too.
    open(1);
    child<QComboBox>(QStringLiteral("cmbST"))->setCurrentIndex(1);
    levelsToZero(2);
    // Ctrl picks axis 2 and Q its forward key; only port 1, the RZ-40's, may receive the jog.
    tap(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(writes(0).isEmpty());
    EXPECT_TRUE(writes(1).contains(jogCommand(2, QStringLiteral("+")) + QStringLiteral("\r\n")));
}

// ---- jog buttons ----

TEST_F(RemoteWindowTest, JogButtons_driveTheirAxisAtTheirSpeed_inTheDirectionTheSettingsGive) {
    open(1);
    struct Settings {
        const char* what;
        CSystem::DirectionTable f, b;
    };
    // Each entry holds the F and B button direction strings per axis, index 0 for axis 1; each
    // turned entry swaps one axis from the defaults.
    const Settings settings[] = {
        {"defaults", {QStringLiteral("-"), QStringLiteral("-")}, {QStringLiteral("+"), QStringLiteral("+")}},
        {"first axis turned",
         {QStringLiteral("+"), QStringLiteral("-")},
         {QStringLiteral("-"), QStringLiteral("+")}},
        {"second axis turned",
         {QStringLiteral("-"), QStringLiteral("+")},
         {QStringLiteral("+"), QStringLiteral("-")}},
    };
    for (const Settings& s : settings) {
        gSystem->DirectionButtonF = s.f;
        gSystem->DirectionButtonB = s.b;
        for (int group = 0; group < 2; ++group) {
            for (int i = 0; i < 8; ++i) {
                const QString name =
                    (group == 0 ? QStringLiteral("cmdMoveF_%1") : QStringLiteral("cmdMoveB_%1")).arg(i);
                SCOPED_TRACE(std::string(s.what) + " " + name.toStdString());
                // Buttons 0..3 drive axis 1 and 4..7 axis 2, at levels 2..5 by position:
                // cmdMoveB_6 is axis 2 at level 4, in the direction of the B table's second entry.
                const int axis = i / 4 + 1;
                const QString direction = (group == 0 ? s.f : s.b).at(static_cast<size_t>(i / 4));
                levelsToZero();
                QPushButton* b = child(name);
                sendMouse(b, QEvent::MouseButtonPress);
                // The full sequence of a jog start: busy check, speed, jog move, go.
                EXPECT_EQ(wire(writes()), wire(lines({QStringLiteral("!:"), speedCommand(axis, i % 4 + 2),
                                                      jogCommand(axis, direction), QStringLiteral("G:")})));
                EXPECT_TRUE(timer()->isActive());
                clearWrites();
                sendMouse(b, QEvent::MouseButtonRelease);
                // Only the first write after the release is pinned; later writes are not checked.
                ASSERT_FALSE(writes().isEmpty());
                EXPECT_EQ(writes().first(), QStringLiteral("L:%1\r\n").arg(axis));
                EXPECT_FALSE(line[0].moving());
                EXPECT_FALSE(timer()->isActive());
            }
        }
    }
    // None of the 48 presses (3 settings, 2 groups, 8 buttons) may raise an error report.
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// Right and middle buttons start and stop a jog as the left one does; with default directions
// cmdMoveB_6 drives axis 2 "+".
TEST_F(RemoteWindowTest, JogButtons_answerToAnyMouseButton) {
    open(1);
    for (Qt::MouseButton mb : {Qt::RightButton, Qt::MiddleButton}) {
        levelsToZero();
        QPushButton* b = child(QStringLiteral("cmdMoveB_6"));
        sendMouse(b, QEvent::MouseButtonPress, mb);
        EXPECT_TRUE(writes().contains(jogCommand(2, QStringLiteral("+")) + QStringLiteral("\r\n")));
        clearWrites();
        sendMouse(b, QEvent::MouseButtonRelease, mb);
        ASSERT_FALSE(writes().isEmpty());
        EXPECT_EQ(writes().first(), QStringLiteral("L:2\r\n"));
    }
}

// ---- keys ----

struct KeyCase {
    // One key press: its modifiers and key, the axis it must drive (1 or 2), the jog direction and
    // the speed level sent.
    Qt::KeyboardModifiers mods;
    int key;
    int axis; // 0: ignored
    const char* direction;
    int level;
};

TEST_F(RemoteWindowTest, JogKeys_driveTheAxisTheModifierPicks_atTheirSpeed_untilReleased) {
    // Q and W run forward and backward at the window's speed, level 2 by default; the F keys map
    // to fixed levels, F1 and F8 at 5, F2 and F7 at 4, F3 and F6 at 3, F4 and F5 at 2, with F1..F4
    // forward and F5..F8 backward.
    const KeyCase cases[] = {
        {Qt::ShiftModifier, Qt::Key_Q, 1, "+", 2},
        {Qt::ControlModifier, Qt::Key_Q, 2, "+", 2},
        {Qt::ShiftModifier, Qt::Key_W, 1, "-", 2},
        {Qt::ControlModifier, Qt::Key_W, 2, "-", 2},
        {Qt::ShiftModifier, Qt::Key_F1, 1, "+", 5},
        {Qt::ShiftModifier, Qt::Key_F2, 1, "+", 4},
        {Qt::ShiftModifier, Qt::Key_F3, 1, "+", 3},
        {Qt::ControlModifier, Qt::Key_F4, 2, "+", 2},
        {Qt::ShiftModifier, Qt::Key_F5, 1, "-", 2},
        {Qt::ControlModifier, Qt::Key_F6, 2, "-", 3},
        {Qt::ControlModifier, Qt::Key_F7, 2, "-", 4},
        {Qt::ShiftModifier, Qt::Key_F8, 1, "-", 5},
        // Only Shift alone or Ctrl alone pick an axis.
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Q, 0, "", 0},
        {Qt::AltModifier, Qt::Key_Q, 0, "", 0},
        {Qt::ShiftModifier | Qt::AltModifier, Qt::Key_F1, 0, "", 0},
        {Qt::NoModifier, Qt::Key_Q, 0, "", 0},
        {Qt::NoModifier, Qt::Key_F3, 0, "", 0},
        {Qt::ShiftModifier, Qt::Key_X, 0, "", 0},
    };
    open(1);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " modifiers " << c.mods.toInt());
        levelsToZero();
        key(QEvent::KeyPress, c.key, c.mods);
        // A refused key neither writes nor marks an axis held, and its release sends no stop.
        if (c.axis == 0) {
            EXPECT_TRUE(writes().isEmpty());
            EXPECT_EQ(window->KeyHeldAxis(), -1);
            key(QEvent::KeyRelease, c.key, c.mods);
            EXPECT_TRUE(writes().isEmpty());
            continue;
        }
        EXPECT_EQ(wire(writes()),
                  wire(lines({QStringLiteral("!:"), speedCommand(c.axis, c.level),
                              jogCommand(c.axis, QString::fromLatin1(c.direction)), QStringLiteral("G:")})));
        // KeyHeldAxis is zero-based: axis 1 is held as 0, and -1 means no axis is held.
        EXPECT_EQ(window->KeyHeldAxis(), c.axis - 1);
        clearWrites();
        key(QEvent::KeyRelease, c.key, c.mods);
        ASSERT_FALSE(writes().isEmpty());
        EXPECT_EQ(writes().first(), QStringLiteral("L:%1\r\n").arg(c.axis));
        EXPECT_FALSE(line[0].moving());
        EXPECT_EQ(window->KeyHeldAxis(), -1);
    }
    // After every press, the F keys included, the window's own speed index is still its default 0.
    EXPECT_EQ(window->KeySpeedIndex(), 0) << "the F keys carry their own speed";
}

TEST_F(RemoteWindowTest, JogKeys_followTheKeyDirectionSettingsOfEachAxis) {
    // Forward keys now drive "-" on axis 1 and "+" on axis 2, backward keys the reverse; F4
    // follows the forward table and F5 the backward one.
    gSystem->DirectionKeyF = {QStringLiteral("-"), QStringLiteral("+")};
    gSystem->DirectionKeyB = {QStringLiteral("+"), QStringLiteral("-")};
    open(1);
    const KeyCase cases[] = {
        {Qt::ShiftModifier, Qt::Key_Q, 1, "-", 2},   {Qt::ShiftModifier, Qt::Key_F4, 1, "-", 2},
        {Qt::ShiftModifier, Qt::Key_W, 1, "+", 2},   {Qt::ShiftModifier, Qt::Key_F5, 1, "+", 2},
        {Qt::ControlModifier, Qt::Key_Q, 2, "+", 2}, {Qt::ControlModifier, Qt::Key_W, 2, "-", 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        // No levelsToZero here: only the jog line is checked, not the speed.
        clearWrites();
        key(QEvent::KeyPress, c.key, c.mods);
        EXPECT_TRUE(
            writes().contains(jogCommand(c.axis, QString::fromLatin1(c.direction)) + QStringLiteral("\r\n")))
            << writes().join(QLatin1Char('|')).toStdString();
        key(QEvent::KeyRelease, c.key, c.mods);
    }
}

TEST_F(RemoteWindowTest, SpeedKeys_chooseTheSpeedOfQAndW_whateverSymbolShiftGivesTheDigit) {
    struct Case {
        Qt::KeyboardModifiers mods;
        int key;
        int index;
    };
    // Under Shift the digits arrive as their symbols, and each maps back to a speed: "!" to index
    // 0, "@" and '"' to 1, "#" to 2, "$" to 3; under Ctrl the digit keys themselves arrive.
    const Case cases[] = {
        // Each case changes the speed the one before left.
        {Qt::ShiftModifier, Qt::Key_3, 2},          {Qt::ShiftModifier, Qt::Key_Exclam, 0},
        {Qt::ShiftModifier, Qt::Key_NumberSign, 2}, {Qt::ShiftModifier, Qt::Key_At, 1},
        {Qt::ShiftModifier, Qt::Key_Dollar, 3},     {Qt::ShiftModifier, Qt::Key_QuoteDbl, 1},
        {Qt::ControlModifier, Qt::Key_4, 3},        {Qt::ControlModifier, Qt::Key_2, 1},
        {Qt::ControlModifier, Qt::Key_1, 0},
    };
    open(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        tap(c.key, c.mods);
        EXPECT_EQ(window->KeySpeedIndex(), c.index);
        // Shift picks axis 1 and Ctrl axis 2; the chosen index shows in the speed sent with W as
        // level index + 2.
        const int axis = c.mods == Qt::ShiftModifier ? 1 : 2;
        levelsToZero();
        key(QEvent::KeyPress, Qt::Key_W, c.mods);
        EXPECT_TRUE(writes().contains(speedCommand(axis, c.index + 2) + QStringLiteral("\r\n")))
            << writes().join(QLatin1Char('|')).toStdString();
        key(QEvent::KeyRelease, Qt::Key_W, c.mods);
    }
    // The speed is the window's, not the axis's: Ctrl+Q now runs at the last speed chosen.
    tap(Qt::Key_3, Qt::ShiftModifier);
    // Index 2, chosen with Shift, is used by Ctrl+Q on axis 2, which sends the level 4 speed.
    levelsToZero();
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(writes().contains(speedCommand(2, 4) + QStringLiteral("\r\n")));
    key(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
}

// A jog key and a home key, sent while a control holds the focus, reach that control and must
// drive nothing.
TEST_F(RemoteWindowTest, Keys_actOnlyWhileTheWindowItselfHasTheFocus) {
    open(1);
    for (const char* name : {"cmdReset_0", "cmbST", "cmdMoveF_2"}) {
        SCOPED_TRACE(name);
        QWidget* w = window->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr);
        w->setFocus();
        ASSERT_TRUE(waitFor([w] { return w->hasFocus(); }));
        clearWrites();
        tap(Qt::Key_Q, Qt::ShiftModifier);
        tap(Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(writes().isEmpty());
    }
    // With the focus back on the window, the same Shift+Q jogs axis 1 forward.
    window->setFocus();
    ASSERT_TRUE(waitFor([this] { return window->hasFocus(); }));
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_TRUE(writes().contains(jogCommand(1, QStringLiteral("+")) + QStringLiteral("\r\n")));
    key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
}

// While one key jog runs, repeats of its key and presses of other jog, home and speed keys are all
// ignored.
TEST_F(RemoteWindowTest, AHeldKey_ignoresFurtherPressesAndAutoRepeat_untilItIsReleased) {
    open(1);
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
    ASSERT_TRUE(writes().contains(jogCommand(1, QStringLiteral("+")) + QStringLiteral("\r\n")));
    clearWrites();
    for (int i = 0; i < 3; ++i) {
        // Auto-repeat arrives as release and press pairs flagged as repeats; the repeated release
        // must not stop the jog.
        key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier, /*autoRepeat=*/true);
        key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier, /*autoRepeat=*/true);
    }
    key(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier);
    key(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier);
    key(QEvent::KeyPress, Qt::Key_2, Qt::ShiftModifier);
    EXPECT_TRUE(writes().isEmpty()) << writes().join(QLatin1Char('|')).toStdString();
    // Shift+2 was swallowed too: the speed index is still 0.
    EXPECT_EQ(window->KeySpeedIndex(), 0);
    EXPECT_TRUE(line[0].moving());

    key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
    ASSERT_FALSE(writes().isEmpty());
    EXPECT_EQ(writes().first(), QStringLiteral("L:1\r\n"));
    EXPECT_FALSE(line[0].moving());
    clearWrites();
    // After the real release a new jog key is accepted at once.
    key(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier);
    EXPECT_TRUE(writes().contains(jogCommand(1, QStringLiteral("-")) + QStringLiteral("\r\n")))
        << "free again";
    key(QEvent::KeyRelease, Qt::Key_W, Qt::ShiftModifier);
}

TEST_F(RemoteWindowTest, BlockingKeyActions_runToTheirEnd_whenTheirKeyIsReleasedMeanwhile) {
    struct Case {
        Qt::KeyboardModifiers mods;
        int key;
        QString command;
    };
    // 30 pulses for axis 1 and 7 for axis 2, as the expected move commands show.
    st(1)->Axes(1)->SetBlockMoveSize(30);
    st(1)->Axes(2)->SetBlockMoveSize(7);
    // H homes, K and L move one block forward and backward, R returns to position 0; Shift picks
    // axis 1 and Ctrl axis 2.
    const Case cases[] = {
        {Qt::ControlModifier, Qt::Key_H, QStringLiteral("H:2")},
        {Qt::ShiftModifier, Qt::Key_H, QStringLiteral("H:1")},
        {Qt::ShiftModifier, Qt::Key_K, QStringLiteral("M:1+P30")},
        {Qt::ShiftModifier, Qt::Key_L, QStringLiteral("M:1-P30")},
        {Qt::ControlModifier, Qt::Key_K, QStringLiteral("M:2+P7")},
        {Qt::ControlModifier, Qt::Key_L, QStringLiteral("M:2-P7")},
        {Qt::ShiftModifier, Qt::Key_R, QStringLiteral("A:1+P0")},
        {Qt::ControlModifier, Qt::Key_R, QStringLiteral("A:2+P0")},
    };
    open(1);
    // Each action stays busy for eight status polls, and duringMotion runs once per poll.
    line[0].busyPolls = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        clearWrites();
        QList<int> heldDuringMotion;
        bool released = false;
        // Records the held axis at each poll; on the first poll it posts the key's release and the
        // modifier's release, which only the action's own wait loop can deliver.
        line[0].duringMotion = [&] {
            heldDuringMotion << window->KeyHeldAxis();
            if (!released) {
                // The operator lets go while the motion runs: the releases arrive inside the wait.
                released = true;
                QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyRelease, c.key, c.mods));
                QCoreApplication::postEvent(
                    window.get(), new QKeyEvent(QEvent::KeyRelease,
                                                c.mods == Qt::ShiftModifier ? Qt::Key_Shift : Qt::Key_Control,
                                                Qt::NoModifier));
            }
        };
        // The posted releases are handled inside this call, during the wait loop, not after it.
        key(QEvent::KeyPress, c.key, c.mods); // returns when the action has ended
        line[0].duringMotion = nullptr;

        const QStringList w = writes();
        EXPECT_TRUE(w.contains(c.command + QStringLiteral("\r\n"))) << w.join(QLatin1Char('|')).toStdString();
        for (const QString& sent : w)
            EXPECT_FALSE(sent.startsWith(QLatin1String("L:"))) << "stopped by the release";
        EXPECT_EQ(w.count(QStringLiteral("!:\r\n")), 1 + 8 + 1) << "busy check, the whole motion, ready";
        ASSERT_EQ(heldDuringMotion.size(), 8);
        // The release handled during the motion cleared the held axis, yet sent no stop.
        EXPECT_EQ(heldDuringMotion.last(), -1) << "the release arrived during the motion";
        EXPECT_EQ(window->KeyHeldAxis(), -1);
        EXPECT_FALSE(timer()->isActive());
    }
    // Shift+Ctrl picks no axis.
    clearWrites();
    // Shift and Ctrl together pick no axis, so H starts nothing.
    tap(Qt::Key_H, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(RemoteWindowTest, ZKey_clearsThePositionOfTheAxis) {
    open(1);
    key(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z on axis 2 sends R:2 after the busy check, then two Q: lines.
    EXPECT_EQ(wire(writes()), wire(lines({QStringLiteral("!:"), QStringLiteral("R:2"), QStringLiteral("Q:"),
                                          QStringLiteral("Q:")})));
    key(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
}

// ---- the lost release ----

TEST_F(RemoteWindowTest, AJogWhoseReleaseCanNoLongerArrive_isStoppedLikeARelease) {
    struct Way {
        const char* what;
        std::function<void()> lose;
    };
    // A plain widget that can take activation, and a dialog shown application-modal without
    // activation, so in that case the remote window is cut off by modality alone, not by a change
    // of active window.
    QWidget other;
    other.resize(100, 100);
    QDialog modal;
    // Five ways the release of a held jog can be lost; each must end the jog with a stop of its
    // axis.
    const Way ways[] = {
        {"the focus moves to a control",
         [this] { child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"))->setFocus(); }},
        {"another window is activated",
         [&] {
             other.show();
             activate(&other);
         }},
        {"a modal window appears",
         [&] {
             modal.setAttribute(Qt::WA_ShowWithoutActivating);
             modal.setWindowModality(Qt::ApplicationModal);
             modal.show();
         }},
        {"the window closes", [this] { EXPECT_TRUE(window->close()); }},
        {"the window is hidden", [this] { window->hide(); }},
    };
    struct Jog {
        const char* what;
        int axis;
        std::function<void()> press, release;
    };
    // Shift+W jogs axis 1 by key; cmdMoveB_5 jogs axis 2 by button.
    const Jog jogs[] = {
        {"key", 1, [this] { key(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier); },
         [this] { key(QEvent::KeyRelease, Qt::Key_W, Qt::ShiftModifier); }},
        {"button", 2, [this] { sendMouse(child(QStringLiteral("cmdMoveB_5")), QEvent::MouseButtonPress); },
         [this] { sendMouse(child(QStringLiteral("cmdMoveB_5")), QEvent::MouseButtonRelease); }},
    };
    for (const Jog& jog : jogs) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(jog.what) + ", " + way.what);
            // A fresh window for each pairing, destroyed at the end of the loop body.
            open(1);
            jog.press();
            ASSERT_TRUE(line[0].moving());
            clearWrites();

            way.lose();
            // Lets the focus, activation and modality events queued by the way of losing take
            // effect before the writes are read.
            QApplication::processEvents();

            const QStringList w = writes();
            // Exactly one stop line for the jogged axis.
            EXPECT_EQ(w.count(QStringLiteral("L:%1\r\n").arg(jog.axis)), 1)
                << w.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(line[0].moving()) << "never leave an axis running";
            EXPECT_EQ(window->KeyHeldAxis(), -1);
            EXPECT_FALSE(timer()->isActive());
            clearWrites();
            jog.release(); // the release that comes late changes nothing
            EXPECT_TRUE(writes().isEmpty()) << writes().join(QLatin1Char('|')).toStdString();
            // The modal dialog and the other window are put away so the next pairing starts
            // without them.
            modal.hide();
            other.hide();
            window.reset();
        }
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A block size past the pulse count is refused with the warning of an input mistake, and the
// press that took the focus from the box starts nothing: neither a jog that nobody holds nor a
// block move. The stop button still stops.
TEST_F(RemoteWindowTest, APressThatEndsInABlockSizeWarning_startsNothing_butAStopStillActs) {
    // The warning is a real modal window here, as on the desktop: the press's release goes to it.
    class ModalBoxes : public QuickDesktop {
    public:
        // True makes each message box also run a real application-modal dialog, accepted by a
        // zero-delay timer from inside its own event loop.
        bool modal = true;
        Answer messageBox(const QString& text, Buttons buttons, Icon icon) override {
            // The scripted answer and the record in boxes come first; the real dialog only adds
            // the nested event loop.
            const Answer a = QuickDesktop::messageBox(text, buttons, icon);
            if (modal) {
                QDialog box;
                box.setWindowModality(Qt::ApplicationModal);
                QTimer::singleShot(0, &box, &QDialog::accept);
                box.exec();
            }
            return a;
        }
    } boxes;
    struct Case {
        bool modal;
        const char* button;
    };
    // The refusal is raised from jog buttons, block-move buttons, home and stop, with and without
    // the real modal dialog.
    const Case cases[] = {
        {true, "cmdMoveB_1"},      {false, "cmdMoveB_1"},   {true, "cmdBlockMove_1"},
        {false, "cmdBlockMove_1"}, {false, "cmdReturnH_0"}, {false, "cmdStop_0"},
    };
    // 0.001 units per pulse: 250 pulses show as 0.25, and the range in the warning is 2147483647
    // pulses times 0.001 either way.
    st(1)->Axes(1)->SetStepPerPulse(0.001);
    // A full-width unit, which must appear unchanged inside the warning.
    st(1)->Axes(1)->SetUnit(QStringLiteral("ｍｍ"));
    st(1)->Axes(1)->SetBlockMoveSize(250);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.modal ? ", modal box" : ", scripted box"));
        boxes.modal = c.modal;
        boxes.boxes.clear();
        open(1);
        auto* box = child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"));
        box->setFocus();
        ASSERT_TRUE(waitFor([box] { return box->hasFocus(); }));
        box->setText(QStringLiteral("9999999")); // ten thousand million pulses: too many
        clearWrites();

        sendMouse(child(QLatin1String(c.button)), QEvent::MouseButtonPress);
        // The press takes the focus from the box, ending its edit, and the refused value raises
        // exactly one warning.
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(
            boxes.boxes.first().text,
            QStringLiteral("ブロック移動量は-2147483.647～2147483.647ｍｍの範囲の数字を入力してください。"));
        EXPECT_EQ(boxes.boxes.first().icon, IDesktop::Icon::Warning);
        EXPECT_TRUE(boxes.errorReports.isEmpty()) << boxes.errorReports.value(0).toStdString();
        // Refused: the box reverts to the axis's 250 pulses, shown as 0.25, and the axis keeps its
        // size.
        EXPECT_EQ(box->text(), QStringLiteral("0.25")) << "the present size is back";
        EXPECT_EQ(st(1)->Axes(1)->BlockMoveSize(), 250);
        // The release arrives after the warning; it must start neither the jog nor the block move
        // that the press left unstarted.
        sendMouse(child(QLatin1String(c.button)), QEvent::MouseButtonRelease);
        QApplication::processEvents();
        EXPECT_FALSE(line[0].moving()) << "a motion nobody asked for";
        const QStringList w = writes();
        for (const QString& sent : w) {
            EXPECT_FALSE(sent.startsWith(QLatin1String("M:")) || sent.startsWith(QLatin1String("H:")))
                << wire(w);
        }
        // Stop, pressed while the box holds a refused value, still sends L:1.
        if (QLatin1String(c.button) == QLatin1String("cmdStop_0")) {
            EXPECT_TRUE(w.contains(QStringLiteral("L:1\r\n"))) << wire(w);
        }
        window.reset();
    }
}

// Delete at position 0 removes the first digit and Backspace at the end the last; sent through
// sendKey, both reach the focused box rather than the window.
TEST_F(RemoteWindowTest, BlockSizeBox_editsWithDeleteAndBackspace) {
    open(1);
    auto* box = child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"));
    box->setFocus();
    box->setText(QStringLiteral("1234"));
    box->setCursorPosition(0);
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    EXPECT_EQ(box->text(), QStringLiteral("234"));
    box->setCursorPosition(3);
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(box->text(), QStringLiteral("23"));
}

// Ctrl+Q leaves axis 2 jogging; destroying the window must send L:2 and leave the line idle.
TEST_F(RemoteWindowTest, DeletingTheWindowWithAHeldJog_stopsTheAxis) {
    open(1);
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(line[0].moving());
    window.reset();
    EXPECT_FALSE(line[0].moving());
    EXPECT_TRUE(writes().contains(QStringLiteral("L:2\r\n")));
}

// The main window going away takes its modal remote window with it: a jog held there stops.
TEST_F(RemoteWindowTest, TheOwnerWindowGoingAway_stopsAJogHeldInTheRemoteWindow) {
    // Owned by the test and deleted explicitly; the remote window is its child and is destroyed
    // with it.
    auto* owner = new QWidget;
    owner->resize(200, 200);
    owner->show();
    auto* remote = new frmSTRemote(owner);
    remote->SetMobjST(st(1));
    remote->show();
    ASSERT_TRUE(activate(remote));
    ASSERT_TRUE(waitFor([remote] { return remote->hasFocus(); }));
    clearWrites();
    // cmdMoveF_4 jogs axis 2.
    sendMouse(remote->findChild<QPushButton*>(QStringLiteral("cmdMoveF_4")), QEvent::MouseButtonPress);
    ASSERT_TRUE(line[0].moving());
    // Deleting the owner deletes the remote child; exactly one L:2 must follow.
    delete owner;
    EXPECT_FALSE(line[0].moving());
    EXPECT_EQ(writes().count(QStringLiteral("L:2\r\n")), 1) << wire(writes());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(RemoteWindowTest, AKeyStartedHomeReturn_isNotStoppedWhenTheWindowLosesTheFocus) {
    open(1);
    // Six busy polls; on the first, a zero-delay timer moves the focus into the second block box
    // while the home return's wait runs.
    line[0].busyPolls = 6;
    bool lost = false;
    line[0].duringMotion = [&] {
        if (!lost) {
            lost = true;
            QTimer::singleShot(
                0, [this] { child<QLineEdit>(QStringLiteral("txtBlockMoveSize_1"))->setFocus(); });
        }
    };
    key(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier);
    line[0].duringMotion = nullptr;
    ASSERT_TRUE(lost);
    // Unlike a jog, a home return started by key runs on when the focus leaves the window.
    for (const QString& sent : writes())
        EXPECT_FALSE(sent.startsWith(QLatin1String("L:"))) << "the home return was stopped";
    // One busy check, all six polls and the final ready poll ran, so the motion was not cut short.
    EXPECT_EQ(writes().count(QStringLiteral("!:\r\n")), 1 + 6 + 1);
}

// ---- closing ----

TEST_F(RemoteWindowTest, Closing_isRefusedWhileTheControllerMoves_andDropsTheControllerWhenDone) {
    open(1);
    // The scripted line reports motion, so the close is refused and the bindings stay.
    line[0].busy = true;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->ControlAxis(), nullptr);
    line[0].busy = false;
    // Once the line is idle the close is accepted, and both the axis control and the controller
    // are released.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ControlAxis(), nullptr);
    EXPECT_EQ(window->mobjST(), nullptr);

    // Bound and shown again, it works again.
    window->SetMobjST(st(2));
    // Shown again after a new SetMobjST, the window is bound to the RZ-40.
    window->show();
    ASSERT_TRUE(activate(window.get()));
    ASSERT_NE(window->ControlAxis(), nullptr);
    EXPECT_EQ(window->ControlAxis()->Controller(), st(2));
    clearWrites();
    // Ctrl+W jogs the RZ-40's axis 2 backward; the write appears on port 1.
    key(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(writes(1).contains(jogCommand(2, QStringLiteral("-")) + QStringLiteral("\r\n")));
    key(QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(line[1].moving());
}

// A refused close says why in the status line, so that the operator knows to stop first; the
// line clears by itself once the axes have stopped.
TEST_F(RemoteWindowTest, ARefusedClose_saysWhyInTheStatusLine_untilTheAxesHaveStopped) {
    struct Case {
        const char* what;
        std::function<void(bool)> set; // true: the state that refuses
        std::function<void()> close;
        QString status;
    };
    const Case cases[] = {
        {"an axis moves, close box", [this](bool on) { line[0].busy = on; }, [this] { window->close(); },
         QStringLiteral("軸が駆動中です。停止してから閉じてください。")},
        {"the controller does not answer",
         [this](bool on) {
             // While on, the status query "!:" gets an empty answer; every other line, and every
             // line once off, goes to the scripted controller.
             port[0]->responder = [this, on](const QByteArray& w) {
                 return on && w.startsWith("!:") ? QByteArray() : line[0](w);
             };
         },
         [this] { window->close(); },
         QStringLiteral("コントローラの状態を確認できません。停止してから閉じてください。")},
    };
    // A timeout of 1 keeps each unanswered status query short.
    dynamic_cast<IRS232CDevice*>(device(1))->SetTimeOut(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(1);
        auto* status = child<QLabel>(QStringLiteral("lblStatus"));
        // The status line starts empty on each fresh window.
        EXPECT_EQ(status->text(), QString());
        c.set(true);
        c.close();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(status->text(), c.status);
        ExpectTidyLayout(window.get());
        // The screenshot name carries the case's position in cases, 0 or 1.
        SaveForReview(window.get(), QStringLiteral("frmSTRemote_status_%1").arg(&c - cases));
        c.set(false);
        // Once the refusing state is gone the window clears the line by itself, without another
        // close attempt.
        EXPECT_TRUE(waitFor([status] { return status->text().isEmpty(); })) << "the axes have stopped";
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(RemoteWindowTest, ARefusedCloseInsideABlockMove_isSaid_andClearedWhenTheMoveEnds) {
    open(1);
    // Six busy polls; on the first, a zero-delay timer tries to close the window and records the
    // result and the status text at that moment.
    line[0].busyPolls = 6;
    auto* status = child<QLabel>(QStringLiteral("lblStatus"));
    bool asked = false, closed = true;
    QString said;
    line[0].duringMotion = [&] {
        if (asked) return;
        asked = true;
        // The close runs from the block move's wait loop after duringMotion returns, while the
        // move still runs.
        QTimer::singleShot(0, [&] {
            closed = window->close();
            said = status->text();
        });
    };
    // cmdBlockMove_1 moves axis 1 forward one block; the click returns once the move has ended.
    click(child(QStringLiteral("cmdBlockMove_1")));
    line[0].duringMotion = nullptr;
    ASSERT_TRUE(asked);
    EXPECT_FALSE(closed);
    EXPECT_EQ(said, QStringLiteral("軸が駆動中です。停止してから閉じてください。"));
    EXPECT_EQ(status->text(), QString()) << "the move has ended";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
}

// The key map line says "Pause・Esc: 全軸停止": Esc is the stop of every axis of every connected
// controller here, moving or not, and closes nothing.
TEST_F(RemoteWindowTest, Escape_stopsEveryAxisOfEveryController_andClosesNothing) {
    open(1);
    // The line as it reads (its entries are kept whole by joiners between their characters).
    QString keyLine = child<QLabel>(QStringLiteral("lblKeyMap"))->text();
    // Word joiners are removed and no-break spaces turned into plain spaces, so the entry can be
    // found as written.
    keyLine.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_TRUE(keyLine.contains(QStringLiteral("Pause・Esc: 全軸停止")));
    // With the RZ-80 moving and at rest alike, Esc must write L:W to both ports and leave the
    // window open.
    for (bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "an axis moves" : "at rest");
        line[0].busy = moving;
        clearWrites();
        tap(Qt::Key_Escape, Qt::NoModifier);
        EXPECT_TRUE(window->isVisible());
        for (int i : {0, 1})
            EXPECT_TRUE(writes(i).contains(QStringLiteral("L:W\r\n"))) << "controller " << i + 1;
        // StopAll::ResetRule is called after each round, so the second round starts as the first
        // did.
        StopAll::ResetRule();
    }
    line[0].busy = false;
    // The scripted motion and the global cancel flag are put back to rest for the tests that
    // follow.
    gCancelRequested = false;
}

// ---- the other buttons and the block-size box ----

TEST_F(RemoteWindowTest, Buttons_runTheirOperationOnTheirAxis) {
    struct Case {
        const char* button;
        QString command;
    };
    // One button per axis each for clear, return to 0, home and stop; with default directions
    // cmdBlockMove_0 and _1 move axis 1 by -30 and +30 pulses and _2 and _3 axis 2 by -7 and +7;
    // cmdReturnHAll homes both with H:W.
    const Case cases[] = {
        {"cmdReset_0", QStringLiteral("R:1")},         {"cmdReset_1", QStringLiteral("R:2")},
        {"cmdReturnR_0", QStringLiteral("A:1+P0")},    {"cmdReturnR_1", QStringLiteral("A:2+P0")},
        {"cmdReturnH_0", QStringLiteral("H:1")},       {"cmdReturnH_1", QStringLiteral("H:2")},
        {"cmdStop_0", QStringLiteral("L:1")},          {"cmdStop_1", QStringLiteral("L:2")},
        {"cmdBlockMove_0", QStringLiteral("M:1-P30")}, {"cmdBlockMove_1", QStringLiteral("M:1+P30")},
        {"cmdBlockMove_2", QStringLiteral("M:2-P7")},  {"cmdBlockMove_3", QStringLiteral("M:2+P7")},
        {"cmdReturnHAll", QStringLiteral("H:W")},
    };
    // 30 and 7 pulses, so each block command also shows its axis by its size.
    st(1)->Axes(1)->SetBlockMoveSize(30);
    st(1)->Axes(2)->SetBlockMoveSize(7);
    open(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        clearWrites();
        click(child(QLatin1String(c.button)));
        const QStringList w = writes();
        EXPECT_TRUE(w.contains(c.command + QStringLiteral("\r\n"))) << w.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(line[0].moving());
        EXPECT_FALSE(timer()->isActive());
        // After any click the keys still go to the window, not to the clicked button.
        EXPECT_TRUE(window->hasFocus()) << "a click leaves the keys with the window";
    }
    // The block buttons follow the button direction settings.
    gSystem->DirectionButtonF = {QStringLiteral("+"), QStringLiteral("-")};
    // With the first entries turned, cmdBlockMove_0 follows the F table's new entry and moves axis
    // 1 "+".
    gSystem->DirectionButtonB = {QStringLiteral("-"), QStringLiteral("+")};
    clearWrites();
    click(child(QStringLiteral("cmdBlockMove_0")));
    EXPECT_TRUE(writes().contains(QStringLiteral("M:1+P30\r\n")));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(RemoteWindowTest, StopButton_endsABlockMoveFromInsideItsWait) {
    // A block move of 100000 pulses that stays busy for 100000 polls, so it ends only if the stop
    // acts inside its wait.
    st(1)->Axes(1)->SetBlockMoveSize(100000);
    open(1);
    line[0].busyPolls = 100000;
    bool pressed = false;
    line[0].duringMotion = [&] {
        if (!pressed) {
            pressed = true;
            // The stop is clicked from a zero-delay timer, so it runs from inside the block move's
            // wait loop.
            QTimer::singleShot(0, [this] { click(child(QStringLiteral("cmdStop_0"))); });
        }
    };
    click(child(QStringLiteral("cmdBlockMove_1")));
    line[0].duringMotion = nullptr;
    EXPECT_TRUE(writes().contains(QStringLiteral("L:1\r\n")));
    EXPECT_FALSE(line[0].moving());
    // No override cursor remains after the stopped move.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the normal pointer is back";
}

TEST_F(RemoteWindowTest, BlockSizeBox_takesOnlyNumberKeys_andItsValueBeforeABlockButtonActs) {
    IAxis* x = st(1)->Axes(1);
    // 0.5 units per pulse and 20 pulses: the box shows 10.
    x->SetStepPerPulse(0.5);
    x->SetBlockMoveSize(20);
    open(1);
    auto* box = child<QLineEdit>(QStringLiteral("txtBlockMoveSize_0"));
    EXPECT_EQ(box->text(), QStringLiteral("10"));
    box->setFocus();
    // Focusing the box selects its text, so the first digit typed replaces "10".
    ASSERT_TRUE(waitFor([box] { return box->hasFocus() && box->selectedText() == QStringLiteral("10"); }))
        << "getting the focus selects the whole text";
    const struct {
        int key;
        const char* text;
    } typed[] = {{Qt::Key_1, "1"}, {Qt::Key_A, "a"}, {Qt::Key_0, "0"},   {Qt::Key_Period, "."},
                 {Qt::Key_Q, "q"}, {Qt::Key_3, "3"}, {Qt::Key_Plus, "+"}};
    // Typed 1, a, 0, ., q, 3, +: the letters and the plus are refused, leaving "10.3", and no key
    // reaches the window's jog handling.
    for (const auto& t : typed) {
        sendKey(window.get(), QEvent::KeyPress, t.key, Qt::NoModifier, QString::fromLatin1(t.text));
        sendKey(window.get(), QEvent::KeyRelease, t.key, Qt::NoModifier, QString::fromLatin1(t.text));
    }
    EXPECT_EQ(box->text(), QStringLiteral("10.3"));
    EXPECT_TRUE(writes().isEmpty()) << "typing in the box drives nothing";

    // The click takes the box's value first: 10.3 / 0.5 is 20.6 pulses, rounded to 21, shown back
    // as 10.5 and sent as P21.
    click(child(QStringLiteral("cmdBlockMove_1")));
    EXPECT_EQ(box->text(), QStringLiteral("10.5"));
    EXPECT_EQ(x->BlockMoveSize(), 21);
    EXPECT_TRUE(writes().contains(QStringLiteral("M:1+P21\r\n")))
        << writes().join(QLatin1Char('|')).toStdString();

    // Not a number: the present size comes back.
    box->setFocus();
    // A lone minus sign is no number; when the focus leaves, the box reverts to 10.5 and the axis
    // keeps 21.
    box->setText(QStringLiteral("-"));
    window->setFocus();
    EXPECT_EQ(box->text(), QStringLiteral("10.5"));
    EXPECT_EQ(x->BlockMoveSize(), 21);
}

TEST_F(RemoteWindowTest, ThePositionRefreshesWhileAJogRuns) {
    st(1)->Axes(2)->SetStepPerPulse(0.5);
    open(1);
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(timer()->isActive());
    auto* label = child<QLabel>(QStringLiteral("lblPosition_1"));
    for (qint32 p : {100, 2500, 7000}) {
        line[0].p2 = p;
        // Half a unit per pulse with one decimal: 2500 pulses must show as "1250.0".
        const QString shown = QString::number(p / 2.0, 'f', 1);
        // waitFor lets the 200 ms timer fire until the label matches.
        EXPECT_TRUE(waitFor([&] { return label->text() == shown; }))
            << "shown: " << label->text().toStdString();
    }
    key(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(RemoteWindowTest, HandlerFailures_areReportedWithTheWindowAndTheHandler) {
    open(1);
    CSystem* saved = gSystem;
    // With no system, the jog button press, the block-move click and the Shift+Q key each fail
    // inside their handler.
    gSystem = nullptr; // the direction settings cannot be read
    sendMouse(child(QStringLiteral("cmdMoveF_1")), QEvent::MouseButtonPress);
    sendMouse(child(QStringLiteral("cmdMoveF_1")), QEvent::MouseButtonRelease);
    click(child(QStringLiteral("cmdBlockMove_3")));
    key(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
    key(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
    gSystem = saved;
    // One report per failing handler, in order; the mouse and key releases add none.
    ASSERT_EQ(desktop.errorReports.size(), 3);
    // Each report begins with the window and the handler name in brackets, then a line break.
    EXPECT_TRUE(
        desktop.errorReports.at(0).startsWith(QStringLiteral("【frmSTRemote  cmdMoveF_MouseDown】\r\n91  ")));
    EXPECT_TRUE(
        desktop.errorReports.at(1).startsWith(QStringLiteral("【frmSTRemote  cmdBlockMove_Click】\r\n91  ")));
    EXPECT_TRUE(
        desktop.errorReports.at(2).startsWith(QStringLiteral("【frmSTRemote Form_KeyDown】\r\n91  ")));
    // A failed handler leaves no timer running and no override cursor.
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- registration ----

TEST_F(RemoteWindowTest,
       RegisteredWindows_theSerialControllersRemoteWindowBoundToThemselves_andTheDriveOptions) {
    // The window factories are registered before any device is asked for its remote form.
    RegisterWindows();
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        // Each connected serial controller creates a remote window bound to itself.
        std::unique_ptr<QWidget> w(device(n)->CreateRemoteForm());
        auto* remote = qobject_cast<frmSTRemote*>(w.get());
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->mobjST(), st(n));
    }
    // The main window's tool menu opens the drive options.
    ASSERT_TRUE(MenuWindows::Has(MenuWindows::Kind::DriveOptions));
    // The tool menu's drive options entry creates the options dialog.
    std::unique_ptr<QWidget> options(MenuWindows::Create(MenuWindows::Kind::DriveOptions));
    EXPECT_NE(qobject_cast<frmOptionAxesDrive*>(options.get()), nullptr);
}

// ---- drive options ----

class DriveOptionsTest : public RemoteWindowTest {
protected:
    std::unique_ptr<frmOptionAxesDrive> openOptions() {
        auto d = std::unique_ptr<frmOptionAxesDrive>(
            static_cast<frmOptionAxesDrive*>(CreateDriveOptionsDialog(nullptr)));
        d->show();
        EXPECT_TRUE(activate(d.get()));
        // The dialog is returned shown and active.
        return d;
    }
    using Pair = frmOptionAxesDrive::Pair;
};

TEST_F(DriveOptionsTest, Opening_pressesTheButtonThatDrivesPlus_andLaysThePairsOut) {
    auto d = openOptions();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("駆動オプション"));
    EXPECT_EQ(d->findChild<QGroupBox*>(QStringLiteral("fraButton"))->title(),
              QStringLiteral("駆動ボタンの方向"));
    EXPECT_EQ(d->findChild<QGroupBox*>(QStringLiteral("fraKey"))->title(),
              QStringLiteral("駆動パッドの方向"));
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblNote"))->text(),
              QStringLiteral("【注意】この設定は本アプリケーション全体に影響します。"));
    auto* save = d->findChild<QPushButton*>(QStringLiteral("cmdSave"));
    EXPECT_EQ(save->text(), QStringLiteral("設定(&S)"));
    // Save is the default button, and no change is marked on opening.
    EXPECT_TRUE(save->isDefault());
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("取消(&C)"));
    EXPECT_FALSE(d->mflgChanged());

    // Defaults: buttons drive "+" on the right / lower one, keys on index 0 (right / lower too).
    struct Expect {
        Pair pair;
        int pressed;
        bool horizontal;
        bool indexZeroFirst; // index 0 left of / above index 1
    };
    // Button pairs place index 0 left of or above index 1, key pairs place it right of or below;
    // the axis 1 pairs run across and the axis 2 pairs down.
    const Expect expects[] = {{Pair::ButtonAxes1, 1, true, true},
                              {Pair::ButtonAxes2, 1, false, true},
                              {Pair::KeyAxes1, 0, true, false},
                              {Pair::KeyAxes2, 0, false, false}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(static_cast<int>(e.pair));
        QPushButton* b0 = d->PairButton(e.pair, 0);
        QPushButton* b1 = d->PairButton(e.pair, 1);
        EXPECT_EQ(b0->isChecked(), e.pressed == 0);
        EXPECT_EQ(b1->isChecked(), e.pressed == 1);
        EXPECT_EQ(b0->text(), e.pressed == 0 ? QStringLiteral("+") : QStringLiteral("-"));
        EXPECT_EQ(b1->text(), e.pressed == 1 ? QStringLiteral("+") : QStringLiteral("-"));
        // A horizontal pair shares a row and a vertical pair a column; only the order along the
        // other coordinate is checked.
        const QPoint p0 = b0->geometry().center(), p1 = b1->geometry().center();
        if (e.horizontal) {
            EXPECT_EQ(p0.y(), p1.y());
            EXPECT_EQ(p0.x() < p1.x(), e.indexZeroFirst);
        } else {
            EXPECT_EQ(p0.x(), p1.x());
            EXPECT_EQ(p0.y() < p1.y(), e.indexZeroFirst);
        }
    }
}

TEST_F(DriveOptionsTest, Saving_writesEachPairIntoItsSettingsEntry) {
    const struct {
        // Each pair with pointers to its forward and backward tables and the entry it writes, 0
        // for axis 1.
        Pair pair;
        CSystem::DirectionTable CSystem::*forward;
        CSystem::DirectionTable CSystem::*backward;
        size_t entry;
    } pairs[] = {{Pair::ButtonAxes1, &CSystem::DirectionButtonF, &CSystem::DirectionButtonB, 0},
                 {Pair::ButtonAxes2, &CSystem::DirectionButtonF, &CSystem::DirectionButtonB, 1},
                 {Pair::KeyAxes1, &CSystem::DirectionKeyF, &CSystem::DirectionKeyB, 0},
                 {Pair::KeyAxes2, &CSystem::DirectionKeyF, &CSystem::DirectionKeyB, 1}};
    const CSystem defaults;
    for (const auto& p : pairs) {
        for (int index = 0; index < 2; ++index) {
            SCOPED_TRACE(::testing::Message() << "pair " << static_cast<int>(p.pair) << " index " << index);
            // All four tables go back to a fresh CSystem's defaults before each case, so no
            // earlier save carries over.
            for (auto table : {&CSystem::DirectionButtonF, &CSystem::DirectionButtonB,
                               &CSystem::DirectionKeyF, &CSystem::DirectionKeyB})
                gSystem->*table = defaults.*table;
            auto d = openOptions();
            // Clicking a button of a pair marks it "+" and its partner "-".
            click(d->PairButton(p.pair, index));
            EXPECT_EQ(d->PairButton(p.pair, index)->text(), QStringLiteral("+"));
            EXPECT_EQ(d->PairButton(p.pair, 1 - index)->text(), QStringLiteral("-"));
            click(d->findChild<QPushButton*>(QStringLiteral("cmdSave")));
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->result(), QDialog::Accepted);
            // Pressing index 0 stores "+" in the forward table and "-" in the backward one; index
            // 1 the reverse.
            const QString plusOnZero = index == 0 ? QStringLiteral("+") : QStringLiteral("-");
            const QString other = index == 0 ? QStringLiteral("-") : QStringLiteral("+");
            EXPECT_EQ((gSystem->*p.forward).at(p.entry), plusOnZero);
            EXPECT_EQ((gSystem->*p.backward).at(p.entry), other);
            // The other axis's entry keeps its default.
            EXPECT_EQ((gSystem->*p.forward).at(1 - p.entry), (defaults.*p.forward).at(1 - p.entry));
            EXPECT_EQ((gSystem->*p.backward).at(1 - p.entry), (defaults.*p.backward).at(1 - p.entry));
        }
    }
    // Saving asks no question.
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

TEST_F(DriveOptionsTest, TurningTheFirstAxisButtons_makesTheLeftJogButtonsDrivePlus) {
    {
        auto d = openOptions();
        // Index 0 of the first button pair is the left one; pressing it and saving sets "+"
        // forward and "-" backward for axis 1.
        click(d->PairButton(Pair::ButtonAxes1, 0));
        click(d->findChild<QPushButton*>(QStringLiteral("cmdSave")));
    }
    EXPECT_EQ(gSystem->DirectionButtonF[0], QStringLiteral("+"));
    EXPECT_EQ(gSystem->DirectionButtonB[0], QStringLiteral("-"));
    // A window opened after the save reads the new setting: cmdMoveF_0 jogs axis 1 "+".
    open(1);
    QPushButton* left = child(QStringLiteral("cmdMoveF_0"));
    sendMouse(left, QEvent::MouseButtonPress);
    EXPECT_TRUE(writes().contains(jogCommand(1, QStringLiteral("+")) + QStringLiteral("\r\n")));
    sendMouse(left, QEvent::MouseButtonRelease);
}

TEST_F(DriveOptionsTest, CancellingChanges_asksFirst_andCancelKeepsTheDialog) {
    const CSystem::DirectionTable keyF = gSystem->DirectionKeyF;
    auto d = openOptions();
    // With nothing changed, cancel closes the dialog without a question.
    click(d->findChild<QPushButton*>(QStringLiteral("cmdCancel")));
    EXPECT_FALSE(d->isVisible()) << "nothing changed: no question";
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // The cancel button and the close box must take the same path.
    for (const auto& [how, close] :
         {std::pair<const char*, std::function<void(frmOptionAxesDrive*)>>{
              "cancel button",
              [](frmOptionAxesDrive* w) { click(w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))); }},
          {"close box", [](frmOptionAxesDrive* w) { w->close(); }}}) {
        SCOPED_TRACE(how);
        desktop.boxes.clear();
        d = openOptions();
        // A click on the second key pair marks the dialog changed.
        click(d->PairButton(Pair::KeyAxes2, 1));
        EXPECT_TRUE(d->mflgChanged());
        // Cancel on the discard question keeps the dialog open with the change.
        desktop.answers.enqueue(IDesktop::Answer::Cancel);
        close(d.get());
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.first().text, ModCommon::kDiscardQuestion);
        EXPECT_EQ(desktop.boxes.first().buttons, IDesktop::Buttons::OkCancel);
        EXPECT_TRUE(d->isVisible());
        // Ok discards: the dialog closes as rejected and the key table is unchanged.
        desktop.answers.enqueue(IDesktop::Answer::Ok);
        close(d.get());
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_EQ(gSystem->DirectionKeyF, keyF) << "nothing saved";
    }
}

// ---- the look ----

TEST_F(DriveOptionsTest, BothWindows_showEveryCaptionInFull_withoutOverlaps) {
    // A non-ASCII unit and long signed positions give the widest texts the labels must show.
    st(1)->Axes(1)->SetUnit(QStringLiteral("μm"));
    st(1)->Axes(2)->SetUnit(QStringLiteral("deg"));
    line[0].p1 = -1234567;
    line[0].p2 = 98765;
    open(1);
    {
        SCOPED_TRACE("frmSTRemote");
        ExpectTidyLayout(window.get());
        SaveForReview(window.get(), QStringLiteral("frmSTRemote"));
    }
    // The options dialog is checked while the remote window stays open.
    auto d = openOptions();
    {
        SCOPED_TRACE("frmOptionAxesDrive");
        ExpectTidyLayout(d.get());
        SaveForReview(d.get(), QStringLiteral("frmOptionAxesDrive"));
    }
}

} // namespace
