#include "AtomicFile.h"

#include "ModSystem.h"
#include "VbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {
// Room for ".tmp-XXXXXX" and more within a 255-byte name.
constexpr qsizetype kMaxTempStem = 200;
const QByteArray kTempMark = QByteArrayLiteral(".tmp-");
constexpr qsizetype kTempRandom = 6; // the XXXXXX of mkostemp

// Writes everything and, with `sync`, flushes it to the disk; 0 or the errno of the failure.
int writeAll(int fd, const QByteArray& bytes, bool sync = true) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return !sync || ::fsync(fd) == 0 ? 0 : errno;
}

// Whether the user may write the file, as an overwrite of it would find. Root may; the file's
// mode bits, its owner and a read-only mount decide for everybody else.
int writeAccess(const QByteArray& target) {
    return ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool isTemporaryOf(const char* name, const QByteArray& stem) {
    const QByteArray n(name);
    if (n.size() != stem.size() + kTempMark.size() + kTempRandom || !n.startsWith(stem + kTempMark)) return false;
    for (qsizetype i = n.size() - kTempRandom; i < n.size(); ++i) {
        const char c = n.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Removes what earlier saves of the same target left behind when they were killed. A save under
// way holds a lock on its temporary file until the rename, so its file is left alone.
void removeLeftovers(const QByteArray& dir, const QByteArray& stem) {
    DIR* d = ::opendir(dir.constData());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryOf(e->d_name, stem)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

// The temporary file beside the target (after what killed saves of the same target left there
// is gone), written, flushed and renamed over it. Returns false
// without touching anything when the folder takes no new file (EACCES/EPERM); raises otherwise.
bool replaceByRename(const QString& path, const QByteArray& target, const QByteArray& dir, const QByteArray& stem,
                     const QByteArray& bytes, int* refusal, const Options& options = {}) {
    if (options.removeLeftovers) removeLeftovers(dir, stem);
    QByteArray tmpl = dir + '/' + stem + kTempMark + QByteArray(kTempRandom, 'X');
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM) {
            *refusal = err;
            return false;
        }
        throw VbError::fromErrno(err, path);
    }
    // Held until the rename: the next save of the same target sees that this one is alive.
    ::flock(fd, LOCK_EX | LOCK_NB);
    auto fail = [&](int err) {
        ::unlink(tmpl.constData());
        ::close(fd);
        throw VbError::fromErrno(err, path);
    };

    // Keep the permissions of the file we replace; a new file gets the usual ones.
    struct stat st{};
    if (::stat(target.constData(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    if (const int err = writeAll(fd, bytes, options.sync)) fail(err);
    if (::rename(tmpl.constData(), target.constData()) != 0) fail(errno);
    ::close(fd);
    if (!options.sync) return true;
    // Make the rename itself durable.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Where the file as it was before an in-place overwrite is kept: one copy per target in the
// user's data folder, named after the target's name and a digest of its full path.
QString copyPathFor(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return QDir(ModSystem::UserDataFolder())
        .filePath(QStringLiteral("backup/%1.%2.bak").arg(QFileInfo(path).fileName(), QString::fromLatin1(digest)));
}

// A file the user may write in a folder they may not (a set-up shared between users): there is no
// room for a temporary file beside it, so it is overwritten in place, as the older program always
// did. Nothing is lost on the way: a copy of the old file goes to the user's data folder first,
// the new size is reserved before the old content is touched (a full disk fails here, with the
// file as it was), and the old content is overwritten without truncating the file first.
bool overwriteInPlace(const QByteArray& target, const QByteArray& bytes, const QString& path) {
    struct stat st{};
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) || writeAccess(target) != 0) return false;

    QFile old(path);
    if (!old.open(QIODevice::ReadOnly))
        throw VbError(VbError::PermissionDenied, VbError::standardDescription(VbError::PermissionDenied) +
                                                     QStringLiteral(" (%1: %2)").arg(path, old.errorString()));
    const QByteArray oldBytes = old.readAll();
    old.close();
    const QString copy = copyPathFor(path);
    if (!QDir().mkpath(QFileInfo(copy).absolutePath()))
        throw VbError::fromErrno(EACCES, QFileInfo(copy).absolutePath());
    int refusal = 0;
    const QByteArray copyName = QFile::encodeName(copy);
    if (!replaceByRename(copy, copyName, QFile::encodeName(QFileInfo(copy).absolutePath()),
                         QFile::encodeName(QFileInfo(copy).fileName()), oldBytes, &refusal))
        throw VbError::fromErrno(refusal, copy);

    const auto failKeepingCopy = [&](int err) {
        VbError e = VbError::fromErrno(err, path);
        return VbError(e.number(), e.description() + QStringLiteral(" 保存前のファイルは %1 に残してあります。").arg(copy));
    };
    // Read as well as write: where the file system cannot reserve, posix_fallocate reads the
    // blocks it fills in.
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw failKeepingCopy(errno);
    const auto fail = [&](int err) {
        ::close(fd);
        throw failKeepingCopy(err);
    };
    if (!bytes.isEmpty()) {
        // posix_fallocate reports its error as its result; where the file system cannot reserve,
        // it writes the blocks itself (keeping what is in them).
        const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        if (err != 0) fail(err);
    }
    if (const int err = writeAll(fd, bytes)) fail(err);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) throw failKeepingCopy(errno);
    return true;
}
} // namespace

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void write(const QString& path, const QByteArray& bytes) { write(path, bytes, Options{}); }

void write(const QString& path, const QByteArray& bytes, const Options& options) {
    if (path.isEmpty()) throw VbError(VbError::PathFileAccess);
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The temporary name is the target's name with a suffix, cut short where needed: a target
    // name near the file system's limit (255 bytes) must not make the temporary name too long.
    QByteArray stem = QFile::encodeName(info.fileName());
    if (stem.size() > kMaxTempStem) stem.truncate(kMaxTempStem);

    // A file the user may not write is not replaced behind their back, as overwriting it would
    // not have been allowed either.
    struct stat st{};
    if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        if (const int err = writeAccess(target)) throw VbError::fromErrno(err, path);

    int refusal = 0;
    if (replaceByRename(path, target, dir, stem, bytes, &refusal, options)) return;
    if (overwriteInPlace(target, bytes, path)) return;
    throw VbError::fromErrno(refusal, path);
}

} // namespace AtomicFile
