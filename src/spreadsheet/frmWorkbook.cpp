/*
 * Shows one CWorkbook in a main window: a table view over a WorksheetTableModel, with one tab per
 * sheet below it. The book's SheetsChanged and Saved signals drive RefreshTabs and RefreshTitle. A
 * tab click activates its sheet, and a sheet switch reaches the model through ShowSheet. The
 * grid's current cell and the sheet's active cell follow each other, and mFollowingSheet stops the
 * echo. Menu actions run through Run by handler name. Copy and paste exchange tab-separated text,
 * while saving and closing go through the book's CExcelApplication.
 */
#include "frmWorkbook.h"

#include "app/WindowTitle.h"

#include "CExcelApplication.h"
#include "CWorkbook.h"
#include "CWorksheet.h"
#include "WorksheetTableModel.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenuBar>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Tab-separated rows as spreadsheet programs put them on the clipboard: a field in double quotes
// may hold tabs, line ends and doubled quotes. A last empty line is no row.
QList<QStringList> ParseTabbedText(const QString& text) {
    // Example: "a\t\"b\tc\"\r\n" gives one row ["a", "b\tc"]. "a\t" without a line end gives ["a",
    // ""] because the row is not empty.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // A quote opens a quoted field only at the start of a field. After the closing quote,
        // further characters are appended unquoted, and a later quote in the same field is kept
        // literally.
        if (ch == u'"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (ch == u'\t') {
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (ch == u'\n' || ch == u'\r') {
            // CRLF counts as one line end, and a lone CR or LF also ends a row.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += ch;
            fieldStarted = true;
        }
    }
    // Adds the last row when the text does not end with a line break. A trailing line end leaves
    // nothing pending, so it adds no empty row.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// The grid, with a way to finish the edit in progress (menus do not take the focus from it).
class WorkbookGrid : public QTableView {
protected:
    // Enter ends the edit and moves the active cell one row down, as spreadsheets do, so that a
    // column of coordinates is typed value by value.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // SubmitModelCache is the hint the delegate sends for Enter. Other hints, such as Tab or
        // Escape, keep the view's usual handling.
        if (hint != QAbstractItemDelegate::SubmitModelCache) {
            QTableView::closeEditor(editor, hint);
            return;
        }
        // Closing with NoHint lets this code pick the next cell. On the last row, below is invalid
        // and the active cell stays put.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        const QModelIndex current = currentIndex();
        const QModelIndex below = model()->index(current.row() + 1, current.column());
        if (below.isValid()) setCurrentIndex(below);
    }

public:
    void CommitEdit() {
        // Only acts while an editor is open. commitData writes the editor's text into the model,
        // and NoHint leaves the current cell where it is.
        if (state() != EditingState) return;
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

// The inverse of ParseTabbedText: a field is quoted only when it holds a tab or line break, or
// starts with a quote, and its quotes are doubled. For example, "x becomes """x", while say "hi"
// stays as it is, because the parser keeps mid-field quotes literally.
QString QuoteField(const QString& field) {
    if (!field.contains(u'\t') && !field.contains(u'\n') && !field.contains(u'\r') && !field.startsWith(u'"'))
        return field;
    QString quoted = field;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
} // namespace

frmWorkbook::frmWorkbook(CWorkbook* book, QWidget* parent) : QMainWindow(parent), mBook(book) {
    // The window deletes itself on close, so nothing may keep a pointer to it past closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmWorkbook"));

    mModel = new WorksheetTableModel(this);
    mGrid = new WorkbookGrid;
    mGrid->setObjectName(QStringLiteral("grdCells"));
    mGrid->setModel(mModel);
    mGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // AnyKeyPressed lets typing on a cell start editing it, as in a spreadsheet.
    mGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    // Fixed row heights: the view then never measures rows, so a 100,000-row sheet scrolls as
    // fast as a short one.
    mGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    mGrid->verticalHeader()->setDefaultSectionSize(mGrid->fontMetrics().height() + 6);
    mGrid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Default columns are twelve zero-digits wide in the grid's font.
    mGrid->horizontalHeader()->setDefaultSectionSize(mGrid->fontMetrics().horizontalAdvance(u'0') * 12);
    mGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    mTabs = new QTabBar;
    mTabs->setObjectName(QStringLiteral("tabSheets"));
    mTabs->setShape(QTabBar::RoundedSouth);
    mTabs->setExpanding(false);
    mTabs->setDrawBase(false);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mGrid, 1);
    layout->addWidget(mTabs, 0, Qt::AlignLeft);
    setCentralWidget(central);
    BuildMenus();
    resize(760, 480);

    connect(mGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Skipped while OnActiveCellChanged moves the grid itself, so the sheet's own
                // change is not sent back to it. Model rows and columns are 0-based and the
                // sheet's are 1-based, hence the +1.
                if (mFollowingSheet || !current.isValid() || !mModel->Sheet()) return;
                Run("grdCells_CurrentChanged",
                    [&] { mModel->Sheet()->SelectCell(current.row() + 1, current.column() + 1); });
            });
    connect(mTabs, &QTabBar::currentChanged, this, [this](int index) {
        // A tab index has no sheet during rebuilding or when out of range; tab i is sheet i+1.
        if (!mBook || index < 0 || index >= mBook->WorksheetsCount()) return;
        Run("tabSheets_Click", [&] { mBook->Worksheet(index + 1)->Activate(); });
    });

    if (!book) return;
    book->SetWindow(this);
    // When the book is deleted, the model drops its sheet before close(), and mBookGone makes
    // closeEvent accept without consulting the application.
    connect(book, &QObject::destroyed, this, [this] {
        mBookGone = true;
        mModel->SetSheet(nullptr);
        close();
    });
    connect(book, &CWorkbook::SheetsChanged, this, [this] {
        RefreshTitle();
        RefreshTabs();
    });
    connect(book, &CWorkbook::Saved, this, &frmWorkbook::RefreshTitle);
    // A window left at the end of the run goes with the application's event loop, while widgets
    // can still be deleted.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
    RefreshTitle();
    RefreshTabs();

    if (CExcelApplication* app = book->Application()) {
        // Showing the application restores its current window state, or the normal state when it
        // can no longer be reached.
        connect(app, &CExcelApplication::VisibleChanged, this, [this](bool visible) {
            if (visible)
                ApplyWindowState(mBook && mBook->Application() ? mBook->Application()->WindowState()
                                                               : CExcelApplication::xlNormal);
            else
                hide();
        });
        connect(app, &CExcelApplication::WindowStateChanged, this, &frmWorkbook::ApplyWindowState);
        // A window opened while the application is hidden stays hidden until VisibleChanged.
        if (app->Visible()) ApplyWindowState(app->WindowState());
    }
}

