// The instruction-book plan through its real windows on an RZ-80 played by trelvo-sim: the plan
// window opens the book in its workbook window and the run window over it; the row buttons, the
// operator's row chosen in the workbook window, the return to the start, a continuous run with
// its wait, count-down, pause and stop; a work coordinate system taught from the axes' positions;
// and the refusals of the start, each with its message.
#include "../widgets/WindowChecks.h"
#include "InstructionBook.h"
#include "ScriptedDesktop.h"
#include "SimulatedSystem.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/rz80/CRZ80.h"
#include "motion/AxisPanel.h"
#include "motion/CWorkCoordinates.h"
#include "plans/CPlanExcelStep.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmPlanExcelStepControl.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/frmWorkbook.h"
#include "ui/RegisterWindows.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <functional>

namespace {

const QStringList kHeadings = {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")};

// Five rows in millimetres (one pulse is 0.001 mm): a wait and a pause after the second, a
// counted-down wait after the fourth.
const QList<QVariantList> kRows = {
    {1.0, 0.5, QVariant()}, {2.0, 1.0, QStringLiteral("W1,STOP")},
    {3.0, 1.5, QVariant()}, {4.0, 2.0, QStringLiteral("w5")},
    {5.0, 2.5, QVariant()},
};

class ExcelStepOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SimulatedSystem::Begin(dir.path());
        ASSERT_TRUE(SimulatedSystem::StartSimulator(sim, QStringLiteral("rz80"), dir.path(), 1,
                                                    {QStringLiteral("--time-scale"), QStringLiteral("50")}));
        RegisterWindows();
        SimulatedSystem::Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        rz80 = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        ASSERT_NE(rz80, nullptr);
        QVariant message;
        ASSERT_TRUE(rz80->ConnectTest(message)) << rz80->ErrMsg().toStdString();
        for (int k = 1; k <= 2; ++k)
            rz80->axis(k)->SetStepPerPulse(0.001);
        plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
        ASSERT_NE(plan, nullptr);
        book = dir.filePath(QStringLiteral("座標指示.xlsx"));
        WriteInstructionBook(book, kHeadings, kRows);
        plan->SetSijiFileName(book);
    }
    void TearDown() override {
        gCancelRequested = false;
        if (run()) {
            desktop.answers.enqueue(IDesktop::Answer::No);
            run()->close();
            QApplication::processEvents();
        }
        if (window) {
            desktop.answers.enqueue(IDesktop::Answer::No);
            window->close();
            delete window.data();
        }
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        app->SetVisible(false);
        QApplication::processEvents();
        SimulatedSystem::End();
        sim.Stop();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    void openWindow() {
        window = new frmPlanExcelStep;
        window->mobjPlan = plan;
        window->show();
        QApplication::processEvents();
    }
    // 駆動開始 on the plan window; the run window when it opened.
    frmPlanExcelStepControl* start() {
        window->cmdFunction(0)->click();
        return run();
    }
    frmPlanExcelStepControl* run() const {
        return window ? qobject_cast<frmPlanExcelStepControl*>(window->RunWindow()) : nullptr;
    }
    qint32 pos(int k) const { return rz80->axis(k)->GetPosition(); }
    // Where row r of kRows (0-based) puts the axes, in pulses.
    static qint32 rowX(int r) { return qint32(std::lround(kRows.at(r).at(0).toDouble() * 1000)); }
    static qint32 rowY(int r) { return qint32(std::lround(kRows.at(r).at(1).toDouble() * 1000)); }

    QTemporaryDir dir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim;
    CRZ80* rz80 = nullptr;
    CPlanExcelStep* plan = nullptr;
    QString book;
    QPointer<frmPlanExcelStep> window;
};

TEST_F(ExcelStepOnSimulator, MainWindow_opensThePlanWindowOfTheExcelStepKind) {
    auto main = std::make_unique<frmMain>();
    main->show();
    QApplication::processEvents();
    auto* item = main->findChild<QAction*>(QStringLiteral("mnuPlanConfig"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<frmPlanExcelStep*>(w)) window = f;
    ASSERT_FALSE(window.isNull()) << desktop.boxes.value(0).text.toStdString();
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    EXPECT_EQ(window->mobjPlan, plan);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(main->isEnabled());
    // One RZ-80: its two axes drive, and the book named is ready to start.
    EXPECT_EQ(plan->AxesCount(), 2);
    EXPECT_EQ(window->Panel()->PanelAxes(), 2);
    EXPECT_TRUE(window->cmdFunction(0)->isEnabled());
    desktop.answers.enqueue(IDesktop::Answer::No);
    window->cmdFunction(2)->click();
    QApplication::processEvents();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(main->isEnabled());
    desktop.answers.enqueue(IDesktop::Answer::No);
    main->close();
}

TEST_F(ExcelStepOnSimulator, RowButtons_stepThroughTheBook_theOperatorsRow_andBackToTheStart) {
    ASSERT_TRUE(rz80->axis(1)->MoveA(-700));
    openWindow();
    EXPECT_EQ(window->lblSijiFileName()->text(), book);
    ExpectCaptionsFit(window);
    SaveScreenshot(window, QStringLiteral("frmPlanExcelStep"));
    ASSERT_TRUE(window->cmdFunction(0)->isEnabled());
    const qint32 x0 = pos(1), y0 = pos(2);
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr) << desktop.boxes.value(0).text.toStdString();
    EXPECT_TRUE(r->isVisible());
    EXPECT_FALSE(window->isVisible()) << "the plan window steps aside while the rows run";
    EXPECT_TRUE(r->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    CWorksheet* sheet = plan->InstructionSheet();
    ASSERT_NE(sheet, nullptr);
    auto* bookWindow = qobject_cast<frmWorkbook*>(sheet->Parent()->Window());
    ASSERT_NE(bookWindow, nullptr) << "the book is shown in its window";
    EXPECT_TRUE(bookWindow->isVisible());
    EXPECT_EQ(plan->TotalPoint(), 5);
    EXPECT_FALSE(r->cmdFunction(1)->isEnabled());
    ExpectCaptionsFit(r);
    SaveScreenshot(r, QStringLiteral("frmPlanExcelStepControl"));

    // 次へ five times: each row in turn, its first cell selected; the fifth reaches sheet row 6.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(r->cmdFunction(2)->isEnabled()) << i;
        r->cmdFunction(2)->click();
        EXPECT_EQ(pos(1), rowX(i)) << i;
        EXPECT_EQ(pos(2), rowY(i)) << i;
        EXPECT_EQ(sheet->ActiveRow(), i + 2);
        EXPECT_EQ(sheet->ActiveColumn(), 1);
        EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("%1 / 5 指示行").arg(i + 1));
    }
    EXPECT_FALSE(r->cmdFunction(2)->isEnabled()) << "no row after the last";
    EXPECT_TRUE(r->cmdFunction(1)->isEnabled());
    EXPECT_TRUE(r->cmdFunction(1)->hasFocus());
    r->RowButton(2); // as a click that came through anyway
    EXPECT_EQ(plan->CurrentPoint(), 5);
    EXPECT_EQ(pos(1), rowX(4));

