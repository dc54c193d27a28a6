#pragma once

#include "ConfigValue.h"

#include <QByteArray>
#include <QString>

// Reads a file in the shared line format: comma-separated fields, text in double quotes (which may
// hold commas and line breaks), numbers, #TRUE#/#FALSE#, times #hh:mm:ss#; CP932 text with CR LF
// (a lone CR or LF is taken as a line end too); a file that begins with the UTF-8 byte-order mark
// is read as UTF-8. The whole file is read and closed when the reader
// is made, so nothing stays open when a caller stops early.
class ConfigReader {
public:
    struct Pair {
        QString key;
        ConfigValue value;
    };

    // Raises FileNotFound when the file does not exist, PathFileAccess when it cannot be read.
    static ConfigReader fromFile(const QString& path);
    explicit ConfigReader(const QByteArray& cp932Bytes);
    static ConfigReader fromText(const QString& text);

    // True when nothing but blanks and line ends is left.
    bool atEnd() const;
    // The next field; raises InputPastEnd when the file has no more.
    ConfigValue readField();
    // A key and its value: the two fields every line holds.
    Pair readPair();

private:
    ConfigReader() = default;
    void skipBlanks();
    void skipLineEnd();
    static ConfigValue recognise(const QString& bare);

    QString mText;
    qsizetype mPos = 0;
    int mCommasOnLine = 0; // fields of the current line that ended with a comma
};
