#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/ScreenFit.h"
#include "devices/CDevices.h"
#include "ui/RegisterWindows.h"
#include "ui/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <set>

namespace {

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Where a window goes for the free area 0,0 1366x738 (a task bar below) and a frame of
// 4 / 30 / 4 / 4: moved in as little as needed, never above or left of the area.
TEST(ScreenFitPlaced, movesTheWindowAndItsFrameInsideTheArea) {
    const QRect area(0, 0, 1366, 738);
    const QMargins frame(4, 30, 4, 4);
    struct Case {
        const char* what;
        QPoint wanted;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"inside already", {100, 100}, {400, 300}, {100, 100}},
        {"past the right edge", {900, 100}, {1085, 390}, {277, 100}},
        {"past the bottom", {100, 600}, {400, 300}, {100, 434}},
        {"title bar above the screen", {100, 10}, {400, 300}, {100, 30}},
        {"left of the screen", {-50, 100}, {400, 300}, {4, 100}},
        {"wider than the area", {300, 100}, {1500, 300}, {4, 100}},
    };
    for (const Case& c : cases) {
        const QRect placed = ScreenFit::Placed(area, frame, c.wanted, c.size);
        EXPECT_EQ(placed.topLeft(), c.expected) << c.what << ": " << text(placed);
        EXPECT_EQ(placed.size(), c.size) << c.what;
    }
}

// The windows that drive axes, and so show the red stop of every axis.
const std::set<QString> kWindowsWithStop = {
    QStringLiteral("frmMain"),           QStringLiteral("frmMain-RZ60"),
    QStringLiteral("frmSTRemote"),       QStringLiteral("frmPlanXY"),
    QStringLiteral("frmPlanExcelStep"),  QStringLiteral("frmPlanExcelStepControl"),
    QStringLiteral("frmPlanManulControl"),
};

// Every window that `trelvo --screenshots` shows, opened on the demo set-up on a 1366 x 768
// screen: the window with its frame lies inside the screen's free area, and where the window
// drives axes its stop button is shown whole inside the screen.
TEST(ScreenFitWindows, everyWindowAndItsStopButtonLieInsideA1366x768Screen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->geometry().size(), QSize(1366, 768)) << "the test needs the offscreen screen file";
    const QRect area = screen->availableGeometry();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    ScreenFit::Install();
    RegisterWindows();
    CDemoMode demo;
    AppStart::Options options;
    options.usbDriver = QStringLiteral(TRELVO_RZ60SIM_PATH);
    QString problem;
    ASSERT_TRUE(demo.Start(&options, &problem, QStringLiteral(TRELVO_SIM_PATH))) << problem.toStdString();
    ASSERT_TRUE(AppStart::StartCore(options, &problem)) << problem.toStdString();
    gDevices->ConnectTestAllDevices();

    std::set<QString> seen;
    Screenshots::ForEach([&](const QString& name, QWidget* window) {
        seen.insert(name);
        const QRect outer = window->frameGeometry();
        EXPECT_TRUE(area.contains(outer)) << name.toStdString() << " at " << text(outer) << " on " << text(area);
        QPushButton* stop = window->findChild<QPushButton*>(QStringLiteral("cmdStopAll"));
        if (!kWindowsWithStop.count(name)) return;
        ASSERT_TRUE(stop && stop->isVisible()) << name.toStdString() << " shows no stop button";
        const QRect onScreen(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        EXPECT_TRUE(area.contains(onScreen)) << name.toStdString() << ": stop at " << text(onScreen);
        // Not cut off by a scrolled panel or the window's edge.
        EXPECT_EQ(stop->visibleRegion().boundingRect(), stop->rect()) << name.toStdString();
    });
    for (const QString& name : kWindowsWithStop) EXPECT_TRUE(seen.count(name)) << name.toStdString() << " not shown";

    AppStart::StopCore(false);
    demo.Stop();
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
