// The teaching windows offscreen on test controllers: the plan window in teaching mode (axes from
// the axes list, the book, the start), and the operation window (groups of four axes, 出力 and
// what it says when nothing could be recorded, the closing rules).
#include "../app/SystemFixture.h"
#include "QtPrinters.h"
#include "WaitFor.h"
#include "WindowChecks.h"
#include "devices/ModDevice.h"
#include "devices/frmAxesList.h"
#include "motion/AxisPanel.h"
#include "plans/CPlanManual.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "ui/RegisterWindows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <functional>

namespace {

class PlanManualWindow : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        // i == 1 picks the second controller, so the plan IDs read Dev1, Dev2 and Dev3 in this
        // order, two axes each.
        for (int i = 0; i < 3; ++i) {
            CTestController* c = addController(i == 1 ? QStringLiteral("CRZ40") : QStringLiteral("CRZ80"));
            setEnabled(c, true);
            for (int k = 1; k <= 2; ++k) {
                c->axis(k)->SetUnit(QStringLiteral("mm"));
                c->axis(k)->SetStepPerPulse(0.001);
            }
            controllers << c;
        }
    }
    // busy is cleared first because the operation window refuses to close while an axis moves, as
    // the last test shows. A refused close would leave it open into the next test.
    void TearDown() override {
        for (CTestController* c : controllers)
            for (int k = 1; k <= 2; ++k)
                c->axis(k)->busy = false;
        if (w) {
            // Read through a QPointer because a test may already have closed the operation window,
            // which then no longer exists.
            if (QPointer<frmPlanManulControl> control = w->ControlWindow()) control->close();
            // Answers the save question that closing the plan window asks, so the close does not
            // stall on an unanswered box.
            desktop.answers.enqueue(IDesktop::Answer::No);
            w->close();
            QApplication::processEvents();
        }
        // Deletes the plan window if it is still there. When it is already gone, the QPointer is
        // null and deleting a null pointer does nothing.
        delete w.data();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        // Workbook indices start at 1 and shift down after each close, so index 1 is closed until
        // none are left.
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        app->SetVisible(false);
        SystemFixture::TearDown();
        // Any error report raised during the test, including during teardown, fails it here, with
        // the first report printed.
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    // Maps a 1-based axis number to its controller and its axis there. For example, n = 3 gives
    // controllers[1], axis 1 (Dev2->1), and n = 6 gives controllers[2], axis 2.
    IAxis* axis(int n) const { return controllers.at((n - 1) / 2)->axis((n - 1) % 2 + 1); }
    // Same mapping, but typed as the test axis so tests can set busy, position failures or a
    // position directly.
    CTestAxis* testAxis(int n) const { return controllers.at((n - 1) / 2)->axis((n - 1) % 2 + 1); }

    // WA_DeleteOnClose makes closing the window destroy it, which is what lets w turn null after
    // 戻る. The first `axes` axes go into the plan before show, so the window opens listing them.
    frmPlanManual& open(int axes = 0) {
        w = CreateTeachingWindow();
        w->setAttribute(Qt::WA_DeleteOnClose);
        plan = w->mobjPlan;
        for (int n = 1; n <= axes; ++n)
            plan->AxesAdd(axis(n));
        w->show();
        QApplication::processEvents();
        return *w;
    }
    // 追加 with the axes list answered: the rows chosen there, then its 追加.
    void addFromList(const QList<int>& rows) {
        bool answered = false;
        // 追加 opens the axes list as a modal dialog and the click does not return until it closes.
        // The zero-delay timer runs inside that dialog's loop to pick rows and press its 追加. If
        // the dialog is not found, the ASSERT leaves only the lambda, answered stays false, and
        // the EXPECT below reports it.
        QTimer::singleShot(0, w, [&] {
            auto* dlg = w->findChild<frmAxesList*>();
            ASSERT_NE(dlg, nullptr);
            for (int r : rows)
                dlg->lstAxes()->item(r)->setSelected(true);
            answered = true;
            dlg->cmdFunction(0)->click();
        });
        w->cmdAxes(0)->click();
        EXPECT_TRUE(answered);
    }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < w->lstAxes()->count(); ++i)
            out << w->lstAxes()->item(i)->text();
        return out;
    }
    // Key down and up are delivered synchronously to the widget. The processEvents afterwards lets
    // whatever the key started, such as opening the operation window, take effect before the test
    // looks.
    void press(QWidget* target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        QApplication::processEvents();
    }
    // Returns the operation window, or null when the start was refused.
    frmPlanManulControl* start() {
        w->cmdStart()->click();
        QApplication::processEvents();
        return w->ControlWindow();
    }

    QList<CTestController*> controllers;
    // Guarded pointer: it becomes null once the window deletes itself on close.
    QPointer<frmPlanManual> w;
    // The window's own plan, taken in open.
    CPlanManual* plan = nullptr;
};

