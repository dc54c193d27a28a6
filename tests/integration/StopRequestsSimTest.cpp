// Every stop request stops, in the windows an operator uses, on the demo's simulated RZ-80 (COM1)
// and RZ-40 (COM2): Esc in each window whose key map names it stops an axis that drives; a request
// to close the application while a run, a row move, a teaching move or a hand-driven move goes on
// stops every axis and ends the run before any question is asked. The answers then close the
// application, or Cancel keeps it open with the axes stopped and the run ended. The simulators'
// traffic logs show the order of things on the wire.
#include "WaitFor.h"
#include "WidgetInput.h"

#include <QKeyEvent>

#include "DemoSession.h"
#include "InstructionBook.h"
#include "ScriptedDesktop.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/QtDesktop.h"
#include "app/frmCancel.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/frmAxesList.h"
#include "motion/AxisPanel.h"
#include "motion/StopAll.h"
#include "motion/frmSTRemote.h"
#include "plans/CPlanExcelStep.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmPlanExcelStepControl.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "plans/RunJournal.h"
#include "plans/frmPlanXY.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The commands a simulator received so far, in order.
QStringList simCommands(int com) {
    QFile f(QDir(CDemoMode::Folder()).filePath(com == 1 ? CDemoMode::kLogCOM1 : CDemoMode::kLogCOM2));
    QStringList list;
    if (!f.open(QIODevice::ReadOnly)) return list;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int at = line.indexOf(" < ");
        if (at > 0) list << QString::fromLatin1(line.mid(at + 3)).trimmed();
    }
    return list;
}

// A key to the control that has the focus in `window` (the window itself when none has), as the
// keyboard sends it while the window is active.
void keyTo(QWidget* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &e);
}

bool drives(const QString& command) {
    for (const char* head : {"M:", "A:", "G:", "H:"})
        if (command.startsWith(QLatin1String(head))) return true;
    return false;
}

// Boxes from the script; before each, whether the stop has reached every controller. The wait
// window of an index run is the application's own.
class QuestionDesktop : public ScriptedDesktop {
public:
    std::function<bool()> stoppedEverywhere;
    QList<bool> stoppedBefore;

    Answer messageBox(const QString& text, Buttons buttons, Icon icon) override {
        if (stoppedEverywhere) stoppedBefore << stoppedEverywhere();
        return ScriptedDesktop::messageBox(text, buttons, icon);
    }
    std::unique_ptr<IWaitWindow> showWaitWindow() override { return QtDesktop().showWaitWindow(); }
};

// Runs `act` once, at the first turn of the event loop where `when` holds: from inside whatever
// blocking action runs meanwhile.
class Inside {
public:
    Inside(std::function<bool()> when, std::function<void()> act) {
        mTimer.setInterval(0);
        QObject::connect(&mTimer, &QTimer::timeout, [this, when = std::move(when), act = std::move(act)] {
            if (mActed || !when()) return;
            mActed = true;
            mTimer.stop();
            act();
        });
        mTimer.start();
    }
    bool acted() const { return mActed; }

private:
    QTimer mTimer;
    bool mActed = false;
};

const QStringList kHeadings = {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("X軸"),
                               QStringLiteral("Y軸"), QStringLiteral("計測")};