frmWorkbook::~frmWorkbook() {
    if (!mBook) return;
    // Nothing of the book reaches this window any more, even when the book goes right after it.
    disconnect(mBook, nullptr, this, nullptr);
    // The book's window is cleared only when it still points here, so a newer window set on the
    // book is left alone.
    if (mBook->Window() == this) mBook->SetWindow(nullptr);
}

void frmWorkbook::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    mSave = file->addAction(QStringLiteral("上書き保存(&S)"));
    mSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mSaveAs = file->addAction(QStringLiteral("名前を付けて保存(&A)..."));
    file->addSeparator();
    mClose = file->addAction(QStringLiteral("閉じる(&X)"));
    connect(mSave, &QAction::triggered, this, [this] { Run("mnuSave_Click", [this] { Save(false); }); });
    connect(mSaveAs, &QAction::triggered, this, [this] { Run("mnuSaveAs_Click", [this] { Save(true); }); });
    // Close goes straight to close(), so its checks live in closeEvent.
    connect(mClose, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    mCopy = edit->addAction(QStringLiteral("コピー(&C)"));
    mCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mPaste = edit->addAction(QStringLiteral("貼り付け(&P)"));
    mPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    mClear = edit->addAction(QStringLiteral("数式と値のクリア(&N)"));
    mClear->setShortcut(QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    mInsertRows = edit->addAction(QStringLiteral("行の挿入(&I)"));
    mInsertRows->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus));
    mDeleteRows = edit->addAction(QStringLiteral("行の削除(&D)"));
    mDeleteRows->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    connect(mCopy, &QAction::triggered, this, [this] { Run("mnuCopy_Click", [this] { Copy(); }); });
    connect(mPaste, &QAction::triggered, this, [this] { Run("mnuPaste_Click", [this] { Paste(); }); });
    connect(mClear, &QAction::triggered, this,
            [this] { Run("mnuClear_Click", [this] { ClearSelection(); }); });
    connect(mInsertRows, &QAction::triggered, this,
            [this] { Run("mnuInsertRows_Click", [this] { InsertRows(); }); });
    connect(mDeleteRows, &QAction::triggered, this,
            [this] { Run("mnuDeleteRows_Click", [this] { DeleteRows(); }); });
}

