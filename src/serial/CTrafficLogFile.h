#pragma once

#include "CTrafficLog.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Appends the lines of a traffic log to a file (CP932, CR LF, one line as CTrafficLog formats
// it). A writer thread reads the ring a few times a second, so the serial path never waits for
// the disk; stopping writes what is left, also an unfinished last line.
//
// The file of the running program is the one set in the system options (kvt.ini), or the one
// given for this run (--log FILE) instead.
class CTrafficLogFile {
public:
    explicit CTrafficLogFile(CTrafficLog& log);
    ~CTrafficLogFile();
    CTrafficLogFile(const CTrafficLogFile&) = delete;
    CTrafficLogFile& operator=(const CTrafficLogFile&) = delete;

    // Opens `path` for appending and starts writing the lines recorded from now on. False with
    // the reason ("通信ログのファイル … を開けません: …") when the file cannot be opened.
    bool Start(const QString& path, QString* error);
    // Writes every line recorded up to now, then closes the file.
    void Stop();
    bool Running() const { return mFd >= 0; }
    QString Path() const { return mPath; }
    // Why writing failed since Start (a full disk, say); empty while all went well.
    QString WriteError() const;

    // ---- the file of the running program ----
    static void SetConfiguredPath(const QString& path);
    static QString ConfiguredPath();
    static void SetOverridePath(const QString& path);
    static QString OverridePath();
    // The run's override, else the configured path; empty: no file.
    static QString EffectivePath();
    // Starts, moves or stops the program's writer to match EffectivePath. False with the reason
    // when the file cannot be opened (nothing is written then).
    static bool Apply(QString* error);
    // Writes what is left and closes the program's file (shutdown).
    static void StopProgramLog();
    // The program's writer, or null when no file is written.
    static CTrafficLogFile* Program();

    // The key of the configured path in kvt.ini.
    static constexpr const char* kIniKey = "CommLogFile";

private:
    void run();
    // Writes the lines the ring can give from mNext on; with `all` also an unfinished last one.
    void writeAvailable(bool all);
    void writeBytes(const QByteArray& bytes);

    CTrafficLog& mLog;
    QString mPath;
    int mFd = -1;
    quint64 mNext = 0;
    std::thread mThread;
    mutable std::mutex mLock; // mStop and mWriteError
    std::condition_variable mWake;
    bool mStop = false;
    QString mWriteError;
};