    // 先頭へ, then 前へ at the first row does nothing.
    r->cmdFunction(0)->click();
    EXPECT_EQ(pos(1), rowX(0));
    EXPECT_FALSE(r->cmdFunction(1)->isEnabled());
    EXPECT_TRUE(r->cmdFunction(2)->hasFocus());
    ASSERT_TRUE(rz80->axis(2)->MoveA(123)); // moved aside: a row drive would bring it back
    r->RowButton(1);
    EXPECT_EQ(plan->CurrentPoint(), 1);
    EXPECT_EQ(pos(2), 123) << "前へ at the first row drives nothing";

    // The operator selects sheet row 4 in the workbook window; &ActiveCellへ drives there.
    QTableView* grid = bookWindow->Grid();
    grid->selectionModel()->setCurrentIndex(grid->model()->index(3, 1), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(sheet->ActiveRow(), 4);
    r->cmdFunction(4)->click();
    EXPECT_EQ(plan->CurrentPoint(), 3);
    EXPECT_EQ(pos(1), rowX(2));
    EXPECT_EQ(pos(2), rowY(2));
    EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("3 / 5 指示行"));
    EXPECT_TRUE(r->cmdFunction(1)->isEnabled());
    EXPECT_TRUE(r->cmdFunction(2)->isEnabled());
    if (const QString folder = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        // The run window where it floats over the book's window.
        QPixmap picture = bookWindow->grab();
        QPainter painter(&picture);
        const QPoint at = r->frameGeometry().topLeft() - bookWindow->geometry().topLeft();
        painter.drawPixmap(QPoint(qBound(0, at.x(), qMax(0, picture.width() - r->width())),
                                  qBound(0, at.y(), qMax(0, picture.height() - r->height()))),
                           r->grab());
        painter.end();
        EXPECT_TRUE(
            picture.save(QDir(folder).filePath(QStringLiteral("frmPlanExcelStepControl-over-book.png"))));
    }

