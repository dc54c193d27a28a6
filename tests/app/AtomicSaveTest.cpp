#include "SystemFixture.h"
#include "app/VbError.h"
#include "plans/CPlanExcelStep.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

struct ChildResult {
    QByteArray report;
    int status = -1;
};

// Runs `body` in a forked copy of this process and gives back what it reported. Limits set in the
// child (file size) never reach the test runner itself.
ChildResult runInChild(const std::function<QByteArray()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Nothing may unwind into the test runner's copy of itself.
        try {
            writeAll(fds[1], body());
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult result;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.report.append(buf, n);
    }
    ::close(fds[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

// Makes the file size limit small, as a full disk would, for the rest of the (child) process.
void limitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing the process
    rlimit rl{};
    ::getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

// What a save in the child left behind: result, IsDirty, CurrentFile and ErrMsg, one per line.
QByteArray saveReport(const QString& path) {
    const bool ok = gSystem->SaveToFile(path);
    return QByteArray(ok ? "1" : "0") + '\n' + (gSystem->IsDirty() ? "1" : "0") + '\n' +
           gSystem->CurrentFile().toUtf8() + '\n' + gSystem->ErrMsg().toUtf8();
}

class AtomicSave : public SystemFixture {
protected:
    CPlanExcelStep* plan() const { return dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan()); }

    // A saved configuration at `target`; returns its bytes. The configuration is then changed
    // and large, so that the next save is dirty and needs many blocks.
    QByteArray saveOldThenChange(const QString& target) {
        addController();
        plan()->SetSijiFileName(QStringLiteral("old.xls"));
        EXPECT_TRUE(gSystem->SaveToFile(target)) << gSystem->ErrMsg().toStdString();
        const QByteArray old = baseDir.read(target);
        EXPECT_FALSE(old.isEmpty());
        plan()->SetSijiFileName(QString(64 * 1024, QLatin1Char('N')));
        addController();
        EXPECT_TRUE(gSystem->IsDirty());
        return old;
    }

    QStringList entries(const QString& dir) const {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A data folder of the user's own (XDG_DATA_HOME) that "nobody" may write too, for children
    // that save in place and keep a copy there.
    QString userDataHome() {
        const QString home = baseDir.file(QStringLiteral("user-data"));
        EXPECT_TRUE(QDir().mkpath(home));
        EXPECT_EQ(::chmod(QFile::encodeName(baseDir.path()).constData(), 0755), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);
        return home;
    }
    // The copies that in-place saves kept under `home`.
    QStringList keptCopies(const QString& home) const {
        const QString folder = home + QStringLiteral("/Trelvo/backup");
        QStringList paths;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files, QDir::Name))
            paths << QDir(folder).filePath(name);
        return paths;
    }
};

// In a child: becomes "nobody" when running as root (whom no permission stops) and takes `home`
// as the user's data folder. False when the user cannot be changed.
bool becomeOrdinaryUser(const QString& home) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
}

TEST_F(AtomicSave, FullDisk_keepsThePreviousFileAndTheConfigurationStaysChanged) {
    const QString target = baseDir.file(QStringLiteral("config.kvt"));
    const QByteArray old = saveOldThenChange(target);
    struct Case {
        const char* name;
        QString path;
        QStringList filesAfter;
    };
    const Case cases[] = {
        {"over the previous file", target, {QStringLiteral("config.kvt")}},
        {"as a new file", baseDir.file(QStringLiteral("new.kvt")), {QStringLiteral("config.kvt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = runInChild([&c] {
            limitFileSize(8 * 1024);
            return saveReport(c.path);
        });
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        const QList<QByteArray> lines = r.report.split('\n');
        ASSERT_EQ(lines.size(), 4) << r.report.toStdString();
        EXPECT_EQ(lines.at(0), "0");
        EXPECT_EQ(lines.at(1), "1");
        EXPECT_EQ(QString::fromUtf8(lines.at(2)), target);
        EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("[CSystem_SaveToFile] 61:").toUtf8())) << lines.at(3).toStdString();
        EXPECT_EQ(baseDir.read(target), old);
        EXPECT_EQ(entries(baseDir.path()), c.filesAfter); // no temporary file left behind
    }
}

