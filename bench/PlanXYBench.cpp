// Index run figures against trelvo-sim at a time scale so fast that motion takes no time, without
// wire emulation (no wire time): what is left per point is the run's own overhead, the serial
// layer's and the simulator's answers. Goal: under 1 ms per point.
//  1. CPlanXY::Measure over a 20 × 20 raster (400 points), without output and with a trigger
//     pulse at each point (no wait after it): wall and processor time per point;
//  2. the same moves and triggers sent straight through the controller, point by point, as
//     the floor that the serial exchange itself costs; the difference is the plan's own share.
// Usage: trelvo_planxy_bench [--sim PATH] [--side N] [--rounds N]
#include "BenchSupport.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "plans/CPlanXY.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    int side = 20, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim"))
            sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--side"))
            side = std::max(2, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    QTemporaryDir dir;
    BeginBenchSystem(dir.path());
    ConsoleDesktop desktop;
    InstallDesktop(&desktop);

    CSimulatorProcess p;
    const QString link = dir.filePath(QStringLiteral("ttyPLAN"));
    CRZ80* rz = ConnectFastRz80(p, sim, link);
    if (!rz) return 1;
    CPlanXY plan;
    for (int slot = 0; slot < 2; ++slot) {
        rz->axis(slot + 1)->SetStepPerPulse(1);
        plan.SetAxis(slot, rz->axis(slot + 1));
        plan.SetPitch(slot, 10);
        plan.SetRange(slot, 10.0 * (side - 1));
    }
    plan.SetTriggerAfterWait(0);
    const int points = side * side;
    std::printf(
        "index run of %d × %d = %d points, simulated RZ-80 at time scale 1000000, no wire emulation\n", side,
        side, points);

    Figure run[2], straight[2];
    for (int type = 0; type < 2; ++type) {
        plan.SetTriggerOUT1Type(type);
        run[type] = measure(rounds, points, [&] {
            if (plan.Measure()) return true;
            std::fprintf(stderr, "run failed: %s\n", qPrintable(plan.ErrMsg()));
            return false;
        });
        // The floor: the same moves (and triggers) straight through the controller.
        straight[type] = measure(rounds, points, [&] {
            IAxis* x = rz->axis(1);
            IAxis* y = rz->axis(2);
            const qint32 x0 = x->GetPosition(), y0 = y->GetPosition();
            for (int i = 0; i < side; ++i) {
                for (int j = 0; j < side; ++j) {
                    if (type == 1 && !rz->TriggerOut()) return false;
                    if (j + 1 < side && !x->Move(10)) return false;
                }
                if (!x->MoveA(x0)) return false;
                if (i + 1 < side && !y->Move(10)) return false;
            }
            return y->MoveA(y0);
        });
    }
    for (int type = 0; type < 2; ++type) {
        std::printf("%d. %s\n", type + 1,
                    type == 0 ? "no output at the points" : "a trigger pulse at each point");
        std::printf("   CPlanXY::Measure: %.3f ms per point wall, %.3f ms processor (goal: under 1 ms)\n",
                    run[type].wallMs, run[type].cpuMs);
        std::printf("   the same commands straight through the controller: %.3f ms per point wall, %.3f ms "
                    "processor\n",
                    straight[type].wallMs, straight[type].cpuMs);
        std::printf("   the plan's own share: %.3f ms per point\n", run[type].wallMs - straight[type].wallMs);
    }
    delete gSystem;
    gSystem = nullptr;
    p.Stop();
    delete gComPorts;
    return 0;
}