void frmWorkbook::Run(const char* handler, const std::function<void()>& body) {
    // Each handler is named "frmWorkbook " plus the given name, which is how ModCommon::RunHandler
    // reports it.
    ModCommon::RunHandler(QStringLiteral("frmWorkbook ") + QLatin1String(handler), body);
}

void frmWorkbook::RefreshTitle() {
    if (!mBook) return;
    // The book's name, its changes and whether its file may be written: now, and kept up to date
    // for changes made elsewhere.
    const auto title = [this] {
        // An unsaved book has no FullName and shows its Name. Once the book is gone, the lambda
        // returns the current title unchanged, because WindowTitle::Keep may call it later.
        return mBook ? WindowTitle::Compose(QString(), mBook->FullName().isEmpty() ? mBook->Name() : mBook->FullName(),
                                            mBook->IsDirty())
                     : windowTitle();
    };
    setWindowTitle(title());
    // Keep is registered once per window; later calls only set the title.
    if (!mTitleKept) {
        mTitleKept = true;
        WindowTitle::Keep(this, title);
    }
}

void frmWorkbook::RefreshTabs() {
    if (!mBook) return;
    // Blocks tab signals while tabs are rebuilt, because setCurrentIndex would otherwise reach
    // tabSheets_Click and activate a sheet again.
    const QSignalBlocker block(mTabs);
    // Extra tabs go from the end and missing ones are added, then every tab is renamed, so renamed
    // or reordered sheets show correctly.
    while (mTabs->count() > mBook->WorksheetsCount())
        mTabs->removeTab(mTabs->count() - 1);
    for (int i = 1; i <= mBook->WorksheetsCount(); ++i) {
        if (i > mTabs->count()) mTabs->addTab(QString());
        mTabs->setTabText(i - 1, mBook->Worksheet(i)->Name());
    }
    CWorksheet* active = mBook->ActiveSheet();
    // IndexOf is 1-based, and no active sheet leaves no tab selected.
    mTabs->setCurrentIndex(active ? mBook->IndexOf(active) - 1 : -1);
    if (active != mModel->Sheet()) ShowSheet(active);
}

