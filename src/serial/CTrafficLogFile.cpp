#include "CTrafficLogFile.h"


#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

bool CTrafficLogFile::Start(const QString& path, QString* error) {
    Stop();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("通信ログのファイル %1 を開けません: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mFd = fd;
    mPath = path;
    mNext = mLog.NextSeq();
    mStop = false;
    mWriteError.clear();
    // Where one run's lines begin: the lines themselves carry only the time of day.
    writeBytes(CTrafficLog::FileLine(QStringLiteral("---- %1 通信ログ開始 ----")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")))));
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
    QByteArray out;
    if (b.skipped > 0)
        out += CTrafficLog::FileLine(QStringLiteral("---- %1 行は書き込む前に記録から消えました ----").arg(b.skipped));
    for (const CTrafficLog::Entry& e : b.entries) out += CTrafficLog::FileLine(CTrafficLog::FormatLine(e));
    writeBytes(out);
}

void CTrafficLogFile::writeBytes(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(mFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const std::lock_guard<std::mutex> guard(mLock);
        if (mWriteError.isEmpty())
            mWriteError = QStringLiteral("通信ログのファイル %1 に書き込めません: %2")
                              .arg(mPath, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
        return;
    }
}

// ---- the file of the running program ----

void CTrafficLogFile::SetConfiguredPath(const QString& path) { gConfigured = path; }
QString CTrafficLogFile::ConfiguredPath() { return gConfigured; }
void CTrafficLogFile::SetOverridePath(const QString& path) { gOverride = path; }
QString CTrafficLogFile::OverridePath() { return gOverride; }
QString CTrafficLogFile::EffectivePath() { return (gOverride.isEmpty() ? gConfigured : gOverride).trimmed(); }
CTrafficLogFile* CTrafficLogFile::Program() { return program() && program()->Running() ? program().get() : nullptr; }

bool CTrafficLogFile::Apply(QString* error) {
    const QString path = EffectivePath();
    if (Program() && Program()->Path() == path) return true;
    StopProgramLog();
    if (path.isEmpty()) return true;
    auto writer = std::make_unique<CTrafficLogFile>(CTrafficLog::Instance());
    if (!writer->Start(path, error)) return false;
    program() = std::move(writer);
    return true;
}

void CTrafficLogFile::StopProgramLog() { program().reset(); }
