// The trelvo-cli examples of README.md, run as they are written there: from a folder laid out as
// the source tree after a build (build/bin/ with the programs, data/examples/ with the files the
// examples read), with the simulated RZ-80 of the last example. Only "/tmp/" is taken to a
// folder of the test's own, so that runs side by side do not meet.
#include "cli/CCliSession.h"

#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

// The source tree's root from the build definition; README.md and data/examples are read from it.
const QString kSourceDir = QStringLiteral(TRELVO_SOURCE_DIR);

QString readReadme() {
    QFile f(QDir(kSourceDir).filePath(QStringLiteral("README.md")));
    // An unreadable README gives an empty string, so the section search below fails the test.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The lines of the first fenced block after `marker` in `text`.
QStringList blockAfter(const QString& text, const QString& marker) {
    // Finds the marker, then the next fence after it. The block starts on the line after that
    // fence and ends before the next line that begins with ```. For example,
    // "Marker\n```sh\na\nb\n```" gives {"a", "b"}.
    const qsizetype at = text.indexOf(marker);
    if (at < 0) return {};
    const qsizetype open = text.indexOf(QStringLiteral("```"), at);
    const qsizetype start = text.indexOf(QLatin1Char('\n'), open) + 1;
    const qsizetype close = text.indexOf(QStringLiteral("\n```"), start);
    // If any of the three positions is not found, the result is an empty list, which the test
    // reports as a failure.
    if (open < 0 || start <= 0 || close < 0) return {};
    return text.mid(start, close - start).split(QLatin1Char('\n'));
}

bool copyInto(const QString& from, const QString& folder) {
    QDir().mkpath(folder);
    // Keeps the source file's name; QFile::copy does not overwrite, so a name that is already
    // there fails.
    return QFile::copy(from, QDir(folder).filePath(QFileInfo(from).fileName()));
}

// Trailing blanks are dropped on both sides of the comparison, so padding in the README or in the
// output does not matter.
QString rightTrimmed(QString line) {
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

TEST(CliReadme, EveryExampleRunsAsWritten_andShowsWhatTheReadmeSays) {
    const QString readme = readReadme();
    // The markers are searched only from this heading on, so similar text earlier in the README is
    // not taken.
    const qsizetype cliSection = readme.indexOf(QStringLiteral("### trelvo-cli"));
    ASSERT_GE(cliSection, 0);
    const QString section = readme.mid(cliSection);
    const QStringList examples = blockAfter(section, QStringLiteral("The examples below run as they stand"));
    // The README's sample of info's output; each of its lines is later looked for in a real run's
    // output.
    const QStringList infoSample = blockAfter(section, QStringLiteral("`info` prints, for example:"));
    ASSERT_FALSE(examples.isEmpty());
    ASSERT_FALSE(infoSample.isEmpty());

    TempDir work, tmp;
    // The work folder mimics a built source tree, with the programs in build/bin and the sample
    // files in data/examples, matching the paths the examples name.
    const QString bin = work.file(QStringLiteral("build/bin"));
    ASSERT_TRUE(copyInto(QStringLiteral(TRELVO_CLI_PATH), bin));
    ASSERT_TRUE(copyInto(QStringLiteral(TRELVO_SIM_PATH), bin));
    const QDir data(QDir(kSourceDir).filePath(QStringLiteral("data/examples")));
    for (const QString& name : data.entryList(QDir::Files))
        ASSERT_TRUE(copyInto(data.filePath(name), work.file(QStringLiteral("data/examples"))));

    std::unique_ptr<QProcess> background;
    int commandsRun = 0;
    for (const QString& written : examples) {
        QString line = written.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        SCOPED_TRACE(line.toStdString());
        // Only "/tmp/" is mapped; every other path in an example is taken relative to the work
        // folder.
        line.replace(QStringLiteral("/tmp/"), tmp.path() + QLatin1Char('/'));

        if (line == QLatin1String("kill %1")) {
            ASSERT_TRUE(background);
            background->terminate();
            EXPECT_TRUE(background->waitForFinished(30000));
            background.reset();
            continue;
        }
        const bool inBackground = line.endsWith(QLatin1Char('&'));
        if (inBackground) line.chop(1);
        QStringList words = CCliSession::splitWords(line);
        ASSERT_FALSE(words.isEmpty());
        // The first word is a path such as build/bin/trelvo-cli, made absolute against the work
        // folder where the programs were copied.
        const QString program = QDir(work.path()).absoluteFilePath(words.takeFirst());

        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(work.path());
        p->start(program, words);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString().toStdString();
        if (inBackground) {
            // The next line uses the simulator's link once it is there.
            const qsizetype link = words.indexOf(QStringLiteral("--link"));
            ASSERT_GE(link, 0);
            const QString path = words.value(link + 1);
            // Waits for the simulator's link, or for the simulator to stop, before the next
            // example uses the link.
            EXPECT_TRUE(
                waitFor([&] { return QFileInfo(path).isSymLink() || p->state() != QProcess::Running; }));
            ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
            background = std::move(p);
            continue;
        }
        ASSERT_TRUE(p->waitForFinished(120000));
        // Counts only foreground commands that finished; background starts and kill lines are not
        // counted.
        ++commandsRun;
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_EQ(err, QString());

        QStringList outLines;
        // Output lines are right-trimmed so they compare with the right-trimmed sample lines.
        for (const QString& l : out.split(QLatin1Char('\n')))
            outLines << rightTrimmed(l);
        if (words.contains(QStringLiteral("--config")) && words.contains(QStringLiteral("info"))) {
            // The sample output of `info` is what this configuration gives.
            for (const QString& sample : infoSample) {
                // The "…" line in the sample marks omitted lines and is skipped. Every other
                // sample line must appear somewhere in the output, in any order.
                if (sample == QStringLiteral("…")) continue;
                EXPECT_TRUE(outLines.contains(rightTrimmed(sample))) << sample.toStdString();
            }
        }
        // A save must leave the file, report "saved" with the mapped path, and show an XY plan in
        // the same run.
        for (const QString& w : words)
            if (w.startsWith(QLatin1String("save "))) {
                const QString saved = w.mid(5);
                EXPECT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
                EXPECT_TRUE(outLines.contains(QStringLiteral("saved ") + saved));
                EXPECT_TRUE(outLines.contains(QStringLiteral("plan class CPlanXY")));
            }
        for (const QString& w : words) {
            // For "move DevN x y" with "pos" in the same run, axis 1 must be at x and axis 2 at y;
            // for example, "move Dev1 1000 -500" expects "pos Dev1->1 1000 " and "pos Dev1->2 -500
            // ".
            static const QRegularExpression move(QStringLiteral("^move (Dev\\d+) (-?\\d+) (-?\\d+)$"));
            const auto m = move.match(w);
            if (!m.hasMatch() || !words.contains(QStringLiteral("pos"))) continue;
            EXPECT_TRUE(out.contains(QStringLiteral("pos %1->1 %2 ").arg(m.captured(1), m.captured(2))))
                << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("pos %1->2 %2 ").arg(m.captured(1), m.captured(3))))
                << out.toStdString();
        }
    }
    // The README has exactly three foreground commands; adding or removing an example changes this
    // count and fails the test.
    EXPECT_EQ(commandsRun, 3);
    // Every simulator started is ended by the examples themselves.
    EXPECT_FALSE(background) << "a background program was left running";
    if (background) {
        // Killed so that a leftover simulator does not outlive the test.
        background->kill();
        background->waitForFinished(30000);
    }
}

} // namespace
