// The traffic log: a bounded ring of lines written by the serial and driver paths, read and
// formatted by the log window and the log file writer.
#include "serial/CTrafficLog.h"
#include "serial/CTrafficLogFile.h"

#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/AtomicFile.h"
#include "app/Cp932Codec.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Long enough that no pause of a loaded machine splits a line the test means to be one.
constexpr int kNeverIdleMs = 3600 * 1000;

using Kind = CTrafficLog::Kind;

QStringList texts(const CTrafficLog::Batch& b) {
    QStringList out;
    for (const auto& e : b.entries) out << e.ChannelName() + (e.kind == Kind::Send ? " > " : " < ") + CTrafficLog::VisibleText(e.bytes);
    return out;
}

QByteArray cp932(const char* utf8) {
    QByteArray b;
    Cp932Codec::encode(QString::fromUtf8(utf8), &b);
    return b;
}

} // namespace

TEST(TrafficLog, FullRing_keepsTheNewestLinesInOrder_andCountsWhatWasLost) {
    CTrafficLog log(5);
    for (int i = 0; i < 8; ++i) log.AddSerial(0, i % 2 ? Kind::Receive : Kind::Send, QByteArray::number(i) + "\r\n");
    const auto b = log.Read(0);
    EXPECT_EQ(b.skipped, 3u);
    EXPECT_EQ(b.next, 8u);
    EXPECT_EQ(texts(b), QStringList({"COM1 < 3<CR><LF>", "COM1 > 4<CR><LF>", "COM1 < 5<CR><LF>", "COM1 > 6<CR><LF>",
                                     "COM1 < 7<CR><LF>"}));
    // A reader that kept up reads only what is new, and nothing twice.
    log.AddSerial(0, Kind::Send, "8\r\n");
    EXPECT_EQ(texts(log.Read(b.next)), QStringList({"COM1 > 8<CR><LF>"}));
    EXPECT_TRUE(log.Read(9).entries.empty());
}

// One line per message: the pieces a read brings are joined until the line end, and a piece
// holding several lines is split at each end.
TEST(TrafficLog, Pieces_formOneLinePerMessageAndDirection) {
    CTrafficLog log(100, kNeverIdleMs);
    log.AddSerial(0, Kind::Send, "!:1,1000\r\n");
    log.AddSerial(0, Kind::Receive, "R");
    log.AddSerial(0, Kind::Receive, "\r"); // the line feed may still follow in the next read
    log.AddSerial(0, Kind::Receive, "\nQ:1,2\r\nK\r\n");
    log.AddSerial(1, Kind::Receive, "B");
    log.AddSerial(0, Kind::Receive, "X");  // another port came in between: a line of its own
    log.AddSerial(0, Kind::Receive, "1\r2\r"); // carriage returns alone end lines too (RZ-40)
    // Every write is a message of its own, with or without a line end.
    log.AddSerial(0, Kind::Send, "OFF\x1a");
    log.AddSerial(0, Kind::Send, "F:MU\r\n");
    const auto all = log.Read(0, /*includeOpen=*/true);
    EXPECT_EQ(texts(all), QStringList({"COM1 > !:1,1000<CR><LF>", "COM1 < R<CR><LF>", "COM1 < Q:1,2<CR><LF>",
                                       "COM1 < K<CR><LF>", "COM2 < B", "COM1 < X1<CR>", "COM1 < 2<CR>",
                                       "COM1 > OFF<SUB>", "COM1 > F:MU<CR><LF>"}));
}

TEST(TrafficLog, UnfinishedLastLine_isReadOnlyOnceItCanNoLongerGrow) {
    {
        CTrafficLog log(100, kNeverIdleMs);
        log.AddSerial(2, Kind::Receive, "12");
        log.AddSerial(2, Kind::Receive, "34");
        EXPECT_TRUE(log.Read(0).entries.empty()) << "read while the rest may still come";
        EXPECT_EQ(texts(log.Read(0, /*includeOpen=*/true)), QStringList({"COM3 < 1234"}));
        log.AddSerial(2, Kind::Receive, "5\r\n");
        EXPECT_EQ(texts(log.Read(0)), QStringList({"COM3 < 12345<CR><LF>"}));
    }
    // Nothing more comes: after the merge time the line is read as it is, and what comes later
    // starts a line of its own instead of changing one already read.
    CTrafficLog log(100, 1);
    log.AddSerial(2, Kind::Receive, "12");
    ASSERT_TRUE(waitFor([&] { return !log.Read(0).entries.empty(); }));
    const auto b = log.Read(0);
    EXPECT_EQ(texts(b), QStringList({"COM3 < 12"}));
    log.AddSerial(2, Kind::Receive, "5\r\n");
    EXPECT_EQ(texts(log.Read(b.next)), QStringList({"COM3 < 5<CR><LF>"}));
}

