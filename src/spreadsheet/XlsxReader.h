#pragma once

#include <QString>

class CWorkbook;
class ZipPackage;

// Reads an .xlsx package into an empty book: sheet names and order from the workbook part and
// its relationships, shared strings without their phonetic readings, numbers, shared and inline
// strings, booleans, formulas with their cached values, the active sheet and cell. Raises VbError
// (321 with the reason for a damaged package).
namespace XlsxReader {
void Read(const QString& path, CWorkbook& book);
// The same from a package already open.
void Read(const ZipPackage& zip, CWorkbook& book);
} // namespace XlsxReader
