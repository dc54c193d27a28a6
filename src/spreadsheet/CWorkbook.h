#pragma once

#include "CStringPool.h"
#include "CWorksheet.h"

#include <QString>

#include <memory>
#include <vector>

// An open book: its sheets in tab order, the active sheet, a dirty flag and the file it belongs
// to. A book read from an .xlsx remembers that package, so that saving can keep what this layer
// does not understand (styles, column widths, charts) by rewriting only the changed cell data.
class CWorkbook {
public:
    // The kind of file the book was read from; new books have none.
    enum class Source { None, Xlsx, Xls, Ods, Csv };

    explicit CWorkbook(const QString& name = QStringLiteral("Book1"));
    ~CWorkbook();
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
    // Readers append sheets in file order without changing anything else.
    CWorksheet* AppendLoadedWorksheet(const QString& name);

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

private:
    QString mName;
    QString mFullName;
    std::vector<std::unique_ptr<CWorksheet>> mSheets;
    std::vector<QString> mSheetParts; // parallel to mSheets; "" for sheets not in the package
    CWorksheet* mActive = nullptr;
    CStringPool mStrings;
    Source mSource = Source::None;
    QString mSourcePackage;
    bool mDirty = false;
    bool mStructureChanged = false;
};
