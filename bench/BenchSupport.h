#pragma once

#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "plans/IExcelStepControl.h"
#include "devices/CDevices.h"
#include "devices/rz80/CRZ80.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

// Processor time of this process so far, user and system, in seconds.
inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The best of several rounds, per item.
struct Figure {
    double wallMs = 1e300;
    double cpuMs = 1e300;
};

// Runs `run` (false: it failed) `rounds` times and gives the best wall and processor time per
// one of its `items`; the huge default figures when a round failed.
template <class F> Figure measure(int rounds, int items, F&& run) {
    Figure best;
    for (int r = 0; r < rounds; ++r) {
        const double cpu0 = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        if (!run()) return {};
        best.wallMs = std::min(best.wallMs, clock.nsecsElapsed() / 1e6 / items);
        best.cpuMs = std::min(best.cpuMs, (cpuSeconds() - cpu0) * 1000 / items);
    }
    return best;
}

// The folders of `appPath` and fresh port slots.
inline void BeginBenchSystem(const QString& appPath) {
    ModSystem::SetAppPath(appPath);
    gBasePath = appPath;
    gComPorts = new CComPorts;
}

// An RZ-80 on COM1 played by `program` on `link`, at a time scale so fast that motion takes no
// time, in a fresh system and connected; null (with the reason printed) when that fails.
inline CRZ80* ConnectFastRz80(CSimulatorProcess& sim, const QString& program, const QString& link) {
    if (!sim.Start(QStringLiteral("rz80"), link, {QStringLiteral("--time-scale"), QStringLiteral("1000000")},
                   10000, program)) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return nullptr;
    }
    gComPorts->SetOverridePath(0, link);
    gSystem = new CSystem;
    gSystem->Initiate();
    auto owned = std::make_unique<CRZ80>();
    CRZ80* rz = owned.get();
    gDevices->AddDevice(std::move(owned));
    if (!rz->ConnectTest()) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(rz->ErrMsg()));
        return nullptr;
    }
    return rz;
}

// The run window of "run --no-pause": every pause is passed over, nothing is shown.
class NoPauseControl : public IExcelStepControl {
public:
    bool flgReturn() const override { return mPaused; }
    void ShowMessage(const QString&) override { mPaused = true; }
    void HideMessage() override { mPaused = false; }
    void ShowWaitTime(int) override {}
    void RefreshWaitTime(int) override {}
    void ShowStatus(const QString&) override {}
    void ShowPositionAll() override {}

private:
    bool mPaused = false;
};
