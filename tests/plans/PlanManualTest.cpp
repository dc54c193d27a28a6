// The manual position plan in teaching mode: the teaching sheet it opens in a new or an existing
// book, and the points it records at the operator's active cell, on test controllers.
#include "../app/SystemFixture.h"
#include "app/VbError.h"
#include "plans/CPlanManual.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>

#include <functional>

namespace {

// Name of the sheet OpenDataSheet creates or reuses; the prepared book below uses it too, so the
// existing sheet is found.
const QString kSheet = QStringLiteral("座標指示");

class PlanManual : public SystemFixture {
protected:
    // Connects two controllers, which get the keys Dev1 and Dev2 in this order as the axis IDs
    // below show, and lists Dev1 axis 1 then Dev2 axis 2, so the first axis fills the first column
    // and the second the next.
    void SetUp() override {
        SystemFixture::SetUp();
        rz80 = addConnected(QStringLiteral("CRZ80"));
        rz40 = addConnected(QStringLiteral("CRZ40"));
        rz80->axis(1)->SetUnit(QStringLiteral("mm"));
        // At 0.001 mm per pulse, 1500 pulses read back as 1.5 mm.
        rz80->axis(1)->SetStepPerPulse(0.001);
        rz40->axis(2)->SetUnit(QStringLiteral("deg"));
        // At 0.005 deg per pulse, -200 pulses read back as -1.0 deg.
        rz40->axis(2)->SetStepPerPulse(0.005);
        plan.SetClassBehaviorMode(1);
        plan.AxesAdd(rz80->axis(1));
        plan.AxesAdd(rz40->axis(2));
    }
    void TearDown() override {
        // The plan is ended before the books are closed, and every open book is closed so the next
        // test starts with none.
        plan.Terminate();
        closeAllBooks();
        SystemFixture::TearDown();
    }
    static CExcelApplication* app() { return ModExcelDisplay::GetExcelApplication(); }
    static void closeAllBooks() {
        // Closes the first book without saving until none is left, because closing one moves the
        // rest down.
        while (app()->WorkbooksCount() > 0)
            app()->CloseWorkbook(app()->Workbook(1), false);
    }
    // MoveA sets absolute pulse positions on the test axes, and FetchData reads them back as
    // positions.
    void setPulses(qint32 x, qint32 y) {
        rz80->axis(1)->MoveA(x);
        rz40->axis(2)->MoveA(y);
    }
    // Wraps a double so cell values are compared as numbers, not as text.
    static QVariant num(double v) { return QVariant(v); }

    CTestController* rz80 = nullptr;
    CTestController* rz40 = nullptr;
    CPlanManual plan;
};

TEST_F(PlanManual, OpenDataSheet_newBook_writesFormattedHeadingsAndSelectsA2) {
    plan.SetExcelFileName(ModExcelDisplay::kNewBookMarker);
    ASSERT_TRUE(plan.OpenDataSheet()) << plan.ErrMsg().toStdString();
    ASSERT_EQ(app()->WorkbooksCount(), 1);
    CWorksheet* sheet = plan.DataSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Name(), kSheet);
    EXPECT_EQ(sheet->Parent(), app()->ActiveWorkbook());
    EXPECT_EQ(sheet->Parent()->ActiveSheet(), sheet);
    EXPECT_EQ(sheet->Value(1, 1).toString(), QStringLiteral("X軸(mm)"));
    EXPECT_EQ(sheet->Value(1, 2).toString(), QStringLiteral("Y軸(deg)"));
    EXPECT_EQ(sheet->Value(1, 3).toString(), QStringLiteral("計測"));
    // Only three heading cells are written: one for each listed axis plus the measure column.
    EXPECT_FALSE(sheet->Value(1, 4).isValid());
    // The command heading is formatted like the axis headings.
    ASSERT_EQ(sheet->HeaderRanges().size(), 1u);
    // A single formatted range covers all three heading cells.
    EXPECT_EQ(sheet->HeaderRanges().front(), (CRange{1, 1, 1, 3}));
    EXPECT_EQ(sheet->ActiveRow(), 2);
    EXPECT_EQ(sheet->ActiveColumn(), 1);
    // Opening a new book raises no message box.
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // The marker means a new book each time.
    ASSERT_TRUE(plan.OpenDataSheet());
    // The first book stays open, so the count is two and DataSheet now points at the sheet in the
    // second book.
    EXPECT_EQ(app()->WorkbooksCount(), 2);
    EXPECT_NE(plan.DataSheet(), sheet);
    EXPECT_EQ(plan.DataSheet()->Name(), kSheet);
}

