// The trelvo-cli examples of the manual's trelvo-cli chapter, run as they are written there, on a
// copy of the installed layout: the programs in lib/trelvo with the package's Stage.ini and
// BasePath.ini, started through links in bin/, the sample files in share/trelvo, and a home of
// the test's own. "/usr/share/trelvo/" and "/tmp/" are taken to the test's folders.
#include "cli/CCliSession.h"

#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <memory>

namespace {

// The source tree's root, given by the build definition; the manual and the sample data are read
// from it and never written.
const QString kSourceDir = QStringLiteral(TRELVO_SOURCE_DIR);

// The lines of every ```sh block of the manual's chapter that begins with `heading`.
QStringList shellLinesOfChapter(const QString& heading) {
    QFile f(QDir(kSourceDir).filePath(QStringLiteral("docs/manual/manual.md")));
    // A manual that cannot be read gives an empty list, which the test turns into a failure rather
    // than a run with no examples.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    // Searching for a newline followed by the heading matches the heading only at the start of a
    // line, so a mention of it inside a paragraph is not taken.
    const qsizetype at = text.indexOf(QStringLiteral("\n") + heading);
    if (at < 0) return {};
    // The chapter runs to the next level-two heading, or to the end of the file when none follows
    // (mid with -1).
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), at + 1);
    const QString chapter = text.mid(at, end < 0 ? -1 : end - at);
    QStringList lines;
    bool inBlock = false;
    for (const QString& line : chapter.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("```"))) {
            // Each fence line flips the state, but an opening fence enters a block only when it is
            // exactly ```sh. For example, "```sh", "a", "```", "```text", "b", "```" yields only
            // "a", because the ```text fence sets inBlock to false.
            inBlock = !inBlock && line == QStringLiteral("```sh");
            continue;
        }
        if (inBlock) lines << line;
    }
    return lines;
}

