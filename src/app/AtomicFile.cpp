#include "AtomicFile.h"

#include "VbError.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {
// Room for ".tmp-XXXXXX" and more within a 255-byte name.
constexpr qsizetype kMaxTempStem = 200;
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
    if (fd < 0) throw VbError::fromErrno(errno, path);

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
