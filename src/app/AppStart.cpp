#include "AppStart.h"

#include "CSystem.h"
#include "ModSystem.h"
#include "devices/DeviceClassTable.h"

#include <QDir>

namespace AppStart {

bool ParseOptions(const QStringList& args, Options* options, QStringList* rest, QString* problem) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        QString* target = nullptr;
        if (a == QLatin1String("--app-dir")) target = &options->appDir;
        else if (a == QLatin1String("--base-dir")) target = &options->baseDir;
        else if (a == QLatin1String("--config")) target = &options->config;
        if (!target) {
            rest->append(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            *problem = a + QStringLiteral(" の後に値を指定してください。");
            return false;
        }
        *target = args.at(++i);
    }
    return true;
}

bool StartCore(const Options& options, QString* problem) {
    RegisterBuiltInDevices();
    if (!options.appDir.isEmpty()) ModSystem::SetAppPath(QDir(options.appDir).absolutePath());
    gBasePath = options.baseDir.isEmpty() ? ModSystem::ReadBasePath() : QDir(options.baseDir).absolutePath();
    delete gSystem;
    gSystem = new CSystem;
    gSystem->Initiate();
    gSystem->LoadSettingFromIniFile();
    if (!options.config.isEmpty()) {
        const QString path = QDir::current().absoluteFilePath(options.config);
        if (!gSystem->LoadFromFile(path)) {
            *problem = gSystem->ErrMsg();
            return false;
        }
    }
    return true;
}

void StopCore(bool writeSettings) {
    if (!gSystem) return;
    if (writeSettings) gSystem->Terminate();
    delete gSystem;
    gSystem = nullptr;
}

} // namespace AppStart
