#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Writes the shared line format. Lines collect in memory and reach the disk in one piece through
// commit(), which replaces the target only once everything was written: a failed or interrupted
// save leaves the previous file as it was.
class ConfigWriter {
public:
    void writeText(const QString& key, const QString& value);
    void writeLong(const QString& key, qint64 value);
    void writeDouble(const QString& key, double value);
    void writeBool(const QString& key, bool value);
    // Whole seconds, written as the time of day that many seconds after midnight.
    void writeTime(const QString& key, qint64 seconds);

    // The file's text (CR LF line ends), before encoding.
    const QString& text() const { return mText; }

    // Encodes to CP932 and replaces `path` atomically. Raises VbError on failure.
    void commit(const QString& path) const;

    static QString formatTime(qint64 seconds);

private:
    void line(const QString& key, const QString& valueField);
    QString mText;
};