// The serial path writes while the window reads: every line arrives once, whole and in order,
// or is counted as lost when the reader fell behind the ring.
TEST(TrafficLog, WriterAndReaderThreads_everyLineOnceInOrderOrCountedLost) {
    CTrafficLog log(1000);
    constexpr int kLines = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            log.AddSerial(i % 3, Kind::Receive, "L" + QByteArray::number(i) + "\r\n");
        }
        done = true;
    });
    quint64 next = 0, seen = 0, lost = 0;
    bool inOrder = true;
    for (;;) {
        const bool last = done.load();
        const auto b = log.Read(next, last);
        lost += b.skipped;
        for (const auto& e : b.entries) {
            const QByteArray want = "L" + QByteArray::number(static_cast<qulonglong>(e.seq)) + "\r\n";
            if (e.bytes != want || e.channel != static_cast<qint16>(e.seq % 3)) inOrder = false;
            ++seen;
        }
        next = b.next;
        if (last) break;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(seen + lost, static_cast<quint64>(kLines));
    EXPECT_EQ(log.NextSeq(), static_cast<quint64>(kLines));
}

TEST(TrafficLog, VisibleText_showsControlBytesAndDecodesCp932) {
    struct Case {
        QByteArray bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"!:1,1000\r\n", "!:1,1000<CR><LF>"},
        {"\x1a", "<SUB>"},
        {QByteArray("\x00\x02\x09\x1b\x7f", 5), "<00><02><09><1B><7F>"},
        {cp932("ﾃﾞｰﾀ"), "ﾃﾞｰﾀ"},
        {cp932("原点復帰\r\n"), "原点復帰<CR><LF>"},
        {"A\x93", "A<93>"},          // a lead byte with nothing after it
        {"\x93\r\n", "<93><CR><LF>"}, // a lead byte before a control byte
        {"\x80\xa0\xfd\xff", "<80><A0><FD><FF>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTrafficLog::VisibleText(c.bytes), QString::fromUtf8(c.shown)) << c.bytes.toHex().toStdString();
}

TEST(TrafficLog, FormatLine_timeOfDayChannelDirectionAndCalls) {
    CTrafficLog::Entry e;
    e.time = QDateTime(QDate(2026, 12, 13), QTime(12, 34, 56, 789)).toMSecsSinceEpoch();
    e.kind = Kind::Send;
    e.bytes = "!:1,1000\r\n";
    EXPECT_EQ(CTrafficLog::FormatLine(e), QStringLiteral("12:34:56.789 COM1 > !:1,1000<CR><LF>"));
    e.kind = Kind::Receive;
    e.channel = 7;
    e.bytes = "R\r\n";
    EXPECT_EQ(CTrafficLog::FormatLine(e), QStringLiteral("12:34:56.789 COM8 < R<CR><LF>"));

    CTrafficLog log;
    log.AddCall(3, "Vandrix_Get_AddrCounter", {3, 1, -500}, 0);
    log.AddCall(3, "Vandrix_Trig_Out", {3}, -2);
    const auto b = log.Read(0);
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_TRUE(CTrafficLog::FormatLine(b.entries[0]).endsWith(QStringLiteral(" USB3 Vandrix_Get_AddrCounter(3, 1, -500) = 0")));
    EXPECT_TRUE(CTrafficLog::FormatLine(b.entries[1]).endsWith(QStringLiteral(" USB3 Vandrix_Trig_Out(3) = -2")));
}

TEST(TrafficLog, Disabled_recordsNothing) {
    CTrafficLog log;
    log.SetEnabled(false);
    log.AddSerial(0, Kind::Send, "!:\r\n");
    log.AddCall(0, "Vandrix_Trig_Out", {0}, 0);
    EXPECT_EQ(log.NextSeq(), 0u);
}

// The log file: appended to, never replaced; CP932 with CR LF like the program's other files.
TEST(TrafficLogFile, AppendsEachRunsLinesAfterWhatTheFileHeld) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("comm.log"), QByteArray("earlier run\r\n"));
    CTrafficLog log;
    log.AddSerial(0, Kind::Send, "before the start\r\n"); // not part of this run's file
    {
        CTrafficLogFile file(log);
        QString error;
        ASSERT_TRUE(file.Start(path, &error)) << error.toStdString();
        log.AddSerial(0, Kind::Send, "!:1,1000\r\n");
        log.AddSerial(0, Kind::Receive, cp932("R ｴﾗｰ\r\n"));
        // The writer thread picks the lines up by itself.
        ASSERT_TRUE(waitFor([&] { return dir.read(QStringLiteral("comm.log")).contains("R \xb4\xd7\xb0<CR><LF>\r\n"); }));
        log.AddSerial(1, Kind::Receive, "partial"); // unfinished when the file closes: still written
        file.Stop();
        EXPECT_TRUE(file.WriteError().isEmpty());
    }
    CTrafficLogFile again(log);
    ASSERT_TRUE(again.Start(path, nullptr));
    log.AddSerial(0, Kind::Send, "@\r\n");
    again.Stop();

    const QStringList lines = QString::fromLatin1(dir.read(QStringLiteral("comm.log"))).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 8) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("earlier run"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("---- "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" COM1 > !:1,1000<CR><LF>")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral(" COM1 < R ")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" COM2 < partial")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("---- ")));
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral(" COM1 > @<CR><LF>")));
    EXPECT_EQ(lines[7], QString());
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("before the start")));
}

