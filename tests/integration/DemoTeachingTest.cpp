// Teaching in demo mode, through the real windows on the simulated RZ-80 and RZ-40: ツール →
// ティーチング opens the teaching window, an axis of each controller is picked in the axes list, a
// new book is taught three points driven from the operation window's panel (the operator types a
// command and selects the next row in the book's window on the way), the book is saved as .xlsx
// from its window, and the saved file has the shape the instruction-book step plan reads.
#include "WaitFor.h"

#include "DemoSession.h"
#include "ScriptedDesktop.h"
#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/frmAxesList.h"
#include "motion/AxisPanel.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanManual.h"
#include "plans/IExcelStepControl.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/frmWorkbook.h"
#include "ui/RegisterWindows.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

class DemoTeaching : public ::testing::Test {
protected:
    void SetUp() override {
        StartDemoSession(home, demo, main);
        if (HasFatalFailure()) return;
        for (const char* key : {"Dev1", "Dev2"}) {
            IDevice* d = gDevices->GetDevice(QString::fromLatin1(key));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->Enabled()) << d->ErrMsg().toStdString();
        }
    }
    void TearDown() override {
        if (QPointer<frmPlanManual> w = teaching) {
            if (QPointer<frmPlanManulControl> c = w->ControlWindow()) c->close();
            desktop.answers.enqueue(IDesktop::Answer::No);
            w->close();
            QApplication::processEvents();
        }
        // The configuration's question, then each changed book's.
        for (int i = 0; i < 4; ++i)
            desktop.answers.enqueue(IDesktop::Answer::No);
        main->close();
        main.reset();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        app->SetVisible(false);
        StopDemoSession(demo);
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    IAxis* axis(const char* id) const { return gDevices->GetAxisObject(QString::fromLatin1(id)); }
    double unitPosition(const char* id) const {
        qint32 p = 0;
        EXPECT_TRUE(axis(id)->QueryPosition(p));
        return p * axis(id)->StepPerPulse();
    }

    // ツール → ティーチング: the teaching window, shown.
    void openTeaching() {
        auto* item = main->findChild<QAction*>(QStringLiteral("mnuToolTeaching"));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmPlanManual*>(w)) teaching = f;
        ASSERT_FALSE(teaching.isNull());
        ASSERT_TRUE(teaching->isVisible());
        EXPECT_FALSE(main->isEnabled());
    }
    // 追加, with the rows of the axes list chosen there.
    void addAxes(const QList<int>& rows) {
        QStringList listed;
        QTimer::singleShot(0, teaching, [&] {
            auto* dlg = teaching->findChild<frmAxesList*>();
            if (!dlg) return;
            for (int r = 0; r < dlg->lstAxes()->count(); ++r)
                listed << dlg->lstAxes()->item(r)->text();
            for (int r : rows)
                dlg->lstAxes()->item(r)->setSelected(true);
            dlg->cmdFunction(0)->click();
        });
        teaching->cmdAxes(0)->click();
        EXPECT_EQ(listed,
                  (QStringList{QStringLiteral("X軸(RZ-80 - COM1)"), QStringLiteral("Y軸(RZ-80 - COM1)"),
                               QStringLiteral("X軸(RZ-40 - COM2)"), QStringLiteral("Y軸(RZ-40 - COM2)")}));
    }
    // The operator clicks a cell of the book's window (1-based).
    static void clickCell(frmWorkbook* window, int row, int column) {
        window->Grid()->setCurrentIndex(window->Grid()->model()->index(row - 1, column - 1));
        QApplication::processEvents();
    }

    QTemporaryDir home;
    ScriptedDesktop desktop;
    CDemoMode demo;
    std::unique_ptr<frmMain> main;
    QPointer<frmPlanManual> teaching;
};