TEST_F(PlanManual, FetchData_writesAtTheActiveCell_andSelectsTheCellBelow) {
    plan.SetExcelFileName(ModExcelDisplay::kNewBookMarker);
    ASSERT_TRUE(plan.OpenDataSheet());
    CWorksheet* sheet = plan.DataSheet();
    setPulses(1500, -200);
    ASSERT_TRUE(plan.FetchData()) << plan.ErrMsg().toStdString();
    setPulses(2500, 400);
    ASSERT_TRUE(plan.FetchData());
    // Two points recorded from A2 leave the selection at A4.
    EXPECT_EQ(sheet->ActiveRow(), 4);
    // The operator selects B10 before the third point.
    sheet->SelectCell(10, 2);
    setPulses(-1, 3);
    ASSERT_TRUE(plan.FetchData());

    // Worked: 1500 × 0.001 = 1.5 mm and -200 × 0.005 = -1.0 deg in row 2, then 2500 and 400 pulses
    // give 2.5 and 2.0 in row 3.
    EXPECT_EQ(sheet->Value(2, 1), num(1.5));
    EXPECT_EQ(sheet->Value(2, 2), num(-1.0));
    EXPECT_EQ(sheet->Value(3, 1), num(2.5));
    EXPECT_EQ(sheet->Value(3, 2), num(2.0));
    EXPECT_FALSE(sheet->Value(4, 1).isValid());
    // Writing starts at the operator's column, so -1 × 0.001 = -0.001 lands in B10 and 3 × 0.005 =
    // 0.015 in C10, and A10 stays empty.
    EXPECT_EQ(sheet->Value(10, 2), num(-0.001));
    EXPECT_EQ(sheet->Value(10, 3), num(0.015));
    EXPECT_FALSE(sheet->Value(10, 1).isValid());
    // The selection moves down one row and keeps the column it was in.
    EXPECT_EQ(sheet->ActiveRow(), 11);
    EXPECT_EQ(sheet->ActiveColumn(), 2);
    // Recording a point marks the book as changed.
    EXPECT_TRUE(sheet->Parent()->IsDirty());
}

