// A newcomer's index raster in demo mode, through the real windows on the simulated RZ-80:
// 計測画面 opens the index position window (the main window minimised and disabled), the X axis
// is moved from the window's panel, a 3 × 2 raster with trigger output is set up and run with the
// wait window, the simulator counts one trigger per point, and the window comes back with the
// positions where the run started.
#include "../widgets/DeviceSettingsFixture.h"
#include "WaitFor.h"

#include "DemoSession.h"
#include "ScriptedDesktop.h"
#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "app/QtDesktop.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "motion/AxisPanel.h"
#include "motion/AxisStateMarker.h"
#include "motion/PositionText.h"
#include "plans/CPlanXY.h"
#include "plans/frmPlanXY.h"
#include "plans/frmRunPreview.h"
#include "ui/MeterMap.h"
#include "ui/PathView.h"
#include "../widgets/WindowChecks.h"
#include "serial/ModMsComm.h"
#include "ui/RegisterWindows.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Boxes from the script; the wait window of a run is the application's own.
class RunDesktop : public ScriptedDesktop {
public:
    std::unique_ptr<IWaitWindow> showWaitWindow() override {
        ++waitWindowsShown;
        return QtDesktop().showWaitWindow();
    }
    int waitWindowsShown = 0;
};

class DemoIndexPlan : public ::testing::Test {
protected:
    void SetUp() override {
        StartDemoSession(home, demo, main);
        if (HasFatalFailure()) return;
        ASSERT_NE(rz80(), nullptr);
        ASSERT_TRUE(rz80()->Enabled()) << rz80()->ErrMsg().toStdString();
    }
    void TearDown() override {
        if (plan) {
            desktop.answers.enqueue(IDesktop::Answer::No);
            plan->close();
        }
        desktop.answers.enqueue(IDesktop::Answer::No);
        main->close();
        main.reset();
        StopDemoSession(demo);
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    CRZ80* rz80() const { return dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1"))); }
    // How many trigger pulses the simulator gave so far.
    int triggers() const {
        ModMsComm::SendText(rz80()->COMObj(), QStringLiteral("@?:\r\n"));
        const QString status = ModMsComm::ReceiveLine(rz80()->COMObj(), QStringLiteral("\r\n"), 5);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("trgout=(\\d+)")).match(status);
        EXPECT_TRUE(m.hasMatch()) << status.toStdString();
        return m.captured(1).toInt();
    }
    qint32 position(int axis) const { return rz80()->axis(axis)->GetPosition(); }

    // 計測 → 計測画面: the plan window, shown and active.
    void openPlanWindow() {
        auto* item = main->findChild<QAction*>(QStringLiteral("mnuPlanConfig"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmPlanXY*>(w)) plan = f;
        ASSERT_FALSE(plan.isNull());
        ASSERT_TRUE(plan->isVisible());
        plan->activateWindow();
        QApplication::setActiveWindow(plan);
        ASSERT_TRUE(waitFor([this] { return plan->isActiveWindow(); }));
    }
    void enter(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->setText(text);
        plan->cmdExit()->setFocus(Qt::TabFocusReason);
    }

    QTemporaryDir home;
    RunDesktop desktop;
    CDemoMode demo;
    std::unique_ptr<frmMain> main;
    QPointer<frmPlanXY> plan;
};

TEST_F(DemoIndexPlan, A3By2RasterWithTriggers_runsFromThePlanWindow_andComesBackRefreshed) {
    openPlanWindow();
    EXPECT_FALSE(main->isEnabled());
    EXPECT_TRUE(main->isMinimized());
    EXPECT_EQ(plan->cmbAxis(0)->currentText(), QStringLiteral("X軸(RZ-80 - COM1)"));
    EXPECT_EQ(plan->cmbAxis(1)->currentText(), QStringLiteral("Y軸(RZ-80 - COM1)"));
    ASSERT_TRUE(plan->cmdStart()->isEnabled());

    // The X axis moved by hand from the panel: one block (1 mm) to the right.
    const qint32 x0 = position(1), y0 = position(2);
    plan->Panel()->cmdBlockMove(1)->click();
    ASSERT_EQ(position(1), x0 + 1000);
    EXPECT_EQ(plan->Panel()->lblPosition(0)->text(), PositionText::Text((x0 + 1000) * 0.001, 0.001));

    // The raster: X 0 to 4 mm at 2 mm, Y 0 to 2 mm at 2 mm, a trigger at each point.
    enter(plan->txtRange(0), QStringLiteral("4"));
    enter(plan->txtPitch(0), QStringLiteral("2"));
    enter(plan->txtRange(1), QStringLiteral("2"));
    enter(plan->txtPitch(1), QStringLiteral("2"));
    plan->optTriggerOUT1Type(1)->click();
    EXPECT_EQ(plan->lblPoint(0)->text(), QStringLiteral("3"));
    EXPECT_EQ(plan->lblPoint(1)->text(), QStringLiteral("2"));
    const int before = triggers();

    // While it runs, the wait window is the only window of the run.
    bool sawWaitWindowAlone = false;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmCancel") && w->isVisible() && plan && !plan->isVisible())
                sawWaitWindowAlone = true;
    });
    look.start();
    plan->cmdStart()->click(); // returns when the run is over
    look.stop();

    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    EXPECT_EQ(desktop.waitWindowsShown, 1);
    EXPECT_TRUE(sawWaitWindowAlone);
    EXPECT_EQ(triggers() - before, 6);
    ASSERT_TRUE(plan->isVisible());
    // Back where the run started, and the panel says so.
    EXPECT_EQ(position(1), x0 + 1000);
    EXPECT_EQ(position(2), y0);
    EXPECT_EQ(plan->Panel()->lblPosition(0)->text(), PositionText::Text((x0 + 1000) * 0.001, 0.001));
    EXPECT_FALSE(rz80()->IsBusy());

