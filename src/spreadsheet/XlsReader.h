#pragma once

#include <QString>

class CWorkbook;

// Reads a legacy .xls (BIFF) book through freexl: sheets, numbers, texts; dates come as text
// "YYYY-MM-DD HH:MM:SS". freexl gives formula cells no value: they load empty. Raises VbError.
namespace XlsReader {
void Read(const QString& path, CWorkbook& book);
}