TEST_F(AtomicSave, FullDiskAtShutdown_keepsThePreviousKvtIni) {
    const QString ini = baseDir.file(QStringLiteral("kvt.ini"));
    gSystem->SetDefaultConfigFileName(QStringLiteral("first.kvt"));
    gSystem->Terminate();
    const QByteArray old = baseDir.read(ini);
    ASSERT_FALSE(old.isEmpty());

    gSystem->Initiate();
    gSystem->SetDefaultConfigFileName(QString(64 * 1024, QLatin1Char('D')));
    const ChildResult r = runInChild([] {
        limitFileSize(8 * 1024);
        gSystem->Terminate(); // the error is ignored
        return QByteArray("done");
    });
    EXPECT_EQ(r.report, "done");
    EXPECT_EQ(baseDir.read(ini), old);
    EXPECT_EQ(entries(baseDir.path()), QStringList{QStringLiteral("kvt.ini")});
}

TEST_F(AtomicSave, MissingFolder_failsWithPathNotFoundAndChangesNothing) {
    const QString target = baseDir.file(QStringLiteral("config.kvt"));
    const QByteArray old = saveOldThenChange(target);
    EXPECT_FALSE(gSystem->SaveToFile(baseDir.file(QStringLiteral("no/such/folder/x.kvt"))));
    EXPECT_TRUE(gSystem->ErrMsg().startsWith(QStringLiteral("[CSystem_SaveToFile] 76:"))) << gSystem->ErrMsg().toStdString();
    EXPECT_TRUE(gSystem->IsDirty());
    EXPECT_EQ(gSystem->CurrentFile(), target);
    EXPECT_EQ(baseDir.read(target), old);
    EXPECT_EQ(entries(baseDir.path()), QStringList{QStringLiteral("config.kvt")});
}

TEST_F(AtomicSave, TargetIsAFolder_failsAndLeavesTheFolder) {
    const QString target = baseDir.file(QStringLiteral("config.kvt"));
    saveOldThenChange(target);
    QDir(baseDir.path()).mkdir(QStringLiteral("folder.kvt"));
    EXPECT_FALSE(gSystem->SaveToFile(baseDir.file(QStringLiteral("folder.kvt"))));
    EXPECT_TRUE(gSystem->ErrMsg().startsWith(QStringLiteral("[CSystem_SaveToFile] "))) << gSystem->ErrMsg().toStdString();
    EXPECT_TRUE(gSystem->IsDirty());
    EXPECT_TRUE(QFileInfo(baseDir.file(QStringLiteral("folder.kvt"))).isDir());
    EXPECT_EQ(entries(baseDir.path()), (QStringList{QStringLiteral("config.kvt"), QStringLiteral("folder.kvt")}));
}

