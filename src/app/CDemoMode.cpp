#include "CDemoMode.h"

#include "ConfigWriter.h"
#include "Cp932Codec.h"
#include "ModSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

static void initDemoResources() { Q_INIT_RESOURCE(demo); }

QString CDemoMode::Folder() { return QDir(ModSystem::UserDataFolder()).filePath(QStringLiteral("demo")); }

QString CDemoMode::Rz60Config() { return QDir(Folder()).filePath(QStringLiteral("demo-rz60.kvt")); }

QString CDemoMode::Banner() { return QStringLiteral("デモ: シミュレーションのコントローラで動作中"); }

bool CDemoMode::writeFromResource(const QString& resource, const QString& path, QString* problem) {
    if (QFileInfo::exists(path)) return true;
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("デモのデータがありません: ") + resource;
        return false;
    }
    // The samples are kept as UTF-8 text in the sources; on disk they are what the older
    // program writes: CP932 with CR LF.
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes;
    Cp932Codec::encode(text, &bytes);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        *problem = QStringLiteral("デモのフォルダに書き込めません: ") + path;
        return false;
    }
    return true;
}

bool CDemoMode::Start(AppStart::Options* options, QString* problem, const QString& simulator) {
    initDemoResources();
    const QString folder = Folder();
    if (!QDir().mkpath(folder)) {
        *problem = QStringLiteral("デモのフォルダを作れません: ") + folder;
        return false;
    }
    const QString config = QDir(folder).filePath(QStringLiteral("demo.kvt"));
    if (!writeFromResource(QStringLiteral(":/demo/Stage.ini"), QDir(folder).filePath(QStringLiteral("Stage.ini")), problem) ||
        !writeFromResource(QStringLiteral(":/demo/demo.kvt"), config, problem) ||
        !writeFromResource(QStringLiteral(":/demo/demo-rz60.kvt"), Rz60Config(), problem))
        return false;
    const QString ini = QDir(folder).filePath(QStringLiteral("kvt.ini"));
    if (!QFileInfo::exists(ini)) {
        // Start on the demo configuration and test the connections right away.
        ConfigWriter w;
        w.writeText(QStringLiteral("TemplateConfigFileName"), QString());
        w.writeText(QStringLiteral("DefaultConfigFileName"), config);
        w.writeBool(QStringLiteral("ConnectTestInLoading"), true);
        try {
            w.commit(ini);
        } catch (const std::exception& e) {
            *problem = QString::fromUtf8(e.what());
            return false;
        }
    }
    if (!mLinks) mLinks = std::make_unique<QTemporaryDir>();
    if (!mLinks->isValid()) {
        *problem = QStringLiteral("一時フォルダを作れません。");
        return false;
    }
    const QString link1 = mLinks->filePath(QStringLiteral("ttyCOM1")), link2 = mLinks->filePath(QStringLiteral("ttyCOM2"));
    const QStringList common = {QStringLiteral("--home"), QStringLiteral("0,0")};
    // Each simulator keeps its traffic log of the last run in the demo folder, so what went on
    // the line (a stop at the end, for one) can be looked up afterwards.
    auto log = [&](const QString& name) {
        return QStringList{QStringLiteral("--log"), QDir(folder).filePath(name)};
    };
    // The RZ-80 also plays the demo's instrument on COM3: a bright spot in the middle of the
    // index plan's 8 mm raster (Y counts down on this stage), so that a run draws a picture.
    const QString link3 = mLinks->filePath(QStringLiteral("ttyCOM3"));
    const QStringList meter = {QStringLiteral("--meter-link"), link3, QStringLiteral("--meter-field"),
                               QStringLiteral("4000,-4000,1500,10,0.5,0.2")};
    if (!mRz80.Start(QStringLiteral("rz80"), link1, common + meter + log(kLogCOM1), 10000, simulator) ||
        !mRz40.Start(QStringLiteral("rz40"), link2, common + log(kLogCOM2), 10000, simulator)) {
        *problem = mRz80.error().isEmpty() ? mRz40.error() : mRz80.error();
        Stop();
        return false;
    }
    options->appDir = folder;
    options->baseDir = folder;
    // The RZ-60 of the second configuration is the simulated unit, unless a driver was named.
    if (options->usbDriver.isEmpty()) options->usbDriver = QStringLiteral("sim");
    options->ports.insert(0, link1);
    options->ports.insert(1, link2);
    options->ports.insert(2, link3);
    return true;
}

void CDemoMode::Stop() {
    mRz80.Stop();
    mRz40.Stop();
}
