#pragma once

#include <QByteArray>
#include <QString>

class CWorkbook;

// Reads comma-separated text into one sheet named after the file, as the spreadsheet opens it:
// UTF-8 (with or without its byte-order mark) or else CP932, quoted fields with doubled quotes
// and line breaks, numbers as numbers, TRUE/FALSE as booleans, the rest as text.
namespace CsvReader {
void Read(const QString& path, CWorkbook& book);
// The text of CSV bytes: UTF-8 when they are valid UTF-8, else CP932.
QString Decode(const QByteArray& bytes);
} // namespace CsvReader