TEST_F(PlanManualWindow, TeachingMode_captionsAndHiddenParts_axesFromTheList_bookAndStart) {
    open();
    // With no axes and no book, start stays disabled, and 削除 is disabled too because the list is
    // empty.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ティーチング"));
    EXPECT_EQ(w->cmdStart()->text(), QStringLiteral("ティーチング開始(&S)"));
    EXPECT_FALSE(w->mnuFile()->menuAction()->isVisible());
    EXPECT_FALSE(w->mnuOption()->isVisible());
    EXPECT_FALSE(w->fraMTs()->isVisible());
    EXPECT_EQ(w->fraOutput()->title(), QStringLiteral(" 出力先 "));
    EXPECT_EQ(w->cmdExcelNewBook()->text(), QStringLiteral("新規ブック(&N)"));
    EXPECT_EQ(w->cmdExcelFileName()->text(), QStringLiteral("既存ブック(&B)"));
    EXPECT_FALSE(w->cmdStart()->isEnabled());
    EXPECT_FALSE(w->cmdRemote()->isEnabled());
    EXPECT_FALSE(w->cmdAxes(1)->isEnabled());

    // Two axes of two controllers, picked in the axes list.
    addFromList({0, 2});
    // Rows 0 and 2 of the axes list are the first axis of Dev1 and of Dev2, which is what the plan
    // IDs below confirm.
    EXPECT_EQ(listed(), (QStringList{ModDevice::GetAxisLabel(axis(1)), ModDevice::GetAxisLabel(axis(3))}));
    EXPECT_EQ(plan->AxisIDs(), (QStringList{QStringLiteral("Dev1->1"), QStringLiteral("Dev2->1")}));
    EXPECT_EQ(w->lstAxes()->count(), 2);
    // Remote becomes available once there are axes, while start still waits for a book.
    EXPECT_TRUE(w->cmdRemote()->isEnabled());
    EXPECT_FALSE(w->cmdStart()->isEnabled()) << "no book yet";
    // F5 with the start disabled does nothing.
    press(w->lstAxes(), Qt::Key_F5);
    EXPECT_EQ(w->ControlWindow(), nullptr);

    w->cmdExcelNewBook()->click();
    EXPECT_EQ(w->lblExcelFileName()->text(), QStringLiteral("<新規ブック>"));
    // Choosing a new book stores the marker constant as the file name rather than a path.
    EXPECT_EQ(plan->ExcelFileName(), ModExcelDisplay::kNewBookMarker);
    EXPECT_TRUE(w->cmdStart()->isEnabled());
    // The file-name label is left out of the fit check.
    ExpectCaptionsFit(w, {QStringLiteral("lblExcelFileName")});
    SaveScreenshot(w, QStringLiteral("frmPlanManual"));

    // F5 starts: the operation window, this one hidden.
    press(w->lstAxes(), Qt::Key_F5);
    frmPlanManulControl* control = w->ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(control->windowTitle(), QStringLiteral("ティーチング操作画面"));
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
}

