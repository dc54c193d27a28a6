#pragma once

#include "CWorkbook.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QTabBar;
class QTableView;
class WorksheetTableModel;

// The window of one open book, the "spreadsheet program" the operator sees beside the plans: the
// sheet tabs, a grid of the active sheet with column letters and row numbers, the active cell
// (kept in the sheet both ways: the plans select rows and read it), editing in place, copy and
// paste of ranges as tab-separated text through the system clipboard, inserting and deleting rows,
// and the file menu. Closing asks the book's application, which asks to save a changed book.
//
// The window goes with its book: when the book is closed from anywhere, the window closes too.
class frmWorkbook : public QMainWindow {
    Q_OBJECT
public:
    explicit frmWorkbook(CWorkbook* book, QWidget* parent = nullptr);
    ~frmWorkbook() override;

    CWorkbook* Book() const { return mBook; }
    QTableView* Grid() const { return mGrid; }
    QTabBar* SheetTabs() const { return mTabs; }
    QAction* SaveAction() const { return mSave; }
    QAction* SaveAsAction() const { return mSaveAs; }
    QAction* CloseAction() const { return mClose; }
    QAction* CopyAction() const { return mCopy; }
    QAction* PasteAction() const { return mPaste; }
    QAction* InsertRowsAction() const { return mInsertRows; }
    QAction* DeleteRowsAction() const { return mDeleteRows; }

    // The selected block, 1-based: first row, first column, rows, columns.
    void SelectedBlock(int* row, int* column, int* rows, int* columns) const;
    // The selected block as tab-separated rows, and tab-separated rows put at the active cell.
    QString SelectionAsText() const;
    void PasteText(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void RefreshTitle();
    void RefreshTabs();
    void ShowSheet(CWorksheet* sheet);
    void OnActiveCellChanged(int row, int column);
    void Save(bool askName);
    void Copy();
    void Paste();
    void InsertRows();
    void DeleteRows();
    void ClearSelection();
    void ApplyWindowState(int state);
    void Run(const char* handler, const std::function<void()>& body);

    QPointer<CWorkbook> mBook;
    QTableView* mGrid = nullptr;
    QTabBar* mTabs = nullptr;
    WorksheetTableModel* mModel = nullptr;
    QAction* mSave = nullptr;
    QAction* mSaveAs = nullptr;
    QAction* mClose = nullptr;
    QAction* mCopy = nullptr;
    QAction* mPaste = nullptr;
    QAction* mInsertRows = nullptr;
    QAction* mDeleteRows = nullptr;
    QAction* mClear = nullptr;
    bool mFollowingSheet = false; // moving the grid's cell because the sheet's moved
    bool mBookGone = false;
    bool mTitleKept = false;
};