class DemoStopRequests : public ::testing::Test {
protected:
    void SetUp() override {
        StartDemoSession(home, demo, main);
        if (HasFatalFailure()) return;
        for (const char* key : {"Dev1", "Dev2"}) {
            IDevice* d = gDevices->GetDevice(QString::fromLatin1(key));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->Enabled()) << d->ErrMsg().toStdString();
        }
        gCancelRequested = false;
        StopAll::ResetRule();
        // Millimetres on the RZ-80's axes, the RZ-40's stay; the second row is the long one.
        book = home.filePath(QStringLiteral("座標指示.xlsx"));
        WriteInstructionBook(book, kHeadings,
                             {{1.0, 1.0, 0.0, 0.0, QVariant()},
                              {15.0, 1.0, 0.0, 0.0, QVariant()},
                              {1.0, 2.0, 0.0, 0.0, QVariant()},
                              {15.0, 2.0, 0.0, 0.0, QVariant()}});
    }
    void TearDown() override {
        // A close that went through asked for the end of the process, as a stop signal does.
        Termination::Reset();
        closeWindows();
        for (int i = 0; i < 4; ++i)
            desktop.answers.enqueue(IDesktop::Answer::No);
        if (main) main->close();
        main.reset();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        app->SetVisible(false);
        StopDemoSession(demo);
        gCancelRequested = false;
        StopAll::ResetRule();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    template <class W> static W* topLevel() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<W*>(w)) return f;
        return nullptr;
    }
    // The run and teaching windows, then the plan windows; their questions answered No.
    void closeWindows() {
        QPointer<QWidget> run = topLevel<frmPlanExcelStepControl>(), control = topLevel<frmPlanManulControl>();
        for (QWidget* w : {run.data(), control.data()})
            if (w) w->close();
        QApplication::processEvents();
        QList<QPointer<QWidget>> plans{topLevel<frmPlanExcelStep>(), topLevel<frmPlanXY>(), topLevel<frmPlanManual>()};
        for (const QPointer<QWidget>& w : plans) {
            if (!w) continue;
            desktop.answers.enqueue(IDesktop::Answer::No);
            w->close();
            delete w.data();
        }
        QApplication::processEvents();
    }
    // A main window as at start-up, in place of one that closed.
    void freshMainWindow() {
        main = std::make_unique<frmMain>();
        main->show();
        QApplication::processEvents();
    }

    IAxis* axis(const char* id) const { return gDevices->GetAxisObject(QString::fromLatin1(id)); }
    qint32 position(const char* id) const { return axis(id)->GetPosition(); }
    bool atRest() const {
        return waitFor([] {
            for (const char* key : {"Dev1", "Dev2"})
                if (As<IStageController>(gDevices->GetDevice(QString::fromLatin1(key)))->IsBusy()) return false;
            return true;
        });
    }

    // The windows, opened from the main window as an operator opens them.
    void trigger(const char* action) {
        auto* item = main->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(item, nullptr) << action;
        item->trigger();
    }
    frmPlanXY* openIndexPlan() {
        trigger("mnuPlanConfig");
        frmPlanXY* w = topLevel<frmPlanXY>();
        if (w) activate(w);
        return w;
    }
    frmPlanExcelStep* openBookPlan() {
        trigger("mnuPlanTypeItem(0)");
        auto* plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
        if (!plan) return nullptr;
        plan->SetSijiFileName(book);
        trigger("mnuPlanConfig");
        frmPlanExcelStep* w = topLevel<frmPlanExcelStep>();
        if (w) activate(w);
        return w;
    }
    // The book plan's window and its run window over the book (駆動開始).
    frmPlanExcelStepControl* openRunWindow() {
        frmPlanExcelStep* w = openBookPlan();
        if (!w) return nullptr;
        w->cmdFunction(0)->click();
        auto* run = qobject_cast<frmPlanExcelStepControl*>(w->RunWindow());
        if (run) activate(run);
        return run;
    }
    // ツール → ティーチング with the RZ-80's X axis and a new book, and its operation window.
    frmPlanManulControl* openTeaching() {
        trigger("mnuToolTeaching");
        frmPlanManual* teaching = topLevel<frmPlanManual>();
        if (!teaching) return nullptr;
        QTimer::singleShot(0, teaching, [teaching] {
            if (auto* dlg = teaching->findChild<frmAxesList*>()) {
                dlg->lstAxes()->item(0)->setSelected(true);
                dlg->cmdFunction(0)->click();
            }
        });
        teaching->cmdAxes(0)->click();
        teaching->cmdExcelNewBook()->click();
        teaching->cmdStart()->click();
        frmPlanManulControl* control = teaching->ControlWindow();
        if (control) activate(control);
        return control;
    }
    // Active as a click on it makes it, once the activations still on their way have come: one
    // arriving later would take a held key's window away and end its jog.
    static void activate(QWidget* w) {
        QApplication::processEvents();
        w->activateWindow();
        EXPECT_TRUE(waitFor([w] { return w->isActiveWindow(); }, 5000));
        QApplication::processEvents();
    }

    // The close request of the main window, at the first turn of the event loop inside `run`
    // where `when` holds (`run` returns once the action it starts has ended). Then the close
    // asks its questions, answered from the script.
    void closeInside(const std::function<bool()>& when, const std::function<void()>& run) {
        desktop.stoppedBefore.clear();
        desktop.boxes.clear();
        marks = {-1, -1};
        desktop.stoppedEverywhere = [this] { return stopReachedEveryController(); };
        Inside inside(when, [this] {
            marks = {simCommands(1).size(), simCommands(2).size()};
            main->close();
        });
        run();
        ASSERT_TRUE(inside.acted()) << "the close came inside the action";
        ASSERT_TRUE(waitFor([] { return !Termination::Closing(); })) << "the close asked its questions";
        desktop.stoppedEverywhere = nullptr;
    }
    // What a case leaves behind goes: the windows, the books, an interrupted run's journal, the
    // request to end; the main window comes back if it closed.
    void startOver(bool mainClosed) {
        Termination::Reset();
        desktop.answers.clear();
        closeWindows();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        RunJournal::Remove(RunJournal::PathFor(gSystem->CurrentFile()));
        if (mainClosed) freshMainWindow();
        gCancelRequested = false;
        desktop.boxes.clear();
    }
    // Both simulators have logged the stop since the close request. Looked at without letting
    // window messages run: nothing of the application moves on meanwhile.
    bool stopReachedEveryController() const {
        const QDeadlineTimer deadline(5000);
        for (;;) {
            bool all = true;
            for (int com : {1, 2})
                if (!simCommands(com).mid(marks[com - 1]).contains(QStringLiteral("L:W"))) all = false;
            if (all || deadline.hasExpired()) return all;
            QThread::msleep(5);
        }
    }
    // On each line: the stop after the close request, and nothing that drives after it.
    void expectStoppedAndNothingDrivenAfter() {
        ASSERT_GE(marks[0], 0);
        ASSERT_TRUE(atRest());
        for (int com : {1, 2}) {
            SCOPED_TRACE(com == 1 ? "RZ-80" : "RZ-40");
            const QStringList after = simCommands(com).mid(marks[com - 1]);
            const qsizetype stop = after.indexOf(QStringLiteral("L:W"));
            ASSERT_GE(stop, 0);
            for (const QString& c : after.mid(stop))
                EXPECT_FALSE(drives(c)) << c.toStdString();
        }
    }

    QTemporaryDir home;
    QuestionDesktop desktop;
    CDemoMode demo;
    std::unique_ptr<frmMain> main;
    QString book;
    std::array<qsizetype, 2> marks{-1, -1};
};

