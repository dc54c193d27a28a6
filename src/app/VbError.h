#pragma once

#include <QString>

#include <exception>

// An unexpected error as operators know them from the older program: a classic run-time error
// number and its description. Operations catch it at their boundary and report
// "[Class_Operation] number:description".
class VbError : public std::exception {
public:
    enum Number {
        InvalidCall = 5,
        Overflow = 6,
        SubscriptOutOfRange = 9,
        TypeMismatch = 13,
        FileNotFound = 53,
        DiskFull = 61,
        InputPastEnd = 62,
        PermissionDenied = 70,
        PathFileAccess = 75,
        PathNotFound = 76,
        InvalidFileFormat = 321,
        DuplicateKey = 457,
    };

    VbError(int number, QString description = {});

    int number() const { return mNumber; }
    const QString& description() const { return mDescription; }
    const char* what() const noexcept override { return mWhat.constData(); }

    // The standard description for a classic error number.
    static QString standardDescription(int number);
    // The error that matches a failed system call, with the system's reason appended.
    static VbError fromErrno(int err, const QString& path);

private:
    int mNumber;
    QString mDescription;
    QByteArray mWhat;
};

// "[prefix] number:description" — prefix is "Class_Operation".
QString FormatOperationError(const QString& prefix, const VbError& e);
QString FormatOperationError(const QString& prefix, const std::exception& e);
