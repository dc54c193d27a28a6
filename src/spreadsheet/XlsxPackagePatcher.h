#pragma once

#include <QString>

class CWorkbook;

// Saves a book that was read from an .xlsx by rewriting, inside a copy of that package, only the
// cell data (<sheetData>) of the sheets whose cells changed and the shared strings they need:
// every other part (styles, column widths, charts, drawings, the other sheets) is copied as it
// was, except that header rows written since the last save add the header format to the styles.
// Cells keep their style; the calculation chain, which would name formulas no longer there,
// is dropped so that the spreadsheet rebuilds it.
namespace XlsxPackagePatcher {
// Whether the book can be saved this way: read from an .xlsx that is still there, with the same
// sheets under the same names.
bool CanPatch(const CWorkbook& book);
// Writes the patched package to `path`. Raises VbError.
void Write(const CWorkbook& book, const QString& path);
} // namespace XlsxPackagePatcher
