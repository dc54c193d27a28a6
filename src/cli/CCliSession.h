#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTextStream;

// The command interpreter of trelvo-cli: each command is one line of words, run in order in one
// process against the same configuration. Output is one fact per line.
class CCliSession {
public:
    using Handler = std::function<bool(const QStringList& args)>;

    CCliSession(QTextStream& out, QTextStream& err);

    // Runs one command line; false (after the message on err) when it failed.
    bool run(const QString& commandLine);
    // Adds a command (the device and plan commands come from their own files).
    void addCommand(const QString& name, Handler handler);
    // The names of the commands, in the order they were added.
    QStringList commandNames() const;

    QTextStream& out() { return mOut; }
    QTextStream& err() { return mErr; }
    bool fail(const QString& message);

    // Splits a command line into words; double quotes group words with blanks.
    static QStringList splitWords(const QString& line);

private:
    bool info();
    QTextStream& mOut;
    QTextStream& mErr;
    QList<QPair<QString, Handler>> mCommands;
};
