#pragma once

#include <QString>

class CWorkbook;

// Reads an OpenDocument spreadsheet (.ods) into an empty book: tables, repeated rows and cells,
// numbers, booleans and texts. Formulas keep their results only (their syntax is not the
// .xlsx one). Raises VbError (321 with the reason for a damaged file).
namespace OdsReader {
void Read(const QString& path, CWorkbook& book);
}