    // 始点復帰: where the axes stood at the start.
    r->cmdFunction(3)->click();
    EXPECT_EQ(pos(1), x0);
    EXPECT_EQ(pos(2), y0);
    EXPECT_EQ(plan->CurrentPoint(), 0);
    EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("0 / 5 指示行"));

    // Closing the run window closes the book and brings the plan window back.
    r->cmdFunction(6)->click();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(plan->InstructionSheet(), nullptr);
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 0);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
}

// Leaving the run window with the book changed asks about saving it: キャンセル keeps the run
// window and its book; いいえ then closes both without saving.
TEST_F(ExcelStepOnSimulator, LeavingTheRunWindow_cancelAtTheSaveQuestion_keepsItOpen) {
    openWindow();
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(plan->InstructionSheet(), nullptr);
    CWorkbook* opened = plan->InstructionSheet()->Parent();
    ASSERT_NE(opened, nullptr);
    opened->SetDirty(true);

    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    r->cmdFunction(6)->click();
    QApplication::processEvents();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes.at(0).text.contains(QStringLiteral("への変更を保存しますか"))) << desktop.boxes.at(0).text.toStdString();
    ASSERT_EQ(run(), r) << "the run window stays";
    EXPECT_TRUE(r->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(plan->InstructionSheet(), nullptr) << "its book stays open";
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 1);

    desktop.answers.enqueue(IDesktop::Answer::No);
    r->cmdFunction(6)->click();
    QApplication::processEvents();
    EXPECT_EQ(desktop.boxes.size(), 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(plan->InstructionSheet(), nullptr);
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication()->WorkbooksCount(), 0);
}

// Watches the run window while a continuous run goes on (the run returns only at its end).
struct RunWatcher {
    QStringList waitTexts; // the count-down as it was shown
    QStringList pauses;    // the message of each pause, with the row it stopped at
    bool waitShownBeforePause = false;
    std::function<void(frmPlanExcelStepControl*)> onPause;
    QTimer timer;

    void watch(frmPlanExcelStepControl* r, const CPlanExcelStep* plan) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, r, plan] {
            if (r->lblWaitTime()->isVisible()) {
                if (pauses.isEmpty()) waitShownBeforePause = true;
                if (waitTexts.isEmpty() || waitTexts.last() != r->lblWaitTime()->text())
                    waitTexts << r->lblWaitTime()->text();
                // Seen counting: 継続 ends the wait at once.
                if (waitTexts.size() >= 2 && r->cmdContinuousDrive(1)->isEnabled() &&
                    r->cmdContinuousDrive(1)->text() == QStringLiteral("継続(&C)")) {
                    SaveScreenshot(r, QStringLiteral("frmPlanExcelStepControl-countdown"));
                    r->cmdContinuousDrive(1)->click();
                }
            }
            if (r->lblMessage()->isVisible() && r->cmdContinuousDrive(1)->isEnabled()) {
                pauses << QStringLiteral("%1 %2 %3 %4")
                              .arg(r->lblMessage()->text())
                              .arg(plan->CurrentPoint())
                              .arg(r->cmdContinuousDrive(1)->text())
                              .arg(r->cmdContinuousDrive(0)->isEnabled() ? "pause-on" : "pause-off");
                onPause(r);
            }
        });
        timer.start();
    }
};