TEST_F(PlanManualWindow, ExistingBook_theChosenFileBecomesTheOutput_cancelKeepsTheOldOne) {
    open(1);
    const QString book = baseDir.file(QStringLiteral("教示.xlsx"));
    // The file dialog is answered with this path. The check below shows it is asked once, under
    // its title.
    desktop.fileAnswers.enqueue(book);
    w->cmdExcelFileName()->click();
    EXPECT_EQ(plan->ExcelFileName(), book);
    EXPECT_EQ(w->lblExcelFileName()->text(), book);
    EXPECT_TRUE(w->cmdStart()->isEnabled());
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs.front().title, QStringLiteral("測定結果表示ファイルの指定"));

    // An empty answer is how a cancelled dialog is given. The earlier choice must survive it.
    desktop.fileAnswers.enqueue(QString()); // cancelled
    w->cmdExcelFileName()->click();
    EXPECT_EQ(plan->ExcelFileName(), book);
    EXPECT_EQ(w->lblExcelFileName()->text(), book);
}

TEST_F(PlanManualWindow, RemovingTwoSelectedFromTheMiddle_keepsTheOthersInOrder_inListAndPlan) {
    // Plan holds Dev1->1, Dev1->2, Dev2->1 and Dev2->2. Removing the middle two leaves the first
    // and the last, in their order.
    open(4);
    ASSERT_EQ(w->lstAxes()->count(), 4);
    w->lstAxes()->item(1)->setSelected(true);
    EXPECT_TRUE(w->cmdAxes(1)->isEnabled());
    w->lstAxes()->item(2)->setSelected(true);
    w->cmdAxes(1)->click();
    EXPECT_EQ(plan->AxisIDs(), (QStringList{QStringLiteral("Dev1->1"), QStringLiteral("Dev2->2")}));
    ASSERT_EQ(w->lstAxes()->count(), 2);
    EXPECT_TRUE(w->lstAxes()->item(0)->text().startsWith(QStringLiteral("X軸")));
    EXPECT_TRUE(w->lstAxes()->item(1)->text().startsWith(QStringLiteral("Y軸")));
    // 削除 stays while the list has entries; pressed with none selected it removes nothing.
    EXPECT_TRUE(w->lstAxes()->selectedItems().isEmpty());
    EXPECT_TRUE(w->cmdAxes(1)->isEnabled()) << "entries are left";
    w->cmdAxes(1)->click();
    EXPECT_EQ(w->lstAxes()->count(), 2);
    EXPECT_EQ(plan->AxesCount(), 2);
    w->lstAxes()->selectAll();
    w->cmdAxes(1)->click();
    EXPECT_EQ(w->lstAxes()->count(), 0);
    EXPECT_EQ(plan->AxesCount(), 0);
    EXPECT_FALSE(w->cmdAxes(1)->isEnabled()) << "the list is empty";
}

