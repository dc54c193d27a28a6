// The file menus of the three plan windows: each keeps the captions and keys its window had in the
// older program, which differ from window to window.
#include "../app/SystemFixture.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "plans/frmPlanXY.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>

#include <functional>
#include <memory>

namespace {

class PlanWindowFileMenu : public SystemFixture {};

TEST_F(PlanWindowFileMenu, CaptionsAndKeys_asEachWindowHadThem) {
    struct Case {
        const char* window;
        std::function<PlanWindow*()> make;
        QKeySequence saveKey;
        QString saveAs;
        QKeySequence saveAsKey;
    };
    const QKeySequence ctrlS(Qt::CTRL | Qt::Key_S), none;
    const Case cases[] = {
        {"frmPlanXY", [] { return new frmPlanXY; }, ctrlS, QStringLiteral("名前を付けて保存(&A)..."), none},
        {"frmPlanExcelStep", [] { return new frmPlanExcelStep; }, ctrlS, QStringLiteral("名前を付けて保存(&A)"),
         QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"frmPlanManual", [] { return new frmPlanManual; }, none, QStringLiteral("名前を付けて保存(&A)"), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const std::unique_ptr<PlanWindow> w(c.make());
        EXPECT_EQ(w->mnuFileSave()->text(), QStringLiteral("上書き保存(&S)"));
        EXPECT_EQ(w->mnuFileSave()->shortcut(), c.saveKey);
        EXPECT_EQ(w->mnuFileSaveAs()->text(), c.saveAs);
        EXPECT_EQ(w->mnuFileSaveAs()->shortcut(), c.saveAsKey);
        EXPECT_EQ(w->mnuFileClose()->text(), QStringLiteral("閉じる(&X)"));
    }
}

} // namespace
