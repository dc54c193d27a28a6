#pragma once

#include <QString>

// The results book: a run's results table (the CSV that CResultsCsv keeps) as an .xlsx book with
// the sheet "測定結果", the headings formatted as WriteHeaderRow formats them, numbers as numbers.
// Made once the run has ended, from the table: a row at a time in libxlsxwriter's constant-memory
// mode, so that memory stays flat however long the table is. The table stays the record that a
// killed run keeps; the book is whole or not there (written beside the target and renamed).
namespace ResultsBook {
// False with *why when the table cannot be read or the book cannot be written.
bool WriteFromCsv(const QString& csvPath, const QString& xlsxPath, QString* why);
}