TEST(TrafficLogFile, FileThatCannotBeOpened_saysWhichAndWhy) {
    TempDir dir;
    CTrafficLog log;
    CTrafficLogFile file(log);
    QString error;
    const QString path = dir.file(QStringLiteral("no-such-folder/comm.log"));
    EXPECT_FALSE(file.Start(path, &error));
    EXPECT_FALSE(file.Running());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

// ---- the log file that cannot be written ----------------------------------------------------

namespace {

// The failure of a full disk without a disk to fill: a file-size limit makes write() take what
// fits below it and then fail, as a full file system does (EFBIG instead of ENOSPC), through the
// same path. Set for this process while it lives; nothing else writes files meanwhile, and the
// limit is gone again before anything is checked.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        AtomicFile::ignoreFileSizeSignal(); // the write fails with its error instead
        getrlimit(RLIMIT_FSIZE, &mOld);
        rlimit lower = mOld;
        lower.rlim_cur = bytes;
        mSet = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool set() const { return mSet; }
    void lift() {
        if (mSet) setrlimit(RLIMIT_FSIZE, &mOld);
        mSet = false;
    }

private:
    rlimit mOld{};
    bool mSet = false;
};

bool isRoot() { return geteuid() == 0; }

} // namespace

// Nothing but a regular file is opened: a FIFO nobody reads would stop the program at the open
// (no reader) or at a write (a reader that never reads); a device or a folder takes no log.
// Each is refused at once, saying which file and why.
TEST(TrafficLogFile, WhatIsNoRegularFile_isRefusedWithoutBlocking) {
    TempDir dir;
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString readFifo = dir.file(QStringLiteral("read-fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(readFifo).constData(), 0644), 0);
    // A reader that holds the FIFO open and never reads.
    const int reader = ::open(QFile::encodeName(readFifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const QString link = dir.file(QStringLiteral("full-link.log"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), link));

    struct Case {
        const char* name;
        QString path;
        QString why;
    };
    const Case cases[] = {
        {"a device", QStringLiteral("/dev/full"), QStringLiteral("通常のファイルではありません (デバイス)")},
        {"a link to a device", link, QStringLiteral("通常のファイルではありません (デバイス)")},
        {"a FIFO without a reader", fifo, QStringLiteral("通常のファイルではありません (名前付きパイプ)")},
        {"a FIFO whose reader never reads", readFifo, QStringLiteral("通常のファイルではありません (名前付きパイプ)")},
        {"a folder", dir.path(), QStringLiteral("フォルダです")},
        {"a missing folder", dir.file(QStringLiteral("none/comm.log")), QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTrafficLog log;
        CTrafficLogFile file(log);
        std::atomic<bool> done{false};
        bool started = true;
        QString error;
        std::thread open([&] {
            started = file.Start(c.path, &error);
            done = true;
        });
        const bool returned = waitFor([&] { return done.load(); }, 10000);
        if (!returned) {
            // An open that waits for a reader: give it one, so that the test ends and fails.
            const int unblock = ::open(QFile::encodeName(c.path).constData(), O_RDONLY | O_NONBLOCK);
            open.join();
            if (unblock >= 0) ::close(unblock);
        } else {
            open.join();
        }
        EXPECT_TRUE(returned) << "Start waited";
        EXPECT_FALSE(started);
        EXPECT_FALSE(file.Running());
        EXPECT_EQ(error, QStringLiteral("通信ログのファイル %1 を開けません: %2").arg(c.path, c.why));
        file.Stop();
    }
    ::close(reader);
}

TEST(TrafficLogFile, FileTheUserMayNotWrite_isRefusedAndKept) {
    if (isRoot())
        GTEST_SKIP() << "root may write any file; the traffic-log table of trelvo-cli runs this case as another user";
    TempDir dir;
    const QString readOnly = dir.write(QStringLiteral("read-only.log"), "kept\r\n");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    CTrafficLog log;
    CTrafficLogFile file(log);
    QString error;
    EXPECT_FALSE(file.Start(readOnly, &error));
    EXPECT_EQ(error, QStringLiteral("通信ログのファイル %1 を開けません: %2")
                         .arg(readOnly, QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_EQ(dir.read(readOnly), QByteArray("kept\r\n"));
}

// A write that fails stops nothing: it is told once, the lost lines are counted, and when the file
// takes lines again it says first how many it is missing.
TEST(TrafficLogFile, WriteThatFails_isToldOnce_andTheFileSaysWhatItMisses) {
    TempDir dir;
    const QByteArray earlier(1000, 'e');
    const QString path = dir.write(QStringLiteral("comm.log"), earlier + "\r\n");
    CTrafficLog log(1000, kNeverIdleMs);
    CTrafficLogFile file(log);
    std::atomic<int> told{0};
    QString toldText;
    file.SetFailureHandler([&](const QString& why) {
        toldText = why;
        ++told;
    });
    FileSizeLimit limit(1002 + 100); // the start line fits, then little more
    ASSERT_TRUE(limit.set());
    QString error;
    ASSERT_TRUE(file.Start(path, &error)) << error.toStdString();
    constexpr int kWhileFull = 20;
    for (int i = 0; i < kWhileFull; ++i) log.AddSerial(0, Kind::Send, QByteArray("!:1,") + QByteArray::number(i) + "\r\n");
    const bool failed = waitFor([&] { return told.load() > 0; });
    // More lines that do not fit: counted, not told again.
    for (int i = kWhileFull; i < 2 * kWhileFull; ++i)
        log.AddSerial(0, Kind::Send, QByteArray("!:1,") + QByteArray::number(i) + "\r\n");
    const auto wholeLines = [&] { return int(dir.read(QStringLiteral("comm.log")).count("<CR><LF>\r\n")); };
    const bool countedAll = waitFor([&] { return wholeLines() + int(file.LostLines()) == 2 * kWhileFull; });
    limit.lift();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(countedAll) << wholeLines() << " written, " << file.LostLines() << " lost";
    EXPECT_GT(file.LostLines(), 0u);
    EXPECT_EQ(toldText, QStringLiteral("通信ログのファイル %1 に書き込めません: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(file.WriteError(), toldText);

    // Space again: the next lines come after a line that says how many are missing.
    log.AddSerial(0, Kind::Send, "@\r\n");
    ASSERT_TRUE(waitFor([&] { return dir.read(QStringLiteral("comm.log")).endsWith(" COM1 > @<CR><LF>\r\n"); }));
    file.Stop();
    EXPECT_EQ(told.load(), 1);

    const QByteArray all = dir.read(QStringLiteral("comm.log"));
    ASSERT_TRUE(all.startsWith(earlier + "\r\n---- "));
    const QStringList lines = QString::fromLatin1(all.mid(earlier.size() + 2)).split(QStringLiteral("\r\n"));
    // The start line, the lines that fit whole, the rest of a line cut short ended there, the
    // count of what is missing, the line written afterwards.
    ASSERT_GE(lines.size(), 4) << lines.join('|').toStdString();
    int whole = 0;
    while (1 + whole < lines.size() && lines[1 + whole].endsWith(QStringLiteral("<CR><LF>"))) ++whole;
    const QString mark = QStringLiteral("---- %1 行を書き込めませんでした ----").arg(file.LostLines());
    const qsizetype at = lines.indexOf(QString::fromLatin1(CTrafficLog::FileLine(mark).chopped(2)));
    ASSERT_GT(at, 0) << lines.join('|').toStdString();
    EXPECT_LE(at, whole + 2) << "at most a cut line before the count";
    EXPECT_EQ(lines.mid(at + 1).size(), 2);
    EXPECT_TRUE(lines[at + 1].endsWith(QStringLiteral(" COM1 > @<CR><LF>")));
}

// The program's file: its write failure reaches the operator as a notice on the application's
// thread while the program runs; one found as the program ends is left for the caller to say.
// Either way it is said once, and the failure stays known for the exit status.
TEST(TrafficLogFile, ProgramFileThatFails_isNoticedOnce_orLeftForTheEnd) {
    ScriptedDesktop desktop;
    TempDir dir;
    const QString path = dir.write(QStringLiteral("program.log"), QByteArray(1000, 'e'));
    const auto cleanUp = qScopeGuard([] {
        CTrafficLogFile::StopProgramLog();
        CTrafficLogFile::SetOverridePath(QString());
    });
    const QString expected = QStringLiteral("通信ログのファイル %1 に書き込めません: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG)));
    CTrafficLog& ring = CTrafficLog::Instance();
    const bool wasOn = ring.Enabled();
    ring.SetEnabled(true);
    const auto restoreRing = qScopeGuard([&] { ring.SetEnabled(wasOn); });

    // While the program runs.
    CTrafficLogFile::SetOverridePath(path);
    {
        FileSizeLimit limit(1000 + 100);
        ASSERT_TRUE(limit.set());
        QString error;
        ASSERT_TRUE(CTrafficLogFile::Apply(&error)) << error.toStdString();
        EXPECT_TRUE(CTrafficLogFile::ProgramFailure().isEmpty());
        for (int i = 0; i < 10; ++i) ring.AddSerial(3, Kind::Send, "!:1,1000\r\n");
        const bool noticed = waitFor([&] { return !desktop.notices.isEmpty(); });
        limit.lift();
        ASSERT_TRUE(noticed);
    }
    ASSERT_EQ(desktop.notices.size(), 1);
    EXPECT_EQ(desktop.notices[0].text, expected);
    EXPECT_EQ(desktop.notices[0].icon, IDesktop::Icon::Warning);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << "a box that waits for an answer would hold the run";
    EXPECT_EQ(CTrafficLogFile::ProgramFailure(), expected);
    EXPECT_TRUE(CTrafficLogFile::TakeUnsaidFailure().isEmpty()) << "said already";
    CTrafficLogFile::StopProgramLog();
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.notices.size(), 1);
    EXPECT_EQ(CTrafficLogFile::ProgramFailure(), expected) << "kept after the file closed";

    // The last lines, written as the program ends, do not fit: no event runs any more.
    QFile::resize(path, 1000);
    CTrafficLogFile::SetOverridePath(QString());
    ASSERT_TRUE(CTrafficLogFile::Apply(nullptr));
    EXPECT_TRUE(CTrafficLogFile::ProgramFailure().isEmpty()) << "a file applied anew starts clean";
    CTrafficLogFile::SetOverridePath(path);
    {
        QString error;
        ASSERT_TRUE(CTrafficLogFile::Apply(&error)) << error.toStdString();
        FileSizeLimit limit(QFileInfo(path).size() + 10);
        ASSERT_TRUE(limit.set());
        ring.AddSerial(3, Kind::Send, "!:1,1000\r\n");
        CTrafficLogFile::StopProgramLog();
    }
    EXPECT_EQ(CTrafficLogFile::TakeUnsaidFailure(), expected);
    EXPECT_TRUE(CTrafficLogFile::TakeUnsaidFailure().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.notices.size(), 1) << "not said twice";
}
