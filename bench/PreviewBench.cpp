// The preview's estimate of the demo index plan against the time its run really takes on
// trelvo-sim at time scale 1 (motion in real time, as in demo mode). Goal: within 10 %.
// Usage: trelvo_preview_bench [--sim PATH] [--rounds N]
#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "devices/CDevices.h"
#include "devices/rz80/CRZ80.h"
#include "plans/CPlanXY.h"
#include "plans/RunPreview.h"
#include "serial/CSimulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    int rounds = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim"))
            sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    // The demo set-up in a folder of its own, not the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    ConsoleDesktop desktop;
    InstallDesktop(&desktop);
    CDemoMode demo;
    AppStart::Options options;
    QString problem;
    if (!demo.Start(&options, &problem, sim) || !AppStart::StartCore(options, &problem)) {
        std::fprintf(stderr, "demo start failed: %s\n", qPrintable(problem));
        return 1;
    }
    auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    if (!rz || !plan || !rz->ConnectTest()) {
        std::fprintf(stderr, "the demo's RZ-80 or index plan is missing\n");
        return 1;
    }
    const RunPlanPoints points = plan->RunPoints(true);
    const PreviewResult estimate = RunPreview::Check(points);
    std::printf("demo index plan: %d points, %d moves, simulated RZ-80 at time scale 1\n", estimate.points,
                estimate.moves);
    std::printf("estimate: %.3f s (moves %.3f s, waits %.3f s)\n", estimate.totalSeconds(),
                estimate.moveSeconds, estimate.waitSeconds);
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (!plan->Measure()) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(plan->ErrMsg()));
            return 1;
        }
        const double s = clock.nsecsElapsed() / 1e9;
        best = std::min(best, s);
        std::printf("run %d: %.3f s\n", r + 1, s);
    }
    const double off = (estimate.totalSeconds() - best) / best * 100;
    std::printf("estimate vs fastest run: %+.1f %% (goal: within 10 %%)\n", off);
    AppStart::StopCore(false);
    demo.Stop();
    return std::fabs(off) <= 10 ? 0 : 1;
}