TEST_F(ExcelStepOnSimulator, ContinuousRun_waitsPausesUntilResumed_countsDown_andStopsAtTheRow) {
    openWindow();
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr) << desktop.boxes.value(0).text.toStdString();

    // All rows: after row 2 a short wait (no count-down), then 一時停止中 until 再開; after
    // row 4 the count-down of five seconds, cut short by 継続.
    RunWatcher w;
    w.onPause = [](frmPlanExcelStepControl* c) {
        ExpectCaptionsFit(c);
        SaveScreenshot(c, QStringLiteral("frmPlanExcelStepControl-paused"));
        c->cmdContinuousDrive(1)->click();
    };
    bool runButtonsShown = false, exitDisabled = false, closeRefused = false;
    QString closeStatus;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (r->RunButtonsShown()) runButtonsShown = true;
        if (r->RunButtonsShown() && !r->cmdFunction(6)->isEnabled()) exitDisabled = true;
        // The window's own close button while the rows run: refused, with the reason.
        if (r->RunButtonsShown() && !closeRefused) {
            closeRefused = !r->close();
            closeStatus = r->lblPanelStatus()->text();
        }
    });
    look.start();
    w.watch(r, plan);
    r->cmdFunction(5)->click(); // returns when the run is over
    w.timer.stop();
    look.stop();
    EXPECT_TRUE(runButtonsShown);
    EXPECT_TRUE(exitDisabled);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(closeStatus, QStringLiteral("実行中は閉じられません。中止してから閉じてください。"));
    EXPECT_TRUE(r->isVisible());
    EXPECT_FALSE(w.waitShownBeforePause) << "a wait under three seconds is not counted down";
    EXPECT_EQ(w.pauses, QStringList{QStringLiteral("一時停止中 2 再開(&C) pause-off")});
    ASSERT_GE(w.waitTexts.size(), 2);
    EXPECT_EQ(w.waitTexts.at(0), QStringLiteral("5秒"));
    EXPECT_EQ(w.waitTexts.at(1), QStringLiteral("4秒"));
    EXPECT_EQ(plan->CurrentPoint(), 5);
    EXPECT_EQ(pos(1), rowX(4));
    EXPECT_EQ(pos(2), rowY(4));
    EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("5 / 5 指示行"));
    EXPECT_FALSE(r->RunButtonsShown());
    EXPECT_TRUE(r->cmdFunction(6)->isEnabled());
    EXPECT_FALSE(r->cmdFunction(2)->isEnabled());
    EXPECT_FALSE(r->lblMessage()->isVisible());
    EXPECT_FALSE(r->lblWaitTime()->isVisible());

    // Again, and 中止 at the pause: the run ends on the row it was at.
    RunWatcher s;
    s.onPause = [](frmPlanExcelStepControl* c) { c->cmdContinuousDrive(2)->click(); };
    s.watch(r, plan);
    r->cmdFunction(5)->click();
    s.timer.stop();
    ASSERT_EQ(s.pauses.size(), 1);
    EXPECT_EQ(plan->CurrentPoint(), 2);
    EXPECT_EQ(pos(1), rowX(1));
    EXPECT_EQ(pos(2), rowY(1));
    EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("2 / 5 指示行で中断しました。"))
        << "the status says the run broke off, not that it stands at a row like any other";
    EXPECT_TRUE(s.waitTexts.isEmpty()) << "the run stopped before the counted wait";

    // 一時停止 during the run: the row finishes, then 一時停止中 until 再開, and on to the end.
    gCancelRequested = false;
    RunWatcher p;
    int pausesAsked = 0;
    p.onPause = [](frmPlanExcelStepControl* c) { c->cmdContinuousDrive(1)->click(); };
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (r->RunButtonsShown() && plan->CurrentPoint() == 1 && pausesAsked == 0 &&
            r->cmdContinuousDrive(0)->isEnabled()) {
            ++pausesAsked;
            r->cmdContinuousDrive(0)->click();
        }
    });
    press.start();
    p.watch(r, plan);
    r->cmdFunction(5)->click();
    press.stop();
    p.timer.stop();
    ASSERT_EQ(pausesAsked, 1);
    ASSERT_GE(p.pauses.size(), 2);
    EXPECT_TRUE(p.pauses.at(0).startsWith(QStringLiteral("一時停止中 1 再開(&C)")))
        << p.pauses.at(0).toStdString();
    EXPECT_EQ(plan->CurrentPoint(), 5);
}

