#pragma once

#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>

// The system of a test on controllers played by trelvo-sim: its own folders and port slots, the
// simulators on links in its folder, and everything put back afterwards.
namespace SimulatedSystem {

// The folders of `appPath` and fresh port slots; the system itself comes with Initiate().
inline void Begin(const QString& appPath) {
    ModSystem::SetAppPath(appPath);
    gBasePath = appPath;
    gComPorts = new CComPorts;
}

inline void Initiate() {
    gSystem = new CSystem;
    gSystem->Initiate();
}

// Undoes Initiate() and Begin().
inline void End() {
    delete gSystem;
    gSystem = nullptr;
    delete gComPorts;
    gComPorts = nullptr;
    gBasePath.clear();
    ModSystem::SetAppPath(QString());
}

// Starts `sim` as a `model` controller on a link in `appPath` and points COMn at it; a failure to
// start is a failed expectation of the test (false).
inline bool StartSimulator(CSimulatorProcess& sim, const QString& model, const QString& appPath, int com,
                           const QStringList& args = {}) {
    const QString link = QDir(appPath).filePath(QStringLiteral("ttySIM%1").arg(com));
    const bool started = sim.Start(model, link, args, 20000, QStringLiteral(TRELVO_SIM_PATH));
    EXPECT_TRUE(started) << sim.error().toStdString();
    gComPorts->SetOverridePath(com - 1, link);
    return started;
}

// A controller of `model` on COMn, played by `sim`, added to the devices and connected.
template <class Device>
Device* ConnectSimulated(CSimulatorProcess& sim, const QString& model, const QString& appPath, int com,
                         const QStringList& args = {}) {
    StartSimulator(sim, model, appPath, com, args);
    auto owned = std::make_unique<Device>();
    Device* d = owned.get();
    gDevices->AddDevice(std::move(owned));
    d->SetPortNumber(com);
    EXPECT_TRUE(d->ConnectTest()) << d->ErrMsg().toStdString();
    return d;
}

} // namespace SimulatedSystem
