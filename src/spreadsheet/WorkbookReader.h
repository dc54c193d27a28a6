#pragma once

#include <QString>

#include <memory>

class CWorkbook;

// Opens a book file of any readable kind, told by its first bytes (zip: .xlsx or .ods; OLE2: .xls)
// and otherwise by its extension (.csv). Raises VbError: 53 for a missing file, 321 with the
// reason for one that is damaged or of no known kind. The book comes back clean.
namespace WorkbookReader {
std::unique_ptr<CWorkbook> Read(const QString& path);
// The readable kinds for file dialogs, .xlsx first.
QString FileFilter();
} // namespace WorkbookReader
