/*
 * Drives a workbook window with synthetic key and mouse events, its clipboard actions and its save
 * and close actions, then checks the sheet, the grid's model, the window title and the files on
 * disk. The WorkbookWindow fixture owns a scripted desktop that records the dialogs and message
 * boxes it is asked for and answers them from queues the test fills first, a temporary directory
 * and one application. Open must run before grid(), key(), clickCell() or active(), since they all
 * reach through the window or its book. TearDown closes every book and flushes deferred deletes,
 * so each test starts with no book and no window. Two parameterised suites cover the answer given
 * to the save prompt on close and the file dialogs of the plans.
 */
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/ModSystem.h"
#include "app/WindowFactory.h"
#include "plans/ModPlan.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/frmWorkbook.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTableView>

#include <array>

namespace {

// The source-directory macro is a string literal, so it joins the folder suffix at compile time;
// the result is an absolute path to a checked-in sample file.
QString Fixture(const char* name) {
    return QStringLiteral(TRELVO_SOURCE_DIR "/tests/spreadsheet/data/") + QString::fromUtf8(name);
}

// One book of its own application in its window, shown and active, with the keyboard on the grid.
class WorkbookWindow : public ::testing::Test {
protected:
    // Clearing the registered form first keeps later tests from getting windows made by a factory
    // this test installed.
    void TearDown() override {
        WindowFactory::RegisterWorkbookForm({});
        // Book 1 is always taken because each close shrinks the count, so the loop ends when no
        // book is left.
        while (app.WorkbooksCount() > 0)
            app.CloseWorkbook(app.Workbook(1), false);
        // Deleted windows are only marked for later deletion; flushing here lets the QPointer read
        // null before it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "the window goes with its book";
        // A no-op when the window is already gone; otherwise it stops a window that outlived its
        // book from leaking into the next test.
        delete window;
    }
    void Open(CWorkbook* b) {
        book = b;
        window = new frmWorkbook(book);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // Key events go to the focus widget, which is only the grid once the window is really
        // active, so the wait must pass before setFocus. A failed ASSERT here returns from Open
        // only, not from the test.
        ASSERT_TRUE(waitFor([this] { return QApplication::activeWindow() == window; }));
        grid()->setFocus();
    }
    // Tests work on a copy in the temporary directory, so saves never touch the checked-in
    // fixture; owner read and write are set so the copy can be saved over.
    QString CopyOfFixture(const char* name) {
        const QString path = dir.file(QString::fromUtf8(name));
        QFile::copy(Fixture(name), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    QTableView* grid() const { return window->Grid(); }
    CWorksheet* sheet() const { return book->ActiveSheet(); }
    // A key as the keyboard gives it: to whatever has the focus (the grid, or its cell editor).
    void key(int k, const QString& text = {}) {
        // The press goes to the grid or, once editing has started, to the cell editor that holds
        // the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid();
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
        // The focus is looked up again for the release because the press may have opened or closed
        // an editor.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : grid(), &up);
    }
    // Printable ASCII typed into the active cell, ended with Enter.
    void type(const QString& text) {
        for (QChar ch : text)
            key(ch.toUpper().unicode(), QString(ch));
        key(Qt::Key_Return, QStringLiteral("\r"));
        // The editor hands its text over and closes on the next turn of the event loop.
        ASSERT_TRUE(waitFor([this] { return QApplication::focusWidget() == grid(); }));
    }
    void clickCell(int row, int column) {
        // Rows and columns are 1-based here and 0-based in the model, so cell (5, 4) is model
        // index (4, 3).
        const QModelIndex i = grid()->model()->index(row - 1, column - 1);
        // Scrolling first puts the cell inside the viewport, so its visual rectangle is a point a
        // click can hit.
        grid()->scrollTo(i);
        const QPoint at = grid()->visualRect(i).center();
        QWidget* vp = grid()->viewport();
        QMouseEvent down(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        // Item views take mouse input on their viewport, not on the view itself, so both events go
        // there.
        QApplication::sendEvent(vp, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(vp, &up);
    }
    // Read from the sheet, not the grid, so the checks show that the model followed the keys and
    // the mouse.
    QPair<int, int> active() const { return {sheet()->ActiveRow(), sheet()->ActiveColumn()}; }

    ScriptedDesktop desktop;
    TempDir dir;
    // Declared after the desktop and the directory, so it is destroyed before them.
    CExcelApplication app;
    CWorkbook* book = nullptr;
    // A QPointer, so it turns null when the book's closing deletes the window.
    QPointer<frmWorkbook> window;
};

TEST_F(WorkbookWindow, Opened_showsTheFileNameSheetTabsLettersAndRowNumbers) {
    Open(app.OpenWorkbook(CopyOfFixture("instruction.xlsx")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("instruction.xlsx"));
    ASSERT_EQ(window->SheetTabs()->count(), book->WorksheetsCount());
    for (int i = 1; i <= book->WorksheetsCount(); ++i)
        EXPECT_EQ(window->SheetTabs()->tabText(i - 1), book->Worksheet(i)->Name());
    auto* model = grid()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    // Columns past Z take two letters: model column 26 is the 27th column, AA; vertical header 4
    // is row 5.
    EXPECT_EQ(model->headerData(26, Qt::Horizontal).toString(), QStringLiteral("AA"));
    EXPECT_EQ(model->headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
    ASSERT_EQ(sheet()->Name(), QStringLiteral("座標指示"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("計測"));
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("1.25"));

    // Another tab shows that sheet and makes it the book's active one.
    const int other = book->IndexOf(sheet()) == 1 ? 2 : 1;
    window->SheetTabs()->setCurrentIndex(other - 1);
    EXPECT_EQ(book->ActiveSheet(), book->Worksheet(other));
}

TEST_F(WorkbookWindow, ActiveCell_followsKeysAndMouse_andThePlanMovingItMovesTheGrid) {
    Open(app.AddWorkbook());
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    // From A1, Down, Down, Right gives row 3, column 2.
    EXPECT_EQ(active(), qMakePair(3, 2));
    clickCell(5, 4);
    EXPECT_EQ(active(), qMakePair(5, 4));
    int row = 0, column = 0;
    ASSERT_TRUE(app.ActiveCell(&row, &column));
    EXPECT_EQ(qMakePair(row, column), qMakePair(5, 4));

    // A plan selecting a row far below the shown part: the grid grows to it and shows it.
    sheet()->SelectCell(5000, 1);
    EXPECT_EQ(grid()->currentIndex(), grid()->model()->index(4999, 0));
    EXPECT_TRUE(grid()->viewport()->rect().intersects(grid()->visualRect(grid()->currentIndex())));
    key(Qt::Key_Up);
    EXPECT_EQ(active(), qMakePair(4999, 1));
}

TEST_F(WorkbookWindow, Typing_numbersBecomeNumbers_otherTextStaysText) {
    Open(app.AddWorkbook());
    struct Case {
        const char* typed;
        QVariant value;
    };
    // Type ids are checked as well as values, so "12.5" stored as text would fail; "1e3" becomes
    // 1000.0, "true" a bool, and "1.2.3" stays text. Each case goes into column B of its own row,
    // 1 to 7.
    const Case cases[] = {{"12.5", 12.5},
                          {"-3", -3.0},
                          {"1e3", 1000.0},
                          {"RH", QStringLiteral("RH")},
                          {"W5,STOP", QStringLiteral("W5,STOP")},
                          {"true", true},
                          {"1.2.3", QStringLiteral("1.2.3")}};
    int row = 1;
    for (const Case& c : cases) {
        clickCell(row, 2);
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet()->Value(row, 2), c.value) << c.typed;
        EXPECT_EQ(sheet()->Value(row, 2).typeId(), c.value.typeId()) << c.typed;
        ++row;
    }
    EXPECT_EQ(grid()->model()->index(0, 1).data().toString(), QStringLiteral("12.5"));
    EXPECT_TRUE(book->IsDirty());

    // Enter moves down: a column is typed value after value.
    clickCell(20, 1);
    type(QStringLiteral("1"));
    type(QStringLiteral("2"));
    // Each Enter stores the value and moves down one row: 20, then 21, ending with row 22 active.
    EXPECT_EQ(sheet()->Value(20, 1), QVariant(1.0));
    EXPECT_EQ(sheet()->Value(21, 1), QVariant(2.0));
    EXPECT_EQ(active(), qMakePair(22, 1));
}

TEST_F(WorkbookWindow, Paste_tabSeparatedRowsFromTheClipboard_fillTheBlockAtTheActiveCell) {
    Open(app.AddWorkbook());
    // This cell lies inside the pasted block and must be overwritten by MSG("交換").
    sheet()->SetValue(3, 4, QStringLiteral("消える"));
    // As another spreadsheet program copies: CR LF rows, a quoted field with a tab and a quote.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("1\t2.5\tSTOP\r\nRH\t\"a\tb \"\"c\"\"\"\tMSG(\"交換\")\r\n-4\t\t\r\n"));
    clickCell(2, 2);
    EXPECT_EQ(window->PasteAction()->shortcut(), QKeySequence(QKeySequence::Paste));
    window->PasteAction()->trigger();
    EXPECT_EQ(sheet()->Value(2, 2), QVariant(1.0));
    EXPECT_EQ(sheet()->Value(2, 3), QVariant(2.5));
    EXPECT_EQ(sheet()->Value(2, 4), QVariant(QStringLiteral("STOP")));
    EXPECT_EQ(sheet()->Value(3, 2), QVariant(QStringLiteral("RH")));
    EXPECT_EQ(sheet()->Value(3, 3), QVariant(QStringLiteral("a\tb \"c\"")));
    EXPECT_EQ(sheet()->Value(3, 4), QVariant(QStringLiteral("MSG(\"交換\")")));
    EXPECT_EQ(sheet()->Value(4, 2), QVariant(-4.0));
    EXPECT_FALSE(sheet()->Value(4, 3).isValid());
    // The trailing CR LF adds no fourth row: the block is 3 by 3 from B2, ending at row 4.
    EXPECT_EQ(sheet()->LastRow(), 4);

    // Copied back, the block reads the same to the other program.
    int r, c, rows, columns;
    window->SelectedBlock(&r, &c, &rows, &columns);
    EXPECT_EQ((std::array<int, 4>{r, c, rows, columns}), (std::array<int, 4>{2, 2, 3, 3}));
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(window->CopyAction()->shortcut(), QKeySequence(QKeySequence::Copy));
    window->CopyAction()->trigger();
    // The expected text shows a tab forces quoting with doubled quotes, while a field holding only
    // quotes, as MSG("交換"), is copied bare.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("1\t2.5\tSTOP\r\nRH\t\"a\tb \"\"c\"\"\"\tMSG(\"交換\")\r\n-4\t\t\r\n"));
}

TEST_F(WorkbookWindow, InsertAndDeleteRows_moveTheCellsBelow) {
    Open(app.AddWorkbook());
    for (int r = 1; r <= 3; ++r)
        sheet()->SetValue(r, 1, double(r));
    clickCell(2, 1);
    // Inserting at row 2 moves the values 2.0 and 3.0 down to rows 3 and 4.
    window->InsertRowsAction()->trigger();
    EXPECT_FALSE(sheet()->Value(2, 1).isValid());
    EXPECT_EQ(sheet()->Value(3, 1), QVariant(2.0));
    EXPECT_EQ(sheet()->Value(4, 1), QVariant(3.0));
    EXPECT_EQ(grid()->model()->index(3, 0).data().toString(), QStringLiteral("3"));
    // Two rows selected: both go.
    grid()->selectionModel()->select(
        QItemSelection(grid()->model()->index(1, 0), grid()->model()->index(2, 0)),
        QItemSelectionModel::ClearAndSelect);
    window->DeleteRowsAction()->trigger();
    EXPECT_EQ(sheet()->Value(1, 1), QVariant(1.0));
    EXPECT_EQ(sheet()->Value(2, 1), QVariant(3.0));
    EXPECT_EQ(sheet()->LastRow(), 2);
}

TEST_F(WorkbookWindow, SaveThenReopen_givesWhatWasTyped_andKeepsTheOtherSheets) {
    const QString path = CopyOfFixture("instruction.xlsx");
    Open(app.OpenWorkbook(path));
    const int sheets = book->WorksheetsCount();
    clickCell(6, 1);
    type(QStringLiteral("7.5"));
    clickCell(6, 3);
    type(QStringLiteral("STOP"));
    window->SaveAction()->trigger();
    // No dialog is recorded, so an .xlsx book keeps its own path on save.
    EXPECT_TRUE(desktop.dialogs.isEmpty()) << "an .xlsx book is saved where it is";
    EXPECT_FALSE(book->IsDirty());
    auto back = WorkbookReader::Read(path);
    EXPECT_EQ(back->WorksheetsCount(), sheets);
    const CWorksheet* read = back->FindWorksheet(QStringLiteral("座標指示"));
    EXPECT_EQ(read->Value(6, 1), QVariant(7.5));
    EXPECT_EQ(read->Value(6, 3), QVariant(QStringLiteral("STOP")));
    // A cell never typed into still reads its fixture value after the round trip.
    EXPECT_EQ(read->Value(2, 3), QVariant(QStringLiteral("開始")));
}

TEST_F(WorkbookWindow, SaveOfACsvBook_asksForAnXlsxNameBesideIt) {
    const QString path = CopyOfFixture("instruction.csv");
    Open(app.OpenWorkbook(path));
    clickCell(2, 1);
    type(QStringLiteral("8"));
    const QString target = dir.file(QStringLiteral("instruction.xlsx"));
    // The answer is queued before the save, because the scripted desktop answers the dialog from
    // this queue when it opens.
    desktop.fileAnswers.enqueue(target);
    window->SaveAction()->trigger();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_TRUE(desktop.dialogs[0].save);
    EXPECT_EQ(desktop.dialogs[0].fileName, QStringLiteral("instruction.xlsx"));
    // Compared as file infos so the same folder written in two forms still matches.
    EXPECT_EQ(QFileInfo(desktop.dialogs[0].initDir), QFileInfo(dir.path()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("instruction.xlsx"));
    EXPECT_EQ(WorkbookReader::Read(target)->Worksheet(1)->Value(2, 1), QVariant(8.0));
    // Equal size to the untouched fixture shows the save wrote only the new .xlsx.
    EXPECT_EQ(QFile(Fixture("instruction.csv")).size(), QFile(path).size()) << "the .csv is left as it was";
}

struct CloseCase {
    const char* name;
    // The answer given to the save prompt; closed and saved are what must follow from it.
    IDesktop::Answer answer;
    bool closed;
    bool saved;
};

class WorkbookWindowClose : public WorkbookWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WorkbookWindowClose, changedBook_asksToSave) {
    const CloseCase& c = GetParam();
    const QString path = CopyOfFixture("instruction.xlsx");
    Open(app.OpenWorkbook(path));
    // Held separately so the book's deletion can be seen after the window goes.
    QPointer<CWorkbook> held = book;
    clickCell(2, 1);
    type(QStringLiteral("42"));
    desktop.answers.enqueue(c.answer);
    window->CloseAction()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("'instruction.xlsx' への変更を保存しますか?"));
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNoCancel);
    EXPECT_EQ(held.isNull(), c.closed);
    EXPECT_EQ(window.isNull(), c.closed);
    EXPECT_EQ(app.WorkbooksCount(), c.closed ? 0 : 1);
    EXPECT_EQ(WorkbookReader::Read(path)->FindWorksheet(QStringLiteral("座標指示"))->Value(2, 1),
              QVariant(c.saved ? 42.0 : 0.0));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WorkbookWindowClose,
    ::testing::Values(CloseCase{"yes_savesAndCloses", IDesktop::Answer::Yes, true, true},
                      CloseCase{"no_closesWithoutSaving", IDesktop::Answer::No, true, false},
                      CloseCase{"cancel_staysOpen", IDesktop::Answer::Cancel, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkbookWindow, ClosedBook_closesItsWindow_andTheUnchangedBookAsksNothing) {
    Open(app.OpenWorkbook(CopyOfFixture("instruction.xlsx")));
    // Called with one argument, it asks nothing for an unchanged book; the empty boxes list checks
    // that.
    ASSERT_TRUE(app.CloseWorkbook(book));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

// The application's Visible, WindowState and Quit act on the books' windows, made by the factory
// as the running program registers it.
TEST_F(WorkbookWindow, ApplicationVisibleStateAndQuit_showMinimiseAndCloseTheWindows) {
    WindowFactory::RegisterWorkbookForm([](CWorkbook* b) { return new frmWorkbook(b); });
    CWorkbook* first = app.AddWorkbook();
    // A book added while the application is hidden gets no window.
    EXPECT_EQ(first->Window(), nullptr);
    app.SetVisible(true);
    CWorkbook* second = app.AddWorkbook();
    // Showing the application made a window for the earlier book too, and the later book got one
    // on creation.
    QPointer<QWidget> w1 = qobject_cast<QWidget*>(first->Window());
    QPointer<QWidget> w2 = qobject_cast<QWidget*>(second->Window());
    ASSERT_TRUE(w1 && w2);
    EXPECT_TRUE(w1->isVisible() && w2->isVisible());
    EXPECT_EQ(w2->windowTitle(), second->Name());

    app.SetWindowState(CExcelApplication::xlMinimized);
    EXPECT_TRUE(w1->isMinimized() && w2->isMinimized());
    app.SetWindowState(CExcelApplication::xlNormal);
    EXPECT_FALSE(w1->isMinimized());
    app.SetVisible(false);
    EXPECT_FALSE(w1->isVisible() || w2->isVisible());

    // Quit closes both windows, but only after deferred deletes are flushed do the pointers turn
    // null.
    ASSERT_TRUE(app.Quit());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w1.isNull() && w2.isNull());
}

// The file dialogs of the plans: their titles and starting places, every readable kind offered
// with .xlsx first; the chosen file, or "" when cancelled.
struct DialogCase {
    const char* name;
    // Chooses GetSijiFileName when true and GetExcelFileName when false.
    bool siji;
    QString current;
    QString title, initDir, fileName;
};

class PlanBookDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(PlanBookDialog, startsWhereItShould_andOffersEveryReadableKind) {
    const DialogCase& c = GetParam();
    ScriptedDesktop desktop;
    // The plans read this global base path; it is restored before the assertions, so a failing
    // ASSERT cannot leave it changed for later tests.
    const QString savedBase = gBasePath;
    gBasePath = QStringLiteral("/base");
    IDesktop::FileDialog dlg;
    auto ask = [&] {
        return c.siji ? ModPlan::GetSijiFileName(dlg, c.current) : ModPlan::GetExcelFileName(dlg, c.current);
    };
    // With no queued answer the dialog counts as cancelled and the plan returns an empty string.
    EXPECT_EQ(ask(), QString()) << "cancelled";
    desktop.fileAnswers.enqueue(QStringLiteral("/data/book.ods"));
    EXPECT_EQ(ask(), QStringLiteral("/data/book.ods"));
    gBasePath = savedBase;
    ASSERT_EQ(desktop.dialogs.size(), 2);
    // Only the first dialog's setup is checked; the second is the same call with an answer queued.
    const IDesktop::FileDialog& shown = desktop.dialogs[0];
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.initDir, c.initDir);
    EXPECT_EQ(shown.fileName, c.fileName);
    EXPECT_FALSE(shown.save);
    EXPECT_TRUE(shown.fileMustExist);
    EXPECT_EQ(shown.filterIndex, 1);
    // Filters are split on '|' into description and pattern, and the first pattern must list .xlsx
    // first.
    const QStringList parts = shown.filter.split(QLatin1Char('|'));
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts[1], QStringLiteral("*.xlsx;*.xls;*.ods;*.csv"));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// Without a current file, or with the new-book marker, the dialog starts in a folder under the
// base path; with one it starts in that file's folder with its name filled in, for backslash paths
// too. Only the instruction-file dialog suggests a default name.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, PlanBookDialog,
    ::testing::Values(
        DialogCase{"siji_none_startsInZahyou", true, QString(), QStringLiteral("座標指示ファイルの指定"),
                   QStringLiteral("/base/Zahyou"), QStringLiteral("座標指示.xlsx")},
        DialogCase{"siji_current_startsAtIt", true, QStringLiteral("C:\\data\\run 1.xls"),
                   QStringLiteral("座標指示ファイルの指定"), QStringLiteral("C:\\data"),
                   QStringLiteral("run 1.xls")},
        DialogCase{"result_none_startsInHyouji", false, QString(),
                   QStringLiteral("測定結果表示ファイルの指定"), QStringLiteral("/base/Hyouji"), QString()},
        DialogCase{"result_newBook_startsInHyouji", false, ModExcelDisplay::kNewBookMarker,
                   QStringLiteral("測定結果表示ファイルの指定"), QStringLiteral("/base/Hyouji"), QString()},
        DialogCase{"result_current_startsAtIt", false, QStringLiteral("/data/out/結果.xlsx"),
                   QStringLiteral("測定結果表示ファイルの指定"), QStringLiteral("/data/out"),
                   QStringLiteral("結果.xlsx")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
