// プレビュー of the instruction-book window: the book's rows checked and timed without moving
// anything, the rows that would fail listed with their sheet row and drawn in the path.
#include "../app/SystemFixture.h"
#include "InstructionBook.h"
#include "WindowChecks.h"
#include "motion/CWorkCoordinates.h"
#include "plans/CPlanExcelStep.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmRunPreview.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "ui/PathView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>
#include <memory>

namespace {

class PlanExcelStepPreview : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        rz = addController(QStringLiteral("CRZ80"));
        setEnabled(rz, true);
        for (int k = 1; k <= 2; ++k) {
            rz->axis(k)->SetStepPerPulse(0.001);
            rz->axis(k)->SetSpeedLevelData(5, 1000, 5000, 100);
        }
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
        plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
        book = baseDir.path() + QStringLiteral("/book.xlsx");
    }
    void TearDown() override {
        if (w) {
            w->close();
            w.reset();
        }
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        SystemFixture::TearDown();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }
    void open() {
        w = std::make_unique<frmPlanExcelStep>();
        w->mobjPlan = plan;
        w->show();
        QApplication::processEvents();
    }

    CTestController* rz = nullptr;
    CPlanExcelStep* plan = nullptr;
    QString book;
    std::unique_ptr<frmPlanExcelStep> w;
};

TEST_F(PlanExcelStepPreview, HundredRowBook_listsItsFailingRows_drawsThePath_andMovesNothing) {
    open();
    // No book yet: like 駆動開始, プレビュー cannot be pressed.
    EXPECT_FALSE(w->cmdPreview()->isEnabled());
    QList<QVariantList> rows;
    for (int i = 0; i < 100; ++i) {
        // A spiral of points; row 12 has text where a number belongs, row 51 is off the grid.
        const double a = i * 0.25, r = 1 + i * 0.2;
        QVariant x = qRound(r * std::cos(a) * 1000) / 1000.0, y = qRound(r * std::sin(a) * 1000) / 1000.0;
        if (i + 2 == 12) x = QStringLiteral("X?");
        if (i + 2 == 51) y = 3.0005;
        rows << QVariantList{x, y, i % 25 == 24 ? QVariant(QStringLiteral("W1")) : QVariant()};
    }
    WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")}, rows);
    plan->SetSijiFileName(book);
    w->RefreshForm();
    ASSERT_TRUE(w->cmdPreview()->isEnabled());
    EXPECT_EQ(w->cmdPreview()->isEnabled(), w->cmdFunction(0)->isEnabled());
    const qint32 x0 = rz->axis(1)->GetPosition(), y0 = rz->axis(2)->GetPosition();

    w->cmdPreview()->click();
    QApplication::processEvents();
    auto* preview = w->findChild<frmRunPreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    QTreeWidget* list = preview->lstFailures();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("行"));
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("lblFailures"))->text(),
              QStringLiteral("実行できない行: 2 件"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("12"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("X軸: 数値ではありません (X?)。"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("51"));
    EXPECT_EQ(list->topLevelItem(1)->text(1),
              QStringLiteral("Y軸: 3.0005mm は1パルスあたりの移動量 0.001mm の整数倍ではありません。"));
    EXPECT_EQ(preview->picPath()->points().size(), 100);
    EXPECT_TRUE(preview->lblEstimate()->text().startsWith(QStringLiteral("所要時間の見積もり: ")))
        << preview->lblEstimate()->text().toStdString();
    EXPECT_EQ(rz->axis(1)->GetPosition(), x0);
    EXPECT_EQ(rz->axis(2)->GetPosition(), y0);
    ExpectCaptionsFit(preview);
    SaveScreenshot(preview, QStringLiteral("frmRunPreview-book"));
}

// A book whose coordinate columns do not match the plan's axes: the preview says both counts, and
// the list shows the whole reason over several lines instead of cutting it at the column's edge.
TEST_F(PlanExcelStepPreview, WrongColumnCount_saysBothCountsInFull) {
    open();
    WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("Z軸"), QStringLiteral("計測")},
                         {{1.0, 2.0, 3.0, QVariant()}});
    plan->SetSijiFileName(book);
    w->RefreshForm();
    ASSERT_TRUE(w->cmdPreview()->isEnabled());
    w->cmdPreview()->click();
    QApplication::processEvents();
    auto* preview = w->findChild<frmRunPreview*>();
    ASSERT_NE(preview, nullptr);
    QTreeWidget* list = preview->lstFailures();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QString reason = QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                                          "適切な指示ファイルに変更してください。(座標列: 3 列、駆動軸: 2 軸)");
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("計画"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), reason);
    // Wider than its column: wrapped onto lines enough for all of it.
    const QModelIndex cell = list->model()->index(0, 1);
    const int width = list->columnWidth(1);
    const QFontMetrics fm(list->font());
    ASSERT_GT(fm.horizontalAdvance(reason), width) << "the window is wide enough to show it on one line";
    const int lines = fm.boundingRect(QRect(0, 0, width - 12, 100000), Qt::TextWordWrap, reason).height() / fm.lineSpacing();
    EXPECT_GE(list->visualRect(cell).height(), lines * fm.lineSpacing()) << lines << " lines";
    SaveScreenshot(preview, QStringLiteral("frmRunPreview-columns"));
}

