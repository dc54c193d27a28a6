#include "app/AppStart.h"
#include "app/AtomicFile.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/KeyRepeat.h"
#include "devices/CDevices.h"
#include "app/ModCommon.h"
#include "app/QtDesktop.h"
#include "app/ScreenFit.h"
#include "ui/RegisterWindows.h"
#include "ui/Screenshots.h"
#include "ui/main/frmMain.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Termination.h"

#include <QSocketNotifier>

namespace {

// Ctrl+C in the terminal or a polite kill ends the application as closing its window would (the
// axes stopped, kvt.ini written, the demo's simulators and their folder gone), without asking
// questions. A motion wait running its own loop sees the request at its next poll and ends; the
// notifier then leaves every event loop, also a modal window's or a message box's.
void quitOnStopSignals(QApplication* app) {
    if (!Termination::InstallSignalHandlers()) return;
    auto* notifier = new QSocketNotifier(Termination::NotifyFd(), QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        Termination::DrainNotifyFd();
        // exit(), not quit(): no window is asked to close (no save question); every event loop
        // ends at once.
        QCoreApplication::exit(0);
    });
}

bool hasArgument(int argc, char* argv[], const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}
} // namespace

int main(int argc, char* argv[]) {
    AtomicFile::ignoreFileSizeSignal();
    // Screenshots are made without a display; an offscreen platform given with its options (a
    // screen size: "offscreen:configfile=FILE") is kept.
    const bool screenshots = hasArgument(argc, argv, "--screenshots");
    if (screenshots && !qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvo"));
    // Qt's buttons and file dialogs speak Japanese as the rest of the interface does.
    QtDesktop::InstallQtTranslation();
    // A jog held by a key must not stop and start again with the key's auto-repeat.
    KeyRepeat::MakeDetectable();
    // Every window opens inside the screen's free area.
    ScreenFit::Install();
    QtDesktop desktop;
    InstallDesktop(&desktop);
    quitOnStopSignals(&app);

    AppStart::Options options;
    QStringList rest;
    QString problem;
    if (!AppStart::ParseOptions(app.arguments().mid(1), &options, &rest, &problem)) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return 2;
    }
    bool demo = false;
    QString screenshotFolder;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest.at(i) == QLatin1String("--demo")) demo = true;
        else if (rest.at(i) == QLatin1String("--screenshots") && i + 1 < rest.size()) screenshotFolder = rest.at(++i);
        else {
            std::fprintf(stderr, "unknown argument: %s\nusage: trelvo [--demo] [--screenshots DIR] [--app-dir DIR] "
                                 "[--base-dir DIR] [--config FILE] [--port COMn=PATH]... [--usb-driver PATH|sim] [--log FILE]\n",
                         rest.at(i).toUtf8().constData());
            return 2;
        }
    }
    if (screenshots && screenshotFolder.isEmpty()) {
        std::fprintf(stderr, "--screenshots needs a folder\n");
        return 2;
    }

    // The windows show the demo set-up in screenshots too.
    CDemoMode demoMode;
    if ((demo || screenshots) && !demoMode.Start(&options, &problem)) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return 1;
    }

    frmMain* window = nullptr;
    try {
        RegisterWindows();
        // A start-up step that failed, or a traffic log file that cannot be written: said, and the
        // program runs on.
        problem.clear();
        if (!AppStart::StartCore(options, &problem) || !problem.isEmpty())
            Desktop().messageBox(problem, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        problem.clear();
        if (screenshots) {
            // The windows are shown as an operator sees them after start-up: devices tested.
            if (!gSystem->CurrentFile().isEmpty() && gSystem->ConnectTestInLoading()) gDevices->ConnectTestAllDevices();
            const int written = Screenshots::SaveAll(screenshotFolder, &problem);
            std::printf("%d screenshots in %s\n", written, screenshotFolder.toUtf8().constData());
            if (!problem.isEmpty()) std::fprintf(stderr, "%s", problem.toUtf8().constData());
            AppStart::StopCore(/*writeSettings=*/false);
            return problem.isEmpty() ? 0 : 1;
        }
        window = new frmMain;
        if (demo) window->SetDemoBanner(CDemoMode::Banner());
        window->show();
        app.processEvents();
        // A default configuration loaded at start-up is tested once the window is drawn.
        if (!gSystem->CurrentFile().isEmpty() && gSystem->ConnectTestInLoading()) window->ConnectTest();
    } catch (const std::exception& e) {
        // A failed start ends the program at once, without writing kvt.ini.
        ModCommon::ShowErrorReport(QStringLiteral("ModSystem_Main"), e);
        return 1;
    }
    // A stop that came before the event loop ran (during start-up): the loop is not entered then.
    const int status = Termination::Pending() ? 0 : app.exec();
    delete window;
    for (const QString& problem : AppStart::StopCore(/*writeSettings=*/true))
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    return status;
}
