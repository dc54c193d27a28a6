#pragma once

#include "AppStart.h"
#include "serial/CSimulatorProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Demo mode: Trelvo on two simulated controllers, an RZ-80 on COM1 and an RZ-40 on COM2, so that
// everything can be tried on a computer without hardware. A second configuration, demo-rz60.kvt,
// puts the RZ-80 beside an RZ-60 on the simulated USB unit (the main window shows two devices). The simulators' pseudo-terminal links
// live in a fresh temporary folder; the demo's application folder (sample stage catalogue, demo
// configuration, its own kvt.ini) is kept between runs so that what an operator saves is there
// next time. The operator's own kvt.ini is never touched.
class CDemoMode {
public:
    ~CDemoMode() { Stop(); }

    // Prepares the demo folder, starts the simulators and points the options at them.
    bool Start(AppStart::Options* options, QString* problem, const QString& simulator = CSimulatorProcess::DefaultProgram());
    void Stop();

    // The folder of Stage.ini, demo.kvt and kvt.ini.
    static QString Folder();
    // The second demo configuration: the RZ-80 and an RZ-60 on the simulated unit.
    static QString Rz60Config();
    // What the window shows so nobody mistakes the demo for real controllers.
    static QString Banner();
    // The simulators' traffic logs of the last run, in Folder().
    static inline const QString kLogCOM1 = QStringLiteral("sim-COM1.log");
    static inline const QString kLogCOM2 = QStringLiteral("sim-COM2.log");

private:
    static bool writeFromResource(const QString& resource, const QString& path, QString* problem);
    // Made only when the demo starts: every run of the application has a CDemoMode.
    std::unique_ptr<QTemporaryDir> mLinks;
    CSimulatorProcess mRz80;
    CSimulatorProcess mRz40;
};
