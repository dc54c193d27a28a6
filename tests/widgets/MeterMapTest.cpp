// The colour map of a raster's instrument values, offscreen.
#include "ui/MeterMap.h"

#include "ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>

namespace {

// The raster has 5 × 4 = 20 cells, but SetUp adds only points 1 to 15, the first three rows, so
// points 16 to 20 in the last row never get a reading.
constexpr int kColumns = 5, kRows = 4;
constexpr int kPeakColumn = 3, kPeakRow = 1;
constexpr int kMissingPoint = 7; // column 1, row 1

// A 5 × 4 raster with a peak at (3, 1) in the first value and the second value falling with the
// point number; point 7's readings are missing and the last row is not measured yet.
class MeterMap : public ::testing::Test {
protected:
    // Points are numbered from 1 and run row by row, so point p sits at column (p − 1) % 5 and row
    // (p − 1) / 5. For example, point 9 sits at (3, 1), which is the peak.
    void SetUp() override {
        window.setGrid(kColumns, kRows, {QStringLiteral("強度(V)"), QStringLiteral("温度(℃)")},
                       {QStringLiteral("X軸"), QStringLiteral("Y軸")});
        window.resize(520, 460);
        window.show();
        for (int point = 1; point <= kColumns * (kRows - 1); ++point) {
            const int column = (point - 1) % kColumns, row = (point - 1) / kColumns;
            // d2 is the squared distance to the peak. At point 9 it is 0, so the first value is 10
            // · e⁰ + 1 = 11. At point 1 it is 9 + 1 = 10, so the first value is 10 · e⁻⁵ + 1 ≈
            // 1.067.
            const double d2 = std::pow(column - kPeakColumn, 2) + std::pow(row - kPeakRow, 2);
            QList<std::optional<double>> values{10.0 * std::exp(-d2 / 2) + 1, 100.0 - point};
            // Point 7 is still added, but with both readings empty. This separates a missing
            // reading from a point that was never added.
            if (point == kMissingPoint) values = {std::nullopt, std::nullopt};
            // Positions are column · 0.5 and row · 0.25, so point 9 reports X 1.5 and Y 0.25 under
            // the mouse.
            window.view()->addPoint(point, {column * 0.5, row * 0.25}, values);
        }
        // Lets the view handle the resize, show and added points before any test grabs or measures
        // it.
        QApplication::processEvents();
    }
    // Uses the view's own cell rectangle, so the tests never assume how rows are laid out on
    // screen.
    QPoint centre(int column, int row) const { return window.view()->cellRect(column, row).center(); }
    // Sums the three channels, giving a range of 0 to 765.
    static int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

    // Declared before the window, so it is built before the window and destroyed after it.
    ScriptedDesktop desktop;
    frmMeterMap window;
};

TEST_F(MeterMap, SavedPictureIsBrightestAtThePeakAndGreyWhereNothingWasRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.png"));
    // Queues the answer for the save dialog, so the picture is written to map.png and not to the
    // suggested name.
    desktop.fileAnswers.enqueue(path);
    window.setPictureFile(dir.filePath(QStringLiteral("demo_結果.png")));
    window.cmdSave()->click();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs[0].fileName, dir.filePath(QStringLiteral("demo_結果.png"))) << "offered beside the results";
    QImage png(path);
    ASSERT_FALSE(png.isNull());
    const QImage shown = window.view()->grab().toImage();
    // Equal sizes tie the saved file to what the view draws.
    ASSERT_EQ(png.size(), shown.size());

    // The brightest cell of the map is the peak's, with the first row drawn at the bottom.
    int best = -1;
    QPoint bestCell;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int b = brightness(png.pixel(centre(column, row)));
            // row · 5 + column + 1 is the point number. This skips point 7 at (1, 1) and the
            // unmeasured last row, so only real readings compete.
            if (b > best && !(row == kRows - 1) && (row * kColumns + column + 1) != kMissingPoint) {
                best = b;
                bestCell = {column, row};
            }
        }
    EXPECT_EQ(bestCell, QPoint(kPeakColumn, kPeakRow));
    // A larger y for row 0 than for row 1 means row 0 is drawn lower.
    EXPECT_GT(centre(0, 0).y(), centre(0, 1).y());
    // Missing readings and unmeasured points share the empty colour, unlike any measured cell.
    const QRgb empty = png.pixel(centre(kColumns - 1, kRows - 1));
    EXPECT_EQ(png.pixel(centre(1, 1)), empty);
    for (int column = 0; column < kColumns; ++column) EXPECT_NE(png.pixel(centre(column, 0)), empty) << column;
}

TEST_F(MeterMap, RangeFollowsTheChosenValueAndSkipsMissingReadings) {
    auto range = window.view()->range();
    ASSERT_TRUE(range);
    // The top of the range is the peak's 11. The bottom is the farthest measured point, with d2 =
    // 10 at (0, 0) or (0, 2).
    EXPECT_DOUBLE_EQ(range->second, 11.0);
    EXPECT_NEAR(range->first, 10.0 * std::exp(-(9.0 + 1.0) / 2) + 1, 1e-9);

    // Choosing the second entry switches the view to the falling value. That range runs from point
    // 15's 85 to point 1's 99.
    window.cboValue()->setCurrentIndex(1);
    EXPECT_EQ(window.view()->shownValue(), 1);
    range = window.view()->range();
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->first, 100.0 - 15);
    EXPECT_DOUBLE_EQ(range->second, 100.0 - 1);
}

TEST_F(MeterMap, UnderTheMouseThePointItsPositionAndValue) {
    struct Case {
        int column, row;
        QString expected;
    };
    // The shown point position is 1-based: cell (3, 1) reads as (4, 2). Point 16 at (0, 3) was
    // never added, so it shows no position values.
    const Case cases[] = {
        {kPeakColumn, kPeakRow, QStringLiteral("点 9 (4, 2)  X軸=1.5  Y軸=0.25  値=11")},
        {1, 1, QStringLiteral("点 7 (2, 2)  X軸=0.5  Y軸=0.25  値=(欠測)")},
        {0, kRows - 1, QStringLiteral("点 16 (1, 4)  未計測")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.view()->describeAt(centre(c.column, c.row)), c.expected) << c.column << ',' << c.row;
    }
    // The test expects the bottom-right pixel to lie outside every cell, so nothing is described
    // there.
    EXPECT_EQ(window.view()->describeAt(QPoint(window.view()->width() - 1, window.view()->height() - 1)), QString());
}

TEST_F(MeterMap, ColoursGrowBrighterWithTheValue) {
    int previous = -1;
    // 21 steps from 0.0 to 1.0. Each colour must be strictly brighter than the one before.
    for (int step = 0; step <= 20; ++step) {
        const int b = brightness(MeterMapView::ColourAt(step / 20.0));
        EXPECT_GT(b, previous) << step;
        previous = b;
    }
}

} // namespace