// A journal that cannot be written costs the chance to resume, not the run: the rows run to the
// end, and the window says afterwards that the run could not have been resumed, and why.
TEST_F(ExcelStepOnSimulator, ContinuousRun_whoseJournalCannotBeWritten_runsToTheEnd_andSaysSo) {
    WriteInstructionBook(book, kHeadings, {{1.0, 0.5, QVariant()}, {2.0, 1.0, QVariant()}});
    const QString config = dir.filePath(QStringLiteral("site.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral(".journal"))); // a folder where it would go
    openWindow();
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr) << desktop.boxes.value(0).text.toStdString();
    // The folder is no journal to go on from: the operator is told so and starts over.
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    r->cmdFunction(5)->click(); // returns when the run is over
    EXPECT_EQ(plan->CurrentPoint(), 2);
    EXPECT_EQ(pos(1), 2000);
    EXPECT_EQ(pos(2), 1000);
    ASSERT_EQ(desktop.boxes.size(), 2);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("通常のファイルではありません")))
        << desktop.boxes[0].text.toStdString();
    EXPECT_TRUE(desktop.boxes[1].text.startsWith(
        QStringLiteral("再開用の記録を保存できませんでした。\r\n[CPlanExcelStep_ContinuousDrive] ")))
        << desktop.boxes[1].text.toStdString();
    EXPECT_EQ(desktop.boxes[1].icon, IDesktop::Icon::Warning);
}

TEST_F(ExcelStepOnSimulator, WorkCoordinates_taughtFromTwoPoints_driveTheRowsOnTheTiltedLine) {
    WriteInstructionBook(book, kHeadings,
                         {{10.0, 0.0, QVariant()},
                          {QStringLiteral("rh"), 0.0, QVariant()},
                          {QStringLiteral("H"), 0.0, QVariant()}});
    openWindow();
    // 座標系設定: the teaching frame in place of the book's, and no start meanwhile.
    window->cmdFunction(1)->click();
    EXPECT_TRUE(window->Teaching());
    EXPECT_TRUE(window->fraWorkCoord()->isVisible());
    EXPECT_FALSE(window->fraSiji()->isVisible());
    EXPECT_FALSE(window->cmdFunction(0)->isEnabled());
    ExpectCaptionsFit(window);
    SaveScreenshot(window, QStringLiteral("frmPlanExcelStep-teaching"));
    EXPECT_EQ(window->lblWorkCoordMsg()->text(),
              QStringLiteral("<X軸による座標系設定>\r\nﾜｰｸ座標系の原点を指定してください。"));

    // The origin at (1, 1) mm, the point on the work X axis at (5, 4) mm: a line tilted by
    // atan(3/4), 36.87 degrees.
    ASSERT_TRUE(rz80->axis(1)->MoveA(1000));
    ASSERT_TRUE(rz80->axis(2)->MoveA(1000));
    window->cmdWorkCoordSetPoint()->click();
    EXPECT_EQ(window->lblWorkCoordMsg()->text(),
              QStringLiteral("<X軸による座標系設定>\r\nﾜｰｸ座標系のX軸上の点を指定してください。"));
    ASSERT_TRUE(rz80->axis(1)->MoveA(5000));
    ASSERT_TRUE(rz80->axis(2)->MoveA(4000));
    window->cmdWorkCoordSetPoint()->click();
    EXPECT_FALSE(window->Teaching());
    EXPECT_TRUE(window->fraSiji()->isVisible());
    EXPECT_TRUE(window->lblWorkCoord()->isVisible());
    EXPECT_EQ(window->lblWorkCoord()->text(),
              QStringLiteral("<ワーク座標系>\r\n傾き： 36.9 度\r\n原点： 1,1"));
    ASSERT_TRUE(window->cmdFunction(0)->isEnabled());
    ExpectCaptionsFit(window);
    SaveScreenshot(window, QStringLiteral("frmPlanExcelStep-workcoord"));

    // The row the run will pass over is asked about first.
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr) << desktop.boxes.value(0).text.toStdString();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("行 4: ワーク座標系の中では使えない駆動命令です。: [A4] H")))
        << desktop.boxes[0].text.toStdString();
    desktop.boxes.clear();
    EXPECT_TRUE(r->lblWorkCoord()->isVisible());
    // (10, 0) in work coordinates: 10 mm along the taught line from the origin, (9, 7) mm.
    r->cmdFunction(2)->click();
    EXPECT_LE(std::abs(pos(1) - 9000), 1) << pos(1);
    EXPECT_LE(std::abs(pos(2) - 7000), 1) << pos(2);
    // "RH" in column A is the work origin's X.
    r->cmdFunction(2)->click();
    EXPECT_EQ(pos(1), 1000);
    EXPECT_EQ(pos(2), 1000);
    // A home return is no point of the work system: nothing moves, and the run window says why.
    ASSERT_TRUE(rz80->axis(1)->MoveA(1500));
    r->cmdFunction(2)->click();
    EXPECT_EQ(pos(1), 1500);
    EXPECT_EQ(pos(2), 1000);
    EXPECT_EQ(r->lblStatus()->text(),
              QStringLiteral("3 / 3 指示行\r\nワーク座標系の中では使えない駆動命令です。: [A4] H"));
    ExpectCaptionsFit(r);
    SaveScreenshot(r, QStringLiteral("frmPlanExcelStepControl-skipped-row"));
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
}