TEST_F(PlanManualWindow, StartThatFails_saysWhyOnce_andTheWindowStays) {
    struct Case {
        const char* name;
        QString book;
        QString box;
    };
    const QString missing = baseDir.file(QStringLiteral("消えた.xlsx"));
    // One case for now; the loop and SCOPED_TRACE let further failing starts be added as rows.
    const Case cases[] = {
        {"book gone since it was chosen", missing,
         QStringLiteral("測定結果表示ﾌｧｲﾙが見つかりません。\r\n") + missing},
    };
    open(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.boxes.clear();
        // The file never existed; it only stands in for a book deleted after being chosen.
        // ShowSettings refreshes the buttons from the plan.
        plan->SetExcelFileName(c.book);
        w->ShowSettings();
        ASSERT_TRUE(w->cmdStart()->isEnabled());
        w->cmdStart()->click();
        // Exactly one box: the check's own warning, with no second box after it.
        ASSERT_EQ(desktop.boxes.size(), 1) << "the check's own warning, and no empty second box";
        EXPECT_EQ(desktop.boxes.front().text, c.box);
        EXPECT_EQ(w->ControlWindow(), nullptr);
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(PlanManualWindow, SixAxes_twoGroups_theSecondWithPanelAxes2And3Disabled) {
    // Six axes make two groups. Panel slots show four axes, so the second group fills only slots 0
    // and 1.
    open(6);
    w->cmdExcelNewBook()->click();
    frmPlanManulControl* control = start();
    ASSERT_NE(control, nullptr);
    AxisPanel* panel = control->Panel();
    ASSERT_EQ(control->tbsAxesGroup()->count(), 2);
    EXPECT_EQ(control->tbsAxesGroup()->tabText(0), QStringLiteral("第１グループ"));
    EXPECT_EQ(control->tbsAxesGroup()->tabText(1), QStringLiteral("第２グループ"));
    ASSERT_EQ(panel->PanelAxes(), 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(panel->Axis(k), axis(k + 1));
        EXPECT_TRUE(panel->cmdStop(k)->isEnabled());
    }
    EXPECT_EQ(panel->lblAxisName(2)->text(), ModDevice::GetAxisLabel(axis(3)));
    EXPECT_EQ(control->lblAxisNames(0)->text(), QStringLiteral("横軸：") + ModDevice::GetAxisLabel(axis(1)) +
                                                    QStringLiteral("\n縦軸：") +
                                                    ModDevice::GetAxisLabel(axis(2)));
    EXPECT_TRUE(control->lblAxisNames(1)->isVisible());
    ExpectCaptionsFit(control);
    SaveScreenshot(control, QStringLiteral("frmPlanManulControl"));

    // 2500 pulses at 0.001 per pulse is 2.5 mm, shown with three decimals once group 2 is chosen.
    testAxis(5)->MoveA(2500);
    control->tbsAxesGroup()->setCurrentIndex(1);
    EXPECT_EQ(panel->Axis(0), axis(5));
    EXPECT_EQ(panel->Axis(1), axis(6));
    EXPECT_EQ(panel->lblPosition(0)->text(), QStringLiteral("2.500")) << "0.001 per pulse";
    for (int k = 2; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(panel->Axis(k), nullptr);
        EXPECT_FALSE(panel->cmdStop(k)->isEnabled());
        // cmdMoveF is indexed 4 * k here; for slots 2 and 3 these buttons must be disabled.
        EXPECT_FALSE(panel->cmdMoveF(4 * k)->isEnabled());
        EXPECT_TRUE(panel->lblAxisName(k)->text().isEmpty());
    }
    EXPECT_EQ(control->lblAxisNames(1)->text(), QStringLiteral("横軸：\n縦軸："));

    // The group does not change under a moving axis.
    control->tbsAxesGroup()->setCurrentIndex(0);
    // A busy axis in the current group makes the tab change be undone, and the status says why.
    testAxis(1)->busy = true;
    control->tbsAxesGroup()->setCurrentIndex(1);
    EXPECT_EQ(control->tbsAxesGroup()->currentIndex(), 0);
    EXPECT_EQ(panel->Axis(0), axis(1));
    EXPECT_EQ(control->lblStatus()->text(),
              QStringLiteral("軸が駆動中です。停止してからグループを切り替えてください。"));
}

TEST_F(PlanManualWindow, TwoAxes_oneGroupOfTwoPanelAxes_theRightLabelHidden) {
    open(2);
    w->cmdExcelNewBook()->click();
    frmPlanManulControl* control = start();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->tbsAxesGroup()->count(), 1);
    EXPECT_EQ(control->Panel()->PanelAxes(), 2);
    // With one group, the second axis-name label is hidden.
    EXPECT_FALSE(control->lblAxisNames(1)->isVisible());
    ExpectCaptionsFit(control);
}

TEST_F(PlanManualWindow, Output_recordsAtTheActiveCell_andAFailureSaysThePointIsNotRecorded) {
    open(2);
    w->cmdExcelNewBook()->click();
    frmPlanManulControl* control = start();
    ASSERT_NE(control, nullptr);
    QPointer<CWorksheet> sheet = plan->DataSheet();
    ASSERT_FALSE(sheet.isNull());

    // 1200 and -300 pulses are 1.2 and -0.3 mm. They go to row 2 at the active cell, and the
    // status names cell A2.
    testAxis(1)->MoveA(1200);
    testAxis(2)->MoveA(-300);
    control->cmdFetchData()->click();
    EXPECT_EQ(sheet->Value(2, 1), QVariant(1.2));
    EXPECT_EQ(sheet->Value(2, 2), QVariant(-0.3));
    EXPECT_EQ(control->lblStatus()->text(), QStringLiteral("A2 に記録しました。"));
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // A position that cannot be read: nothing written, and said.
    testAxis(2)->failPositionQueriesAfter = 0;
    control->cmdFetchData()->click();
    EXPECT_FALSE(sheet->Value(3, 1).isValid());
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes.front().text.startsWith(
        QStringLiteral("[CPlanManual_FetchData] Dev1->2 の現在位置を読み取れませんでした。")))
        << desktop.boxes.front().text.toStdString();
    EXPECT_TRUE(desktop.boxes.front().text.endsWith(QStringLiteral("この点は記録されていません。")));
    EXPECT_TRUE(control->lblStatus()->text().endsWith(QStringLiteral("この点は記録されていません。")));
    testAxis(2)->failPositionQueriesAfter = -1;

    // While an axis moves, nothing is recorded.
    desktop.boxes.clear();
    testAxis(1)->busy = true;
    control->cmdFetchData()->click();
    EXPECT_FALSE(sheet->Value(3, 1).isValid());
    EXPECT_EQ(control->lblStatus()->text(), QStringLiteral("軸が駆動中です。停止してから出力してください。"));
    testAxis(1)->busy = false;

    // The operator closed the book's window.
    ModExcelDisplay::GetExcelApplication()->CloseWorkbook(sheet->Parent(), false);
    control->cmdFetchData()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(
        desktop.boxes.front().text,
        QStringLiteral(
            "[CPlanManual_FetchData] 出力先のブックが閉じられています。\r\nこの点は記録されていません。"));
}