    // Closing: the changed plan asks; No closes, and the main window is back with the new raster.
    desktop.answers.enqueue(IDesktop::Answer::No);
    plan->cmdExit()->click();
    QApplication::processEvents();
    EXPECT_TRUE(plan.isNull());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(main->isMinimized());
    const QString info = main->findChild<QPlainTextEdit*>(QStringLiteral("txtPlanInfo"))->toPlainText();
    EXPECT_TRUE(info.contains(QStringLiteral("範囲:4mm  ﾋﾟｯﾁ:2mm"))) << info.toStdString();
}

// The demo's instrument on the simulated RZ-80 is read at every point of a 3 × 3 raster: the results
// table beside the configuration holds every point, its highest value where the simulator's spot
// lies (4 mm, 4 mm), the map shows that cell brightest, and the window says where the table went.
TEST_F(DemoIndexPlan, ARasterWithTheDemoInstrument_writesTheTableAndDrawsTheSpotWhereTheFieldPeaks) {
    openPlanWindow();
    enter(plan->txtRange(0), QStringLiteral("8"));
    enter(plan->txtPitch(0), QStringLiteral("4"));
    enter(plan->txtRange(1), QStringLiteral("8"));
    enter(plan->txtPitch(1), QStringLiteral("4"));
    const QString results = QDir(CDemoMode::Folder()).filePath(QStringLiteral("demo_結果.csv"));
    ASSERT_EQ(plan->ResultsFile(), results);
    plan->cmdStart()->click(); // returns when the run is over
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();

    QFile file(results);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 9);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("X軸(mm),Y軸(mm),光量(V)"))) << lines[0].toStdString();
    QStringList peak;
    double highest = -1;
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        if (f[4].toDouble() > highest) {
            highest = f[4].toDouble();
            peak = f;
        }
    }
    EXPECT_EQ(peak.value(2), QStringLiteral("4"));
    EXPECT_EQ(peak.value(3), QStringLiteral("4"));

    frmMeterMap* map = plan->MeterMapWindow();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible()) << "the map stays after the run";
    EXPECT_EQ(map->cboValue()->currentText(), QStringLiteral("光量(V)"));
    const QImage picture = map->view()->grab().toImage();
    QPoint brightest;
    int best = -1;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const QRgb c = picture.pixel(map->view()->cellRect(column, row).center());
            if (qRed(c) + qGreen(c) + qBlue(c) > best) {
                best = qRed(c) + qGreen(c) + qBlue(c);
                brightest = {column, row};
            }
        }
    EXPECT_EQ(brightest, QPoint(1, 1));
    EXPECT_TRUE(plan->lblStatus()->text().contains(QDir::toNativeSeparators(results))) << plan->lblStatus()->text().toStdString();
    EXPECT_TRUE(map->lblResults()->text().startsWith(QStringLiteral("計測が終わりました。"))) << map->lblResults()->text().toStdString();
}

