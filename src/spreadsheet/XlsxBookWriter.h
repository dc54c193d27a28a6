#pragma once

#include <QString>

class CWorkbook;

// Writes a whole book as a new .xlsx file with libxlsxwriter: every sheet and cell, the header
// format on the cells WriteHeaderRow wrote (centred, bottom, fill colour index 40 = #FFCC99,
// thin borders), formulas with their cached values, the active sheet and cell. Raises VbError.
namespace XlsxBookWriter {
void Write(const CWorkbook& book, const QString& path);
}
