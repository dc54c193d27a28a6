/*
 * Builds the run-time errors that operations throw and the text they report. The constructor fills
 * an empty description from the standard table and keeps a UTF-8 "number:description" copy for
 * what(). fromErrno turns a failed system call into one of these errors, with the path and the
 * system's reason attached. FormatOperationError produces "[prefix] number:description" for any
 * std::exception, keeping the number of a VbError.
 */
#include "VbError.h"

#include <cerrno>
#include <cstring>

VbError::VbError(int number, QString description)
    : mNumber(number), mDescription(description.isEmpty() ? standardDescription(number) : std::move(description)) {
    // Kept as a member so the pointer that what() returns stays valid as long as the error object
    // lives; VbError(Overflow) gives "6:" followed by its standard text.
    mWhat = QStringLiteral("%1:%2").arg(mNumber).arg(mDescription).toUtf8();
}

QString VbError::standardDescription(int number) {
    switch (number) {
    case InvalidCall: return QStringLiteral("プロシージャの呼び出し、または引数が不正です。");
    case Overflow: return QStringLiteral("オーバーフローしました。");
    case SubscriptOutOfRange: return QStringLiteral("インデックスが有効範囲にありません。");
    case TypeMismatch: return QStringLiteral("型が一致しません。");
    case FileNotFound: return QStringLiteral("ファイルが見つかりません。");
    case DiskFull: return QStringLiteral("ディスクの空き容量が不足しています。");
    case InputPastEnd: return QStringLiteral("ファイルにこれ以上データがありません。");
    case PermissionDenied: return QStringLiteral("書き込みできません。");
    case PathFileAccess: return QStringLiteral("パス名が無効です。");
    case PathNotFound: return QStringLiteral("パスが見つかりません。");
    case InvalidFileFormat: return QStringLiteral("ファイル形式が不正です。");
    case DuplicateKey: return QStringLiteral("このキーは既にこのコレクションの要素に割り当てられています。");
    // Any number not listed above, zero included, gets this generic text.
    default: return QStringLiteral("アプリケーション定義またはオブジェクト定義のエラーです。");
    }
}

VbError VbError::fromErrno(int err, const QString& path) {
    // Any errno not listed below, for example EISDIR, is reported as number 75.
    int number = PathFileAccess;
    switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: number = DiskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: number = PermissionDenied; break;
    case ENOENT:
    case ENOTDIR: number = PathNotFound; break;
    default: break;
    }
    // The description passed in is never empty, so the constructor keeps it; ENOENT on "/a/b"
    // gives 76 with " (/a/b: " plus the system's text and ")" appended to the standard
    // description.
    return VbError(number, standardDescription(number) + QStringLiteral(" (%1: %2)").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

QString FormatOperationError(const QString& prefix, const VbError& e) {
    return QStringLiteral("[%1] %2:%3").arg(prefix).arg(e.number()).arg(e.description());
}

QString FormatOperationError(const QString& prefix, const std::exception& e) {
    // The cast lets a VbError that was caught as std::exception still report its own number; any
    // other exception is reported as 51 with its what() text.
    if (auto vb = dynamic_cast<const VbError*>(&e)) return FormatOperationError(prefix, *vb);
    // Anything else that escapes is an internal fault; report it as an internal error.
    return QStringLiteral("[%1] %2:%3").arg(prefix).arg(51).arg(QString::fromLocal8Bit(e.what()));
}
