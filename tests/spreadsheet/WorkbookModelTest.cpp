/*
 * Tests the worksheet and workbook model and the ModExcelDisplay helpers over one shared
 * application. The areas covered are cell values and their kinds, sheet names, current regions,
 * header ranges, row insertion and deletion, sparse cells and the loaded-cell cap. The
 * ExcelDisplay fixture uses the application that ModExcelDisplay::GetExcelApplication always
 * returns, so its TearDown must close every book a test left open. ScriptedDesktop stands in for
 * the operator: tests queue its answers before any call that may prompt, then read back the
 * message boxes and file dialogs it recorded. QPointer checks show when closing or quitting has
 * destroyed books and sheets.
 */
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>

namespace {

// One CurrentRegion case. The name labels the generated test, filled lists the (row, column) cells
// set to 1.0, and expected is {top row, left column, row count, column count}, as the far-corner
// case {lastR, lastC, 1, 1} below shows.
struct RegionCase {
    const char* name;
    std::vector<std::pair<int, int>> filled;
    CRange expected;
};

class CurrentRegion : public ::testing::TestWithParam<RegionCase> {};

// The region is always asked for at A1, even when A1 itself is empty, so each case shows how far
// the region spreads from there.
TEST_P(CurrentRegion, ofA1_growsOverEveryTouchingCell) {
    CWorkbook book;
    CWorksheet* sheet = book.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    for (auto [r, c] : GetParam().filled)
        sheet->SetValue(r, c, 1.0);
    EXPECT_EQ(sheet->CurrentRegion(1, 1), GetParam().expected);
}

// Trace of grows_again_after_each_side: from A1, A2 and A3 give rows 1-3. B3 widens it to column
// 2, C1 touches B1 and gives column 3, and C4 touches C3 and adds row 4, giving {1, 1, 4, 3}.
INSTANTIATE_TEST_SUITE_P(
    Regions, CurrentRegion,
    ::testing::Values(RegionCase{"empty_sheet_isA1Alone", {}, {1, 1, 1, 1}},
                      RegionCase{"a_table", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {3, 1}, {3, 3}}, {1, 1, 3, 3}},
                      // A1 empty, B2 filled: the diagonal touches.
                      RegionCase{"diagonal_neighbour_counts", {{2, 2}, {3, 3}}, {1, 1, 3, 3}},
                      // An empty row ends the region; cells beyond it do not belong.
                      RegionCase{"empty_row_ends_it", {{1, 1}, {2, 1}, {4, 1}}, {1, 1, 2, 1}},
                      RegionCase{"empty_column_ends_it", {{1, 1}, {1, 2}, {1, 4}}, {1, 1, 1, 2}},
                      // A long column below a wide row: widening after the rows grew must look at all rows.
                      RegionCase{"grows_again_after_each_side",
                                 {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {1, 3}, {4, 3}},
                                 {1, 1, 4, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads back each kind as stored and shows that emptying a cell does not lower LastRow below a
// later filled row. Any SetValue marks the book dirty, and a row of 0 or a column past kMaxColumns
// raises VbError.
TEST(Worksheet, Values_keepTheirKind_andEmptyTextEmptiesTheCell) {
    CWorkbook book;
    CWorksheet* s = book.AppendLoadedWorksheet(QStringLiteral("S"));
    s->SetValue(2, 3, 1.5);
    s->SetValue(3, 3, QStringLiteral("RH"));
    s->SetValue(4, 3, true);
    s->SetValue(5, 3, 7); // an int is a number
    EXPECT_EQ(s->Value(2, 3), QVariant(1.5));
    EXPECT_EQ(s->Value(3, 3), QVariant(QStringLiteral("RH")));
    EXPECT_EQ(s->Value(4, 3), QVariant(true));
    // The int 7 comes back as the double 7.0, not as an int QVariant.
    EXPECT_EQ(s->Value(5, 3), QVariant(7.0));
    EXPECT_FALSE(s->Value(1, 1).isValid());
    // A null QString clears the cell, so Value reads as invalid, the same as a never-filled cell.
    s->SetValue(3, 3, QString());
    EXPECT_FALSE(s->Value(3, 3).isValid());
    EXPECT_EQ(s->LastRow(), 5);
    EXPECT_TRUE(book.IsDirty());
    EXPECT_THROW(s->Value(0, 1), VbError);
    EXPECT_THROW(s->SetValue(1, CWorksheet::kMaxColumns + 1, 1.0), VbError);
}

// Each bad name is refused with VbError: an empty name, one with "/", one with brackets, a
// 32-character name, and a name already used by the book's first sheet. After every refusal the
// sheet keeps "Sheet2".
TEST(Worksheet, SetName_refusesNamesTheFileCannotHold) {
    CWorkbook book;
    book.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    CWorksheet* s = book.AppendLoadedWorksheet(QStringLiteral("Sheet2"));
    for (const char* bad : {"", "a/b", "a[1]", "1234567890123456789012345678901X", "座標指示"}) {
        EXPECT_THROW(s->SetName(QString::fromUtf8(bad)), VbError) << bad;
    }
    EXPECT_EQ(s->Name(), QStringLiteral("Sheet2"));
}

class ExcelDisplay : public ::testing::Test {
protected:
    // Passes false for every book, so no close prompt consumes scripted answers, and the shared
    // application starts the next test with no books.
    void TearDown() override {
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
    }
    // Declared first, so it exists before any test code can prompt, and it holds the queued
    // answers and the recorded boxes and dialogs.
    ScriptedDesktop desktop;
    TempDir dir;
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
};

TEST_F(ExcelDisplay, GetExcelApplication_isAlwaysThereAndTheSame) {
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(ModExcelDisplay::GetExcelApplication(), app);
}

// The marker is not a path: each call adds a fresh book holding one sheet named "Sheet1".
TEST_F(ExcelDisplay, OpenExcelBook_newMarker_addsABookEveryTime) {
    CWorkbook* a = ModExcelDisplay::OpenExcelBook(app, ModExcelDisplay::kNewBookMarker);
    CWorkbook* b = ModExcelDisplay::OpenExcelBook(app, ModExcelDisplay::kNewBookMarker);
    EXPECT_NE(a, b);
    EXPECT_EQ(app->WorkbooksCount(), 2);
    EXPECT_EQ(a->WorksheetsCount(), 1);
    EXPECT_EQ(a->Worksheet(1)->Name(), QStringLiteral("Sheet1"));
}

// A path that does not exist still yields a book, but one with no file name and an empty first
// sheet.
TEST_F(ExcelDisplay, OpenExcelBook_missingFile_givesANewEmptyBook) {
    CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, dir.file(QStringLiteral("nothing.xlsx")));
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->FullName().isEmpty());
    EXPECT_EQ(book->Worksheet(1)->LastRow(), 0);
}

TEST_F(ExcelDisplay, OpenExcelBook_openBookInOtherLetterCase_isReturnedNotOpenedAgain) {
    const QString path = dir.file(QStringLiteral("Siji.xlsx"));
    CWorkbook* made = app->AddWorkbook();
    made->Worksheet(1)->SetValue(1, 1, 5.0);
    ASSERT_TRUE(app->SaveWorkbookAs(made, path)) << app->ErrMsg().toStdString();
    made->Worksheet(1)->SetValue(1, 1, 6.0); // unsaved: only the open book has it
    // The lower-cased path still matches the open book. Reopening from disk would give a second
    // book holding the saved 5.0, not the open one holding 6.0.
    CWorkbook* found = ModExcelDisplay::OpenExcelBook(app, path.toLower());
    EXPECT_EQ(found, made);
    EXPECT_EQ(app->WorkbooksCount(), 1);
}

// A file that cannot be read raises VbError and leaves no half-opened book behind, unlike the
// missing-file case.
TEST_F(ExcelDisplay, OpenExcelBook_damagedFile_raisesInsteadOfGivingAnEmptyBook) {
    const QString path = dir.write(QStringLiteral("broken.xlsx"), QByteArray("PK\x03\x04 not really", 16));
    EXPECT_THROW(ModExcelDisplay::OpenExcelBook(app, path), VbError);
    EXPECT_EQ(app->WorkbooksCount(), 0);
}

// The name must match exactly to reuse a sheet. An unknown name appends a sheet with that name and
// makes it active, and asking again returns that same sheet instead of adding another.
TEST_F(ExcelDisplay, GetWorksheet_exactName_elseAddsItAndMakesItActive) {
    CWorkbook* book = app->AddWorkbook();
    EXPECT_EQ(ModExcelDisplay::GetWorksheet(book, QStringLiteral("Sheet1")), book->Worksheet(1));
    CWorksheet* added = ModExcelDisplay::GetWorksheet(book, QStringLiteral("座標指示"));
    EXPECT_EQ(book->WorksheetsCount(), 2);
    EXPECT_EQ(added->Name(), QStringLiteral("座標指示"));
    EXPECT_EQ(book->ActiveSheet(), added);
    EXPECT_EQ(ModExcelDisplay::GetWorksheet(book, QStringLiteral("座標指示")), added);
}

TEST_F(ExcelDisplay, WriteHeaderRow_oneTextAndAListOfThree_fillsA1ToD1AndFormatsThem) {
    CWorksheet* sheet = app->AddWorkbook()->Worksheet(1);
    ModExcelDisplay::WriteHeaderRow(
        sheet, QStringLiteral("No."),
        QStringList{QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")});
    EXPECT_EQ(sheet->Value(1, 1).toString(), QStringLiteral("No."));
    EXPECT_EQ(sheet->Value(1, 4).toString(), QStringLiteral("計測"));
    ASSERT_EQ(sheet->HeaderRanges().size(), 1u);
    EXPECT_EQ(sheet->HeaderRanges()[0], (CRange{1, 1, 1, 4}));
    // Two empty values write nothing and record no second header range.
    ModExcelDisplay::WriteHeaderRow(sheet, QVariant(), QVariant());
    EXPECT_EQ(sheet->HeaderRanges().size(), 1u);
}

// A dirty book prompts on close. Cancel makes CloseWorkbook return false and keeps the book; No
// closes it without saving.
TEST_F(ExcelDisplay, Close_unsavedBook_asksAndCancelKeepsItOpen) {
    CWorkbook* book = app->AddWorkbook();
    book->Worksheet(1)->SetValue(1, 1, 1.0);
    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    EXPECT_FALSE(app->CloseWorkbook(book));
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("'%1' への変更を保存しますか?").arg(book->Name()));
    EXPECT_EQ(app->WorkbooksCount(), 1);
    desktop.answers.enqueue(IDesktop::Answer::No);
    EXPECT_TRUE(app->CloseWorkbook(book));
    EXPECT_EQ(app->WorkbooksCount(), 0);
}

// A book never saved has no path, so Yes opens a save dialog whose suggested name ends in .xlsx.
// The book is then written to the path the dialog returns.
TEST_F(ExcelDisplay, Close_yesOnANewBook_asksForANameAndSavesThere) {
    CWorkbook* book = app->AddWorkbook();
    book->Worksheet(1)->SetValue(2, 2, QStringLiteral("値"));
    const QString path = dir.file(QStringLiteral("saved.xlsx"));
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    desktop.fileAnswers.enqueue(path);
    EXPECT_TRUE(app->CloseWorkbook(book));
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_TRUE(desktop.dialogs[0].save);
    EXPECT_TRUE(desktop.dialogs[0].fileName.endsWith(QStringLiteral(".xlsx")));
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The second book is dirty; Cancel at its prompt makes Quit return false and leaves both books
// open.
TEST_F(ExcelDisplay, Quit_cancelledOnOneBook_leavesTheRestOpen) {
    app->AddWorkbook();
    app->AddWorkbook()->Worksheet(1)->SetValue(1, 1, 1.0);
    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    EXPECT_FALSE(app->Quit());
    EXPECT_EQ(app->WorkbooksCount(), 2);
}

// QPointer turns null once its object is deleted, so this shows that closing a book destroys the
// book and every sheet it holds.
TEST_F(ExcelDisplay, ClosedBook_heldSheetsAndBookReadAsGone) {
    CWorkbook* book = app->AddWorkbook();
    QPointer<CWorkbook> heldBook = book;
    QPointer<CWorksheet> heldSheet = ModExcelDisplay::GetWorksheet(book, QStringLiteral("座標指示"));
    heldSheet->SetValue(2, 1, 1.0);
    desktop.answers.enqueue(IDesktop::Answer::No);
    ASSERT_TRUE(app->CloseWorkbook(book));
    EXPECT_TRUE(heldSheet.isNull());
    EXPECT_TRUE(heldBook.isNull());

    // Quit takes every book, and with it every sheet a plan might still hold.
    QPointer<CWorksheet> other = app->AddWorkbook()->Worksheet(1);
    ASSERT_TRUE(app->Quit());
    EXPECT_TRUE(other.isNull());
}

// Visible makes a window for every open book through the window factory, once per book, and for
// books opened while visible.
TEST_F(ExcelDisplay, Visible_givesEveryOpenBookOneWindow) {
    QList<CWorkbook*> made;
    QObject windows;
    // The factory records each book it is asked for and binds a plain QObject as the book's
    // window; it returns no widget.
    WindowFactory::RegisterWorkbookForm([&](CWorkbook* book) -> QWidget* {
        made << book;
        book->SetWindow(&windows); // the window binds itself to its book
        return nullptr;
    });
    CWorkbook* first = app->AddWorkbook();
    // While the application is hidden, adding a book makes no window.
    EXPECT_TRUE(made.isEmpty());
    int shown = 0;
    const auto c = QObject::connect(app, &CExcelApplication::VisibleChanged, [&] { ++shown; });
    app->SetVisible(true);
    // A second SetVisible(true) neither makes another window nor emits VisibleChanged again, so
    // shown stays 1.
    app->SetVisible(true);
    EXPECT_EQ(made, QList<CWorkbook*>{first});
    EXPECT_EQ(shown, 1);
    // A book added while visible gets its window at once.
    CWorkbook* second = app->AddWorkbook();
    EXPECT_EQ(made, (QList<CWorkbook*>{first, second}));
    ASSERT_TRUE(app->Quit());
    // Quit hides the application, which is the second VisibleChanged.
    EXPECT_FALSE(app->Visible());
    EXPECT_EQ(shown, 2);
    QObject::disconnect(c);
    // Unregistering matters: the lambda holds references to made and windows, which die with this
    // test.
    WindowFactory::RegisterWorkbookForm({});
}

// One row-move case: insert chooses InsertRows over DeleteRows, and row and count are passed to it
// unchanged.
struct RowsCase {
    const char* name;
    bool insert;
    int row, count;
    // Column A from row 1 after the change ("" for empty), and where the header row went.
    std::vector<const char*> columnA;
    std::vector<int> headerRows;
};

class MoveRows : public ::testing::TestWithParam<RowsCase> {};

// Setup: a header "h" in A1 with its header range at row 1, "r2" to "r4" in A2:A4, and in B3 a
// formula on A3 with cached result "r3x". Exactly one row operation then runs.
TEST_P(MoveRows, cellsFormulasAndHeadersMoveTogether) {
    const RowsCase& c = GetParam();
    CWorkbook book;
    CWorksheet* s = book.AppendLoadedWorksheet(QStringLiteral("S"));
    ModExcelDisplay::WriteHeaderRow(s, QStringLiteral("h"), QVariant());
    for (int r = 2; r <= 4; ++r)
        s->SetValue(r, 1, QStringLiteral("r%1").arg(r));
    s->SetFormula(3, 2, QStringLiteral("A3&\"x\""), QStringLiteral("r3x"));
    int changed = 0;
    // Only the signal matching the operation is counted, so changed == 1 also shows that no second
    // signal fired.
    QObject::connect(s, c.insert ? &CWorksheet::RowsInserted : &CWorksheet::RowsDeleted, [&] { ++changed; });
    if (c.insert)
        s->InsertRows(c.row, c.count);
    else
        s->DeleteRows(c.row, c.count);
    EXPECT_EQ(changed, 1);
    for (size_t i = 0; i < c.columnA.size(); ++i)
        EXPECT_EQ(s->Value(int(i) + 1, 1).toString(), QString::fromUtf8(c.columnA[i])) << "row " << i + 1;
    // LastRow must equal the listed length, so no stray cell survives below the last expected row.
    EXPECT_EQ(s->LastRow(), int(c.columnA.size()));
    // The formula stays with its row: on the row that now holds "r3", if any.
    for (int r = 1; r <= s->LastRow(); ++r)
        EXPECT_EQ(s->Formula(r, 2).isEmpty(), s->Value(r, 1).toString() != QStringLiteral("r3")) << r;
    std::vector<int> headers;
    for (const CRange& h : s->HeaderRanges())
        headers.push_back(h.Row);
    EXPECT_EQ(headers, c.headerRows);
    EXPECT_TRUE(s->RowsMoved());
    EXPECT_TRUE(book.IsDirty());
}

// Traces: inserting 2 rows at row 1 pushes the header to row 3. Deleting rows 1-2 removes the
// header and its range. Deleting 5 rows from row 4 removes only r4. Inserting at row 9, below the
// data, moves nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, MoveRows,
    ::testing::Values(RowsCase{"insertOne_inTheMiddle", true, 3, 1, {"h", "r2", "", "r3", "r4"}, {1}},
                      RowsCase{"insertTwo_aboveTheHeader", true, 1, 2, {"", "", "h", "r2", "r3", "r4"}, {3}},
                      RowsCase{"insertBelowTheTable_movesNothing", true, 9, 1, {"h", "r2", "r3", "r4"}, {1}},
                      RowsCase{"deleteOne_inTheMiddle", false, 3, 1, {"h", "r2", "r4"}, {1}},
                      RowsCase{"deleteTheHeader_dropsItsFormat", false, 1, 2, {"r3", "r4"}, {}},
                      RowsCase{"deletePastTheEnd", false, 4, 5, {"h", "r2", "r3"}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Worksheet, CellsFarApartAndOutOfOrder_keepTheirPlacesThroughEditsAndRowMoves) {
    CWorkbook book;
    CWorksheet* s = book.AppendLoadedWorksheet(QStringLiteral("S"));
    // The last cell on the sheet, so the row insertion below has somewhere to push a cell off the
    // sheet.
    const int lastR = CWorksheet::kMaxRows, lastC = CWorksheet::kMaxColumns;
    // Filled out of row order and with gaps, as edits fill a sheet.
    s->SetValue(lastR, lastC, 9.0);
    s->SetValue(10, 2, 3.0);
    s->SetValue(2, 2, 1.0);
    s->SetValue(5, 2, 2.0);
    s->SetValue(1, 1, QStringLiteral("a"));
    s->SetValue(5, 2, 2.5); // overwrites in place
    s->SetValue(10, 2, QVariant()); // empties
    s->SetFormula(7, 3, QStringLiteral("B5*2"), QVariant()); // a formula without a value
    QString order;
    // ForEachFilled visits cells with values in row, then column order, whatever the fill order.
    // It skips the emptied (10,2) and the value-less formula at (7,3).
    s->ForEachFilled([&](int r, int c) { order += QStringLiteral("%1,%2;").arg(r).arg(c); });
    EXPECT_EQ(order, QStringLiteral("1,1;2,2;5,2;1048576,16384;"));
    std::vector<std::pair<int, int>> withFormulas{{1, 1}, {2, 2}, {5, 2}, {7, 3}, {lastR, lastC}};
    // With true, the formula-only cell (7,3) is listed as well.
    EXPECT_EQ(s->FilledCells(true), withFormulas);
    EXPECT_EQ(s->LastRow(), lastR);
    EXPECT_EQ(s->LastColumn(), lastC);
    // Four cells with values: A1, B2, B5 and the far corner; the formula cell is not counted.
    EXPECT_EQ(s->FilledCount(), 4u);
    EXPECT_FALSE(s->Value(10, 2).isValid());
    EXPECT_FALSE(s->Value(3, 2).isValid());
    // B2 touches A1 diagonally, giving {1, 1, 2, 2}; B5 stays out because rows 3 and 4 are empty.
    EXPECT_EQ(s->CurrentRegion(1, 1), (CRange{1, 1, 2, 2}));
    EXPECT_EQ(s->CurrentRegion(lastR, lastC), (CRange{lastR, lastC, 1, 1}));

    // A row inserted above pushes the far cell off the sheet; a deletion pulls the rest up.
    s->InsertRows(3, 1);
    EXPECT_EQ(s->Value(6, 2), QVariant(2.5));
    EXPECT_EQ(s->Formula(8, 3), QStringLiteral("B5*2"));
    EXPECT_EQ(s->LastRow(), 6);
    EXPECT_EQ(s->LastColumn(), 2);
    // Deleting rows 2-3 drops the 1.0 in B2 and pulls 2.5 from row 6 up to row 4, leaving "a" and
    // 2.5.
    s->DeleteRows(2, 2);
    EXPECT_EQ(s->Value(4, 2), QVariant(2.5));
    EXPECT_FALSE(s->Value(2, 2).isValid());
    EXPECT_EQ(s->FilledCount(), 2u);
}

TEST(Worksheet, LoadedCellsPastTheBookLimit_areRefusedNotStored) {
    CWorkbook book;
    CWorksheet* s = book.AppendLoadedWorksheet(QStringLiteral("S"));
    // Rows are chosen so that the full rows-by-1000 block fills the load cap exactly.
    const int columns = 1000, rows = int(CWorkbook::kMaxLoadedCells / columns);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            s->LoadNumber(r, c, 1.0);
    // The first cell past the cap raises SheetTooLarge and is not stored.
    EXPECT_THROW(s->LoadNumber(rows + 1, 1, 1.0), SheetTooLarge);
    EXPECT_EQ(s->FilledCount(), CWorkbook::kMaxLoadedCells);
    EXPECT_FALSE(s->Value(rows + 1, 1).isValid());
    // What the operator types is not counted.
    s->SetValue(rows + 1, 1, 2.0);
    EXPECT_EQ(s->Value(rows + 1, 1), QVariant(2.0));
}

} // namespace