bool copyFile(const QString& from, const QString& to) {
    // QFile::copy does not make folders, so the target's parent path is made first; if mkpath
    // fails, the copy fails too.
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

bool copyFolder(const QString& from, const QString& to) {
    const QDir source(from);
    // Only plain files at the top level are copied, and the first copy that fails stops the loop.
    // A copy fails, for example, when the target already exists, since QFile::copy does not
    // overwrite.
    for (const QString& name : source.entryList(QDir::Files))
        if (!copyFile(source.filePath(name), QDir(to).filePath(name))) return false;
    return true;
}

// Every file under `folder` with its size and time, to see that nothing was written there.
QStringList filesUnder(const QString& folder) {
    QStringList list;
    // Folders, hidden entries and system entries are listed too, so an empty folder or a dot-file
    // made under the installation also changes the listing.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // Each entry reads "path size mtime-in-ms", so a rewrite that keeps a file's size still
        // shows through its time.
        list << f.filePath() + QLatin1Char(' ') + QString::number(f.size()) + QLatin1Char(' ') +
                    QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    // Sorted so that the final comparison does not depend on the order in which the iterator walks
    // the tree.
    list.sort();
    return list;
}

TEST(CliManual, EveryExampleRunsAsWrittenOnTheInstalledLayout_andWritesOnlyInTheHome) {
    const QStringList lines = shellLinesOfChapter(QStringLiteral("## 13. trelvo-cli"));
    ASSERT_FALSE(lines.isEmpty()) << "the manual's trelvo-cli chapter has no examples";

    // One folder for the copied installation, one that "/tmp/" in the examples is mapped to, and
    // one used as HOME.
    TempDir root, tmp, home;
    const QString lib = root.file(QStringLiteral("lib/trelvo"));
    const QString share = root.file(QStringLiteral("share/trelvo"));
    const QString staging = QStringLiteral(TRELVO_PACKAGE_STAGING);
    ASSERT_TRUE(copyFile(QStringLiteral(TRELVO_CLI_PATH), lib + QStringLiteral("/trelvo-cli")));
    ASSERT_TRUE(copyFile(QStringLiteral(TRELVO_SIM_PATH), lib + QStringLiteral("/trelvo-sim")));
    ASSERT_TRUE(copyFile(staging + QStringLiteral("/Stage.ini"), share + QStringLiteral("/Stage.ini")));
    ASSERT_TRUE(copyFile(staging + QStringLiteral("/BasePath.ini"), share + QStringLiteral("/BasePath.ini")));
    // bin/ holds only links, and QFile::link makes no folders, so bin/ is created here.
    QDir().mkpath(root.file(QStringLiteral("bin")));
    for (const QString& name : {QStringLiteral("Stage.ini"), QStringLiteral("BasePath.ini")})
        ASSERT_TRUE(QFile::link(QStringLiteral("../../share/trelvo/") + name, lib + QLatin1Char('/') + name));
    for (const QString& name : {QStringLiteral("trelvo-cli"), QStringLiteral("trelvo-sim")})
        ASSERT_TRUE(QFile::link(QStringLiteral("../lib/trelvo/") + name, root.file(QStringLiteral("bin/")) + name));
    for (const QString& folder : {QStringLiteral("examples"), QStringLiteral("books")})
        ASSERT_TRUE(copyFolder(QDir(kSourceDir).filePath(QStringLiteral("data/") + folder), share + QLatin1Char('/') + folder));
    // Taken once the layout is complete, so the last check catches anything an example writes
    // under the installation.
    const QStringList installed = filesUnder(root.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With HOME set to the test's folder and XDG_DATA_HOME removed, the only per-user data folder
    // left is the home's .local/share, which the end of the test looks in.
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));

    std::unique_ptr<QProcess> background;
    for (const QString& written : lines) {
        QString line = written.trimmed();
        // Blank lines and shell comments in the block are not commands.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Every failure below is reported together with the example line as the manual writes it.
        SCOPED_TRACE(line.toStdString());
        // "/tmp/" first: the test's own folders are under /tmp as well.
        line.replace(QStringLiteral("/tmp/"), tmp.path() + QLatin1Char('/'));
        line.replace(QStringLiteral("/usr/share/trelvo/"), share + QLatin1Char('/'));

        // The manual ends a background simulator with the shell's "kill %1". Here the process is
        // terminated and waited for, and the line fails when nothing is running in the background.
        if (line == QLatin1String("kill %1")) {
            ASSERT_TRUE(background);
            background->terminate();
            EXPECT_TRUE(background->waitForFinished(30000));
            background.reset();
            continue;
        }
        // A trailing "&" means start in the background, as in the shell; it is removed before the
        // line is split into words.
        const bool inBackground = line.endsWith(QLatin1Char('&'));
        if (inBackground) line.chop(1);
        // Split with the session's own word splitting, so quoted arguments group as they do in the
        // CLI.
        QStringList words = CCliSession::splitWords(line);
        ASSERT_FALSE(words.isEmpty());
        const QString name = words.takeFirst();
        // Only the programs the test can run stand in this chapter.
        ASSERT_TRUE(name == QLatin1String("trelvo-cli") || name == QLatin1String("trelvo-sim")) << name.toStdString();

        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(tmp.path());
        // The link in bin/ is started rather than the file in lib/, so the program runs the way it
        // would from an installed PATH.
        p->start(root.file(QStringLiteral("bin/")) + name, words);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString().toStdString();
        // A background example must name its link with --link. The test waits until that path is a
        // symbolic link or the program has stopped, so the next example does not start before the
        // link exists.
        if (inBackground) {
            const qsizetype link = words.indexOf(QStringLiteral("--link"));
            ASSERT_GE(link, 0);
            const QString path = words.value(link + 1);
            EXPECT_TRUE(waitFor([&] { return QFileInfo(path).isSymLink() || p->state() != QProcess::Running; }));
            // A simulator that stopped during the wait fails here, with its standard error shown.
            ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
            background = std::move(p);
            continue;
        }
        // Each foreground example gets up to two minutes, must exit normally with status 0 and
        // nothing on standard error, and must print something.
        ASSERT_TRUE(p->waitForFinished(120000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_EQ(err, QString());
        EXPECT_FALSE(out.isEmpty());

        if (words.contains(QStringLiteral("--help"))) {
            EXPECT_TRUE(out.startsWith(QStringLiteral("usage: trelvo-cli")));
        }
        for (const QString& w : words) {
            if (w.startsWith(QLatin1String("save "))) {
                EXPECT_TRUE(QFileInfo::exists(w.mid(5))) << w.toStdString();
            }
            if (w.startsWith(QLatin1String("sheet "))) {
                EXPECT_TRUE(out.startsWith(QStringLiteral("A1\t"))) << out.toStdString();
            }
            // When a run has "move DevN x y" together with "pos", pos must show axis 1 at x and
            // axis 2 at y. For example, "move Dev1 1000 -500" expects "pos Dev1->1 1000 " and "pos
            // Dev1->2 -500 ".
            static const QRegularExpression move(QStringLiteral("^move (Dev\\d+) (-?\\d+) (-?\\d+)$"));
            const auto m = move.match(w);
            if (!m.hasMatch() || !words.contains(QStringLiteral("pos"))) continue;
            EXPECT_TRUE(out.contains(QStringLiteral("pos %1->1 %2 ").arg(m.captured(1), m.captured(2)))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("pos %1->2 %2 ").arg(m.captured(1), m.captured(3)))) << out.toStdString();
        }
    }
    // A simulator still running means the chapter lacks its kill line; it is killed anyway so it
    // does not outlive the test.
    EXPECT_FALSE(background) << "a background program was left running";
    if (background) {
        background->kill();
        background->waitForFinished(30000);
    }
    // The base folder named by the package's BasePath.ini was made in the home; nothing was
    // written under the installation.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".local/share/Trelvo"))).isDir());
    // Compared with the listing taken before any example ran, so any file added, resized or
    // touched under the installation shows up here.
    EXPECT_EQ(filesUnder(root.path()), installed);
}

} // namespace
