#include "app/AppStart.h"
#include "app/CSystem.h"
#include "cli/CCliSession.h"
#include "cli/CliDeviceCommands.h"
#include "cli/CliSheetCommands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);

    AppStart::Options options;
    QStringList commands;
    QString problem;
    if (!AppStart::ParseOptions(app.arguments().mid(1), &options, &commands, &problem)) {
        err << problem << '\n'
            << "usage: trelvo-cli [--app-dir DIR] [--base-dir DIR] [--config FILE] [--port COMn=PATH]... COMMAND...\n";
        return 2;
    }
    if (!AppStart::StartCore(options, &problem)) {
        err << problem << '\n';
        return 1;
    }
    int status = 0;
    {
        CCliSession session(out, err);
        AddDeviceCommands(session);
        AddSheetCommands(session);
        for (const QString& c : commands) {
            if (!session.run(c)) {
                status = 1;
                break;
            }
        }
    }
    // The command line tool never writes kvt.ini.
    AppStart::StopCore(/*writeSettings=*/false);
    return status;
}
