#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// What every executable does to start and stop the core: options, the application and base
// folders, the system object with kvt.ini and the default configuration.
namespace AppStart {

struct Options {
    QString appDir;  // --app-dir: the folder of Stage.ini and BasePath.ini
    QString baseDir; // --base-dir: the folder of kvt.ini, instead of BasePath.ini's
    QString config;  // --config: a configuration file to load after start-up
    // --port COMn=PATH: the device path of a port slot for this run only (index 0..7 → path).
    QMap<int, QString> ports;
    // --usb-driver PATH: the RZ-60 driver library for this run only ("sim": the simulated unit).
    QString usbDriver;
    // --log FILE: append the traffic log to this file for this run only, instead of the file of
    // the system options.
    QString logFile;
};

// Takes the shared options; what is left over goes to `rest`. False with a message on bad use.
bool ParseOptions(const QStringList& args, Options* options, QStringList* rest, QString* problem);

// The port slots, application folder, base path, gSystem (Initiate, kvt.ini, default configuration), the
// traffic log file, then the --config file. False with a message when the --config file does not
// load. A traffic log file that cannot be opened (--log or the system options') does not stop the
// start: the run goes on without it, the result is true and *problem says why, for a warning
// (CTrafficLogFile::ProgramFailure keeps it).
bool StartCore(const Options& options, QString* problem);

// Stops the axes of every connected controller, then releases gSystem; with writeSettings,
// kvt.ini is written after the stop (the application's shutdown). The traffic log file is
// closed last, with the stop's traffic in it. Returns the devices whose axes did not report
// stopped ("Key: reason"), and a failure of the log file that nobody was told of yet.
QStringList StopCore(bool writeSettings);

} // namespace AppStart
