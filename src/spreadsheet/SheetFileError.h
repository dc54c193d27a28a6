#pragma once

#include "app/VbError.h"

#include <QString>

// The error of a book that cannot be read: "invalid file format" with the file and the reason.
VbError BadBookFile(const QString& path, const QString& detail);

// The refusal of a book that holds more than an instruction book can (`detail` gives the size
// and the limit): "invalid file format" too, as it is never read.
VbError BookTooLarge(const QString& path, const QString& detail);

// Inside a catch: raises the exception being handled as the refusal of the book at `path` (a
// VbError as it is, a book past the limits as BookTooLarge, running out of memory and the
// parsers' errors as BadBookFile with the reason), so that no message lacks the file.
[[noreturn]] void RethrowAsBookError(const QString& path);

// A count with thousands separators ("4,000,000"), as the refusals quote sizes and limits.
QString GroupedNumber(qulonglong n);