void frmWorkbook::ShowSheet(CWorksheet* sheet) {
    // Only the old sheet's active-cell link is dropped, so a hidden sheet no longer moves the
    // grid.
    if (CWorksheet* old = mModel->Sheet()) disconnect(old, &CWorksheet::ActiveCellChanged, this, nullptr);
    mModel->SetSheet(sheet);
    if (!sheet) return;
    connect(sheet, &CWorksheet::ActiveCellChanged, this, &frmWorkbook::OnActiveCellChanged);
    // Filled columns as wide as their texts (the view measures the first rows only), so that a
    // command or message is read whole.
    QHeaderView* columns = mGrid->horizontalHeader();
    // Only columns up to the sheet's last filled column are measured. A column is never made
    // narrower than the default width.
    for (int c = 0; c < sheet->LastColumn(); ++c) {
        mGrid->resizeColumnToContents(c);
        columns->resizeSection(c, std::max(columns->defaultSectionSize(), columns->sectionSize(c)));
    }
    // Brings the grid to the sheet's own active cell on every switch.
    OnActiveCellChanged(sheet->ActiveRow(), sheet->ActiveColumn());
}

void frmWorkbook::OnActiveCellChanged(int row, int column) {
    const QModelIndex target = mModel->index(row - 1, column - 1);
    // A cell outside the model's range leaves the grid as it is.
    if (!target.isValid()) return;
    mFollowingSheet = true;
    if (mGrid->currentIndex() != target)
        mGrid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    mGrid->scrollTo(target);
    mFollowingSheet = false;
}

void frmWorkbook::SelectedBlock(int* row, int* column, int* rows, int* columns) const {
    const QItemSelection selection = mGrid->selectionModel()->selection();
    // Takes the bounding rectangle of all selected ranges. Example: rows 2 to 4 and columns 1 to 2
    // (0-based) give row 3, column 2, rows 3 and columns 2. With no selection it uses the current
    // cell, or A1 when there is none.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange& r : selection) {
        top = std::min(top, r.top());
        left = std::min(left, r.left());
        bottom = std::max(bottom, r.bottom());
        right = std::max(right, r.right());
    }
    if (bottom < 0) {
        const QModelIndex current = mGrid->currentIndex();
        top = bottom = current.isValid() ? current.row() : 0;
        left = right = current.isValid() ? current.column() : 0;
    }
    *row = top + 1;
    *column = left + 1;
    *rows = bottom - top + 1;
    *columns = right - left + 1;
}

QString frmWorkbook::SelectionAsText() const {
    CWorksheet* sheet = mModel->Sheet();
    if (!sheet) return {};
    int row, column, rows, columns;
    SelectedBlock(&row, &column, &rows, &columns);
    QString out;
    for (int r = row; r < row + rows; ++r) {
        for (int c = column; c < column + columns; ++c) {
            if (c > column) out += u'\t';
            out += QuoteField(WorksheetTableModel::DisplayText(sheet->Value(r, c)));
        }
        // Every row, the last included, ends with CRLF; ParseTabbedText drops the final empty
        // line, so pasting this text back gives the same block.
        out += QStringLiteral("\r\n");
    }
    return out;
}

void frmWorkbook::PasteText(const QString& text) {
    CWorksheet* sheet = mModel->Sheet();
    if (!sheet) return;
    const QList<QStringList> rows = ParseTabbedText(text);
    if (rows.isEmpty()) return;
    int row, column, unusedRows, unusedColumns;
    // Only the top-left of the selection is used, and the pasted block takes its size from the
    // text. Width is the longest row; cells right of a shorter row are left untouched.
    SelectedBlock(&row, &column, &unusedRows, &unusedColumns);
    qsizetype width = 0;
    for (const QStringList& r : rows)
        width = std::max(width, r.size());
    // Check the whole block first: a paste that does not fit changes nothing.
    CWorksheet::CheckCell(row + int(rows.size()) - 1, column + int(width) - 1);
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < rows[i].size(); ++j)
            sheet->SetValue(row + i, column + j, WorksheetTableModel::ValueFromText(rows[i][j]));
    const QModelIndex topLeft = mModel->index(row - 1, column - 1);
    // The 0-based last cell of the block. Example: two rows of three fields at row 5, column 2
    // write rows 5 to 6 and columns 2 to 4, then select model cells (4,1) to (5,3).
    const QModelIndex bottomRight = mModel->index(row + int(rows.size()) - 2, column + int(width) - 2);
    mGrid->selectionModel()->select(QItemSelection(topLeft, bottomRight),
                                    QItemSelectionModel::ClearAndSelect);
}

