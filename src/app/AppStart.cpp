#include "AppStart.h"

#include "CSystem.h"
#include "ModSystem.h"
#include "devices/CDevices.h"
#include "devices/DeviceClassTable.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CComPorts.h"
#include "serial/CTrafficLogFile.h"

#include <QRegularExpression>

#include <QDir>

namespace AppStart {

bool ParseOptions(const QStringList& args, Options* options, QStringList* rest, QString* problem) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        QString* target = nullptr;
        if (a == QLatin1String("--port")) {
            static const QRegularExpression re(QStringLiteral("^COM([1-8])=(.+)$"), QRegularExpression::CaseInsensitiveOption);
            const auto m = re.match(i + 1 < args.size() ? args.at(i + 1) : QString());
            if (!m.hasMatch()) {
                *problem = QStringLiteral("--port は COMn=パス の形で指定してください (n は 1～8)。");
                return false;
            }
            options->ports.insert(m.captured(1).toInt() - 1, m.captured(2));
            ++i;
            continue;
        }
        if (a == QLatin1String("--app-dir")) target = &options->appDir;
        else if (a == QLatin1String("--base-dir")) target = &options->baseDir;
        else if (a == QLatin1String("--config")) target = &options->config;
        else if (a == QLatin1String("--usb-driver")) target = &options->usbDriver;
        else if (a == QLatin1String("--log")) target = &options->logFile;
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
    // The port slots come first: every serial device binds one when it is created.
    if (!gComPorts) gComPorts = new CComPorts;
    // Before any configuration loads: a connection test on loading may open an RZ-60.
    UsbDriverLibrary::SetOverridePath(options.usbDriver);
    if (!options.appDir.isEmpty()) ModSystem::SetAppPath(QDir(options.appDir).absolutePath());
    gBasePath = options.baseDir.isEmpty() ? ModSystem::ReadBasePath() : QDir(options.baseDir).absolutePath();
    delete gSystem;
    gSystem = new CSystem;
    gSystem->Initiate();
    gSystem->LoadSettingFromIniFile();
    for (auto it = options.ports.constBegin(); it != options.ports.constEnd(); ++it)
        gComPorts->SetOverridePath(it.key(), it.value());
    // Before the --config file: its connection test is traffic too.
    CTrafficLogFile::SetOverridePath(options.logFile.isEmpty() ? QString() : QDir::current().absoluteFilePath(options.logFile));
    // A log that cannot be written stops nothing: the program runs on and the caller says why it
    // has none (trelvo-cli ends with 1 when it was its --log).
    QString logProblem;
    if (!CTrafficLogFile::Apply(&logProblem)) *problem = logProblem;
    if (!options.config.isEmpty()) {
        const QString path = QDir::current().absoluteFilePath(options.config);
        if (!gSystem->LoadFromFile(path)) {
            *problem = logProblem.isEmpty() ? gSystem->ErrMsg() : logProblem + QLatin1Char('\n') + gSystem->ErrMsg();
            return false;
        }
    }
    return true;
}

QStringList StopCore(bool writeSettings) {
    if (!gSystem) return {};
    // No axis may run on when nobody drives it any more: stopped before anything is let go.
    QStringList problems;
    if (gSystem->Devices()) problems = gSystem->Devices()->StopAllAxes();
    if (writeSettings) gSystem->Terminate();
    delete gSystem;
    gSystem = nullptr;
    // The ports close last, after every device let go of them.
    delete gComPorts;
    gComPorts = nullptr;
    CTrafficLogFile::StopProgramLog();
    // Lines lost at the end, or a notice the ending program had no more time to show.
    const QString unsaid = CTrafficLogFile::TakeUnsaidFailure();
    if (!unsaid.isEmpty()) problems << unsaid;
    return problems;
}

} // namespace AppStart
