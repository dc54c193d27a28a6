#pragma once

#include "ScriptedDesktop.h"
#include "app/ModSystem.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// trelvo-cli running a configuration against an RZ-80 played by trelvo-sim on COM1: the
// simulator with its command log in a fresh folder, the tool started on the saved configuration
// (connected first), and the commands the simulator took. The test executable defines
// TRELVO_CLI_PATH and TRELVO_SIM_PATH.
class SimulatedCli : public ::testing::Test {
protected:
    // The simulator at `timeScale`, logging every command it takes; fresh port slots.
    // `extraArgs` go to the simulator as well (its instrument, say).
    void startSimulator(const QString& timeScale, const QStringList& extraArgs = {}) {
        ASSERT_TRUE(dir.isValid());
        gComPorts = new CComPorts;
        ASSERT_TRUE(sim.Start(QStringLiteral("rz80"), dir.filePath(QStringLiteral("ttySIM1")),
                              QStringList{QStringLiteral("--time-scale"), timeScale, QStringLiteral("--log"),
                                          dir.filePath(QStringLiteral("sim.log"))} +
                                  extraArgs,
                              20000, QStringLiteral(TRELVO_SIM_PATH)))
            << sim.error().toStdString();
    }
    void TearDown() override {
        sim.Stop();
        delete gComPorts;
        gComPorts = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
    }
    // `options` go before the configuration (more --port slots, say).
    void start(QProcess& p, const QStringList& commands, const QStringList& options = {}) {
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                            QStringLiteral("--port"), QStringLiteral("COM1=") + sim.LinkPath()} +
                    options + QStringList{QStringLiteral("--config"), config, QStringLiteral("connect")} + commands);
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    // The commands the simulator took, in order, those beginning with `prefix` only.
    QStringList commandsTaken(const QString& prefix = QString()) const {
        QFile f(dir.filePath(QStringLiteral("sim.log")));
        QStringList list;
        if (!f.open(QIODevice::ReadOnly)) return list;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
            if (!line.contains(QStringLiteral(" < "))) continue;
            const QString command = line.section(QStringLiteral(" < "), 1);
            if (command.startsWith(prefix)) list << command;
        }
        return list;
    }

    QTemporaryDir dir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim;
    QString config;
};