// Rows in work coordinates: the path is drawn in stage coordinates with the work axes over it,
// through the taught origin along the taught tilt.
TEST_F(PlanExcelStepPreview, WorkCoordinates_drawTheWorkAxesThroughTheTaughtOrigin) {
    open();
    WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                         {{1.0, 0.0, QVariant()}, {2.0, 0.0, QVariant()}});
    plan->SetSijiFileName(book);
    plan->SetUseWorkCoord(true);
    CWorkCoordinates* wc = plan->CoordTranslator();
    wc->SetPoint({5, 2});
    wc->SetPoint({8, 6}); // the work X axis points along (3, 4)
    ASSERT_TRUE(wc->Calculate());
    w->RefreshForm();
    ASSERT_TRUE(w->cmdPreview()->isEnabled());
    w->cmdPreview()->click();
    QApplication::processEvents();
    auto* preview = w->findChild<frmRunPreview*>();
    ASSERT_NE(preview, nullptr);
    const PathView* path = preview->picPath();
    ASSERT_TRUE(path->workOrigin().has_value());
    EXPECT_NEAR(path->workOrigin()->x(), 5, 1e-9);
    EXPECT_NEAR(path->workOrigin()->y(), 2, 1e-9);
    // The rows' points lie on the work X axis: (1, 0) is one unit from the origin along (3, 4).
    ASSERT_EQ(path->points().size(), 2);
    EXPECT_NEAR(path->points()[0].x(), 5 + 0.6, 1e-3);
    EXPECT_NEAR(path->points()[0].y(), 2 + 0.8, 1e-3);
    SaveScreenshot(preview, QStringLiteral("frmRunPreview-work"));
    EXPECT_TRUE(preview->lblLegend()->text().contains(QStringLiteral("ワーク座標系の軸"))) << "the work axes named";
}

// A move that fails for two reasons (each axis past its travel) is one entry with both reasons;
// the same reason twice shows once. The legend names every mark and line.
TEST(RunPreviewWindow, OnePlaceIsOneEntry_withEachReasonOnce_andTheLegendNamesEveryMark) {
    RunPlanPoints plan;
    plan.steps.resize(3);
    PreviewResult result;
    auto fail = [](int step, int number, bool isPoint, const char* reason) {
        PreviewFailure f;
        f.step = step;
        f.number = number;
        f.isPoint = isPoint;
        f.reason = QString::fromUtf8(reason);
        return f;
    };
    result.failures = {fail(1, 11, false, "X軸: 移動範囲外"), fail(1, 11, false, "Y軸: 移動範囲外"),
                       fail(1, 11, false, "X軸: 移動範囲外"), fail(2, 12, true, "X軸: 移動範囲外")};
    frmRunPreview preview(plan, result);
    QTreeWidget* list = preview.lstFailures();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("11 の後の移動"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("X軸: 移動範囲外\nY軸: 移動範囲外"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("12"));
    const QString legend = preview.lblLegend()->text();
    for (const char* mark : {"経路", "最初の点", "開始位置", "現在位置", "実行できない点", "座標 0 の軸"})
        EXPECT_TRUE(legend.contains(QString::fromUtf8(mark))) << mark;
    EXPECT_FALSE(legend.contains(QStringLiteral("ワーク座標系の軸"))) << "no work axes drawn";
}

// The scale of the drawing: round values inside the drawn range, read with the decimals their
// step needs.
TEST(RunPreviewWindow, ScaleTicks_areRoundValuesInsideTheRange) {
    struct Case {
        double lo, hi;
        int count;
        QStringList expected;
    } cases[] = {
        {0, 10, 5, {"0", "2", "4", "6", "8", "10"}},
        {-0.3, 0.25, 5, {"-0.2", "0.0", "0.2"}},
        {1.5, 3.7, 4, {"2", "3"}},
        {1.5, 3.7, 8, {"1.5", "2.0", "2.5", "3.0", "3.5"}},
        {-1000, 1000, 4, {"-1000", "-500", "0", "500", "1000"}},
        {0.001, 0.004, 3, {"0.001", "0.002", "0.003", "0.004"}},
    };
    for (const Case& c : cases) {
        QStringList texts;
        for (double v : PathView::Ticks(c.lo, c.hi, c.count)) texts << PathView::TickText(v, c.lo, c.hi, c.count);
        EXPECT_EQ(texts, c.expected) << c.lo << ".." << c.hi;
    }
    EXPECT_TRUE(PathView::Ticks(2, 2, 5).isEmpty()) << "no range, no scale";
}

} // namespace

// The preview draws the path as the run drives it, X of a row to its end and then Y (round the
// corner, not across), and lists the command pieces that do nothing at run time apart from what
// would fail.
TEST_F(PlanExcelStepPreview, PathGoesRoundTheCorners_andCommandsThatDoNothingAreWarnings) {
    open();
    WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                         {{1.0, 0.0, QStringLiteral("WAIT5")}, {2.0, 3.0, QStringLiteral("MSG(hello)")}});
    plan->SetSijiFileName(book);
    rz->axis(1)->MoveA(0);
    rz->axis(2)->MoveA(0);
    w->RefreshForm();
    frmRunPreview* preview = w->OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->lstFailures()->topLevelItemCount(), 0);
    QTreeWidget* warnings = preview->lstWarnings();
    ASSERT_TRUE(warnings->isVisibleTo(preview));
    ASSERT_EQ(warnings->topLevelItemCount(), 2);
    EXPECT_EQ(warnings->topLevelItem(0)->text(0), QStringLiteral("2"));
    EXPECT_EQ(warnings->topLevelItem(0)->text(1),
              QStringLiteral("「WAIT5」は命令として読めないため、実行時に何もしません。"));
    EXPECT_EQ(warnings->topLevelItem(1)->text(0), QStringLiteral("3"));
    const PathView* path = preview->picPath();
    EXPECT_EQ(path->points(), (QVector<QPointF>{{1, 0}, {2, 3}}));
    EXPECT_EQ(path->route(), (QVector<QPointF>{{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 3}}));
    ExpectCaptionsFit(preview);
}
