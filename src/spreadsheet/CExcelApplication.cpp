/*
 * Keeps the program's open books as owned pointers, plus a raw pointer to the active book that
 * each path adding or removing a book updates. New and opened books both go through Adopt, which
 * links the book back to the program, makes it active and gives it a window while the program is
 * visible. Saving runs SaveWorkbook, then AskName when the book has no .xlsx file of its own, then
 * SaveWorkbookAs, which may ask first and copy the original aside through KeepOriginal;
 * std::exception failures there become the text in mErrMsg. CloseWorkbook and Quit build on
 * saving, and a book leaves the list only through TakeBook.
 */
#include "CExcelApplication.h"

#include "CWorkbook.h"
#include "WorkbookReader.h"
#include "WorkbookWriter.h"
#include "XlsFormulaScan.h"
#include "app/IDesktop.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CExcelApplication::CExcelApplication() = default;
CExcelApplication::~CExcelApplication() = default;

// With two books open, Workbook(2) returns mBooks[1], while 0 or 3 raise before the vector is
// touched.
CWorkbook* CExcelApplication::Workbook(int index) const {
    if (index < 1 || index > WorkbooksCount()) throw VbError(VbError::SubscriptOutOfRange);
    return mBooks[size_t(index - 1)].get();
}

CWorkbook* CExcelApplication::AddWorkbook() {
    // mNextBookNumber only grows, so names are not reused: after Book1 and Book2, closing Book2
    // still makes the next new book Book3.
    auto book = std::make_unique<CWorkbook>(QStringLiteral("Book%1").arg(mNextBookNumber++));
    book->AppendLoadedWorksheet(QStringLiteral("Sheet1"));
    return Adopt(std::move(book));
}

// Takes ownership; the returned pointer stays valid until TakeBook removes the book and the taken
// pointer is dropped.
CWorkbook* CExcelApplication::Adopt(std::unique_ptr<CWorkbook> book) {
    book->SetApplication(this);
    mBooks.push_back(std::move(book));
    mActive = mBooks.back().get();
    // While hidden no window is made here; SetVisible(true) later creates one for each book that
    // lacks one.
    if (mVisible) EnsureWindow(mActive);
    return mActive;
}

void CExcelApplication::EnsureWindow(CWorkbook* book) {
    // The window binds itself to the book (SetWindow) and shows itself while we are visible.
    if (!book->Window()) WindowFactory::CreateWorkbookForm(book);
}

// Windows are ensured on every SetVisible(true), even when already visible, but VisibleChanged is
// emitted only when the value really changes.
void CExcelApplication::SetVisible(bool visible) {
    const bool changed = visible != mVisible;
    mVisible = visible;
    if (visible)
        for (const auto& b : mBooks)
            EnsureWindow(b.get());
    if (changed) emit VisibleChanged(visible);
}

void CExcelApplication::SetWindowState(int state) {
    mWindowState = state;
    // Emitted on every call, even when the state is unchanged.
    emit WindowStateChanged(state);
}

CWorkbook* CExcelApplication::OpenWorkbook(const QString& path) {
    // Made absolute so that the reader, the formula scan and the book's later FullName all name
    // the same file whatever the current directory is.
    const QString full = QFileInfo(path).absoluteFilePath();
    std::unique_ptr<CWorkbook> book = WorkbookReader::Read(full);
    if (book->SourceKind() == CWorkbook::Source::Xls) {
        const int formulas = XlsFormulaScan::CountFormulaCells(full);
        // The warning appears only for an .xls that really has formula cells, and before Adopt, so
        // the book is not yet listed while the box is up.
        if (formulas > 0)
            Desktop().messageBox(
                QStringLiteral("「%1」には数式のセルが %2 個あります。\r\n"
                               "これらのセルにはファイルに保存された計算結果を読み込みました。"
                               "この形式の数式そのものは読み込めないため、保存すると計算結果の値として保存されます。")
                    .arg(book->Name())
                    .arg(formulas),
                IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    }
    return Adopt(std::move(book));
}

// A pointer that is not one of the held books is ignored and leaves the active book as it was.
void CExcelApplication::ActivateWorkbook(CWorkbook* book) {
    for (const auto& b : mBooks)
        if (b.get() == book) mActive = book;
}

// On false, *row and *column are left untouched.
bool CExcelApplication::ActiveCell(int* row, int* column) const {
    if (!mActive || !mActive->ActiveSheet()) return false;
    *row = mActive->ActiveSheet()->ActiveRow();
    *column = mActive->ActiveSheet()->ActiveColumn();
    return true;
}

// Returns false when the operator cancels, leaving *path as it was. For a book read from
// "C:/d/Plan.csv" the dialog opens in C:/d proposing Plan.xlsx.
bool CExcelApplication::AskName(CWorkbook* book, QString* path) {
    IDesktop::FileDialog dlg;
    dlg.title = QStringLiteral("名前を付けて保存");
    dlg.filter = QStringLiteral("Excel ブック (*.xlsx)|*.xlsx");
    dlg.defaultExt = QStringLiteral("xlsx");
    dlg.save = true;
    dlg.pathMustExist = true;
    if (book->FullName().isEmpty()) {
        dlg.initDir = QDir::currentPath();
        dlg.fileName = book->Name() + QStringLiteral(".xlsx");
    } else {
        const QFileInfo info(book->FullName());
        dlg.initDir = info.absolutePath();
        dlg.fileName = info.completeBaseName() + QStringLiteral(".xlsx");
    }
    if (!Desktop().fileDialog(dlg)) return false;
    *path = dlg.fileName;
    // The book is written as .xlsx: never under another kind's name, where it would be taken for
    // that kind (a .csv answered here becomes .csv.xlsx).
    if (!path->endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) *path += QStringLiteral(".xlsx");
    return true;
}

// Takes the first free name beside the file: for "C:/d/Plan.xlsx" it tries Plan_元.xlsx, then
// Plan_元2.xlsx, Plan_元3.xlsx and so on. A failed copy raises PathFileAccess with the chosen path
// appended to the standard text.
QString CExcelApplication::KeepOriginal(const QString& path) {
    const QFileInfo info(path);
    QString keep;
    for (int n = 1;; ++n) {
        keep = info.dir().filePath(info.completeBaseName() +
                                   (n == 1 ? QStringLiteral("_元") : QStringLiteral("_元%1").arg(n)) +
                                   QLatin1Char('.') + info.suffix());
        if (!QFileInfo::exists(keep)) break;
    }
    if (!QFile::copy(path, keep))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(keep));
    return keep;
}