TEST_F(DemoTeaching, ThreePointsOfAnRz80AndAnRz40Axis_savedAsXlsx_inTheShapeTheStepPlanReads) {
    openTeaching();
    addAxes({0, 2});
    EXPECT_EQ(teaching->mobjPlan->AxisIDs(),
              (QStringList{QStringLiteral("Dev1->1"), QStringLiteral("Dev2->1")}));
    teaching->cmdExcelNewBook()->click();
    ASSERT_TRUE(teaching->cmdStart()->isEnabled());
    teaching->cmdStart()->click();
    QPointer<frmPlanManulControl> control = teaching->ControlWindow();
    ASSERT_FALSE(control.isNull());
    ASSERT_TRUE(control->isVisible());
    EXPECT_FALSE(teaching->isVisible());
    AxisPanel* panel = control->Panel();
    ASSERT_EQ(panel->Axis(0), axis("Dev1->1"));
    ASSERT_EQ(panel->Axis(1), axis("Dev2->1"));

    // The new book is shown in its window, the teaching sheet's A2 selected.
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    ASSERT_EQ(app->WorkbooksCount(), 1);
    QPointer<CWorkbook> book = app->Workbook(1);
    auto* window = qobject_cast<frmWorkbook*>(book->Window());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(book->ActiveSheet(), sheet);

    // Point 1: the RZ-80's X axis one block forward.
    panel->cmdBlockMove(1)->click();
    const double p1[2] = {unitPosition("Dev1->1"), unitPosition("Dev2->1")};
    control->cmdFetchData()->click();
    EXPECT_EQ(control->lblStatus()->text(), QStringLiteral("A2 に記録しました。"));
    // Point 2: the RZ-40's X axis one block forward, twice.
    panel->cmdBlockMove(3)->click();
    panel->cmdBlockMove(3)->click();
    const double p2[2] = {unitPosition("Dev1->1"), unitPosition("Dev2->1")};
    control->cmdFetchData()->click();
    // The operator types a pause into the command column of point 2 (Enter goes down to C4),
    // then selects A4 for the next point.
    clickCell(window, 3, 3);
    sheet->SetValue(3, 3, QStringLiteral("STOP"));
    clickCell(window, 4, 3);
    clickCell(window, 4, 1);
    // Point 3: the RZ-80's X axis back one block.
    panel->cmdBlockMove(0)->click();
    const double p3[2] = {unitPosition("Dev1->1"), unitPosition("Dev2->1")};
    control->cmdFetchData()->click();
    EXPECT_EQ(control->lblStatus()->text(), QStringLiteral("A4 に記録しました。"));
    EXPECT_EQ(sheet->ActiveRow(), 5);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();

    // Back to the teaching window, then to the main window: the book stays open.
    control->cmdExit()->click();
    ASSERT_TRUE(waitFor([&] { return control.isNull(); }));
    ASSERT_TRUE(teaching->isVisible());
    if (gSystem->IsDirty()) desktop.answers.enqueue(IDesktop::Answer::No); // the configuration's question
    teaching->cmdExit()->click();
    ASSERT_TRUE(waitFor([&] { return teaching.isNull(); }));
    EXPECT_TRUE(main->isEnabled());
    ASSERT_FALSE(book.isNull());
    EXPECT_TRUE(book->IsDirty());

    // Saved from the book's window under a name of the operator's.
    const QString path = home.filePath(QStringLiteral("教示.xlsx"));
    desktop.fileAnswers.enqueue(path);
    window->SaveAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !book->IsDirty(); })) << desktop.boxes.value(0).text.toStdString();

    // What the step plan reads: the sheet, the current region of A1 one column wider than the
    // axes, the headings, the points in the axes' units.
    const auto saved = WorkbookReader::Read(path);
    const CWorksheet* s = saved->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(s, nullptr);
    const CRange region = s->CurrentRegion(1, 1);
    EXPECT_EQ(region.Columns(), 3);
    EXPECT_EQ(region.Rows(), 4);
    EXPECT_EQ(s->Value(1, 1).toString(),
              axis("Dev1->1")->Name() + QLatin1Char('(') + axis("Dev1->1")->Unit() + QLatin1Char(')'));
    EXPECT_EQ(s->Value(1, 2).toString(),
              axis("Dev2->1")->Name() + QLatin1Char('(') + axis("Dev2->1")->Unit() + QLatin1Char(')'));
    EXPECT_EQ(s->Value(1, 3).toString(), QStringLiteral("計測"));
    const double* points[3] = {p1, p2, p3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(s->Value(i + 2, 1), QVariant(points[i][0]));
        EXPECT_EQ(s->Value(i + 2, 2), QVariant(points[i][1]));
    }
    // Each point differs from the one before where its move was.
    EXPECT_NE(p1[1], p2[1]);
    EXPECT_NE(p2[0], p3[0]);
    EXPECT_EQ(s->Value(3, 3).toString(), QStringLiteral("STOP"));
    EXPECT_FALSE(s->Value(5, 1).isValid());
}

