/*
 * Keeps a book's sheets as owned pointers in tab order, with a parallel vector of package part
 * names that each insert and erase keeps the same length, and a raw pointer to the active sheet.
 * Readers fill the book through AppendLoadedWorksheet without marking anything changed, while
 * AddWorksheet marks structure and dirty and emits SheetsChanged. MarkSaved clears the change
 * flags of the book and of every sheet once it has been written as .xlsx.
 */
#include "CWorkbook.h"

#include "SheetFileError.h"
#include "app/VbError.h"

#include <QFileInfo>

CWorkbook::CWorkbook(const QString& name) : mName(name) {}

CWorkbook::~CWorkbook() = default;

void CWorkbook::SetFullName(const QString& path) {
    mFullName = path;
    // The name follows the path: "C:/d/Plan.xlsx" gives "Plan.xlsx".
    mName = QFileInfo(path).fileName();
}

CWorksheet* CWorkbook::Worksheet(int index) const {
    if (index < 1 || index > WorksheetsCount()) throw VbError(VbError::SubscriptOutOfRange);
    return mSheets[size_t(index - 1)].get();
}

CWorksheet* CWorkbook::FindWorksheet(const QString& name) const {
    for (const auto& s : mSheets)
        if (s->Name() == name) return s.get();
    return nullptr;
}

int CWorkbook::IndexOf(const CWorksheet* sheet) const {
    for (size_t i = 0; i < mSheets.size(); ++i)
        if (mSheets[i].get() == sheet) return int(i + 1);
    return 0;
}

CWorksheet* CWorkbook::AddWorksheet(const QString& name) {
    QString chosen = name;
    if (chosen.isEmpty()) {
        // With Sheet1 taken and Sheet2 free, this yields Sheet2.
        for (int n = 1; chosen.isEmpty() || FindWorksheet(chosen); ++n)
            chosen = QStringLiteral("Sheet%1").arg(n);
    }
    // The placeholder differs from any name chosen above, so SetName below does not return early
    // and always validates.
    auto sheet = std::make_unique<CWorksheet>(this, QStringLiteral("\x01")); // renamed below
    CWorksheet* raw = sheet.get();
    // If the active sheet is third, the new one goes to vector position 2 and becomes third,
    // pushing the old one to fourth. A book with no active sheet appends.
    const int at = mActive ? IndexOf(mActive) - 1 : WorksheetsCount();
    mSheets.insert(mSheets.begin() + at, std::move(sheet));
    mSheetParts.insert(mSheetParts.begin() + at, QString());
    try {
        raw->SetName(chosen);
    } catch (...) {
        mSheets.erase(mSheets.begin() + at);
        mSheetParts.erase(mSheetParts.begin() + at);
        throw;
    }
    mActive = raw;
    SetStructureChanged();
    emit SheetsChanged();
    return raw;
}

CWorksheet* CWorkbook::AppendLoadedWorksheet(const QString& name) {
    // Checked before adding, so at most kMaxSheets sheets are ever appended.
    if (mSheets.size() >= size_t(kMaxSheets))
        throw SheetTooLarge(QStringLiteral("シートが多すぎます (上限 %1 枚)").arg(GroupedNumber(kMaxSheets)).toStdString());
    mSheets.push_back(std::make_unique<CWorksheet>(this, name));
    mSheetParts.emplace_back();
    if (!mActive) mActive = mSheets.back().get();
    return mSheets.back().get();
}

void CWorkbook::ThrowTooManyCells() const {
    throw SheetTooLarge(QStringLiteral("セルが多すぎます (上限 %1 個)").arg(GroupedNumber(kMaxLoadedCells)).toStdString());
}

CWorksheet* CWorkbook::ActiveSheet() const {
    return mActive;
}

void CWorkbook::SetActiveSheet(CWorksheet* sheet) {
    // A sheet of another book, or the sheet already active, changes nothing and emits no signal.
    if (!IndexOf(sheet) || mActive == sheet) return;
    mActive = sheet;
    emit SheetsChanged();
}

void CWorkbook::SetSource(Source kind, const QString& package) {
    mSource = kind;
    mSourcePackage = package;
}

void CWorkbook::SetSheetPart(const CWorksheet* sheet, const QString& partName) {
    if (const int i = IndexOf(sheet)) mSheetParts[size_t(i - 1)] = partName;
}

QString CWorkbook::SheetPart(const CWorksheet* sheet) const {
    const int i = IndexOf(sheet);
    return i ? mSheetParts[size_t(i - 1)] : QString();
}

void CWorkbook::MarkSaved(const QString& path) {
    SetFullName(path);
    mSource = Source::Xlsx;
    mSourcePackage = path;
    mDirty = false;
    mStructureChanged = false;
    for (const auto& s : mSheets) {
        s->ClearCellsChanged();
        s->ClearHeaderRanges();
        s->ClearRowsMoved();
    }
    emit Saved();
}
