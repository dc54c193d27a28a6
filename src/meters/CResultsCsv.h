#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The results table as a CSV file: UTF-8 with a byte-order mark (so spreadsheet programs open
// the Japanese headings), CR LF line ends, the headings in the first row, then one row per point
// whose first field is the point number. Every row is handed to the system as it is written.
class CResultsCsv {
public:
    // A new table: the file is replaced by the headings alone. False with *why.
    bool create(const QString& path, const QStringList& headings, QString* why);
    // Goes on with an existing table before point `fromPoint`: the rows of earlier points are
    // kept, any of this point or later (written before an interruption that the resume journal
    // did not see) are dropped. A missing or empty file is created anew; a file whose headings
    // are not these is refused.
    bool resume(const QString& path, const QStringList& headings, qint32 fromPoint, QString* why);
    // One row; the fields are written as given (quoted where they hold a comma, quote or line
    // end). False with *why when the file takes no more.
    bool writeRow(const QStringList& fields, QString* why);
    void close() { mFile.close(); }
    bool isOpen() const { return mFile.isOpen(); }

    static QString Field(const QString& text);

private:
    QFile mFile;
    QByteArray mLine;
};
