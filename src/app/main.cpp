#include "app/AppStart.h"
#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/QtDesktop.h"
#include "app/frmStart.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtDesktop desktop;
    InstallDesktop(&desktop);

    AppStart::Options options;
    QStringList rest;
    QString problem;
    if (!AppStart::ParseOptions(app.arguments().mid(1), &options, &rest, &problem)) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return 2;
    }

    frmStart* window = nullptr;
    try {
        if (!AppStart::StartCore(options, &problem))
            Desktop().messageBox(problem, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        window = new frmStart;
        window->show();
        app.processEvents();
    } catch (const std::exception& e) {
        // A failed start ends the program at once, without writing kvt.ini.
        ModCommon::ShowErrorReport(QStringLiteral("ModSystem_Main"), e);
        return 1;
    }
    const int status = app.exec();
    delete window;
    AppStart::StopCore(/*writeSettings=*/true);
    return status;
}