bool CExcelApplication::SaveWorkbook(CWorkbook* book) {
    mErrMsg.clear();
    // Only a book read from an .xlsx that has a path is written without asking. A new book and one
    // from .xls, .ods or .csv go through AskName, so the source file is never overwritten in
    // another format under its own name.
    const bool xlsxFile = book->SourceKind() == CWorkbook::Source::Xlsx && !book->FullName().isEmpty();
    QString path = book->FullName();
    if (!xlsxFile && !AskName(book, &path)) return false;
    return SaveWorkbookAs(book, path);
}

bool CExcelApplication::SaveWorkbookAs(CWorkbook* book, const QString& path) {
    mErrMsg.clear();
    try {
        const QString full = QFileInfo(path).absoluteFilePath();
        // Writing a package anew over the file it came from loses what this layer cannot keep:
        // say so first, and keep the original beside it.
        if (WorkbookWriter::SaveLosesFormatting(*book) && QFileInfo::exists(full)) {
            // Names only the first candidate, for the message; KeepOriginal picks the actual file
            // and adds a number when that name is taken.
            const QString keep = QFileInfo(full).dir().filePath(
                QFileInfo(full).completeBaseName() + QStringLiteral("_元.") + QFileInfo(full).suffix());
            const auto answer = Desktop().messageBox(
                QStringLiteral(
                    "「%1」を保存すると、書式、列の幅、グラフ、図形など、ここで扱えない内容は失われます。\r\n"
                    "元のファイルは「%2」のように名前を変えて残します。\r\n保存しますか？")
                    .arg(QFileInfo(full).fileName(), QFileInfo(keep).fileName()),
                IDesktop::Buttons::YesNo, IDesktop::Icon::Warning);
            // Any answer but Yes leaves the file untouched and returns false with mErrMsg still
            // empty.
            if (answer != IDesktop::Answer::Yes) return false;
            // Copied before writing. If the copy raises, the catch below turns it into mErrMsg and
            // Save is never reached.
            KeepOriginal(full);
        }
        WorkbookWriter::Save(*book, full);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CExcelApplication_SaveWorkbook"), e);
        return false;
    }
}

// Returns null for a book not held here. When the active book leaves, the last remaining book
// becomes active, or none.
std::unique_ptr<CWorkbook> CExcelApplication::TakeBook(CWorkbook* book) {
    for (auto it = mBooks.begin(); it != mBooks.end(); ++it) {
        if (it->get() != book) continue;
        std::unique_ptr<CWorkbook> taken = std::move(*it);
        mBooks.erase(it);
        if (mActive == book) mActive = mBooks.empty() ? nullptr : mBooks.back().get();
        return taken;
    }
    return nullptr;
}

// With ask false, or with a clean book, the book closes without any question and unsaved changes
// are dropped; No closes it unsaved as well.
bool CExcelApplication::CloseWorkbook(CWorkbook* book, bool ask) {
    mErrMsg.clear();
    if (ask && book->IsDirty()) {
        const auto answer =
            Desktop().messageBox(QStringLiteral("'%1' への変更を保存しますか?").arg(book->Name()),
                                 IDesktop::Buttons::YesNoCancel, IDesktop::Icon::Warning);
        if (answer == IDesktop::Answer::Cancel) return false;
        if (answer == IDesktop::Answer::Yes && !SaveWorkbook(book)) {
            // An empty mErrMsg means the operator declined the name dialog, so no error box is
            // shown.
            if (!mErrMsg.isEmpty())
                Desktop().messageBox(mErrMsg, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return false;
        }
    }
    // The returned pointer is a temporary, so the book is deleted at the end of this statement.
    TakeBook(book);
    return true;
}

// Closes from the last book backwards, asking about each dirty one. It stops at the first that
// stays open, and books closed before it stay closed; the program is hidden only once all are
// gone.
bool CExcelApplication::Quit() {
    while (!mBooks.empty())
        if (!CloseWorkbook(mBooks.back().get())) return false;
    SetVisible(false);
    return true;
}
