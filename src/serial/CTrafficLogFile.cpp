#include "CTrafficLogFile.h"

#include "app/IDesktop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the writer looks for new lines.
constexpr int kWriteIntervalMs = 100;

QString gConfigured;
QString gOverride;

// The program's writer. Made after the ring it reads, so that at exit (a run that ends without
// StopProgramLog) it is let go, writing what is left, before the ring is.
std::unique_ptr<CTrafficLogFile>& program() {
    CTrafficLog::Instance();
    static std::unique_ptr<CTrafficLogFile> writer;
    return writer;
}

} // namespace

CTrafficLogFile::CTrafficLogFile(CTrafficLog& log) : mLog(log) {}

CTrafficLogFile::~CTrafficLogFile() { Stop(); }

namespace {

// Why `path` cannot be the log file, before anything opens it; empty when it may be (a regular
// file, or none yet).
QString refusal(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return QStringLiteral("フォルダです");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("通常のファイルではありません (名前付きパイプ)");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("通常のファイルではありません (デバイス)");
    return QStringLiteral("通常のファイルではありません");
}

QString cannotOpen(const QString& path, const QString& why) {
    return QStringLiteral("通信ログのファイル %1 を開けません: %2").arg(path, why);
}

} // namespace

bool CTrafficLogFile::Start(const QString& path, QString* error) {
    Stop();
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](const QString& why) {
        if (error) *error = cannotOpen(path, why);
        return false;
    };
    struct stat st{};
    if (::stat(name.constData(), &st) == 0 && !refusal(st).isEmpty()) return refuse(refusal(st));
    // Without blocking: a FIFO put in the file's place since the look above is refused below
    // instead of waiting for a reader.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    const QString why = ::fstat(fd, &st) != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : refusal(st);
    if (!why.isEmpty()) {
        ::close(fd);
        return refuse(why);
    }
    mFd = fd;
    mPath = path;
    mNext = mLog.NextSeq();
    mStop = false;
    mWriteError.clear();
    mLostTotal = mLostUnmarked = 0;
    // An earlier run cut short inside a line: this run's lines still begin on a line of their own.
    mMidLine = false;
    if (st.st_size > 0) {
        const int reader = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        char last = '\n';
        if (reader >= 0) {
            mMidLine = ::pread(reader, &last, 1, st.st_size - 1) == 1 && last != '\n';
            ::close(reader);
        }
    }
    // Where one run's lines begin: the lines themselves carry only the time of day.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    writeLines((mMidLine ? QByteArray("\r\n") : QByteArray()) +
                   CTrafficLog::FileLine(QStringLiteral("---- %1 通信ログ開始 ----").arg(stamp)),
               /*recorded=*/false);
    mThread = std::thread([this] { run(); });
    return true;
}

void CTrafficLogFile::Stop() {
    if (mFd < 0) return;
    {
        const std::lock_guard<std::mutex> guard(mLock);
        mStop = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
    writeAvailable(true);
    ::close(mFd);
    mFd = -1;
}

QString CTrafficLogFile::WriteError() const {
    const std::lock_guard<std::mutex> guard(mLock);
    return mWriteError;
}

quint64 CTrafficLogFile::LostLines() const {
    const std::lock_guard<std::mutex> guard(mLock);
    return mLostTotal;
}

void CTrafficLogFile::run() {
    std::unique_lock<std::mutex> lock(mLock);
    while (!mStop) {
        mWake.wait_for(lock, std::chrono::milliseconds(kWriteIntervalMs), [this] { return mStop; });
        if (mStop) break;
        lock.unlock();
        writeAvailable(false);
        lock.lock();
    }
}

void CTrafficLogFile::writeAvailable(bool all) {
    CTrafficLog::Batch b = mLog.Read(mNext, all);
    mNext = b.next;
    if (b.entries.empty() && b.skipped == 0) return;
    // The file takes writes again: it says first what it is missing.
    if (mLostUnmarked > 0) {
        const quint64 lost = mLostUnmarked;
        QByteArray mark = mMidLine ? QByteArray("\r\n") : QByteArray();
        mark += CTrafficLog::FileLine(QStringLiteral("---- %1 行を書き込めませんでした ----").arg(lost));
        mLostUnmarked = 0;
        if (!writeLines(mark, /*recorded=*/false)) mLostUnmarked += lost;
    }
    QByteArray out;
    if (b.skipped > 0)
        out += CTrafficLog::FileLine(QStringLiteral("---- %1 行は書き込む前に記録から消えました ----").arg(b.skipped));
    for (const CTrafficLog::Entry& e : b.entries) out += CTrafficLog::FileLine(CTrafficLog::FormatLine(e));
    writeLines(out, /*recorded=*/true);
}

bool CTrafficLogFile::writeLines(const QByteArray& bytes, bool recorded) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(mFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            mMidLine = bytes.at(done - 1) != '\n';
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : ENOSPC;
        // Every line ends with its line feed: a line cut short is lost too.
        const quint64 lost =
            recorded ? static_cast<quint64>(bytes.count('\n') - bytes.left(done).count('\n')) : 0;
        mLostUnmarked += lost;
        {
            const std::lock_guard<std::mutex> guard(mLock);
            mLostTotal += lost;
        }
        failed(err);
        return false;
    }
    return true;
}