TEST_F(DemoIndexPlan, ClosingDuringABlockMove_isRefusedWithTheReason_andTheMoveEndsOnItsTarget) {
    openPlanWindow();
    const qint32 x0 = position(1);
    rz80()->axis(1)->SetBlockMoveSize(20000);
    bool refused = false;
    QString status;
    QTimer inside;
    inside.setInterval(0);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (!plan || plan->Panel()->Input().BlockingDepth() == 0 || !rz80()->axis(1)->IsBusy()) return;
        inside.stop();
        refused = !plan->close();
        status = plan->lblStatus()->text();
    });
    inside.start();
    plan->Panel()->cmdBlockMove(1)->click(); // returns when the move is done
    inside.stop();
    ASSERT_FALSE(plan.isNull());
    EXPECT_TRUE(refused);
    EXPECT_EQ(status, CHandDriveInput::kMovingText);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << "no question while the axis moves";
    EXPECT_EQ(position(1), x0 + 20000);
    EXPECT_TRUE(waitFor([this] { return plan->lblStatus()->text().isEmpty(); }));
    EXPECT_TRUE(plan->close());
}

// The stop-all key pressed while an index raster runs: every axis stops where it is (the
// simulator's log shows the stop, and no return to the start follows), the run ends as a cancel
// does (no error box), and the plan window comes back. The main window has the red button too.
TEST_F(DemoIndexPlan, ARasterRun_stoppedByTheStopAllKey_endsLikeACancelWithoutDrivingBack) {
    QPushButton* mainStop = main->findChild<QPushButton*>(QStringLiteral("cmdStopAll"));
    ASSERT_NE(mainStop, nullptr);
    EXPECT_EQ(mainStop->text(), QStringLiteral("全軸停止"));
    EXPECT_TRUE(mainStop->toolTip().contains(QStringLiteral("Pause"))) << mainStop->toolTip().toStdString();
    EXPECT_GE(mainStop->width(), mainStop->sizeHint().width()) << "the caption fits";
    const QString shots = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        main->grab().save(QDir(shots).filePath(QStringLiteral("main-window-stop-all.png")));
    }

    openPlanWindow();
    ASSERT_NE(plan->Panel()->cmdStopAll(), nullptr);
    const qint32 x0 = position(1), y0 = position(2);
    // A raster long enough to be stopped in the middle: 21 × 11 points of 0.5 mm.
    enter(plan->txtRange(0), QStringLiteral("10"));
    enter(plan->txtPitch(0), QStringLiteral("0.5"));
    enter(plan->txtRange(1), QStringLiteral("5"));
    enter(plan->txtPitch(1), QStringLiteral("0.5"));
    if (!shots.isEmpty()) plan->grab().save(QDir(shots).filePath(QStringLiteral("plan-window-stop-all.png")));

    const QString log = QDir(CDemoMode::Folder()).filePath(CDemoMode::kLogCOM1);
    auto commands = [&] {
        QFile f(log);
        QStringList list;
        if (!f.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int at = line.indexOf(" < ");
            if (at > 0) list << QString::fromLatin1(line.mid(at + 3));
        }
        return list;
    };
    qsizetype stopAt = -1;
    bool sentInsideTheRun = false;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* wait = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmCancel") && w->isVisible()) wait = w;
        // Two points on: the run is in the middle of its moves.
        if (!wait || position(1) < x0 + 1000) return;
        look.stop();
        stopAt = commands().size();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : wait;
        QApplication::sendEvent(target, &press);
        sentInsideTheRun = true;
    });
    look.start();
    plan->cmdStart()->click(); // returns when the run is over
    look.stop();

    ASSERT_TRUE(sentInsideTheRun);
    EXPECT_TRUE(gCancelRequested);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    ASSERT_TRUE(plan->isVisible());
    ASSERT_TRUE(waitFor([this] { return !rz80()->IsBusy(); }));
    const qint32 x = position(1);
    EXPECT_GT(x, x0 + 500) << "not driven back to the start";
    EXPECT_LT(x, x0 + 10000) << "not run to the end of the row";
    EXPECT_EQ(position(2), y0);
    // On the wire: the stop, and after it nothing that drives.
    ASSERT_TRUE(waitFor([&] { return commands().mid(stopAt).contains(QStringLiteral("L:W")); }));
    const QStringList after = commands().mid(stopAt);
    for (const QString& c : after.mid(after.indexOf(QStringLiteral("L:W"))))
        EXPECT_FALSE(c.startsWith(QLatin1String("G:")) || c.startsWith(QLatin1String("H:")))
            << c.toStdString();
    EXPECT_EQ(plan->Panel()->lblPosition(0)->text(), PositionText::Text(x * 0.001, 0.001));
    // The panel's markers say what the controller says: known, at rest.
    EXPECT_TRUE(waitFor([this] { return !plan->Panel()->Marker(0)->Moving(); }));
    EXPECT_TRUE(plan->Panel()->Marker(0)->Known());
    EXPECT_TRUE(plan->Panel()->Marker(1)->Known());
    gCancelRequested = false;
}

} // namespace

