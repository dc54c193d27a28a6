#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file as a whole: the bytes go to a temporary file beside the target, which is
// flushed to the disk and renamed over the target. Readers see the old file or the new one,
// never a mixture; a failure leaves the old file untouched. Raises VbError with the reason.
// Where the folder takes no new file but the target may be written (a set-up shared between
// users), the target is overwritten in place instead.
namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes);
}
