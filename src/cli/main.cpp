#include "app/AppStart.h"
#include "app/AtomicFile.h"
#include "app/CSystem.h"
#include "app/Termination.h"
#include "cli/CCliSession.h"
#include "cli/CliDeviceCommands.h"
#include "cli/CliPreviewCommands.h"
#include "cli/CliRunCommand.h"
#include "cli/CliUsage.h"
#include "cli/CliMeterCommands.h"
#include "cli/CliSheetCommands.h"
#include "serial/CTrafficLogFile.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    AtomicFile::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    // Ctrl+C, SIGTERM or SIGHUP end a move or a plan run at its next poll; the axes are stopped
    // before the tool exits with 128 + the signal's number.
    Termination::InstallSignalHandlers();

    AppStart::Options options;
    QStringList commands;
    QString problem;
    if (!AppStart::ParseOptions(app.arguments().mid(1), &options, &commands, &problem)) {
        err << problem << '\n' << CliUsage::Text();
        return 2;
    }
    if (commands.contains(QLatin1String("--help"))) {
        out << CliUsage::Text();
        return 0;
    }
    // Nothing to do is wrong use: say how it is used.
    if (commands.isEmpty()) {
        err << CliUsage::Text();
        return 2;
    }
    if (!AppStart::StartCore(options, &problem)) {
        err << problem << '\n';
        return 1;
    }
    // The log file cannot be written: the commands run without it.
    if (!problem.isEmpty()) err << problem << '\n';
    err.flush();
    int status = 0;
    {
        CCliSession session(out, err);
        AddRunCommand(session);
        AddDeviceCommands(session);
        AddMeterCommands(session);
        AddSheetCommands(session);
        AddPreviewCommands(session);
        for (const QString& c : commands) {
            if (Termination::Pending() || !session.run(c)) {
                status = 1;
                break;
            }
        }
    }
    // The command line tool never writes kvt.ini.
    for (const QString& problem : AppStart::StopCore(/*writeSettings=*/false))
        err << problem << '\n';
    // The record asked for by --log misses lines: the run did not do all it was asked to.
    if (!options.logFile.isEmpty() && !CTrafficLogFile::ProgramFailure().isEmpty()) status = 1;
    if (Termination::Pending()) {
        const int signal = Termination::Signal() != 0 ? Termination::Signal() : SIGINT;
        err << "終了の要求により中断しました。\n";
        return 128 + signal;
    }
    return status;
}
