#pragma once

#include "CStringPool.h"
#include "CWorksheet.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

// An open book: its sheets in tab order, the active sheet, a dirty flag and the file it belongs
// to. A book read from an .xlsx remembers that package, so that saving can keep what this layer
// does not understand (styles, column widths, charts) by rewriting only the changed cell data.
//
// Books and sheets are QObjects so that whoever keeps one (a plan, a window) can hold it in a
// QPointer: closing a book deletes it and its sheets, and such a pointer then reads as null.
class CWorkbook : public QObject {
    Q_OBJECT
public:
    // The kind of file the book was read from; new books have none.
    enum class Source { None, Xlsx, Xls, Ods, Csv };

    explicit CWorkbook(const QString& name = QStringLiteral("Book1"));
    ~CWorkbook() override;
    CWorkbook(const CWorkbook&) = delete;
    CWorkbook& operator=(const CWorkbook&) = delete;

    // "Book1" for a new book, else the file name with its extension.
    const QString& Name() const { return mName; }
    // The full path of the book's file, "" for a new book never saved.
    const QString& FullName() const { return mFullName; }
    void SetFullName(const QString& path);

    int WorksheetsCount() const { return int(mSheets.size()); }
    // 1-based, as Worksheets(i); raises "subscript out of range" outside.
    CWorksheet* Worksheet(int index) const;
    // By exact name; null when there is none.
    CWorksheet* FindWorksheet(const QString& name) const;
    int IndexOf(const CWorksheet* sheet) const; // 1-based, 0 when not here
    // Adds a sheet before the active one and activates it, as Worksheets.Add does; without a
    // name it is called "SheetN" with the next free N.
    CWorksheet* AddWorksheet(const QString& name = {});
    // Readers append sheets in file order without changing anything else; past kMaxSheets it
    // throws SheetTooLarge.
    CWorksheet* AppendLoadedWorksheet(const QString& name);

    // What a book read from a file may hold: an instruction book has tens of thousands of
    // cells, the limits leave a hundred times that and keep a hostile file's cost to a few
    // hundred megabytes and seconds.
    static constexpr size_t kMaxLoadedCells = 4000000;
    static constexpr int kMaxSheets = 1024;
    // Counts one more cell read from the file; throws SheetTooLarge past kMaxLoadedCells.
    size_t LoadedCells() const { return mLoadedCells; }
    void CountLoadedCell() {
        if (++mLoadedCells > kMaxLoadedCells) ThrowTooManyCells();
    }

    CWorksheet* ActiveSheet() const;
    void SetActiveSheet(CWorksheet* sheet);

    bool IsDirty() const { return mDirty; }
    void SetDirty(bool dirty) { mDirty = dirty; }
    // Sheets added, renamed or removed since the book was read: the package can no longer be
    // patched sheet by sheet.
    bool StructureChanged() const { return mStructureChanged; }
    void SetStructureChanged() { mStructureChanged = mDirty = true; }

    Source SourceKind() const { return mSource; }
    // The package the book was read from (an .xlsx), and each sheet's part inside it.
    const QString& SourcePackage() const { return mSourcePackage; }
    void SetSource(Source kind, const QString& package = {});
    void SetSheetPart(const CWorksheet* sheet, const QString& partName);
    QString SheetPart(const CWorksheet* sheet) const;

    CStringPool& Strings() { return mStrings; }
    const CStringPool& Strings() const { return mStrings; }

    // After a save under `path` as .xlsx: the book now belongs to that package.
    void MarkSaved(const QString& path);

    // The spreadsheet program that holds the book (null for a book made on its own), and the
    // window that shows it, which the window sets itself.
    class CExcelApplication* Application() const {
        return mApplication;
    }
    void SetApplication(class CExcelApplication* app) { mApplication = app; }
    QObject* Window() const { return mWindow; }
    void SetWindow(QObject* window) { mWindow = window; }

signals:
    // A sheet was added, renamed or activated; the name or the saved state changed.
    void SheetsChanged();
    void Saved();

private:
    [[noreturn]] void ThrowTooManyCells() const;

    QString mName;
    QString mFullName;
    std::vector<std::unique_ptr<CWorksheet>> mSheets;
    std::vector<QString> mSheetParts; // parallel to mSheets; "" for sheets not in the package
    CWorksheet* mActive = nullptr;
    CStringPool mStrings;
    Source mSource = Source::None;
    QString mSourcePackage;
    size_t mLoadedCells = 0;
    bool mDirty = false;
    bool mStructureChanged = false;
    class CExcelApplication* mApplication = nullptr;
    QPointer<QObject> mWindow;
};