TEST_F(PlanManualWindow, ClosingTheOperationWindow_refusedWhileAnAxisMoves_thenBackToThePlanWindow) {
    open(2);
    w->cmdExcelNewBook()->click();
    QPointer<frmPlanManulControl> control = start();
    ASSERT_FALSE(control.isNull());
    testAxis(1)->busy = true;
    // close() returns false when refused. The QPointer shows the window still exists.
    EXPECT_FALSE(control->close());
    ASSERT_FALSE(control.isNull());
    EXPECT_TRUE(control->isVisible());
    EXPECT_TRUE(desktop.boxes.isEmpty()) << "refused without a box";
    EXPECT_FALSE(w->isVisible());

    testAxis(1)->busy = false;
    control->cmdExit()->click();
    // The window goes away after the event, so the test waits for the QPointer to turn null before
    // checking the plan window is back.
    ASSERT_TRUE(waitFor([&] { return control.isNull(); }));
    EXPECT_TRUE(w->isVisible());
    // The book stays open for the operator to save.
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 1);

    // 戻る of the plan window (F6) ends the teaching: the sheet is let go, the book stays.
    QPointer<CWorkbook> book = ModExcelDisplay::GetExcelApplication()->Workbook(1);
    // Closing the plan window asks whether to save the configuration; No is queued for it.
    desktop.answers.enqueue(IDesktop::Answer::No); // the configuration's save question
    press(w->lstAxes(), Qt::Key_F6);
    // DeleteOnClose destroys the window, while the book outlives it.
    ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
    EXPECT_FALSE(book.isNull());
}

} // namespace