// A point of the work coordinate system is where the axes stand: not while an axis moves (the
// point would be somewhere on the way), and not when the controller cannot say where they stand
// (0 in place of the position would tilt the system, and the rows would drive elsewhere).
TEST_F(ExcelStepOnSimulator, WorkCoordinates_takeNoPointWhileAnAxisMoves_norOneThatCannotBeRead) {
    openWindow();
    window->cmdFunction(1)->click();
    ASSERT_TRUE(window->Teaching());
    CWorkCoordinates* wc = plan->CoordTranslator();
    ASSERT_NE(wc, nullptr);
    const QString busy = QStringLiteral("軸が駆動中です。停止してから現在座標を指定してください。");
    auto waitingFor = [this] { return window->lblWorkCoordMsg()->text(); };

    // Refused while something moves: the panel's own block move (the click comes inside its
    // wait), and a jog that only the controller knows of.
    struct Moving {
        const char* what;
        std::function<void(const std::function<void()>&)> whileMoving;
    };
    const Moving moving[] = {
        {"a block move of the panel",
         [this](const std::function<void()>& act) {
             rz80->axis(1)->SetBlockMoveSize(30000);
             const qint32 x0 = pos(1);
             bool acted = false;
             QTimer inside;
             inside.setInterval(0);
             QObject::connect(&inside, &QTimer::timeout, [&] {
                 if (acted || window->Panel()->Input().BlockingDepth() == 0) return;
                 acted = true;
                 act();
             });
             inside.start();
             window->Panel()->cmdBlockMove(1)->click(); // returns when the move is done
             inside.stop();
             EXPECT_TRUE(acted);
             EXPECT_EQ(pos(1), x0 + 30000) << "the move ran to its end";
         }},
        {"a jog the controller reports",
         [this](const std::function<void()>& act) {
             ASSERT_TRUE(rz80->axis(2)->MoveStart(QStringLiteral("+")));
             ASSERT_TRUE(waitFor([this] { return rz80->IsBusy(); }));
             act();
             EXPECT_TRUE(rz80->axis(2)->DriveStop(false));
             EXPECT_TRUE(waitFor([this] { return !rz80->IsBusy(); }));
         }},
    };
    for (const Moving& m : moving) {
        SCOPED_TRACE(m.what);
        const QString before = waitingFor();
        m.whileMoving([&] {
            window->cmdWorkCoordSetPoint()->click();
            EXPECT_EQ(window->lblStatus()->text(), busy);
        });
        EXPECT_EQ(wc->Status(), 0) << "no origin taken";
        EXPECT_EQ(waitingFor(), before);
        EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    }

    // At rest the origin is taken where the axes stand.
    ASSERT_TRUE(rz80->axis(1)->MoveA(1000));
    ASSERT_TRUE(rz80->axis(2)->MoveA(1000));
    window->cmdWorkCoordSetPoint()->click();
    ASSERT_EQ(wc->Status(), 1);
    EXPECT_EQ(window->lblStatus()->text(), QString());

    // The point on the X axis, with the controller frozen: no point, the reason said, and the
    // system still waits for it.
    ASSERT_TRUE(rz80->axis(1)->MoveA(5000));
    const pid_t simulator = static_cast<pid_t>(sim.ProcessId());
    ASSERT_GT(simulator, 0);
    ASSERT_EQ(::kill(simulator, SIGSTOP), 0);
    auto resume = qScopeGuard([simulator] { ::kill(simulator, SIGCONT); });
    window->cmdWorkCoordSetPoint()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).text,
              QStringLiteral("X軸(RZ-80 - COM1) の現在位置を読み取れませんでした。\r\n"
                             "[CRZ80J_GetPosition] 機器から現在位置を読み取れませんでした。\r\n"
                             "この点は指定されていません。"));
    EXPECT_EQ(desktop.boxes.at(0).icon, IDesktop::Icon::Warning);
    EXPECT_EQ(wc->Status(), 1) << "no axis point taken";
    EXPECT_TRUE(window->Teaching());
    EXPECT_EQ(waitingFor(), QStringLiteral("<X軸による座標系設定>\r\nﾜｰｸ座標系のX軸上の点を指定してください。"));
    EXPECT_TRUE(window->lblStatus()->text().contains(QStringLiteral("この点は指定されていません。")));
    desktop.boxes.clear();

    // Answering again (the replies held back while it was frozen read and dropped), the point
    // is taken: the line from (1, 1) to (5, 1) lies on the stage's X axis.
    ::kill(simulator, SIGCONT);
    resume.dismiss();
    ASSERT_TRUE(waitFor([this] {
        qint32 x = 0, y = 0;
        return rz80->axis(1)->QueryPosition(x) && rz80->axis(2)->QueryPosition(y) && x == 5000 && y == 1000 &&
               !rz80->IsBusy();
    }));
    window->cmdWorkCoordSetPoint()->click();
    EXPECT_EQ(wc->Status(), 3);
    EXPECT_FALSE(window->Teaching());
    EXPECT_EQ(window->lblWorkCoord()->text(), QStringLiteral("<ワーク座標系>\r\n傾き： 0.0 度\r\n原点： 1,1"));
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
}

