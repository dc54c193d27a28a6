#pragma once

#include <QString>

#include <vector>

class CWorkbook;

// Saves a book that was read from an .xlsx by rewriting, inside a copy of that package, only the
// cell data (<sheetData>) of the sheets whose cells changed and the shared strings they need:
// every other part (styles, column widths, charts, drawings, the other sheets) is copied as it
// was, and so is every cell the book did not change (shared formulas, errors, formulas without
// a cached value), except that header rows written since the last save add the header format
// to the styles. Cells keep their style; the calculation chain, which would name formulas no
// longer there, is dropped so that the spreadsheet rebuilds it.
namespace XlsxPackagePatcher {
// Whether the book can be saved this way: read from an .xlsx that is still there, with no rows
// moved (sheets added or renamed are written into the package: its sheet list, relationships,
// content types, and the defined names and charts that name a renamed sheet).
bool CanPatch(const CWorkbook& book);
// Writes the patched package to `path`; `newParts`, when given, gets each sheet's part in it (a
// sheet added since the book was read gets one). Raises VbError.
void Write(const CWorkbook& book, const QString& path, std::vector<QString>* newParts = nullptr);
} // namespace XlsxPackagePatcher