// A folder that takes no new file (here the user is "nobody", as root is stopped by no
// permission): a file the user may write is overwritten in place, one they may not stays as it
// was, and no temporary file is left either way.
TEST_F(AtomicSave, FolderWithoutWriteAccess_overwritesAWritableFileInPlace_andKeepsAReadOnlyOne) {
    const struct {
        const char* what;
        mode_t fileMode;
        bool saved;
    } cases[] = {{"writable file", 0666, true}, {"read-only file", 0444, false}};
    // "nobody" must reach the folders.
    const QByteArray base = QFile::encodeName(baseDir.path());
    ASSERT_EQ(::chmod(base.constData(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = baseDir.file(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = QDir(folder).filePath(QStringLiteral("config.kvt"));
        const QByteArray old = saveOldThenChange(target);
        const QByteArray targetName = QFile::encodeName(target), folderName = QFile::encodeName(folder);
        ASSERT_EQ(::chmod(targetName.constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
        const QString home = userDataHome();
        const ChildResult r = runInChild([&] {
            if (!becomeOrdinaryUser(home)) return QByteArray("no user");
            return saveReport(target);
        });
        ::chmod(folderName.constData(), 0755);
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.report.toStdString();
        const QList<QByteArray> report = r.report.split('\n');
        ASSERT_GE(report.size(), 4) << r.report.toStdString();
        EXPECT_EQ(report[0], c.saved ? "1" : "0") << r.report.toStdString();
        if (c.saved) {
            EXPECT_TRUE(baseDir.read(target).contains(QByteArray(64 * 1024, 'N')));
        } else {
            EXPECT_TRUE(report[3].startsWith("[CSystem_SaveToFile] 70:")) << r.report.toStdString();
            EXPECT_EQ(baseDir.read(target), old);
        }
        struct stat st{};
        ASSERT_EQ(::stat(targetName.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("config.kvt")});
    }
}

TEST_F(AtomicSave, SaveAfterAFailedSave_succeedsAndClearsTheChange) {
    const QString target = baseDir.file(QStringLiteral("config.kvt"));
    saveOldThenChange(target);
    ASSERT_FALSE(gSystem->SaveToFile(baseDir.file(QStringLiteral("gone/x.kvt"))));
    const QString other = baseDir.file(QStringLiteral("other.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(other)) << gSystem->ErrMsg().toStdString();
    EXPECT_FALSE(gSystem->IsDirty());
    EXPECT_EQ(gSystem->CurrentFile(), other);
    ASSERT_TRUE(gSystem->LoadFromFile(other));
    EXPECT_EQ(gDevices->Count(), 2);
    EXPECT_EQ(plan()->SijiFileName().size(), 64 * 1024);
}

TEST_F(AtomicSave, NameNearTheFileSystemLimit_savesAndLoads) {
    // 255 bytes is the usual limit for one name; the temporary file must fit as well.
    const QString names[] = {
        QString(247, QLatin1Char('a')) + QStringLiteral(".kvt"),
        QString(83, QChar(0x8A2D)) + QStringLiteral(".kvt"), // 83 × 3 bytes of UTF-8 + 4
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        gSystem->Initiate();
        addController();
        const QString target = baseDir.file(name);
        ASSERT_TRUE(gSystem->SaveToFile(target)) << gSystem->ErrMsg().toStdString();
        ASSERT_TRUE(gSystem->SaveToFile(target)) << gSystem->ErrMsg().toStdString(); // over itself
        ASSERT_TRUE(gSystem->LoadFromFile(target)) << gSystem->ErrMsg().toStdString();
        EXPECT_EQ(gDevices->Count(), 1);
        QFile::remove(target);
    }
}

TEST_F(AtomicSave, KilledWhileSaving_leavesOneOfTheTwoCompleteFiles) {
    // Two large configurations that differ only in the instruction-book name; the child saves
    // them in turn over the same file until it is killed in the middle of some save.
    const qsizetype size = 2 * 1000 * 1000;
    const QString nameA(size, QLatin1Char('A')), nameB(size, QLatin1Char('B'));
    for (int i = 0; i < 4; ++i) addController();
    plan()->SetSijiFileName(nameA);
    ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("a.kvt"))));
    plan()->SetSijiFileName(nameB);
    ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("b.kvt"))));
    const QByteArray a = baseDir.read(QStringLiteral("a.kvt"));
    const QByteArray b = baseDir.read(QStringLiteral("b.kvt"));
    ASSERT_NE(a, b);
    ASSERT_EQ(a.size(), b.size());

    // Beside the target (temporary file and rename), and in place where the folder takes no new
    // file (the user is "nobody" when running as root): there a killed save may leave the file
    // cut short, but then the copy kept in the user's data folder holds it whole.
    const QString home = userDataHome();
    for (const bool inPlace : {false, true}) {
      for (int savesBeforeKill : {3, 4, 5}) {
        SCOPED_TRACE(inPlace ? "in place" : "beside the target");
        SCOPED_TRACE(savesBeforeKill);
        // A folder of its own per round, so that a save under way shows as a second entry.
        const QString folder = baseDir.file(QStringLiteral("round%1%2").arg(savesBeforeKill).arg(inPlace ? "-in-place" : ""));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = QDir(folder).filePath(QStringLiteral("config.kvt"));
        ASSERT_TRUE(QFile::copy(baseDir.file(QStringLiteral("b.kvt")), target));
        const QByteArray targetName = QFile::encodeName(target);
        const QByteArray folderName = QFile::encodeName(folder);
        QDir(home + QStringLiteral("/Trelvo/backup")).removeRecursively();
        if (inPlace) {
            ASSERT_EQ(::chmod(targetName.constData(), 0666), 0);
            ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
        }

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (inPlace && !becomeOrdinaryUser(home)) ::_exit(3);
            for (int i = 0;; ++i) {
                plan()->SetSijiFileName(i % 2 ? nameB : nameA);
                if (!gSystem->SaveToFile(target)) ::_exit(1);
                writeAll(fds[1], "s");
            }
        }
        ::close(fds[1]);

        // Look at the file as another reader would until the child has saved a few times: it
        // must always have the size of a complete configuration. Then kill the child while its
        // next save is under way on the disk (a second entry in the folder, or a target that is
        // not complete).
        int saves = 0;
        int partialSeen = 0;
        QDeadlineTimer deadline(120 * 1000);
        while (!deadline.hasExpired()) {
            struct stat st{};
            const bool partial = ::stat(targetName.constData(), &st) != 0 || st.st_size != a.size();
            if (partial) ++partialSeen;
            if (saves >= savesBeforeKill && (partial || QDir(folder).entryList(QDir::Files | QDir::Hidden).size() > 1))
                break;
            if (saves >= savesBeforeKill + 50) break; // no save was ever seen under way
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) continue;
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break; // the child ended on its own: a failed save
            saves += static_cast<int>(n);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        ::chmod(folderName.constData(), 0755);
        ASSERT_GE(saves, savesBeforeKill) << "child status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        QString whole = target;
        const QByteArray after = baseDir.read(target);
        if (inPlace) {
            // A reader may see an in-place save under way; what counts is that nothing is lost.
            const QStringList copies = keptCopies(home);
            ASSERT_EQ(copies.size(), 1) << "a copy is kept before the file is touched";
            if (after != a && after != b) whole = copies.first();
            const QByteArray kept = baseDir.read(whole);
            EXPECT_TRUE(kept == a || kept == b) << "neither the file nor the kept copy is whole: " << kept.size() << " bytes";
        } else {
            EXPECT_EQ(partialSeen, 0) << "a reader saw a missing or partly written file";
            EXPECT_TRUE(after == a || after == b) << "the file holds " << after.size() << " bytes, a mixture or a part";
        }
        ASSERT_TRUE(gSystem->LoadFromFile(whole)) << gSystem->ErrMsg().toStdString();
        EXPECT_TRUE(plan()->SijiFileName() == nameA || plan()->SijiFileName() == nameB);
        EXPECT_EQ(gDevices->Count(), 4);
      }
    }
}

