#include "AtomicFile.h"

#include "VbError.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {
// Room for ".tmp-XXXXXX" and more within a 255-byte name.
constexpr qsizetype kMaxTempStem = 200;

void writeAllOrThrow(int fd, const QByteArray& bytes, const std::function<void(int)>& fail) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) fail(errno);
}

// A file the user may write in a folder they may not (a set-up shared between users): there is
// no room for a temporary file beside it, so it is overwritten in place, as the older program
// always did. False when that is no way out either.
bool overwriteInPlace(const QByteArray& target, const QByteArray& bytes, const QString& path) {
    struct stat st{};
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(target.constData(), W_OK) != 0)
        return false;
    const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    writeAllOrThrow(fd, bytes, [&](int err) {
        ::close(fd);
        throw VbError::fromErrno(err, path);
    });
    if (::close(fd) != 0) throw VbError::fromErrno(errno, path);
    return true;
}
} // namespace

void write(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) throw VbError(VbError::PathFileAccess);
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The temporary name is the target's name with a suffix, cut short where needed: a target
    // name near the file system's limit (255 bytes) must not make the temporary name too long.
    QByteArray base = QFile::encodeName(info.fileName());
    if (base.size() > kMaxTempStem) base.truncate(kMaxTempStem);
    QByteArray tmpl = dir + '/' + base + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM) && overwriteInPlace(target, bytes, path)) return;
        throw VbError::fromErrno(err, path);
    }

    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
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

    writeAllOrThrow(fd, bytes, fail);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        throw VbError::fromErrno(err, path);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        throw VbError::fromErrno(err, path);
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace AtomicFile