void CTrafficLogFile::failed(int err) {
    QString told;
    {
        const std::lock_guard<std::mutex> guard(mLock);
        if (!mWriteError.isEmpty()) return;
        mWriteError = QStringLiteral("通信ログのファイル %1 に書き込めません: %2")
                          .arg(mPath, QString::fromLocal8Bit(std::strerror(err)));
        told = mWriteError;
    }
    if (mOnFailure) mOnFailure(told);
}

// ---- the file of the running program ----

void CTrafficLogFile::SetConfiguredPath(const QString& path) { gConfigured = path; }
QString CTrafficLogFile::ConfiguredPath() { return gConfigured; }
void CTrafficLogFile::SetOverridePath(const QString& path) { gOverride = path; }
QString CTrafficLogFile::OverridePath() { return gOverride; }
QString CTrafficLogFile::EffectivePath() { return (gOverride.isEmpty() ? gConfigured : gOverride).trimmed(); }
CTrafficLogFile* CTrafficLogFile::Program() { return program() && program()->Running() ? program().get() : nullptr; }

namespace {
std::mutex gFailureLock;
QString gFailure;  // the program's file: the first failure since it was applied
bool gSaid = false; // gFailure was told
} // namespace

QString CTrafficLogFile::ProgramFailure() {
    const std::lock_guard<std::mutex> guard(gFailureLock);
    return gFailure;
}

QString CTrafficLogFile::TakeUnsaidFailure() {
    const std::lock_guard<std::mutex> guard(gFailureLock);
    if (gSaid || gFailure.isEmpty()) return {};
    gSaid = true;
    return gFailure;
}

bool CTrafficLogFile::Apply(QString* error) {
    const QString path = EffectivePath();
    if (Program() && Program()->Path() == path) return true;
    StopProgramLog();
    {
        const std::lock_guard<std::mutex> guard(gFailureLock);
        gFailure.clear();
        gSaid = false;
    }
    if (path.isEmpty()) return true;
    auto writer = std::make_unique<CTrafficLogFile>(CTrafficLog::Instance());
    writer->SetFailureHandler([](const QString& why) {
        {
            const std::lock_guard<std::mutex> guard(gFailureLock);
            if (!gFailure.isEmpty()) return;
            gFailure = why;
        }
        // The desktop lives on the application's thread; the run is not held up for it (a
        // notice, not a question). Said by whichever comes first: this, or the caller of
        // TakeUnsaidFailure at the end.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    const QString told = TakeUnsaidFailure();
                    if (!told.isEmpty()) Desktop().notice(told, IDesktop::Icon::Warning);
                },
                Qt::QueuedConnection);
    });
    QString why;
    if (!writer->Start(path, &why)) {
        // The caller says it; the run goes on without the file.
        const std::lock_guard<std::mutex> guard(gFailureLock);
        gFailure = why;
        gSaid = true;
        if (error) *error = why;
        return false;
    }
    program() = std::move(writer);
    return true;
}

void CTrafficLogFile::StopProgramLog() { program().reset(); }
