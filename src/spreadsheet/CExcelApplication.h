#pragma once

#include <QString>

#include <memory>
#include <vector>

class CWorkbook;
class CWorksheet;

// The spreadsheet program the plans drive: Trelvo's own, in-process, in place of an automated
// one. It holds the open books and answers the members the plans use (visible, window state,
// workbooks count, active cell, quit). Questions and file dialogs go through the desktop service.
class CExcelApplication {
public:
    enum WindowState { xlMaximized = -4137, xlMinimized = -4140, xlNormal = -4143 };

    CExcelApplication();
    ~CExcelApplication();
    CExcelApplication(const CExcelApplication&) = delete;
    CExcelApplication& operator=(const CExcelApplication&) = delete;

    bool Visible() const { return mVisible; }
    void SetVisible(bool visible) { mVisible = visible; }
    int WindowState() const { return mWindowState; }
    void SetWindowState(int state) { mWindowState = state; }

    int WorkbooksCount() const { return int(mBooks.size()); }
    // 1-based; raises "subscript out of range" outside.
    CWorkbook* Workbook(int index) const;
    // Workbooks.Add: a new book "BookN" with one sheet "Sheet1", made active.
    CWorkbook* AddWorkbook();
    // Workbooks.Open: reads the file (any readable kind) and makes it active. Raises VbError. A
    // legacy .xls whose formula cells could not be read is said once, when it opens.
    CWorkbook* OpenWorkbook(const QString& path);
    CWorkbook* ActiveWorkbook() const { return mActive; }
    void ActivateWorkbook(CWorkbook* book);
    // The active cell of the active sheet of the active book; false when no book is open.
    bool ActiveCell(int* row, int* column) const;

    // Save: a book never saved, or read from another kind of file, asks for a name (proposing
    // the same name with .xlsx); a book whose .xlsx package can no longer be kept asks first and
    // keeps the original file beside it. False (reason in ErrMsg, "" when the operator
    // declined) when nothing was saved.
    bool SaveWorkbook(CWorkbook* book);
    bool SaveWorkbookAs(CWorkbook* book, const QString& path);
    // Close: with unsaved changes and `ask`, "'name' への変更を保存しますか?" (Yes/No/Cancel).
    // False when the book stays open (cancelled, or the save failed).
    bool CloseWorkbook(CWorkbook* book, bool ask = true);
    // Closes every book as Close does; false when one stayed open.
    bool Quit();

    const QString& ErrMsg() const { return mErrMsg; }

private:
    std::unique_ptr<CWorkbook> TakeBook(CWorkbook* book);
    bool AskName(CWorkbook* book, QString* path);
    QString KeepOriginal(const QString& path);

    std::vector<std::unique_ptr<CWorkbook>> mBooks;
    CWorkbook* mActive = nullptr;
    bool mVisible = false;
    int mWindowState = xlNormal;
    int mNextBookNumber = 1;
    QString mErrMsg;
};
