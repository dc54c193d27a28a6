#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file as a whole: the bytes go to a temporary file beside the target, which is
// flushed to the disk and renamed over the target. Readers see the old file or the new one,
// never a mixture; a failure leaves the old file untouched. Raises VbError with the reason.
// A target the user may not write is refused (PermissionDenied), as overwriting it would be.
// Temporary files that killed saves of the same target left behind are removed.
// Where the folder takes no new file but the target may be written (a set-up shared between
// users), the target is overwritten in place instead: a copy of the old file is kept in the
// user's data folder first (a failure names it) and the new size is reserved before the old
// content is touched, so a full disk leaves the file as it was.
namespace AtomicFile {
// How much a write costs. The defaults make the new content durable (the file and the rename
// flushed to the disk) and clear what killed saves left. A file rewritten many times a minute
// (a run's journal) may skip both: the rename alone still keeps the file whole for every reader
// and survives the process being killed; only a power cut may bring back an older whole file (or
// none, on file systems that do not order the data before the rename).
struct Options {
    bool sync = true;
    bool removeLeftovers = true;
};
void write(const QString& path, const QByteArray& bytes, const Options& options);
void write(const QString& path, const QByteArray& bytes);

// A write past the file-size limit must fail with its error, for the save to report it, not end
// the program: every executable calls this at start-up.
void ignoreFileSizeSignal();
}
