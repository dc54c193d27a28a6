// The Debian package as the build makes it: packed by CPack from this build, unpacked into a
// scratch root (no installation on the machine), and its programs run from there as an
// installed Trelvo runs them.
#include "app/Cp932Codec.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

struct Outcome {
    int code = -1;
    QString out, err;
};

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        const QString& folder = QString()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(240000)) {
        r.err = p.errorString();
        p.kill();
        p.waitForFinished(30000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every file and link under `folder` with its size and time.
QStringList filesUnder(const QString& folder) {
    QStringList list;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        list << f.filePath() + QLatin1Char(' ') + QString::number(f.size()) + QLatin1Char(' ') +
                    QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    list.sort();
    return list;
}

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out = new TempDir;
        const Outcome packed = run(QStringLiteral(TRELVO_CPACK_COMMAND),
                               {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                QStringLiteral(TRELVO_CPACK_CONFIG), QStringLiteral("-B"), out->path()});
        packError = packed.out + packed.err;
        const QStringList debs = QDir(out->path()).entryList({QStringLiteral("trelvo_*.deb")}, QDir::Files);
        if (packed.code == 0 && debs.size() == 1) deb = QDir(out->path()).filePath(debs.first());
    }
    static void TearDownTestSuite() {
        delete out;
        out = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(deb.isEmpty()) << packError.toStdString(); }

    static inline TempDir* out = nullptr;
    static inline QString deb;
    static inline QString packError;
};

// The package's dependencies are those of its binaries, and it puts nothing outside the
// system's own folders for programs, their data, menus, icons, manual pages and documents.
TEST_F(DebianPackage, ControlAndContents_dependenciesFromTheBinariesAndOnlySystemFolders) {
    const Outcome depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.code, 0) << depends.err.toStdString();
    for (const char* library : {"libc6", "libqt6core6", "libqt6widgets6", "libstdc++6"})
        EXPECT_TRUE(depends.out.contains(QLatin1String(library))) << library << " in " << depends.out.toStdString();

    const Outcome listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(listing.code, 0) << listing.err.toStdString();
    static const QRegularExpression allowed(QStringLiteral(
        "^\\./usr/(bin/.*|lib/(trelvo/.*)?|share/((trelvo|applications|doc/trelvo|icons|man)/.*|doc/)?)?$"));
    int entries = 0;
    for (const QString& line : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "perms owner size date time path[ -> target]"
        QString path = line.section(QLatin1Char(' '), -1);
        if (line.contains(QStringLiteral(" -> "))) path = line.section(QStringLiteral(" -> "), 0, 0).section(QLatin1Char(' '), -1);
        if (path == QLatin1String("./")) continue;
        ++entries;
        EXPECT_TRUE(allowed.match(path).hasMatch()) << path.toStdString();
    }
    EXPECT_GT(entries, 0);
}

// Unpacked into a scratch root, the programs run from their links in usr/bin: trelvo makes its
// screenshots (the manual's window among them, the manual found where the package put it) and
// trelvo-cli answers --help; what they write goes to the user's home, nothing under the
// installation. The catalogue is the sample in the older program's bytes, and the desktop entry
// starts trelvo with its icon.
TEST_F(DebianPackage, UnpackedPrograms_runFromTheirLinksAndWriteOnlyInTheHome) {
    TempDir root, home, shots;
    const Outcome unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()});
    ASSERT_EQ(unpacked.code, 0) << unpacked.err.toStdString();
    const QString usr = root.file(QStringLiteral("usr"));

    // The sample catalogue: CP932 with CR LF, the text of the sources.
    QFile source(QStringLiteral(TRELVO_SOURCE_DIR "/data/demo/Stage.ini.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(source.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray expected;
    Cp932Codec::encode(text, &expected);
    QFile catalogue(usr + QStringLiteral("/lib/trelvo/Stage.ini"));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly)) << "Stage.ini in the application folder";
    EXPECT_EQ(catalogue.readAll(), expected);

    QFile desktop(usr + QStringLiteral("/share/applications/trelvo.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    // The [Desktop Entry] group, before any action's group.
    const QStringList entry =
        QString::fromUtf8(desktop.readAll()).section(QStringLiteral("\n[Desktop Action"), 0, 0).split(QLatin1Char('\n'));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=trelvo")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Icon=trelvo")));
    EXPECT_TRUE(QFileInfo::exists(usr + QStringLiteral("/share/icons/hicolor/scalable/apps/trelvo.svg")));
    for (const char* key : {"Name[ja]=", "Comment[ja]="})
        EXPECT_EQ(entry.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(key)) +
                                                  QStringLiteral(".+")))
                      .size(),
                  1)
            << key;

    const QStringList installed = filesUnder(root.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const Outcome help = run(usr + QStringLiteral("/bin/trelvo-cli"), {QStringLiteral("--help")}, env, home.path());
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: trelvo-cli"))) << help.out.toStdString();

    const Outcome pictures = run(usr + QStringLiteral("/bin/trelvo"), {QStringLiteral("--screenshots"), shots.path()}, env, home.path());
    EXPECT_EQ(pictures.code, 0) << pictures.out.toStdString() << pictures.err.toStdString();
    for (const char* name : {"frmMain.png", "frmManual.png"})
        EXPECT_TRUE(QFileInfo::exists(QDir(shots.path()).filePath(QLatin1String(name)))) << name;

    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".local/share/Trelvo/demo/demo.kvt"))).isFile());
    EXPECT_EQ(filesUnder(root.path()), installed) << "written under the installation";
}

} // namespace
