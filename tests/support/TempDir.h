#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A fresh folder per test, removed afterwards, with helpers for files of raw bytes.
class TempDir {
public:
    QString path() const { return mDir.path(); }
    QString file(const QString& name) const { return QDir(mDir.path()).filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const {
        QFile f(file(name));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return file(name);
    }
    QByteArray read(const QString& name) const {
        QFile f(QDir::isAbsolutePath(name) ? name : file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir mDir;
};

// CP932 bytes of a UTF-8 literal, with LF turned into CR LF: files as the older program wrote them.
QByteArray Cp932File(const char* utf8Text);