// What is taught runs: the four axes of both controllers taught three points, the book saved, then
// the instruction-book step plan runs the saved book from elsewhere and the simulators stand at
// the three points in order.
TEST_F(DemoTeaching, ATaughtBook_runsInTheStepPlan_throughTheThreePointsInOrder) {
    openTeaching();
    addAxes({0, 1, 2, 3});
    teaching->cmdExcelNewBook()->click();
    teaching->cmdStart()->click();
    QPointer<frmPlanManulControl> control = teaching->ControlWindow();
    ASSERT_FALSE(control.isNull());
    AxisPanel* panel = control->Panel();
    const char* ids[4] = {"Dev1->1", "Dev1->2", "Dev2->1", "Dev2->2"};
    QList<QList<double>> taught;
    const auto record = [&] {
        QList<double> p;
        for (const char* id : ids)
            p << unitPosition(id);
        taught << p;
        control->cmdFetchData()->click();
    };
    // Point 1: the RZ-80's X forward; point 2: the RZ-40's Y forward; point 3: the RZ-80's Y forward.
    panel->cmdBlockMove(1)->click();
    record();
    panel->cmdBlockMove(7)->click();
    record();
    panel->cmdBlockMove(3)->click();
    record();
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    control->cmdExit()->click();
    ASSERT_TRUE(waitFor([&] { return control.isNull(); }));

    CWorkbook* book = ModExcelDisplay::GetExcelApplication()->Workbook(1);
    auto* window = qobject_cast<frmWorkbook*>(book->Window());
    ASSERT_NE(window, nullptr);
    const QString path = home.filePath(QStringLiteral("教示4軸.xlsx"));
    desktop.fileAnswers.enqueue(path);
    window->SaveAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !book->IsDirty(); })) << desktop.boxes.value(0).text.toStdString();

    // Every axis elsewhere before the run.
    for (const char* id : ids)
        ASSERT_EQ(axis(id)->MoveA(0), true) << id;

    // The step plan on the same two controllers: four drive axes, in the taught order.
    struct Positions : IExcelStepControl {
        std::function<void()> atRow;
        bool flgReturn() const override { return true; }
        void ShowMessage(const QString&) override {}
        void HideMessage() override {}
        void ShowWaitTime(int) override {}
        void RefreshWaitTime(int) override {}
        void ShowStatus(const QString&) override { atRow(); }
        void ShowPositionAll() override {}
    } positions;
    QList<QList<double>> reached;
    positions.atRow = [&] {
        QList<double> p;
        for (const char* id : ids)
            p << unitPosition(id);
        reached << p;
    };
    CPlanExcelStep step;
    step.SetDriveAxesFromRegistry();
    ASSERT_EQ(step.AxesCount(), 4);
    step.SetSijiFileName(path);
    ASSERT_FALSE(step.IsErr()) << step.ErrMsg().toStdString();
    ASSERT_TRUE(step.StartDrive()) << step.ErrMsg().toStdString();
    EXPECT_TRUE(step.ContinuousDrive(positions)) << step.ErrMsg().toStdString();
    EXPECT_EQ(reached, taught);
    step.Terminate();
}

TEST_F(DemoTeaching, ClosingTrelvoWithATaughtBookUnsaved_asksAboutTheBook) {
    openTeaching();
    addAxes({1});
    teaching->cmdExcelNewBook()->click();
    teaching->cmdStart()->click();
    QPointer<frmPlanManulControl> control = teaching->ControlWindow();
    ASSERT_FALSE(control.isNull());
    control->cmdFetchData()->click();
    control->cmdExit()->click();
    ASSERT_TRUE(waitFor([&] { return control.isNull(); }));
    if (gSystem->IsDirty()) desktop.answers.enqueue(IDesktop::Answer::No); // the configuration's question
    teaching->cmdExit()->click();
    ASSERT_TRUE(waitFor([&] { return teaching.isNull(); }));

    desktop.boxes.clear();
    ASSERT_TRUE(desktop.answers.isEmpty());
    // Cancel at the book's question keeps Trelvo open, with the book.
    if (gSystem->IsDirty()) desktop.answers.enqueue(IDesktop::Answer::No); // the configuration's question
    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    const QString name = ModExcelDisplay::GetExcelApplication()->Workbook(1)->Name();
    main->close();
    QStringList texts;
    for (const auto& b : desktop.boxes)
        texts << b.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("'%1' への変更を保存しますか?").arg(name)))
        << texts.join(u'|').toStdString();
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 1);
    EXPECT_TRUE(main->isVisible());
}

} // namespace