// The prepared book has four headings and a saved selection at C4; opening it must still rewrite
// the headings for the current axes and select A2.
TEST_F(PlanManual, ExistingBookWithData_headingsRewritten_nextPointOverwritesRow2_otherSheetsKept) {
    // A book taught before: other headings, three rows of points, and a sheet of notes.
    const QString path = baseDir.file(QStringLiteral("taught.xlsx"));
    {
        CWorkbook book;
        CWorksheet* s = book.AppendLoadedWorksheet(kSheet);
        s->SetValue(1, 1, QStringLiteral("A(um)"));
        s->SetValue(1, 2, QStringLiteral("B(um)"));
        s->SetValue(1, 3, QStringLiteral("C(um)"));
        s->SetValue(1, 4, QStringLiteral("計測"));
        // Each cell holds 10 × row + column, so A3 holds 31, the value checked after the new
        // point.
        for (int r = 2; r <= 4; ++r)
            for (int c = 1; c <= 4; ++c)
                s->SetValue(r, c, double(10 * r + c));
        s->SelectCell(4, 3);
        book.AppendLoadedWorksheet(QStringLiteral("メモ"))->SetValue(1, 1, QStringLiteral("残す"));
        WorkbookWriter::Save(book, path);
    }
    plan.SetExcelFileName(path);
    ASSERT_TRUE(plan.OpenDataSheet()) << plan.ErrMsg().toStdString();
    CWorksheet* sheet = plan.DataSheet();
    ASSERT_NE(sheet, nullptr);
    // The full path shows that the file itself was opened rather than a new book.
    EXPECT_EQ(sheet->Parent()->FullName(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(sheet->Value(1, 1).toString(), QStringLiteral("X軸(mm)"));
    EXPECT_EQ(sheet->Value(1, 2).toString(), QStringLiteral("Y軸(deg)"));
    EXPECT_EQ(sheet->Value(1, 3).toString(), QStringLiteral("計測"));
    EXPECT_EQ(sheet->ActiveRow(), 2);
    EXPECT_EQ(sheet->ActiveColumn(), 1);

    setPulses(7000, 0);
    ASSERT_TRUE(plan.FetchData());
    EXPECT_EQ(sheet->Value(2, 1), num(7.0));
    EXPECT_EQ(sheet->Value(2, 2), num(0.0));
    EXPECT_EQ(sheet->Value(3, 1), num(31.0)); // the rows below stay until overwritten
    EXPECT_EQ(sheet->ActiveRow(), 3);

    // Saved through the workbook layer: the notes sheet is still there.
    ASSERT_TRUE(app()->SaveWorkbook(sheet->Parent())) << app()->ErrMsg().toStdString();
    // Reads the saved file back apart from the application, to check that the notes sheet and the
    // new values both reached the file.
    const auto reread = WorkbookReader::Read(path);
    ASSERT_NE(reread->FindWorksheet(QStringLiteral("メモ")), nullptr);
    EXPECT_EQ(reread->FindWorksheet(QStringLiteral("メモ"))->Value(1, 1).toString(), QStringLiteral("残す"));
    EXPECT_EQ(reread->FindWorksheet(kSheet)->Value(2, 1), num(7.0));
    EXPECT_EQ(reread->FindWorksheet(kSheet)->Value(1, 2).toString(), QStringLiteral("Y軸(deg)"));
}

// Each case clears the box list and counts the open books beforehand, so a refused check is shown
// to open nothing.
TEST_F(PlanManual, OutputCheck_refusesAMissingBookOrNone_withItsWarning) {
    struct Case {
        const char* name;
        QString book;
        QString box; // "" when the check passes
    };
    const QString missing = baseDir.file(QStringLiteral("ない.xlsx"));
    const Case cases[] = {
        {"no book", QString(), QStringLiteral("Csvﾌｧｲﾙ保存かExcel表示か、いずれか一つは指定が必要です。")},
        {"missing file", missing, QStringLiteral("測定結果表示ﾌｧｲﾙが見つかりません。\r\n") + missing},
        {"new book", ModExcelDisplay::kNewBookMarker, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.boxes.clear();
        plan.SetExcelFileName(c.book);
        const int books = app()->WorkbooksCount();
        // OpenDataSheet succeeds exactly when the case expects no warning.
        EXPECT_EQ(plan.OpenDataSheet(), c.box.isEmpty());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(desktop.boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.front().text, c.box);
        EXPECT_EQ(desktop.boxes.front().icon, IDesktop::Icon::Warning);
        EXPECT_EQ(app()->WorkbooksCount(), books) << "no book is opened";
    }
}

// Each case opens a fresh new book with both axes at 1000 pulses, then breaks one thing before
// FetchData; the failed call must leave row 2 empty and the selection on row 2.
TEST_F(PlanManual, FetchDataThatCannotRecord_writesNothing_andSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        QString message;
    };
    const Case cases[] = {
        {"second axis gives no position", [this] { rz40->axis(2)->failPositionQueriesAfter = 0; },
         QStringLiteral("[CPlanManual_FetchData] Dev2->2 の現在位置を読み取れませんでした。")},
        {"book closed by the operator", [this] { app()->CloseWorkbook(plan.DataSheet()->Parent(), false); },
         QStringLiteral("[CPlanManual_FetchData] 出力先のブックが閉じられています。")},
        {"controller deleted", [] { gDevices->DeleteDevice(QStringLiteral("Dev2")); },
         QStringLiteral("[CPlanManual_FetchData] 軸 Dev2->2 が見つかりません。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that deletes Dev2 leaves no controller for the next one, so a CRZ40 is added and
        // enabled again whenever Dev2 is missing.
        if (!gDevices->GetDevice(QStringLiteral("Dev2"))) {
            rz40 = addController(QStringLiteral("CRZ40"));
            setEnabled(rz40, true);
        }
        // Resets the failure count that the first case sets to 0, so only that case fails its
        // position read.
        rz40->axis(2)->failPositionQueriesAfter = -1;
        plan.SetExcelFileName(ModExcelDisplay::kNewBookMarker);
        ASSERT_TRUE(plan.OpenDataSheet()) << plan.ErrMsg().toStdString();
        setPulses(1000, 1000);
        c.spoil();
        // QPointer becomes null when closing the book deletes the sheet, so the sheet checks run
        // only while it still exists.
        QPointer<CWorksheet> sheet = plan.DataSheet();
        EXPECT_FALSE(plan.FetchData());
        // Compared with startsWith, since more text may follow the fixed part of the message.
        EXPECT_TRUE(plan.ErrMsg().startsWith(c.message)) << plan.ErrMsg().toStdString();
        if (sheet) {
            EXPECT_FALSE(sheet->Value(2, 1).isValid()) << "no half-written point";
            EXPECT_EQ(sheet->ActiveRow(), 2);
        }
    }
}

// Readiness is lost when a listed axis's controller is disabled, when the book name is empty, or
// when no axes are listed.
TEST_F(PlanManual, IsReady_needsAxesConnectedControllersAndABook) {
    plan.SetExcelFileName(ModExcelDisplay::kNewBookMarker);
    EXPECT_TRUE(plan.IsReady());
    setEnabled(rz40, false);
    EXPECT_FALSE(plan.IsReady());
    setEnabled(rz40, true);
    plan.SetExcelFileName(QString());
    EXPECT_FALSE(plan.IsReady());
    plan.SetExcelFileName(ModExcelDisplay::kNewBookMarker);
    plan.AxesRemoveAll();
    EXPECT_FALSE(plan.IsReady());
}

// SetUp already listed Dev1->1 and Dev2->2; new axes are appended after them and a repeated one is
// ignored.
TEST_F(PlanManual, AxesKeyedByAxisID_removeByPositionOrKey_keepsTheOrder) {
    plan.AxesAdd(rz80->axis(2));
    plan.AxesAdd(rz40->axis(1));
    plan.AxesAdd(rz80->axis(1)); // already listed: stays where it is
    EXPECT_EQ(plan.AxisIDs(), (QStringList{QStringLiteral("Dev1->1"), QStringLiteral("Dev2->2"),
                                           QStringLiteral("Dev1->2"), QStringLiteral("Dev2->1")}));
    // Positions are 1-based: 3 removes Dev1->2, the third entry.
    plan.AxesRemove(3);
    plan.AxesRemove(QStringLiteral("Dev2->2"));
    EXPECT_EQ(plan.AxisIDs(), (QStringList{QStringLiteral("Dev1->1"), QStringLiteral("Dev2->1")}));
    EXPECT_EQ(plan.Axes(2), rz40->axis(1));
    EXPECT_EQ(plan.Axes(QStringLiteral("Dev2->1")), rz40->axis(1));
    // Past the end Axes gives null, while AxesRemove past the end throws VbError.
    EXPECT_EQ(plan.Axes(3), nullptr);
    EXPECT_THROW(plan.AxesRemove(5), VbError);
    // Adding and removing axes marks the plan as changed.
    EXPECT_TRUE(plan.IsDirty());
}

} // namespace