TEST_F(ExcelStepOnSimulator, Start_refusesWithItsMessage_andNothingMoves) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString message; // "%1" stands for the book's path
    };
    const QString missingSheet =
        QStringLiteral("指定されたExcel指示ファイルには、座標指示が見つかりません。");
    const QString columns = QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                                           "適切な指示ファイルに変更してください。(座標列: 3 列、駆動軸: 2 軸)");
    const QList<Case> cases = {
        {"missing file", [this] { plan->SetSijiFileName(dir.filePath(QStringLiteral("どこにもない.xlsx"))); },
         QStringLiteral("指示ファイルが見つかりません。\r\n%1")},
        {"missing sheet", [this] { WriteInstructionBook(book, kHeadings, kRows, QStringLiteral("Sheet1")); },
         missingSheet},
        {"four columns for two axes",
         [this] {
             WriteInstructionBook(book, kHeadings + QStringList{QStringLiteral("備考")},
                                  {{1.0, 2.0, QVariant(), QStringLiteral("x")}});
         },
         columns},
        {"a work coordinate system of one point twice",
         [this] {
             window->cmdFunction(1)->click();
             window->cmdWorkCoordSetPoint()->click();
             window->cmdWorkCoordSetPoint()->click();
             ASSERT_EQ(desktop.boxes.size(), 1);
             EXPECT_EQ(desktop.boxes.at(0).text,
                       QStringLiteral("ワーク座標系を計算できません。\r\n同一点が指定されています。"));
             desktop.boxes.clear();
         },
         QStringLiteral("ワーク座標系の設定が完了していません。ワーク座標系を設定し直すか、"
                        "消去してから駆動を開始してください。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteInstructionBook(book, kHeadings, kRows);
        plan->SetSijiFileName(book);
        plan->SetUseWorkCoord(false);
        openWindow();
        c.prepare();
        const qint32 x = pos(1), y = pos(2);
        ASSERT_TRUE(window->cmdFunction(0)->isEnabled());
        EXPECT_EQ(start(), nullptr);
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.at(0).text,
                  c.message.contains(QStringLiteral("%1")) ? c.message.arg(plan->SijiFileName()) : c.message);
        EXPECT_EQ(desktop.boxes.at(0).icon, IDesktop::Icon::Warning);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(pos(1), x);
        EXPECT_EQ(pos(2), y);
        desktop.answers.enqueue(IDesktop::Answer::No);
        window->close();
        delete window.data();
        desktop.boxes.clear();
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
    }
}

} // namespace

