// The file menus of the three plan windows: each keeps the captions and keys its window had in the
// older program, which differ from window to window.
#include "../app/SystemFixture.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "plans/frmPlanXY.h"
#include "serial/frmTrafficLog.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>

#include <functional>
#include <memory>

namespace {

// The fixture adds nothing of its own; every window here is built on what SystemFixture::SetUp
// provides and torn down with it.
class PlanWindowFileMenu : public SystemFixture {};

TEST_F(PlanWindowFileMenu, CaptionsAndKeys_asEachWindowHadThem) {
    // One row per window: the Save As caption and both shortcuts differ between windows, while the
    // Save and Close captions are expected to be the same for all three.
    struct Case {
        const char* window;
        std::function<PlanWindow*()> make;
        QKeySequence saveKey;
        QString saveAs;
        QKeySequence saveAsKey;
    };
    // A default-constructed QKeySequence is empty, so expecting `none` asserts that the action has
    // no shortcut at all, not merely a different one.
    const QKeySequence ctrlS(Qt::CTRL | Qt::Key_S), none;
    const Case cases[] = {
        {"frmPlanXY", [] { return new frmPlanXY; }, ctrlS, QStringLiteral("名前を付けて保存(&A)..."), none},
        {"frmPlanExcelStep", [] { return new frmPlanExcelStep; }, ctrlS, QStringLiteral("名前を付けて保存(&A)"),
         QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"frmPlanManual", [] { return new frmPlanManual; }, none, QStringLiteral("名前を付けて保存(&A)"), none},
    };
    // SCOPED_TRACE puts the window's name on any failure in this iteration, and the unique_ptr
    // deletes each window before the next one is built.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const std::unique_ptr<PlanWindow> w(c.make());
        EXPECT_EQ(w->mnuFileSave()->text(), QStringLiteral("上書き保存(&S)"));
        // frmPlanXY and frmPlanExcelStep save on Ctrl+S, but frmPlanManual has no save key; only
        // frmPlanExcelStep binds Ctrl+A to Save As, and only frmPlanXY's caption ends in "...".
        EXPECT_EQ(w->mnuFileSave()->shortcut(), c.saveKey);
        EXPECT_EQ(w->mnuFileSaveAs()->text(), c.saveAs);
        EXPECT_EQ(w->mnuFileSaveAs()->shortcut(), c.saveAsKey);
        EXPECT_EQ(w->mnuFileClose()->text(), QStringLiteral("閉じる(&X)"));
    }
}

// The traffic log from every plan window: "ツール(&T)" → "通信ログ(&L)..." (Ctrl+T), one window of
// its own that stays usable while the main window is disabled behind the plan window.
TEST_F(PlanWindowFileMenu, TrafficLog_opensFromEveryPlanWindow_usableBesideIt) {
    // The main window is shown and then disabled, as it is while a plan window is open; the log
    // opened later must stay enabled beside it.
    QWidget mainWindow;
    mainWindow.show();
    mainWindow.setEnabled(false);
    // The makers return plain QWidget because frmPlanManulControl is checked too; the tool-menu
    // check below runs only for the windows that cast to PlanWindow.
    const std::function<QWidget*()> makers[] = {
        [] { return new frmPlanXY; },
        [] { return new frmPlanExcelStep; },
        [] { return new frmPlanManual; },
        [] { return new frmPlanManulControl; },
    };
    frmTrafficLog* first = nullptr;
    for (const auto& make : makers) {
        const std::unique_ptr<QWidget> w(make());
        SCOPED_TRACE(w->objectName().toStdString());
        auto* item = w->findChild<QAction*>(QStringLiteral("mnuToolTrafficLog"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        // The action must be in the window's own action list, not only in the menu, for its
        // shortcut to fire while the menu is closed.
        EXPECT_TRUE(w->actions().contains(item)) << "the key works in the window";
        if (auto* plan = dynamic_cast<PlanWindow*>(w.get())) {
            ASSERT_TRUE(plan->mnuTool());
            EXPECT_TRUE(plan->mnuTool()->actions().contains(item));
        }
        w->show();
        item->trigger();
        frmTrafficLog* log = nullptr;
        // Scans every top-level widget for a visible frmTrafficLog; if several were visible the
        // last one found would be taken.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<frmTrafficLog*>(top); l && l->isVisible()) log = l;
        ASSERT_TRUE(log) << "no traffic log shown";
        EXPECT_EQ(log->parentWidget(), nullptr) << "owned by no window that may be disabled";
        EXPECT_TRUE(log->isEnabled());
        EXPECT_TRUE(log->cmdPause()->isEnabled());
        EXPECT_FALSE(log->testAttribute(Qt::WA_QuitOnClose)) << "it must not keep the application running";
        // The first log found is remembered, and every later plan window must show that same
        // instance.
        if (!first) first = log;
        EXPECT_EQ(log, first) << "one window, not one per plan window";
        w->hide();
    }
    // Closes the shared log so it does not outlive the test, then processes events so the close is
    // delivered before teardown.
    if (first) first->close();
    QApplication::processEvents();
}

} // namespace