// A file the user may not write is not replaced, even where the folder would take a new file:
// overwriting it would not have been allowed either. (As root the child becomes "nobody".)
TEST_F(AtomicSave, ReadOnlyFileInAWritableFolder_isRefusedWith70AndKeptAsItWas) {
    const QString home = userDataHome();
    const QString folder = baseDir.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("config.kvt"));
    const QByteArray old = saveOldThenChange(target);
    const QByteArray targetName = QFile::encodeName(target);
    ASSERT_EQ(::chmod(targetName.constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const ChildResult r = runInChild([&] {
        if (!becomeOrdinaryUser(home)) return QByteArray("no user");
        return saveReport(target);
    });
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.report.toStdString();
    const QList<QByteArray> report = r.report.split('\n');
    ASSERT_GE(report.size(), 4) << r.report.toStdString();
    EXPECT_EQ(report[0], "0");
    EXPECT_EQ(report[1], "1") << "the configuration is still unsaved";
    EXPECT_TRUE(QString::fromUtf8(report[3]).startsWith(QStringLiteral("[CSystem_SaveToFile] 70:") +
                                                        VbError::standardDescription(VbError::PermissionDenied)))
        << r.report.toStdString();
    EXPECT_EQ(baseDir.read(target), old);
    struct stat st{};
    ASSERT_EQ(::stat(targetName.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("config.kvt")});
}

// Where the file is overwritten in place, a full disk fails before the old content is touched,
// and the message names the copy kept of it.
TEST_F(AtomicSave, FullDiskDuringAnInPlaceSave_keepsTheFileAndNamesTheKeptCopy) {
    const QString home = userDataHome();
    const QString folder = baseDir.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("config.kvt"));
    const QByteArray old = saveOldThenChange(target);
    ASSERT_LT(old.size(), 8 * 1024);
    const QByteArray folderName = QFile::encodeName(folder);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
    const ChildResult r = runInChild([&] {
        if (!becomeOrdinaryUser(home)) return QByteArray("no user");
        limitFileSize(8 * 1024);
        return saveReport(target);
    });
    ::chmod(folderName.constData(), 0755);
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.report.toStdString();
    const QList<QByteArray> report = r.report.split('\n');
    ASSERT_GE(report.size(), 4) << r.report.toStdString();
    EXPECT_EQ(report[0], "0");
    EXPECT_TRUE(report[3].startsWith("[CSystem_SaveToFile] 61:")) << r.report.toStdString();
    EXPECT_EQ(baseDir.read(target), old) << "the file is as it was";
    const QStringList copies = keptCopies(home);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(baseDir.read(copies.first()), old);
    EXPECT_TRUE(QString::fromUtf8(report[3]).contains(copies.first())) << r.report.toStdString();
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("config.kvt")});
}