// A row whose move the controller cannot finish (it gives up after 1 s and stops the axis): 次へ
// and 連続実行 each stop at that row, the status names it and a box gives the axis's reason;
// the row after it is never driven.
TEST_F(ExcelStepOnSimulator, ARowThatCannotBeDriven_stopsTheRowMoveAndTheRun_namingTheRowAndTheReason) {
    rz80->SetStopTimeOut(1);
    WriteInstructionBook(book, kHeadings,
                         {{1.0, 0.5, QVariant()}, {100000.0, 1.0, QVariant()}, {3.0, 1.5, QVariant()}});
    openWindow();
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr) << desktop.boxes.value(0).text.toStdString();
    const QString reason = QStringLiteral("停止待ちの時間（1秒）内に準備可の応答がありませんでした。");
    for (int button : {2, 5}) {
        SCOPED_TRACE(button == 2 ? "次へ" : "連続実行");
        if (button == 2) {
            r->cmdFunction(2)->click();
            ASSERT_EQ(pos(2), 500);
        } else {
            // Back at row 1 after the stop, with time for the way back.
            ASSERT_TRUE(waitFor([this] { return !rz80->IsBusy(); }));
            rz80->SetStopTimeOut(60);
            ASSERT_TRUE(rz80->axis(1)->MoveA(1000));
            rz80->SetStopTimeOut(1);
        }
        desktop.boxes.clear();
        r->cmdFunction(button)->click();
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_TRUE(desktop.boxes[0].text.contains(reason)) << desktop.boxes[0].text.toStdString();
        EXPECT_EQ(r->lblStatus()->text(), QStringLiteral("2 / 3 指示行で止まりました。"));
        EXPECT_EQ(pos(2), 500) << "row 2's Y never went, row 3 never came";
        EXPECT_GT(pos(1), 1000);
        EXPECT_LT(pos(1), 100000000);
    }
}

// Rows beyond the stage's travel: 駆動開始 asks, and 連続実行 does not ask the same again; after
// the book changed under the run window, it asks about what is new.
TEST_F(ExcelStepOnSimulator, RowsBeyondTheTravel_areAskedAboutAtTheStart_andAgainOnlyWhenTheBookChanged) {
    QFile stages(dir.filePath(QStringLiteral("Stage.ini")));
    ASSERT_TRUE(stages.open(QIODevice::WriteOnly));
    stages.write("\"Class\",\"CRZ80\"\r\n\"StageID\",\"T1\"\r\n\"TravelMin\",-1\r\n\"TravelMax\",4.5\r\n"
                 "\"ClassEnd\",\"\"\r\n");
    stages.close();
    gDevices->Initiate(dir.path());
    rz80->axis(1)->SetStageID(QStringLiteral("T1"));
    WriteInstructionBook(book, kHeadings, {{1.0, 0.5, QVariant()}, {5.0, 1.0, QVariant()}});
    openWindow();
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    frmPlanExcelStepControl* r = start();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("行 3: X軸: 5"))) << desktop.boxes[0].text.toStdString();
    r->cmdFunction(5)->click();
    EXPECT_EQ(desktop.boxes.size(), 1) << desktop.boxes.last().text.toStdString();
    EXPECT_EQ(pos(1), 5000) << "the run went";

    // The operator edits the book in its window: another row beyond the travel.
    plan->InstructionSheet()->SetValue(2, 1, 6.0);
    desktop.answers.enqueue(IDesktop::Answer::No);
    r->cmdFunction(5)->click();
    ASSERT_EQ(desktop.boxes.size(), 2);
    EXPECT_TRUE(desktop.boxes[1].text.contains(QStringLiteral("行 2: X軸: 6"))) << desktop.boxes[1].text.toStdString();
    EXPECT_EQ(pos(1), 5000) << "No: nothing moved";
}
