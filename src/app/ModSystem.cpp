#include "ModSystem.h"

#include "CSystem.h"
#include "ConfigReader.h"
#include "ModCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString gBasePath;
bool gCancelRequested = false;

namespace {
QString gAppPath;
}

namespace ModSystem {

QString AppPath() {
    if (gAppPath.isEmpty() && QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return gAppPath;
}

void SetAppPath(const QString& folder) { gAppPath = folder; }

QString UserDataFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(base).filePath(QStringLiteral("Trelvo"));
}

QString ReadBasePath() {
    const QString app = AppPath();
    const QString file = ModCommon::JoinPath(app, QStringLiteral("BasePath.ini"));
    if (!QFileInfo::exists(file)) return app;
    QString text;
    try {
        ConfigReader r = ConfigReader::fromFile(file);
        text = r.readField().toText();
    } catch (...) {
        // An unreadable or empty file gives an empty base path.
        return {};
    }
    // An installed program ships a BasePath.ini naming a folder in the user's home ("~/…"), as
    // its own folder is read-only: that folder is made when it is not there yet, so that kvt.ini
    // has somewhere to go from the first start.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        text = QDir::homePath() + text.mid(1);
        QDir().mkpath(text);
    }
    if (!QFileInfo(text).isDir()) return app;
    const bool driveRoot = text.endsWith(QLatin1String(":\\"));
    if ((text.endsWith(QLatin1Char('\\')) && !driveRoot) || (text.endsWith(QLatin1Char('/')) && text.size() > 1))
        text.chop(1);
    return text;
}

QString GetConfigFileName(IDesktop::FileDialog& dlg, int mode) {
    try {
        dlg.filter = QStringLiteral("設定ファイル (*.kvt)|*.kvt");
        dlg.filterIndex = 1;
        const QString current = gSystem ? gSystem->CurrentFile() : QString();
        dlg.initDir = current.isEmpty() ? QString() : ModCommon::GetFolderPart(current);
        dlg.save = mode == 1;
        dlg.pathMustExist = mode == 1;
        dlg.fileMustExist = mode != 1;
        if (mode == 1) {
            dlg.title = QStringLiteral("設定ファイルを保存");
            dlg.defaultExt = QStringLiteral("kvt");
        } else {
            dlg.title = mode == 0 ? QStringLiteral("設定ファイルを開く") : QStringLiteral("設定ファイルを選択");
            dlg.defaultExt.clear();
        }
        if (!Desktop().fileDialog(dlg)) return {};
        return dlg.fileName;
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(QStringLiteral("ModSystem_GetConfigFileName"), e);
        return {};
    }
}

} // namespace ModSystem