// プレビュー of the demo's index plan: the raster checked against the stage's travel from where
// the stage stands, nothing moved, the estimate given.
TEST_F(DemoIndexPlan, Preview_ofTheDemoPlan_checksEveryPointAgainstTheTravel_andMovesNothing) {
    openPlanWindow();
    const qint32 x0 = position(1), y0 = position(2);
    frmRunPreview* preview = plan->OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->lstFailures()->topLevelItemCount(), 0);
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("lblFailures"))->text(),
              QStringLiteral("実行できない点はありません。"));
    EXPECT_FALSE(preview->findChild<QLabel*>(QStringLiteral("lblNotes"))->isVisibleTo(preview))
        << "the travel was checked: the stage is connected and its travel known";
    EXPECT_EQ(preview->picPath()->points().size(), 17 * 17);
    EXPECT_TRUE(preview->lblEstimate()->text().startsWith(QStringLiteral("所要時間の見積もり: ")));
    ExpectCaptionsFit(preview);
    SaveScreenshot(preview, QStringLiteral("H-preview"));

    // Past the end of the stage's 40 mm half-travel, the points beyond are listed.
    plan->mobjPlan->SetRange(0, 50);
    preview = plan->OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->lstFailures()->topLevelItemCount(), 0);
    EXPECT_TRUE(preview->lstFailures()->topLevelItem(0)->text(1).contains(QStringLiteral("は移動範囲 (-40～40mm) の外です。")))
        << preview->lstFailures()->topLevelItem(0)->text(1).toStdString();
    SaveScreenshot(preview, QStringLiteral("H-preview-failing"));
    EXPECT_EQ(position(1), x0);
    EXPECT_EQ(position(2), y0);
}
