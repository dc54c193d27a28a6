#pragma once

#include "CTrafficLog.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Appends the lines of a traffic log to a file (CP932, CR LF, one line as CTrafficLog formats
// it). A writer thread reads the ring a few times a second, so the serial path never waits for
// the disk; stopping writes what is left, also an unfinished last line.
//
// Only a regular file is taken: a FIFO, a device, a socket or a folder is refused before it is
// opened (a FIFO with no reader, or one nobody reads, would stop the program; opening a serial
// device would touch its lines). A write that fails does not stop anything: the failure is told
// once, the lines are counted, and should the file take writes again (space freed), a line there
// says how many are missing.
//
// The file of the running program is the one set in the system options (kvt.ini), or the one
// given for this run (--log FILE) instead.
class CTrafficLogFile {
public:
    explicit CTrafficLogFile(CTrafficLog& log);
    ~CTrafficLogFile();
    CTrafficLogFile(const CTrafficLogFile&) = delete;
    CTrafficLogFile& operator=(const CTrafficLogFile&) = delete;

    // Who is told, once, that writing failed, with WriteError's text. Called on the writer
    // thread (or on the one that stops the writer); set before Start.
    void SetFailureHandler(std::function<void(const QString&)> handler) { mOnFailure = std::move(handler); }

    // Opens `path` for appending and starts writing the lines recorded from now on. False with
    // the reason ("通信ログのファイル … を開けません: …") when the file cannot be opened or is
    // not a regular file.
    bool Start(const QString& path, QString* error);
    // Writes every line recorded up to now, then closes the file.
    void Stop();
    bool Running() const { return mFd >= 0; }
    QString Path() const { return mPath; }
    // Why writing failed first since Start (a full disk, say); empty while all went well.
    QString WriteError() const;
    // Lines that could not be written since Start.
    quint64 LostLines() const;

    // ---- the file of the running program ----
    static void SetConfiguredPath(const QString& path);
    static QString ConfiguredPath();
    static void SetOverridePath(const QString& path);
    static QString OverridePath();
    // The run's override, else the configured path; empty: no file.
    static QString EffectivePath();
    // Starts, moves or stops the program's writer to match EffectivePath. False with the reason
    // when the file cannot be opened (nothing is written then); the caller says it.
    static bool Apply(QString* error);
    // Writes what is left and closes the program's file (shutdown).
    static void StopProgramLog();
    // The program's writer, or null when no file is written.
    static CTrafficLogFile* Program();
    // The first failure of the program's file since it was last applied: it could not be opened,
    // or lines were lost. Kept after the file is closed; empty while nothing was lost.
    static QString ProgramFailure();
    // A write failure of the program's file that nobody was told of yet, once; else empty.
    // When writing fails, the application's thread is asked to tell it through the desktop's
    // notice; what that did not reach (the program was ending) is left here for the caller.
    static QString TakeUnsaidFailure();

    // The key of the configured path in kvt.ini.
    static constexpr const char* kIniKey = "CommLogFile";

private:
    void run();
    // Writes the lines the ring can give from mNext on; with `all` also an unfinished last one.
    void writeAvailable(bool all);
    // Writes whole lines; false when the file took not all. The `recorded` lines (of the ring, not
    // the file's own marks) that were not written are counted as lost.
    bool writeLines(const QByteArray& bytes, bool recorded);
    void failed(int err);

    CTrafficLog& mLog;
    QString mPath;
    int mFd = -1;
    quint64 mNext = 0;
    std::thread mThread;
    mutable std::mutex mLock; // mStop and mWriteError
    std::condition_variable mWake;
    bool mStop = false;
    QString mWriteError;
    quint64 mLostTotal = 0;
    std::function<void(const QString&)> mOnFailure;
    // Writer thread only (or the stopping thread once the writer ended):
    quint64 mLostUnmarked = 0; // lost lines the file does not say yet
    bool mMidLine = false;     // the file ends inside a line (a write cut short)
};
