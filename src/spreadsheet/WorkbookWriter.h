#pragma once

#include <QString>

class CWorkbook;

// Saves a book as .xlsx under `path`, whole or not at all: the file is made in a temporary folder
// and then replaces the target as configuration saves do (AtomicFile). A book read from an .xlsx
// keeps its package (XlsxPackagePatcher) where it can; otherwise the book is written anew
// (XlsxBookWriter). Afterwards the book belongs to `path` and is clean. Raises VbError.
namespace WorkbookWriter {
// Whether saving loses what the layer does not understand (a book from an .xlsx whose package
// cannot be patched any more).
bool SaveLosesFormatting(const CWorkbook& book);
void Save(CWorkbook& book, const QString& path);
} // namespace WorkbookWriter
