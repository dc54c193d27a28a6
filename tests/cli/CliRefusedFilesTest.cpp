// What trelvo-cli says when a file or a port it was given will not take it: the traffic log file
// that cannot be opened or written, and a serial port the user may not open. Each runs the real
// program; where a permission must hold, as root the program runs as another user.
#include "OtherUser.h"
#include "PtyPair.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CliRefusedFiles : public ::testing::Test {
protected:
    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString out, err;
    };

    void SetUp() override {
        // Another user must reach the folders (temporary folders are the owner's alone).
        for (const TempDir* d : {&app, &base, &work})
            QFile::setPermissions(d->path(), QFile::permissions(d->path()) | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup);
    }

    // trelvo-cli with its own folders; `child` changes the process before it runs (its user, its
    // limits). A run that does not end within a short deadline is killed: it blocked.
    Result run(const QStringList& args, const std::function<void(QProcess&)>& child = {}) const {
        QProcess p;
        p.setWorkingDirectory(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TRELVO_RZ60SIM_TIME_SCALE"), QStringLiteral("20"));
        p.setProcessEnvironment(env);
        if (child) child(p);
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), app.path(), QStringLiteral("--base-dir"), base.path()} + args);
        Result r;
        r.finished = p.waitForFinished(20 * 1000) && p.exitStatus() == QProcess::NormalExit;
        if (!r.finished) {
            p.kill();
            p.waitForFinished(10 * 1000);
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Whether trelvo-cli can run as another user here: as root, and where that user may reach the
    // build (a checkout in a folder only root may enter is out of its reach).
    bool otherUserRunsCli() const {
        if (!OtherUser::Possible()) return false;
        QProcess p;
        OtherUser::RunAsNobody(p);
        p.start(QStringLiteral(TRELVO_CLI_PATH), {QStringLiteral("--help")});
        return p.waitForFinished(20 * 1000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    TempDir app, base, work;
};

// A file-size limit in the child: what fits below it is written, then write() fails as on a full
// file system (with "File too large" instead of "No space left on device"), through the same path.
std::function<void(QProcess&)> fileSizeLimit(rlim_t bytes) {
    return [bytes](QProcess& p) {
        p.setChildProcessModifier([bytes] {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    };
}

QString systemSays(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The traffic log file: whatever keeps it from being written is said once, naming the file and
// the reason; the commands run all the same; nothing blocks. A --log file that lost lines ends
// the run with 1; the file of the system options does not change the exit status.
TEST_F(CliRefusedFiles, TrafficLogThatCannotBeWritten_isSaidOnce_andTheRunGoesOn) {
    const QString fifo = work.file(QStringLiteral("fifo.log"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString folder = work.file(QStringLiteral("folder.log"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString readOnly = work.write(QStringLiteral("read-only.log"), "kept\r\n");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString full = work.write(QStringLiteral("full.log"), QByteArray(1000, 'e'));
    const auto cannotOpen = [](const QString& path, const QString& why) {
        return QStringLiteral("通信ログのファイル %1 を開けません: %2").arg(path, why);
    };
    const QString device = QStringLiteral("通常のファイルではありません (デバイス)");
    const QString cannotWrite = QStringLiteral("通信ログのファイル %1 に書き込めません: %2").arg(full, systemSays(EFBIG));

    struct Case {
        const char* name;
        QString path;
        bool option; // --log, else CommLogFile in kvt.ini
        std::function<void(QProcess&)> child;
        QString said;
        bool run = true;
    };
    // As root no permission refuses a file: that case runs as another user, where one can run it.
    const bool asAnother = OtherUser::Possible();
    const bool permissionCase = !asAnother || otherUserRunsCli();
    const Case cases[] = {
        {"--log /dev/full", QStringLiteral("/dev/full"), true, {}, cannotOpen(QStringLiteral("/dev/full"), device)},
        {"--log naming a FIFO nobody reads", fifo, true, {},
         cannotOpen(fifo, QStringLiteral("通常のファイルではありません (名前付きパイプ)"))},
        {"--log naming a folder", folder, true, {}, cannotOpen(folder, QStringLiteral("フォルダです"))},
        {"--log naming a file the user may not write", readOnly, true,
         asAnother ? std::function<void(QProcess&)>(OtherUser::RunAsNobody) : nullptr,
         cannotOpen(readOnly, systemSays(EACCES)), permissionCase},
        {"--log on a full file system", full, true, fileSizeLimit(1000 + 100), cannotWrite},
        {"CommLogFile /dev/full", QStringLiteral("/dev/full"), false, {}, cannotOpen(QStringLiteral("/dev/full"), device)},
        {"CommLogFile on a full file system", full, false, fileSizeLimit(1000 + 100), cannotWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.run) {
            std::printf("[  SKIPPED ] case \"%s\": trelvo-cli cannot run as another user here (the build is out of "
                        "its reach)\n", c.name);
            continue;
        }
        QFile::resize(full, 1000);
        QStringList args{QStringLiteral("--usb-driver"), QStringLiteral("sim")};
        if (c.option) {
            args << QStringLiteral("--log") << c.path;
            QFile::remove(base.file(QStringLiteral("kvt.ini")));
        } else {
            base.write(QStringLiteral("kvt.ini"), Cp932File(("\"CommLogFile\",\"" + c.path.toStdString() + "\"\n").c_str()));
        }
        const Result r =
            run(args + QStringList{QStringLiteral("add CUHD18 0"), QStringLiteral("connect"), QStringLiteral("pos")}, c.child);
        ASSERT_TRUE(r.finished) << "blocked";
        ASSERT_NE(r.exitCode, 126) << "could not run as another user";
        EXPECT_EQ(r.exitCode, c.option ? 1 : 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("connect Dev1 ok\npos Dev1->1 0 "))) << r.out.toStdString();
        EXPECT_EQ(r.err.count(c.said), 1) << r.err.toStdString();
        EXPECT_EQ(r.err.count(c.path), 1) << r.err.toStdString();
    }
    EXPECT_EQ(work.read(readOnly), QByteArray("kept\r\n"));
    // The lines that fitted are there, the run's start first, on a line of its own.
    EXPECT_TRUE(work.read(full).startsWith(QByteArray(1000, 'e') + "\r\n---- ")) << work.read(full).mid(1000).toStdString();
}

// A port the user may not open: the message says which group the device belongs to and that
// membership counts from the next login. The device is a pseudo-terminal handed to the group
// dialout, as serial ports are; the program runs as a user outside it.
TEST_F(CliRefusedFiles, PortTheUserMayNotOpen_saysWhichGroupGivesAccess) {
    if (!OtherUser::Possible())
        GTEST_SKIP() << "needs root: to give the device to a group the user is not in, and to run as that user";
    if (!otherUserRunsCli()) GTEST_SKIP() << "trelvo-cli cannot run as another user here (the build is out of its reach)";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray device = QFile::encodeName(pty.slavePath());
    const group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : 20;
    const group* owner = ::getgrgid(gid);
    const QString groupName = owner ? QString::fromLocal8Bit(owner->gr_name) : QString::number(gid);
    ASSERT_EQ(::chown(device.constData(), 0, gid), 0);
    ASSERT_EQ(::chmod(device.constData(), 0660), 0);

    const Result r = run({QStringLiteral("--port"), QStringLiteral("COM1=") + pty.slavePath(), QStringLiteral("add CRZ80 1"),
                          QStringLiteral("connect")},
                         OtherUser::RunAsNobody);
    ASSERT_TRUE(r.finished);
    ASSERT_NE(r.exitCode, 126) << "could not run as another user";
    EXPECT_EQ(r.exitCode, 1);
    const QString user = OtherUser::NobodyName();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("COMポートのOPENに失敗しました。(%1: %2。このポートを使うには、ユーザー %3 をグループ %4 に入れて "
                       "(sudo usermod -aG %4 %3)、ログインし直してください)")
            .arg(pty.slavePath(), systemSays(EACCES), user, groupName)))
        << r.err.toStdString();
}

} // namespace
