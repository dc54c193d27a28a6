/*
 * Builds the VbError values for books that cannot be read and turns whatever a reader raises into
 * one that names the file. RethrowAsBookError must run inside a catch block, since it rethrows the
 * current exception to sort it by type. A VbError keeps its number, a SheetTooLarge or a lack of
 * memory becomes BookTooLarge, and any other exception becomes BadBookFile.
 */
#include "SheetFileError.h"

#include "CWorksheet.h"

#include <exception>
#include <new>

VbError BadBookFile(const QString& path, const QString& detail) {
    return VbError(VbError::InvalidFileFormat, VbError::standardDescription(VbError::InvalidFileFormat) +
                                                   QStringLiteral(" (%1: %2)").arg(path, detail));
}

VbError BookTooLarge(const QString& path, const QString& detail) {
    return VbError(VbError::InvalidFileFormat,
                   QStringLiteral("ブックが大きすぎるため開けません。 (%1: %2)").arg(path, detail));
}

QString GroupedNumber(qulonglong n) {
    QString digits = QString::number(n);
    // 4000000: a comma at index 4 gives "4000,000", then at 1 gives "4,000,000".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

void RethrowAsBookError(const QString& path) {
    try {
        throw;
    } catch (const VbError& e) {
        // A cell the model refuses (past XFD1048576) or any other error raised inside a reader
        // without the file in it.
        if (e.number() == VbError::SubscriptOutOfRange)
            throw BadBookFile(path, QStringLiteral("シートの範囲 (1,048,576 行 × 16,384 列) の外にセルがあります"));
        // The check keeps the path from being added twice when a reader already named the file.
        if (!e.description().contains(path))
            throw VbError(e.number(), e.description() + QStringLiteral(" (%1)").arg(path));
        throw;
    } catch (const SheetTooLarge& e) {
        throw BookTooLarge(path, QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        throw BookTooLarge(path, QStringLiteral("読み込むメモリーが足りません"));
    } catch (const std::exception& e) {
        throw BadBookFile(path, QString::fromUtf8(e.what()));
    } catch (...) {
        throw BadBookFile(path, QStringLiteral("読み込み中に不明なエラーが起きました"));
    }
}