void frmWorkbook::Copy() {
    QGuiApplication::clipboard()->setText(SelectionAsText());
}

void frmWorkbook::Paste() {
    PasteText(QGuiApplication::clipboard()->text());
}

void frmWorkbook::ClearSelection() {
    CWorksheet* sheet = mModel->Sheet();
    if (!sheet) return;
    int row, column, rows, columns;
    SelectedBlock(&row, &column, &rows, &columns);
    // Clamping to the last filled row and column keeps whole-column selections from looping over
    // empty cells. Only cells that are not already empty are written.
    const int lastRow = std::min(row + rows - 1, sheet->LastRow());
    const int lastColumn = std::min(column + columns - 1, sheet->LastColumn());
    for (int r = row; r <= lastRow; ++r)
        for (int c = column; c <= lastColumn; ++c)
            if (sheet->Type(r, c) != CWorksheet::CellType::Empty) sheet->SetValue(r, c, QVariant());
}

void frmWorkbook::InsertRows() {
    CWorksheet* sheet = mModel->Sheet();
    if (!sheet) return;
    int row, column, rows, columns;
    SelectedBlock(&row, &column, &rows, &columns);
    // Inserts as many rows as are selected, above the top selected row; columns play no part.
    // DeleteRows below counts the same way.
    sheet->InsertRows(row, rows);
}

void frmWorkbook::DeleteRows() {
    CWorksheet* sheet = mModel->Sheet();
    if (!sheet) return;
    int row, column, rows, columns;
    SelectedBlock(&row, &column, &rows, &columns);
    sheet->DeleteRows(row, rows);
}

void frmWorkbook::Save(bool askName) {
    if (!mBook || !mBook->Application()) return;
    CExcelApplication* app = mBook->Application();
    // Text still in the cell editor belongs to the book being saved.
    static_cast<WorkbookGrid*>(mGrid)->CommitEdit();
    bool saved;
    if (askName) {
        QString path;
        // A cancelled name prompt ends the save with nothing reported.
        if (!app->AskName(mBook, &path)) return;
        saved = app->SaveWorkbookAs(mBook, path);
    } else {
        saved = app->SaveWorkbook(mBook);
    }
    // A failure is reported only when the application left a message.
    if (!saved && !app->ErrMsg().isEmpty())
        Desktop().messageBox(app->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    // Runs after success or failure, so the title always shows the book's current changes and
    // file.
    RefreshTitle();
}

void frmWorkbook::closeEvent(QCloseEvent* event) {
    if (mBookGone || !mBook || !mBook->Application()) {
        event->accept();
        return;
    }
    static_cast<WorkbookGrid*>(mGrid)->CommitEdit();
    bool closed = false;
    // closed stays false unless CloseWorkbook runs and returns true, so the window stays open in
    // any other case.
    Run("Form_QueryUnload", [&] { closed = mBook->Application()->CloseWorkbook(mBook, true); });
    if (closed)
        event->accept();
    else
        event->ignore();
}

void frmWorkbook::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !mBook || !mBook->Application()) return;
    // Each minimize, maximize or restore done on the window is passed to the application as its
    // state.
    mBook->Application()->NoteWindowState(isMinimized()   ? CExcelApplication::xlMinimized
                                          : isMaximized() ? CExcelApplication::xlMaximized
                                                          : CExcelApplication::xlNormal);
}

void frmWorkbook::ApplyWindowState(int state) {
    // Nothing is shown while the application is hidden, so a state change then does not make the
    // window appear.
    if (!mBook || !mBook->Application() || !mBook->Application()->Visible()) return;
    if (state == CExcelApplication::xlMinimized)
        showMinimized();
    else if (state == CExcelApplication::xlMaximized)
        showMaximized();
    else
        showNormal();
}