const QString kConfigQuestion = QStringLiteral("設定内容が変更されています。保存しますか。");
const QString kBookQuestion = QStringLiteral("'座標指示.xlsx' への変更を保存しますか?");

// ---- Esc ----

TEST_F(DemoStopRequests, Esc_stopsAnAxisThatDrives_inEveryWindowWhoseKeyMapNamesIt) {
    axis("Dev1->1")->SetBlockMoveSize(30000);
    std::unique_ptr<frmSTRemote> remote;
    // Under way: a blocking action of the window runs, and the axis has left where it stood.
    auto underWay = [this](const CHandDriveInput& input, qint32 x0) {
        return input.BlockingDepth() > 0 && std::abs(position("Dev1->1") - x0) > 200;
    };
    // A block move of the RZ-80's X axis from the window's panel; Esc pressed once it drives.
    auto blockMove = [this, underWay](const std::function<AxisPanel*()>& panel) {
        return [this, underWay, panel](QWidget* window) {
            const qint32 x0 = position("Dev1->1");
            Inside esc([=] { return underWay(panel()->Input(), x0); },
                       [window] { keyTo(window, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); });
            panel()->cmdBlockMove(1)->click(); // returns when the move has ended
            EXPECT_TRUE(esc.acted());
            keyTo(window, QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        };
    };
    struct Case {
        const char* window;
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> drive; // returns once the axis was stopped
    };
    const Case cases[] = {
        {"stage remote window",
         [&]() -> QWidget* {
             remote.reset(static_cast<frmSTRemote*>(CreateSTRemoteForm(gDevices->GetDevice(QStringLiteral("Dev1")))));
             remote->show();
             activate(remote.get());
             return remote.get();
         },
         [&](QWidget* window) {
             const qint32 x0 = position("Dev1->1");
             Inside esc([&] { return underWay(remote->Input(), x0); },
                        [window] { keyTo(window, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); });
             click(remote->findChild<QPushButton*>(QStringLiteral("cmdBlockMove_1")));
             EXPECT_TRUE(esc.acted());
             keyTo(window, QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
             EXPECT_TRUE(remote->isVisible()) << "Esc closes nothing here";
         }},
        {"index plan window", [&]() -> QWidget* { return openIndexPlan(); },
         blockMove([] { return topLevel<frmPlanXY>()->Panel(); })},
        {"instruction-book plan window", [&]() -> QWidget* { return openBookPlan(); },
         blockMove([] { return topLevel<frmPlanExcelStep>()->Panel(); })},
        {"run window (a key jog)", [&]() -> QWidget* { return openRunWindow(); },
         [&](QWidget* window) {
             const qint32 x0 = position("Dev1->1");
             keyTo(window, QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier);
             ASSERT_TRUE(waitFor([&] { return std::abs(position("Dev1->1") - x0) > 500; }));
             keyTo(window, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             EXPECT_TRUE(atRest()) << "the jog runs on although Esc was pressed";
             keyTo(window, QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
             keyTo(window, QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier);
             EXPECT_TRUE(window->isVisible());
         }},
        {"teaching operation window", [&]() -> QWidget* { return openTeaching(); },
         blockMove([] { return topLevel<frmPlanManulControl>()->Panel(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        ASSERT_TRUE(atRest());
        const qsizetype mark = simCommands(1).size();
        const qint32 x0 = position("Dev1->1");
        gCancelRequested = false;
        StopAll::ResetRule();
        c.drive(window);
        ASSERT_TRUE(atRest());
        const qint32 x = position("Dev1->1");
        EXPECT_NE(x, x0) << "the axis drove";
        EXPECT_LT(std::abs(x - x0), 30000) << "and stopped short";
        // On the wire: the stop of every axis, and after it nothing that drives.
        ASSERT_TRUE(waitFor([&] { return simCommands(1).mid(mark).contains(QStringLiteral("L:W")); }));
        const QStringList after = simCommands(1).mid(mark);
        for (const QString& command : after.mid(after.indexOf(QStringLiteral("L:W"))))
            EXPECT_FALSE(drives(command)) << command.toStdString();
        EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
        remote.reset();
        closeWindows();
        desktop.boxes.clear();
        // Back where it started for the next window.
        ASSERT_TRUE(axis("Dev1->1")->MoveA(x0));
    }
}

// ---- closing during a run ----

TEST_F(DemoStopRequests, CloseDuringABookRun_stopsEveryAxisAndEndsTheRunFirst_thenAsks) {
    using A = IDesktop::Answer;
    struct Case {
        const char* what;
        int rowButton; // 5: 連続実行, 2: 次へ (after a first 次へ)
        bool bookChanged;
        QList<A> answers;
        QStringList questions;
        bool closes;
    };
    const Case cases[] = {
        {"連続実行, the book unchanged", 5, false, {A::No}, {kConfigQuestion}, true},
        {"連続実行, the book changed", 5, true, {A::No, A::No}, {kConfigQuestion, kBookQuestion}, true},
        {"次へ, the book changed, Cancel", 2, true, {A::No, A::Cancel}, {kConfigQuestion, kBookQuestion}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmPlanExcelStepControl* run = openRunWindow();
        ASSERT_NE(run, nullptr) << desktop.boxes.value(0).text.toStdString();
        auto* plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
        ASSERT_NE(plan, nullptr);
        if (c.rowButton == 2) run->RowButton(2);
        if (c.bookChanged) plan->InstructionSheet()->SetValue(1, 7, QStringLiteral("メモ"));
        for (A a : c.answers)
            desktop.answers.enqueue(a);
        // Inside the move to the long second row.
        closeInside([&] { return run->Busy() && plan->CurrentPoint() == 2; },
                    [&] { run->RowButton(c.rowButton); });
        if (HasFatalFailure()) return;

        QStringList asked;
        for (const auto& box : desktop.boxes)
            asked << box.text;
        EXPECT_EQ(asked, c.questions) << "no message of the broken-off move, only the questions";
        EXPECT_EQ(desktop.stoppedBefore, QList<bool>(c.questions.size(), true))
            << "every controller had its stop before any question";
        expectStoppedAndNothingDrivenAfter();
        // The run ended at the row it was at, short of it.
        EXPECT_EQ(plan->CurrentPoint(), 2);
        EXPECT_LT(position("Dev1->1"), 15000);
        EXPECT_FALSE(run->Busy());
        EXPECT_FALSE(run->RunButtonsShown());
        EXPECT_EQ(!main->isVisible(), c.closes);
        EXPECT_EQ(Termination::Pending(), c.closes) << "the end is asked for as a stop signal asks for it";
        if (!c.closes) {
            // Open as it was: the next row drives again.
            EXPECT_TRUE(run->isVisible());
            EXPECT_TRUE(run->cmdFunction(2)->isEnabled());
            ASSERT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 1) << "the changed book kept";
        }
        startOver(c.closes);
        ASSERT_TRUE(axis("Dev1->1")->MoveA(0));
    }
}

TEST_F(DemoStopRequests, CloseDuringAnIndexRunAPanelMoveOrATeachingMove_stopsEveryAxisFirst_thenAsks) {
    axis("Dev1->1")->SetBlockMoveSize(30000);
    struct Case {
        const char* what;
        // Opens the window and returns the action: it starts the motion and returns once it has
        // ended, and `when` tells that it drives.
        std::function<void(std::function<bool()>*, std::function<void()>*)> prepare;
    };
    const Case cases[] = {
        {"an index run in its wait window",
         [&](std::function<bool()>* when, std::function<void()>* run) {
             frmPlanXY* plan = openIndexPlan();
             ASSERT_NE(plan, nullptr);
             // 21 × 11 points of 0.5 mm: long enough to be in the middle of it.
             auto enter = [plan](QLineEdit* box, const QString& text) {
                 box->setFocus();
                 box->setText(text);
                 plan->cmdExit()->setFocus(Qt::TabFocusReason);
             };
             enter(plan->txtRange(0), QStringLiteral("10"));
             enter(plan->txtPitch(0), QStringLiteral("0.5"));
             enter(plan->txtRange(1), QStringLiteral("5"));
             enter(plan->txtPitch(1), QStringLiteral("0.5"));
             const qint32 x0 = position("Dev1->1");
             *when = [this, x0] {
                 frmCancel* wait = topLevel<frmCancel>();
                 return wait && wait->isVisible() && position("Dev1->1") > x0 + 1000;
             };
             *run = [plan] { plan->cmdStart()->click(); };
         }},
        {"a block move of the index plan window's panel",
         [&](std::function<bool()>* when, std::function<void()>* run) {
             frmPlanXY* plan = openIndexPlan();
             ASSERT_NE(plan, nullptr);
             *when = [plan] { return plan->Panel()->Input().BlockingDepth() > 0; };
             *run = [plan] { plan->Panel()->cmdBlockMove(1)->click(); };
         }},
        {"a teaching move",
         [&](std::function<bool()>* when, std::function<void()>* run) {
             frmPlanManulControl* control = openTeaching();
             ASSERT_NE(control, nullptr);
             *when = [control] { return control->Panel()->Input().BlockingDepth() > 0; };
             *run = [control] { control->Panel()->cmdBlockMove(1)->click(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint32 x0 = position("Dev1->1");
        std::function<bool()> when;
        std::function<void()> run;
        c.prepare(&when, &run);
        if (HasFatalFailure()) return;
        // The configuration's question and any book's: No.
        for (int i = 0; i < 3; ++i)
            desktop.answers.enqueue(IDesktop::Answer::No);
        closeInside(when, run);
        if (HasFatalFailure()) return;
        ASSERT_FALSE(desktop.boxes.isEmpty()) << "the configuration changed: its question comes";
        EXPECT_EQ(desktop.boxes.at(0).text, kConfigQuestion);
        EXPECT_EQ(desktop.stoppedBefore, QList<bool>(desktop.boxes.size(), true))
            << "every controller had its stop before any question";
        expectStoppedAndNothingDrivenAfter();
        EXPECT_LT(std::abs(position("Dev1->1") - x0), 30000) << "stopped short";
        EXPECT_FALSE(main->isVisible());
        EXPECT_TRUE(Termination::Pending());

        startOver(true);
        ASSERT_TRUE(axis("Dev1->1")->MoveA(x0));
    }
}

} // namespace