// Temporary files left beside the target by saves that were killed go with the next save of the
// same target; those of other targets, other names and a save still under way stay.
TEST_F(AtomicSave, TemporaryFilesOfKilledSaves_goWithTheNextSaveOfTheSameTarget) {
    const QString target = baseDir.file(QStringLiteral("config.kvt"));
    saveOldThenChange(target);
    const QStringList leftovers = {QStringLiteral("config.kvt.tmp-Ab12Cd"), QStringLiteral("config.kvt.tmp-000000")};
    const QStringList others = {QStringLiteral("config.kvt.tmp-Ab12C"), QStringLiteral("config.kvt.tmp-Ab12Cd.txt"),
                                QStringLiteral("config.kvt.tmp-Zz99zz"), QStringLiteral("other.kvt.tmp-Ab12Cd")};
    for (const QString& name : leftovers + others) baseDir.write(name, "part of a sav");
    // A save under way in another program holds a lock on its temporary file.
    const int held = ::open(QFile::encodeName(baseDir.file(QStringLiteral("config.kvt.tmp-Zz99zz"))).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(gSystem->SaveToFile(target)) << gSystem->ErrMsg().toStdString();
    ::close(held);
    QStringList expected = others;
    expected << QStringLiteral("config.kvt");
    expected.sort();
    EXPECT_EQ(entries(baseDir.path()), expected);
}

// Under a file-size limit the command-line tool reports the failed save (error 61) instead of
// being ended by the limit's signal, and leaves no temporary file.
TEST(SaveUnderAFileSizeLimit, TrelvoCli_reportsTheFailureAndLeavesNothingBehind) {
    TempDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        rlimit rl{};
        ::getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = 2048;
        ::setrlimit(RLIMIT_FSIZE, &rl);
    });
    p.start(QStringLiteral(TRELVO_CLI_PATH),
            {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(), QStringLiteral("add CRZ80 1"),
             QStringLiteral("add CRZ80 2"), QStringLiteral("add CRZ40 3"), QStringLiteral("add CRZ40 4"),
             QStringLiteral("save big.kvt")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[CSystem_SaveToFile] 61:"))) << err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no file left behind";
}

} // namespace
